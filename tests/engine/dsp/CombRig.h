#pragma once
// A prepared part with one bound voice whose comb (and vocoder) run through the real kernel: the
// test writes the generator output, the step runs the comb and filter control stages and the
// kernel, as a control tick at every render step does. Spectra are measured with Hann-windowed
// transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

#include "KernelTestSupport.h"
#include "engine/dsp/Comb.h"
#include "engine/dsp/VocoderBank.h"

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

// A record with the Hann window applied.
inline std::vector<double> Windowed(const std::vector<float>& x) {
    std::vector<double> w(x.size());
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i)
        w[i] = double(x[i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1)));
    return w;
}

// |X(f)| of a (windowed) record, by a rotating phasor.
inline double Magnitude(const std::vector<double>& x, double f, double rate) {
    std::complex<double> acc = 0.0, e = 1.0;
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
    for (double v : x) {
        acc += v * e;
        e *= step;
    }
    return std::abs(acc);
}

// The frequency within +-3 % of `near` where |X| peaks: a 0.5 % grid, then a 0.05 % one around
// its best point.
inline double PeakNear(const std::vector<double>& x, double near, double rate) {
    double best = near, value = -1.0;
    auto scan = [&](double centre, double step, int count) {
        for (int k = -count; k <= count; ++k) {
            const double f = centre * (1.0 + step * k);
            const double m = Magnitude(x, f, rate);
            if (m > value) value = m, best = f;
        }
    };
    scan(near, 0.005, 6);
    scan(best, 0.0005, 10);
    return best;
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
