// The oscillator family rendered through the routine slots the preparation fills: pitch on every
// key, key tracking, band limits, the pitch curve, sync, starts and crossfades, and reads that stay
// inside their tables whatever the patch and the modulation hold.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "OscTestSupport.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/stages/OscStages.h"

namespace mv::test {
namespace {

constexpr int32_t kAnalogSaw = 0;
constexpr int32_t kDigitalSaw = 1;
constexpr int32_t k300Frames = 48;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const int32_t kExponential = std::bit_cast<int32_t>(0.70710677f);

// A main oscillator playing a saw (OscMode Wave) or the aux oscillator's saw (the init patch's).
struct Voicing {
    const char* Name;
    bool Aux;
};
constexpr Voicing kVoicings[] = {{"main Wave", false}, {"aux Saw/Wave", true}};

void Use(OscRig& rig, const Voicing& w) {
    if (w.Aux) {
        rig.p().OscMode = 0;
        rig.p().AuxOscMode = 2;
    } else {
        rig.p().OscMode = 1;
        for (int32_t& id : rig.p().OscWaveform) id = kAnalogSaw;
    }
}

double Pitch(OscRig& rig, bool aux) {
    return PeakFrequency(rig.Render(1 << 14, aux), rig.Rate());
}

TEST(OscillatorFamily, FixedFrequencyOnEveryKey) {
    for (const Voicing& w : kVoicings) {
        // One preparation per patch, a fresh voice per key.
        OscRig rig;
        Use(rig, w);
        for (int l = 0; l < 4; ++l)
            (w.Aux ? rig.p().AuxOscFixedFreq : rig.p().OscFixedFreq)[l] = 440.0f + 110.0f * l;
        rig.Prepare();
        for (int note : {0, 24, 60, 96, 127}) {
            SCOPED_TRACE(testing::Message() << w.Name << ", note " << note);
            rig.Play(note);
            const auto lanes = rig.RenderLanes(1 << 14, w.Aux);
            for (int l = 0; l < 4; ++l)
                EXPECT_NEAR(PeakFrequency(lanes[size_t(l)], rig.Rate()), 440.0 + 110.0 * l, 0.5)
                    << "lane " << l + 1;
        }
    }
}

TEST(OscillatorFamily, NegativeFixedFrequencyShiftsTheKeyboard) {
    for (const Voicing& w : kVoicings) {
        SCOPED_TRACE(w.Name);
        OscRig rig;
        Use(rig, w);
        (w.Aux ? rig.p().AuxOscFixedFreq : rig.p().OscFixedFreq)[0] = -20.0f;
        rig.Start(69);
        EXPECT_NEAR(Pitch(rig, w.Aux), 420.0, 0.5);
    }
}

TEST(OscillatorFamily, TrackingCenterRatioAndSemitone) {
    struct Case {
        float Tracking, Center, Ratio, Semitone;
        int Note;
        double Hz;
    };
    const Case cases[] = {
        {1.0f, 60.0f, 1.0f, 0.0f, 72, NoteHz(72)},  {1.0f, 60.0f, 1.0f, 0.0f, 33, NoteHz(33)},
        {0.5f, 60.0f, 1.0f, 0.0f, 84, NoteHz(72)},  // two octaves up track one
        {0.0f, 60.0f, 1.0f, 0.0f, 100, NoteHz(60)}, // no tracking: the centre's pitch
        {1.0f, 69.0f, 1.0f, 0.0f, 69, 440.0},       // the centre note sounds its own pitch
        {0.0f, 69.0f, 2.0f, 0.0f, 20, 880.0},       // the ratio scales the centre's frequency
        {1.0f, 60.0f, 1.0f, 7.0f, 60, NoteHz(67)},  // semitones follow the tracking
        {2.0f, 60.0f, 1.0f, 0.0f, 66, NoteHz(72)},  // double tracking
    };
    for (const Voicing& w : kVoicings)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << w.Name << ", tracking " << c.Tracking << ", centre "
                                            << c.Center << ", note " << c.Note);
            OscRig rig;
            Use(rig, w);
            XPatch& p = rig.p();
            (w.Aux ? p.AuxOscTracking : p.OscTracking)[0] = c.Tracking;
            (w.Aux ? p.AuxOscCenter : p.OscCenter)[0] = c.Center;
            (w.Aux ? p.AuxOscRatio : p.OscRatio)[0] = c.Ratio;
            (w.Aux ? p.AuxOscSemitone : p.OscSemitone)[0] = c.Semitone;
            rig.Start(c.Note);
            EXPECT_NEAR(Pitch(rig, w.Aux) / c.Hz, 1.0, 0.002);
            const float track = (w.Aux ? rig.v().AuxOsc.Track : rig.v().Osc.Track)[0];
            EXPECT_NEAR(track, (float(c.Note) - c.Center) * c.Tracking / 12.0f, 1e-5f);
        }
}

