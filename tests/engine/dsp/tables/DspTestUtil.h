#pragma once
// Helpers shared by the DSP tests: harmonic analysis of a cycle, fixture paths, message capture.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/dsp/tables/DspMessages.h"
#include "engine/dsp/tables/XFFT.h"

namespace mv::test {

// Magnitudes of harmonics 0..N/2-1 of one cycle of N = 2^k points, scaled to amplitudes.
inline std::vector<double> Harmonics(const float* cycle, int log2Size) {
    XFFT fft(log2Size);
    const int n = fft.Size();
    for (int i = 0; i < n; ++i) fft.SetInput(i, cycle[i]);
    fft.Transform();
    std::vector<double> mags(std::size_t(n / 2));
    for (int h = 0; h < n / 2; ++h)
        mags[std::size_t(h)] = std::hypot(fft.Buffer()[2 * h], fft.Buffer()[2 * h + 1]) * 2.0 / n;
    return mags;
}

// The highest harmonic whose amplitude is above floor.
inline int TopHarmonic(const std::vector<double>& mags, double floor) {
    int top = 0;
    for (std::size_t h = 1; h < mags.size(); ++h)
        if (mags[h] > floor) top = int(h);
    return top;
}

inline std::string DataPath(const std::string& name) {
    const char* root = std::getenv("MV_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/dsp/" + name;
}

// Collects the error boxes the DSP code would show while it lives.
class MessageCapture {
public:
    MessageCapture() {
        previous_ = SetDspErrorHandler([this](const std::string& text) { messages.push_back(text); });
    }
    ~MessageCapture() { SetDspErrorHandler(previous_); }
    std::vector<std::string> messages;

private:
    DspErrorHandler previous_;
};

} // namespace mv::test
