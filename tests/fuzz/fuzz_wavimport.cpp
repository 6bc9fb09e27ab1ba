// WAV import: decoding, then the resampler and the analysis on what was decoded.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/dsp/samples/WavImport.h"
#include "engine/dsp/tables/Resample.h"

// Decodes the input as WAV once per channel index, 0 and 1, reusing one sample buffer, then runs
// the resampler and the spectrum analysis on what was decoded. A failed decode must leave the
// buffer empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<float> samples;
    mv::XWavInfo info;
    for (int channel = 0; channel < 2; ++channel) {
        const int before = 2, after = 3;
        if (!mv::DecodeWav(bytes, channel, before, after, 5, samples, info)) {
            if (!samples.empty()) std::abort();
            continue;
        }
        if (samples.size() != std::size_t(before + info.Frames + after) || info.Frames < 5) std::abort();
        if (info.Frames <= 4096) {
            // The output length follows the input size and stays within 1 to 300: 299 bytes give
            // 300, 600 bytes give 1.
            const std::size_t m = 1 + size % 300;
            std::vector<float> out(m);
            mv::ResamplePolynomial(out, true, samples);
            mv::AnalyseSpectrum(out, true, true, samples);
            mv::AnalyseSpectrum(out, false, true, samples);
        }
    }
    return 0;
}