TEST(OscillatorFamily, PitchInputLinearAndExponential) {
    struct Case {
        bool Exponential;
        float Input;
        double Ratio;
    };
    // Linear: +1 doubles, -0.5 halves; exponential: 2^x at whole and half octaves.
    const Case cases[] = {
        {false, 1.0f, 2.0}, {false, -0.5f, 0.5},          {true, 1.0f, 2.0},
        {true, -1.0f, 0.5}, {true, 0.5f, std::sqrt(2.0)}, {true, 2.5f, 4.0 * std::sqrt(2.0)}};
    for (const Voicing& w : kVoicings)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << w.Name << (c.Exponential ? " exponential " : " linear ") << c.Input);
            OscRig rig;
            Use(rig, w);
            if (c.Exponential) (w.Aux ? rig.p().AuxOscPitchExp : rig.p().OscPitchExp)[0] = kExponential;
            rig.Start(57);
            (w.Aux ? rig.v().AuxOsc.PitchMod : rig.v().Osc.PitchMod)[0] = c.Input;
            EXPECT_NEAR(Pitch(rig, w.Aux) / (220.0 * c.Ratio), 1.0, 0.003);
        }
}

TEST(OscillatorFamily, PitchCurveSaturatesInsteadOfWrapping) {
    using osc::PitchCurve;
    const F4 exponential(0.70710677f), correction(0.24264069f);
    // The octave steps of the exponential response: exact at whole and half octaves, 1.9497 just
    // below the next octave.
    EXPECT_NEAR(PitchCurve(F4(3.0f), exponential, correction)[0] + 1.0f, 8.0f, 1e-5f);
    EXPECT_NEAR(PitchCurve(F4(-2.5f), exponential, correction)[0] + 1.0f, std::pow(2.0f, -2.5f), 1e-4f);
    EXPECT_NEAR(PitchCurve(F4(0.9999f), exponential, correction)[0] + 1.0f, 1.9497f, 1e-3f);
    // Far beyond the float's exponent range the curve holds its ends: rising to 2^126 and
    // staying there, never a wrapped exponent.
    float previous = 0.0f;
    for (float x : {100.0f, 125.5f, 126.0f, 127.5f, 200.0f, 1e6f, 1e30f, kInf}) {
        const float p = PitchCurve(F4(x), exponential, correction)[0] + 1.0f;
        EXPECT_GE(p, previous) << x;
        if (x >= 126.0f) {
            EXPECT_EQ(p, std::ldexp(1.0f, 126)) << x;
        }
        previous = p;
    }
    for (float x : {-126.0f, -200.0f, -1e30f, -kInf, kNaN}) {
        const float p = PitchCurve(F4(x), exponential, correction)[0] + 1.0f;
        EXPECT_GE(p, 0.0f) << x;
        EXPECT_LT(p, 1e-37f) << x;
    }
    // The linear response is x itself.
    EXPECT_EQ(PitchCurve(F4(-3.5f), F4(1.0f), F4(0.0f))[0], -3.5f);
}

