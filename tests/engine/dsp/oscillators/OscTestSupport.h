#pragma once
// A prepared part with one bound voice whose oscillators run through their slots, and the
// spectrum measurements the oscillator and mixer tests make on what they render.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/tables/XFFT.h"
#include "engine/dsp/voice/KernelTables.h"
#include "platform/simd/Lanes.h"
#include "tests/engine/dsp/prepare/PrepareTestSupport.h"

namespace mv::test {

class OscRig {
public:
    explicit OscRig(float sampleRate = 48000.0f) : part_(sampleRate) {
        InstallOscillators();
        InstallKernelOrigin(SharedTables().Origin());
    }

    XPatch& p() { return part_.p(); }
    XVoice& v() { return voice_->v(); }
    // The generator rate the oscillators run at.
    double Rate() { return p().Derived.GeneratorRate[0]; }

    // Prepares the patch as a load does, binds a fresh voice and starts note.
    void Start(int note = 60, int velocity = 100) {
        Prepare();
        Play(note, velocity);
    }
    // A fresh voice on the patch as last prepared: notes of one patch share one preparation, which
    // costs far more than a note's render.
    void Play(int note = 60, int velocity = 100) {
        voice_ = std::make_unique<TestVoice>(p());
        VoiceNoteOn(v(), note, velocity);
    }
    void Prepare() {
        PreparePatch(p());
        PrepareSampleRates(p());
        PrepareRateScaling(p());
    }

    // The control slots with the voice's pitch offset, as the control stage runs them.
    void Control() {
        F4(v().Pitch).Store(v().PitchOffset);
        p().DspSlots.OscControl(&v(), &p(), nullptr);
        p().DspSlots.AuxOscControl(&v(), &p(), nullptr);
    }
    // One generator step of the main oscillators: the sum of the four lanes' outputs times levels.
    F4 Main() {
        F4::Zero().Store(v().OscSum);
        p().DspSlots.OscRender(&v(), &p(), nullptr);
        return F4::Load(v().OscSum);
    }
    F4 Aux() {
        p().DspSlots.AuxOscRender(&v(), &p(), nullptr);
        return F4::Load(v().AuxOsc.Signal.Lanes);
    }

    // n steps of the four lanes, the control stage running every `controlEvery` steps.
    std::array<std::vector<float>, 4> RenderLanes(int n, bool aux, int controlEvery = 1) {
        std::array<std::vector<float>, 4> out;
        for (auto& lane : out) lane.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            if (i % controlEvery == 0) Control();
            const F4 y = aux ? Aux() : Main();
            for (int l = 0; l < 4; ++l) out[size_t(l)][size_t(i)] = y[l];
        }
        return out;
    }
    std::vector<float> Render(int n, bool aux, int lane = 0) { return RenderLanes(n, aux)[size_t(lane)]; }

private:
    PrepareScope scope_;
    TestPart part_;
    std::unique_ptr<TestVoice> voice_;
};

inline double NoteHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

inline double Peak(const std::vector<float>& x) {
    double m = 0.0;
    for (float y : x) m = std::max(m, double(std::fabs(y)));
    return m;
}

// The magnitude spectrum (dB, full-scale sine 0 dB) of the first 2^log2 samples under a
// 4-term Blackman-Harris window, whose side lobes stay below -92 dB.
inline std::vector<double> SpectrumDb(const std::vector<float>& x, int log2 = 14) {
    XFFT fft(log2);
    const int n = fft.Size();
    double gain = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * double(i) / double(n);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        gain += w;
        fft.SetInput(i, float(w * double(x[size_t(i)])));
    }
    fft.Transform();
    std::vector<double> db(size_t(n / 2));
    for (int k = 0; k < n / 2; ++k) {
        const double m = std::hypot(fft.Buffer()[2 * k], fft.Buffer()[2 * k + 1]) * 2.0 / gain;
        db[size_t(k)] = 20.0 * std::log10(std::max(m, 1e-12));
    }
    return db;
}

// The frequency of the strongest component above minHz: the peak bin refined by a parabola
// through the log magnitudes of its neighbours.
inline double PeakFrequency(const std::vector<float>& x, double rate, double minHz = 10.0, int log2 = 14) {
    const std::vector<double> db = SpectrumDb(x, log2);
    const double binHz = rate / double(size_t(1) << log2);
    size_t best = std::max<size_t>(1, size_t(minHz / binHz));
    for (size_t k = best; k + 1 < db.size(); ++k)
        if (db[k] > db[best]) best = k;
    const double a = db[best - 1], b = db[best], c = db[best + 1];
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return (double(best) + shift) * binHz;
}

// The level (dB) of the component at f: the largest bin within two bins of it.
inline double LevelAt(const std::vector<double>& db, double f, double binHz) {
    const long k = std::lround(f / binHz);
    double best = -240.0;
    for (long j = k - 2; j <= k + 2; ++j)
        if (j >= 0 && size_t(j) < db.size()) best = std::max(best, db[size_t(j)]);
    return best;
}

// Power (linear) of the components below 5 kHz that are not harmonics of f0.
inline double AliasPower(const std::vector<float>& x, double rate, double f0) {
    const std::vector<double> db = SpectrumDb(x, 14);
    const double binHz = rate / 16384.0;
    double sum = 0.0;
    for (size_t k = 2; double(k) * binHz < 5000.0; ++k) {
        const double f = double(k) * binHz;
        if (std::fabs(f - f0 * std::round(f / f0)) < 6 * binHz) continue;
        sum += std::pow(10.0, db[k] / 10.0);
    }
    return sum;
}

// A star member on a started note: a new frame set mid-cycle is taken over in the step whose
// phase starts the next cycle, not before.
inline void ExpectNewFrameAtTheCycleStart(OscRig& rig) {
    rig.Control();
    XVoice& v = rig.v();
    for (int i = 0; i < 4000; ++i) rig.Main();
    EXPECT_EQ(v.Bind.OscLatchedBase[0], v.Bind.OscTableBase[0]);
    while (v.OscPhase[0] < 0x40000000u || v.OscPhase[0] > 0x70000000u) rig.Main();
    v.Osc.WavePosMod[0] = 0.5f; // another frame, mid-cycle
    const int32_t before = v.Bind.OscLatchedBase[0];
    rig.Control();
    ASSERT_NE(v.Bind.OscTableBase[0], before);
    int steps = 0;
    while (v.Bind.OscLatchedBase[0] == before && steps < 1000) {
        const uint32_t old = v.OscPhase[0];
        rig.Main();
        ++steps;
        if (v.Bind.OscLatchedBase[0] != before) {
            EXPECT_GE(old, 0x80000000u);   // the step began in the cycle's upper half
            EXPECT_LT(v.OscPhase[0], old); // and wrapped
        }
    }
    EXPECT_EQ(v.Bind.OscLatchedBase[0], v.Bind.OscTableBase[0]);
    EXPECT_GT(steps, 1);
}

} // namespace mv::test
