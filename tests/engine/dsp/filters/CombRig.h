#pragma once
// A prepared part with one bound voice whose comb (and vocoder) run through the real kernel: the
// test writes the generator output, the step runs the comb and filter control stages and the
// kernel, as a control tick at every render step does. Spectra are measured with Hann-windowed
// transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "KernelTestSupport.h"
#include "engine/dsp/filters/Comb.h"
#include "engine/dsp/filters/VocoderBank.h"
#include "engine/dsp/tables/XFFT.h"

namespace mv::test {

class CombRig {
public:
    explicit CombRig(float sampleRate = 48000.0f, int32_t oversample = 0) : part_(sampleRate) {
        InstallVoiceKernels();
        XPatch& p = part_.p();
        p.Oversample = oversample;
        for (int l = 0; l < 4; ++l) {
            p.FilterDrift[l] = 0.0f;
            p.AmplifierDCFilter[l] = 0.0f;
        }
    }

    XPatch& p() { return part_.p(); }
    XVoice& v() { return voice_->v(); }
    TestPart& part() { return part_; }
    float Rate() { return p().Derived.RenderRate[0]; }

    // Prepares the patch as a load does and binds a fresh voice (with its comb lines).
    void Prepare() {
        PreparePatch(p());
        PrepareSampleRates(p());
        PrepareRateScaling(p());
    }
    void Start(int note = 60, int velocity = 100) {
        Prepare();
        voice_ = std::make_unique<TestVoice>(p());
        for (int32_t& g : v().UnisonMask) g = -1;
        NoteOn(note, velocity);
    }
    // Another note on the same voice.
    void NoteOn(int note = 60, int velocity = 100) {
        VoiceNoteOn(v(), note, velocity);
        SetVoiceState(v(), 0);
    }

    void Step(F4 x) {
        x.Store(v().OscOutput);
        CombControl(&v(), &p(), nullptr);
        FilterControl(&v(), &p(), nullptr);
        if (p().Derived.VocoderSlowSpan) VocoderControl(&v(), &p(), nullptr);
        p().DspSlots.Kernel(&v(), &p(), nullptr);
    }
    void Step(float x) { Step(F4(x)); }
    float Comb(int lane = 0) { return v().Comb.Output.Lanes[lane]; }

private:
    PrepareScope scope_;
    TestPart part_;
    std::unique_ptr<TestVoice> voice_;
};

// The power spectrum (bins 0 .. n/2 - 1) of a record of 2^log2 samples, Hann-windowed.
inline std::vector<double> PowerSpectrum(const std::vector<float>& x, int log2) {
    XFFT fft(log2);
    const int n = fft.Size();
    for (int i = 0; i < n; ++i)
        fft.SetInput(i, float(x[size_t(i)] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)))));
    fft.Transform();
    fft.GetResult();
    std::vector<double> power(size_t(n / 2));
    for (int b = 0; b < n / 2; ++b) {
        const float* z = fft.Result() + 2 * b;
        power[size_t(b)] = double(z[0]) * z[0] + double(z[1]) * z[1];
    }
    return power;
}

// The frequency of the strongest bin within 3 % of `near`, refined by a parabola through the log
// powers of it and its neighbours.
inline double PeakNear(const std::vector<double>& power, double near, double rate) {
    const double binHz = rate / double(2 * power.size());
    const int lo = std::max(1, int(near * 0.97 / binHz)), hi = int(near * 1.03 / binHz) + 1;
    int best = lo;
    for (int b = lo; b <= hi; ++b)
        if (power[size_t(b)] > power[size_t(best)]) best = b;
    const double a = std::log(power[size_t(best - 1)]), c = std::log(power[size_t(best)]),
                 d = std::log(power[size_t(best + 1)]);
    const double shift = 0.5 * (a - d) / (a - 2.0 * c + d);
    return (best + shift) * binHz;
}

// |H(f)| of an impulse response (no window: it has decayed within the record).
inline double ImpulseGain(const std::vector<float>& h, double f, double rate) {
    std::complex<double> acc = 0.0, e = 1.0;
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    for (float x : h) {
        acc += double(x) * e;
        e *= step;
    }
    return std::abs(acc);
}

inline bool IsSubnormal(float x) {
    return std::fpclassify(x) == FP_SUBNORMAL;
}

} // namespace mv::test