TEST(OscillatorFamily, SawTablesKeepAliasesDown) {
    // 44.1 kHz without oversampling, notes 24 to 108: every component that is not a harmonic of the
    // note stays 60 dB under the fundamental, in the main Wave mode and in the aux Sine/Wave mode.
    struct Case {
        bool Aux;
        int32_t Wave; // the main oscillator's table id, or the aux oscillator's slot
    };
    const Case cases[] = {{false, kAnalogSaw}, {false, kDigitalSaw}, {true, 1}, {true, 2}};
    for (const Case& c : cases) {
        // One preparation per patch, a fresh voice per note (the note does not reach the patch).
        OscRig rig(44100.0f);
        XPatch& p = rig.p();
        p.Oversample = 0;
        p.OscMode = c.Aux ? 0 : 1;
        p.AuxOscMode = c.Aux ? 1 : 0;
        for (int l = 0; l < 4; ++l) {
            p.OscWaveform[l] = c.Wave;
            p.AuxOscWaveform[l] = c.Wave;
            p.OscDrift[l] = 0.0f;
            p.AuxOscDrift[l] = 0.0f;
        }
        rig.Prepare();
        for (int note = 24; note <= 108; note += 6) {
            SCOPED_TRACE(testing::Message()
                         << (c.Aux ? "aux" : "main") << " wave " << c.Wave << ", note " << note);
            rig.Play(note);
            const int log2 = 15;
            const std::vector<double> db = SpectrumDb(rig.Render(1 << log2, c.Aux), log2);
            const double binHz = rig.Rate() / double(1 << log2);
            const double f0 = NoteHz(note);
            const double fundamental = LevelAt(db, f0, binHz);
            double worst = -240.0, worstHz = 0.0;
            for (size_t k = 4; k < db.size(); ++k) {
                const double f = double(k) * binHz;
                const double h = f / f0;
                if (std::abs(h - std::round(h)) * f0 < 6.0 * binHz) continue; // a harmonic's main lobe
                if (db[k] > worst) worst = db[k], worstHz = f;
            }
            EXPECT_LT(worst, fundamental - 60.0) << "at " << worstHz << " Hz";
        }
    }
}

TEST(OscillatorFamily, DriftStaysBoundedWhateverItsShapes) {
    // The drift generator's two one-poles: a feedback of 1 or more, or a smoothing outside [0, 2],
    // would run the pitch to infinity within a second.
    struct Case {
        float DriftShape, ThermalShape;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{1.5f, 1.0f},     {-3.0f, 1.0f},     {1e30f, 1.0f},  {nan, 1.0f},
                          {0.99999f, 3.0f}, {0.99999f, -1.0f}, {0.99999f, nan}};
    for (const Case& c : cases)
        for (bool aux : {false, true}) {
            SCOPED_TRACE(testing::Message() << (aux ? "aux" : "main") << ", drift shape " << c.DriftShape
                                            << ", thermal shape " << c.ThermalShape);
            OscRig rig(44100.0f);
            XPatch& p = rig.p();
            p.OscMode = aux ? 0 : 1;
            p.AuxOscMode = aux ? 2 : 0;
            for (int l = 0; l < 4; ++l) {
                p.OscDriftShape[l] = p.AuxOscDriftShape[l] = c.DriftShape;
                p.OscThermalShape[l] = p.AuxOscThermalShape[l] = c.ThermalShape;
            }
            rig.Start(69);
            const auto lanes = rig.RenderLanes(1 << 15, aux, 16);
            for (const auto& lane : lanes)
                for (float y : lane) ASSERT_TRUE(std::isfinite(y));
            EXPECT_NEAR(PeakFrequency(lanes[0], rig.Rate()) / 440.0, 1.0, 0.01);
        }
}

TEST(OscillatorFamily, HardSyncRestartsAtTheTrackedPitch) {
    OscRig rig;
    rig.p().OscMode = 1;
    rig.p().OscSync[0] = 1.0f;
    rig.p().OscSemitone[0] = 7.0f; // the slave runs a fifth above and restarts at the note
    rig.Start(57);
    EXPECT_NEAR(Pitch(rig, false) / 220.0, 1.0, 0.003);
    // Every restart from the upper half of the cycle counts as a cycle.
    const float cycles = rig.v().Osc.Sequence[0];
    EXPECT_NEAR(cycles, 220.0 * (1 << 14) / rig.Rate(), 2.0);
}

TEST(OscillatorFamily, StartPhaseAndStartLevels) {
    OscRig rig;
    XPatch& p = rig.p();
    p.OscMode = 1;
    p.OscStartPhase[0] = 0.25f;
    p.OscStartPhase[1] = -1.0f; // runs on from the previous note
    p.OscWaveStartLevel[2] = 0.75f;
    rig.Start(60);
    EXPECT_EQ(rig.v().OscPhase[0], 0x40000000u);
    rig.Render(100, false);
    const uint32_t running = rig.v().OscPhase[1];
    VoiceNoteOn(rig.v(), 62, 100);
    EXPECT_EQ(rig.v().OscPhase[0], 0x40000000u);
    EXPECT_EQ(rig.v().OscPhase[1], running);
    EXPECT_EQ(rig.v().Osc.WaveState[2], 0.75f);
    EXPECT_EQ(rig.v().Osc.Sequence[0], 0.0f);
}

