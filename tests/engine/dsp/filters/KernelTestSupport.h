#pragma once
// A prepared part with one bound voice whose kernel is driven by a test signal written into the
// voice's oscillator output, and the measurement of a steady sine's gain through it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

#include "engine/dsp/chain/VoiceKernel.h"
#include "engine/dsp/filters/FilterControl.h"
#include "engine/dsp/voice/KernelTables.h"
#include "platform/simd/Lanes.h"
#include "tests/engine/dsp/prepare/PrepareTestSupport.h"

namespace mv::test {

// Shaper-registry curve ids.
inline constexpr int32_t kTanhCurve = 0;
inline constexpr int32_t kRampCurve = 1; // T(u) = u on 0..1: a linear feedback path

class KernelRig {
public:
    explicit KernelRig(float sampleRate = 48000.0f) : part_(sampleRate) {
        InstallVoiceKernels();
        XPatch& p = part_.p();
        // Nothing between the oscillator sum and the filters but the driver at unity.
        for (int l = 0; l < 4; ++l) {
            p.AuxFilterVelocity[l] = 0.0f;
            p.FilterVelocity[l] = 0.0f;
            p.FilterDrift[l] = 0.0f;
            p.AmplifierDCFilter[l] = 0.0f;
        }
    }

    XPatch& p() { return part_.p(); }
    XVoice& v() { return voice_->v(); }
    float Rate() { return p().Derived.RenderRate[0]; }

    // Prepares the patch as a load does, binds a fresh voice and starts note with every lane's
    // gate open, as the note routing does for a note on the part's own channel.
    void Start(int note = 60, int velocity = 100) {
        PreparePatch(p());
        PrepareSampleRates(p());
        PrepareRateScaling(p());
        voice_ = std::make_unique<TestVoice>(p());
        for (int32_t& g : v().UnisonMask) g = -1;
        VoiceNoteOn(v(), note, velocity);
        SetVoiceState(v(), 0);
    }

    // One render step of the kernel on the input x (the control stage runs every step).
    void Step(F4 x) {
        x.Store(v().OscOutput);
        FilterControl(&v(), &p(), nullptr);
        p().DspSlots.Kernel(&v(), &p(), nullptr);
    }
    void Step(float x) { Step(F4(x)); }

private:
    PrepareScope scope_;
    TestPart part_;
    std::unique_ptr<TestVoice> voice_;
};

// The gain and phase at frequency f of out against in, both recorded while a steady sine ran:
// Hann-windowed transforms of the two at f.
inline std::complex<double> Response(const std::vector<float>& in, const std::vector<float>& out, double f,
                                     double rate) {
    std::complex<double> x = 0.0, y = 0.0;
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1));
        const std::complex<double> e = std::polar(w, -2.0 * std::numbers::pi * f * double(i) / rate);
        x += double(in[i]) * e;
        y += double(out[i]) * e;
    }
    return y / x;
}

// Drives every lane with a sine of amplitude a at f, lets it settle, records lane `lane` of what
// read returns after each step, and returns the gain.
inline double MeasureGain(KernelRig& rig, double f, const std::function<float(int)>& read, int lane = 0,
                          float amplitude = 0.1f) {
    const double rate = rig.Rate();
    const int settle = int(rate / 10.0) + int(8.0 * rate / f);
    const int n = 8192;
    std::vector<float> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    for (int i = 0; i < settle + n; ++i) {
        const float x = amplitude * float(std::sin(2.0 * std::numbers::pi * f * double(i) / rate));
        rig.Step(x);
        if (i >= settle) {
            in[size_t(i - settle)] = x;
            out[size_t(i - settle)] = read(lane);
        }
    }
    return std::abs(Response(in, out, f, rate));
}

// The prewarped analog frequency variable p = j tan(w / 2) / g of a bilinear filter with
// coefficient g = tan(pi fc / rate), at frequency f.
inline std::complex<double> AnalogP(double f, double rate, double g) {
    return {0.0, std::tan(std::numbers::pi * f / rate) / g};
}

inline std::vector<double> SweepFrequencies() {
    return {60.0, 150.0, 400.0, 800.0, 1200.0, 2000.0, 3500.0, 6000.0, 10000.0, 16000.0};
}

} // namespace mv::test