TEST(OscillatorFamily, DefaultsPlayTheTableTimesTheLevel) {
    // Sigma1 1, the other weights 0: a plain mode's output is the read at the phase, times 0.25.
    OscRig rig;
    rig.p().OscMode = 1;
    rig.p().OscWaveform[0] = 251; // the sine
    rig.p().OscStartPhase[0] = 0.0f;
    rig.Start(69);
    rig.Control();
    const double step = 440.0 / rig.Rate();
    for (int i = 1; i <= 64; ++i) {
        const float y = rig.Main()[0];
        EXPECT_NEAR(y, 0.25 * std::sin(2.0 * std::numbers::pi * step * i), 2e-4) << i;
    }
}

TEST(OscillatorFamily, XWaveFadesOverTheCrossfadeTime) {
    for (float xfade : {0.0f, 1.0f}) {
        SCOPED_TRACE(xfade);
        OscRig rig;
        XPatch& p = rig.p();
        p.OscMode = 2;
        p.OscCrossfade[0] = 160.0f; // one second, twice that with the XFade input at 1
        for (int32_t& id : p.OscWaveform) id = k300Frames;
        rig.Start(60);
        rig.v().Osc.XFadeMod[0] = xfade;
        // The note starts on the undertone level and fades to the level of its pitch first.
        rig.Control();
        for (int i = 0; i < int(rig.Rate() * 2.1); ++i) rig.Main();
        EXPECT_EQ(rig.v().Osc.CrossfadePosition[0], 1.0f);
        rig.v().Osc.WavePosMod[0] = 0.5f; // a new frame
        const int half = int(rig.Rate() * 0.5 * (1.0 + xfade));
        rig.Control();
        for (int i = 0; i < half; ++i) rig.Main();
        EXPECT_NEAR(rig.v().Osc.CrossfadePosition[0], 0.5f, 0.01f);
        for (int i = 0; i < half / 20 + half; ++i) rig.Main(); // float steps add up to a little less
        EXPECT_EQ(rig.v().Osc.CrossfadePosition[0], 1.0f);
    }
}

// Every base the control step leaves must be the start of a level of the lane's table.
void ExpectMainBasesInTable(OscRig& rig) {
    XPatch& p = rig.p();
    for (int l = 0; l < 4; ++l) {
        const XWaveSource src = ResolveOscillatorWave(p, p.OscWaveform[l], false);
        ASSERT_NE(src.Table, nullptr);
        const XWaveTable& t = *src.Table;
        const int64_t start = GatherBaseOf(t.Data);
        const int64_t levels = int64_t(std::max(t.Count, 1)) * (t.Last - t.First + 1);
        const int64_t offset = int64_t(rig.v().Bind.OscTableBase[l]) - start;
        EXPECT_EQ(offset % (t.Size + 1), 0) << "lane " << l + 1;
        EXPECT_GE(offset, 0) << "lane " << l + 1;
        EXPECT_LT(offset / (t.Size + 1), levels) << "lane " << l + 1;
    }
}

void ExpectAuxBasesInTable(OscRig& rig) {
    XPatch& p = rig.p();
    for (int l = 0; l < 4; ++l) {
        const XSlotSource src = ResolveSlotWave(p, p.AuxOscWaveform[l], p.AuxOscOvertone[l], false);
        const int64_t size = int64_t(1) << src.Log2Size;
        const int64_t offset = int64_t(rig.v().AuxOsc.TableBase[l]) - GatherBaseOf(src.Data);
        EXPECT_EQ(offset % (size + 1), 0) << "lane " << l + 1;
        EXPECT_GE(offset, 0) << "lane " << l + 1;
        EXPECT_LE(offset / (size + 1), std::max(src.HighLevel, 0)) << "lane " << l + 1;
    }
}

TEST(OscillatorFamily, OutOfRangeValuesNeverLeaveTheTable) {
    const float bad[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e5f, -7.5f};
    for (int32_t over : {0, 1, 2, 3})
        for (int32_t mode : {1, 2, 4, 16})
            for (float x : bad) {
                SCOPED_TRACE(testing::Message()
                             << "WaveOver " << over << ", mode " << mode << ", value " << x);
                OscRig rig;
                XPatch& p = rig.p();
                p.OscMode = mode;
                p.AuxOscMode = 2;
                const int32_t waves[4] = {k300Frames, kAnalogSaw, 49, 252};
                for (int l = 0; l < 4; ++l) {
                    p.OscWaveform[l] = waves[l];
                    p.OscWaveOver[l] = over;
                }
                p.OscWavePos[1] = x;
                p.OscWaveIndex[2] = x;
                p.OscUndertone[3] = x;
                p.OscBandlimit[0] = x;
                p.OscPitchExp[1] = kExponential;
                p.AuxOscOvertone[0] = 0;
                p.AuxOscWaveform[1] = 9999;
                p.AuxOscWaveform[2] = -5;
                p.AuxOscWaveform[3] = 2;
                p.AuxOscDCFilter[0] = x;
                p.AuxOscMorph[1] = x;
                p.OscPW[3] = x;
                rig.Start(60);
                XOscBlock& o = rig.v().Osc;
                XAuxOscBlock& a = rig.v().AuxOsc;
                for (float* input :
                     {o.PitchMod, o.WavePosMod, o.WaveIndexMod, o.PWMod, o.XFadeMod, o.SyncMod})
                    for (int l = 0; l < 4; ++l) input[l] = x;
                for (int l = 0; l < 4; ++l) {
                    a.PitchMod[l] = x;
                    a.MorphMod[l] = x;
                    a.PWMod[l] = x;
                    a.SyncMod[l] = x;
                    rig.v().PitchOffset[l] = x;
                }
                rig.v().Pitch = x;
                for (int i = 0; i < 64; ++i) {
                    rig.Control();
                    ExpectMainBasesInTable(rig);
                    ExpectAuxBasesInTable(rig);
                    rig.Main();
                    rig.Aux();
                    if (mode % 2 == 0) // the crossfading modes hold the blend in [0, 1]
                        for (int l = 0; l < 4; ++l) {
                            EXPECT_GE(o.CrossfadePosition[l], 0.0f);
                            EXPECT_LE(o.CrossfadePosition[l], 1.0f);
                        }
                }
                if (HasFailure()) return;
            }
}

TEST(OscillatorFamily, WithoutATableSetEveryReadIsSilence) {
    // Before the engine hands its table set to the preparation, tables of the part (generator
    // waves) must not be read through bases counted from another origin.
    OscRig rig;
    SetPreparationTables(nullptr);
    rig.p().OscMode = 1;
    rig.p().OscWaveform[0] = 253; // a generator wave: part memory with 127 levels
    rig.Start(60);
    for (int i = 0; i < 256; ++i) {
        rig.Control();
        EXPECT_EQ(rig.Main()[0], 0.0f);
    }
}

TEST(AuxOscillator, MorphTurnsTheSineIntoASaw) {
    struct Case {
        float Morph;
        double Second, Third; // levels of harmonics 2 and 3 against the fundamental, dB
        double Tolerance;
    };
    // Morph 0 leaves the sine; the default 0.8 approaches a saw's 1/n.
    const Case cases[] = {{0.0f, -200.0, -200.0, 0.0}, {0.8f, -6.02, -9.54, 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Morph);
        OscRig rig(44100.0f);
        rig.p().Oversample = 0;
        rig.p().AuxOscMorph[0] = c.Morph;
        rig.Start(57);
        const int log2 = 15;
        const std::vector<float> x = rig.Render(1 << log2, true);
        const std::vector<double> db = SpectrumDb(x, log2);
        const double binHz = rig.Rate() / double(1 << log2);
        const double h1 = LevelAt(db, 220.0, binHz);
        const double h2 = LevelAt(db, 440.0, binHz) - h1;
        const double h3 = LevelAt(db, 660.0, binHz) - h1;
        if (c.Tolerance == 0.0) {
            EXPECT_LT(h2, -40.0);
            EXPECT_LT(h3, -40.0);
        } else {
            EXPECT_NEAR(h2, c.Second, c.Tolerance);
            EXPECT_NEAR(h3, c.Third, c.Tolerance);
        }
    }
}

TEST(AuxOscillator, FeedbackFadesTowardHalfTheGeneratorRate) {
    OscRig rig(44100.0f);
    rig.p().Oversample = 0;
    rig.p().AuxOscFixedFreq[0] = 22000.0f;
    rig.Start(60);
    rig.Control();
    EXPECT_LT(std::abs(rig.v().AuxOsc.AmountA[0]), 1e-9f);
    EXPECT_LT(std::abs(rig.v().AuxOsc.OutputGain[0]), 0.01f * 0.25f);
}

} // namespace
} // namespace mv::test
