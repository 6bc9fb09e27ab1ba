// The super members of both oscillators through the slots the preparation fills: pitch of every
// mode, the detune law of the eight types, the level curve's surplus sub-voices, the lane cross,
// the saw's correction against its naive form, and the start phases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OscTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace mv::test {
namespace {

// The strongest component between lo and hi Hz, refined by a parabola through its neighbours.
double PeakBetween(const std::vector<double>& db, double binHz, double lo, double hi) {
    // The search starts in the bin at or below lo. Callers keep that bin above 0 and hi inside the
    // spectrum, because the refinement reads one bin on either side of the peak.
    size_t best = size_t(lo / binHz);
    for (size_t k = best; k <= size_t(hi / binHz) && k + 1 < db.size(); ++k)
        if (db[k] > db[best]) best = k;
    // With a, b, c at -6, 0 and -12 dB the shift is 0.5 * 6 / -18, so the peak lies 0.17 bin below
    // the middle one, toward the louder neighbour.
    const double a = db[best - 1], b = db[best], c = db[best + 1];
    return (double(best) + 0.5 * (a - c) / (a - 2 * b + c)) * binHz;
}

TEST(OscSuper, EveryModeSoundsAtItsPitch) {
    struct Case {
        int32_t Mode;
        bool Aux;
    };
    const Case cases[] = {{32, false}, {33, false}, {40, false}, {51, false}, {52, false},
                          {53, false}, {54, false}, {55, false}, {56, false}, {32, true},
                          {33, true},  {38, true},  {49, true},  {50, true},  {51, true}};
    // Under an emulator or Wine every mode at one note: that run is for the modes' code and tables on
    // the target, the native runs check the pitch across the range.
    const std::vector<int> notes =
        mvtest::UnderEmulator() ? std::vector<int>{69} : std::vector<int>{36, 69, 96};
    for (const Case& c : cases) {
        // One preparation per patch, a fresh voice per note.
        OscRig rig(44100.0f);
        rig.p().OscMode = c.Aux ? 0 : c.Mode;
        rig.p().AuxOscMode = c.Aux ? c.Mode : 0;
        rig.Prepare();
        for (int note : notes) {
            SCOPED_TRACE(testing::Message()
                         << (c.Aux ? "AuxOscMode " : "OscMode ") << c.Mode << ", note " << note);
            rig.Play(note);
            // The length has to match the 2^14 samples PeakFrequency transforms by default. At
            // 44100 Hz a bin is 2.7 Hz wide, while 0.2 percent of note 36 is 0.13 Hz, so the
            // tolerance rests on the parabola and not on the bin.
            const std::vector<float> out = rig.Render(1 << 14, c.Aux);
            // Silence would leave every bin at the -240 dB floor with no peak to find, so the
            // level has its own check.
            EXPECT_GT(Peak(out), 0.05);
            EXPECT_NEAR(PeakFrequency(out, rig.Rate()) / NoteHz(note), 1.0, 0.002);
        }
    }
}

TEST(OscSuper, SubVoicesPlayAtTheDetunesOfEachType) {
    const double r2 = std::sqrt(2.0), r3 = std::sqrt(3.0);
    struct Case {
        int32_t Type;
        float Tune;    // SuperOscTune: the step is a thousandth of it
        double D1, D2; // sub-voices 1 and 2
    };
    // Types 256 to 259 follow types 0 to 3 with sub-voice 1 ten times and sub-voice 2 five times
    // as many steps away. Type 1 at tune 10 has a step of 0.01 and puts sub-voice 2 four steps
    // down, at 0.96; type 257 at tune 1 has a step of 0.001 and puts it twenty steps down, at
    // 0.98.
    const Case cases[] = {
        {0, 10.0f, 1.01, 1 - 2 * 0.01},
        {1, 10.0f, 1.01, 1 - 2 * 2 * 0.01},
        {2, 5.0f, 1 + r2 * 0.005, 1 - r2 * 2 * 0.005},
        {3, 5.0f, 1 + r2 * 0.005, 1 - r3 * 2 * 0.005},
        {256, 2.0f, 1.02, 1 - 5 * 2 * 0.002},
        {257, 1.0f, 1.01, 1 - 5 * 2 * 2 * 0.001},
        {258, 1.0f, 1 + 10 * r2 * 0.001, 0.98585786},
        {259, 1.0f, 1 + 10 * r2 * 0.001, 1 - 5 * r3 * 2 * 0.001},
    };
    for (bool aux : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (aux ? "aux " : "main ") << "type " << c.Type);
            OscRig rig(44100.0f);
            XPatch& p = rig.p();
            p.OscMode = aux ? 0 : 33;
            p.AuxOscMode = aux ? 33 : 0;
            for (int l = 0; l < 4; ++l) {
                (aux ? p.AuxSuperOscSaws : p.SuperOscSaws)[l] = 3;
                (aux ? p.AuxSuperOscType : p.SuperOscType)[l] = c.Type;
                (aux ? p.AuxSuperOscTune : p.SuperOscTune)[l] = c.Tune;
                (aux ? p.AuxSuperOscLevel : p.SuperOscLevel)[l] = 1.0f;
                p.OscDrift[l] = 0.0f;
                p.AuxOscDrift[l] = 0.0f;
            }
            rig.Start(81);
            // The closest partials are 0.7 percent apart, 6.2 Hz at this note's 880 Hz. That is 9
            // bins of a 2^16 transform at 44100 Hz, but only 2.3 bins of a 2^14 one, where the
            // window would merge them.
            const std::vector<float> out = rig.Render(1 << 16, aux);
            const std::vector<double> db = SpectrumDb(out, 16);
            const double binHz = rig.Rate() / 65536.0, f0 = NoteHz(81);
            for (double d : {1.0, c.D1, c.D2}) {
                // The window of 0.4 percent either way is narrower than the smallest detune, 0.7
                // percent, so it never contains a neighbouring sub-voice's nominal frequency.
                const double f = PeakBetween(db, binHz, f0 * d * 0.996, f0 * d * 1.004);
                EXPECT_NEAR(f / (f0 * d), 1.0, 2e-4) << "detune " << d;
            }
        }
}

TEST(OscSuper, SurplusSubVoicesAreSilent) {
    // Lane 1 asks for one saw, lane 2 for eight: lane 1 runs eight at level 0 and sounds as alone.
    std::vector<float> alone, beside;
    for (int saws : {1, 8}) {
        OscRig rig(44100.0f);
        XPatch& p = rig.p();
        p.OscMode = 33;
        for (int l = 0; l < 4; ++l) {
            // Index 1 is the second lane. The first lane, which Render reads below, asks for one
            // saw in both runs, so only its neighbour's count differs.
            p.SuperOscSaws[l] = l == 1 ? saws : 1;
            p.SuperOscTune[l] = 5.0f;
            p.OscDrift[l] = 0.0f;
        }
        rig.Start(60);
        (saws == 1 ? alone : beside) = rig.Render(4096, false, 0);
    }
    // The comparison is step by step, so a surplus sub-voice that leaked in, or a changed level or
    // phase of the one wanted, would show at the first step it moves.
    for (size_t i = 0; i < alone.size(); ++i) ASSERT_NEAR(beside[i], alone[i], 1e-6f) << "step " << i;
}

TEST(OscSuper, CrossMovesSubVoiceZeroToTheNeighbourLane) {
    // Lane 2 a fifth above lane 1; with cross 1 each lane plays its neighbour's pitch.
    for (float cross : {0.0f, 1.0f}) {
        SCOPED_TRACE(cross);
        OscRig rig(44100.0f);
        XPatch& p = rig.p();
        p.OscMode = 33;
        // Seven semitones are a ratio of 2^(7/12), about 1.498, so the two expected pitches are
        // far outside each other's 0.3 percent tolerance.
        p.OscSemitone[1] = 7.0f;
        for (float& x : p.SuperOscCross) x = cross;
        rig.Start(60);
        const auto lanes = rig.RenderLanes(1 << 14, false);
        const double low = NoteHz(60), high = NoteHz(67);
        EXPECT_NEAR(PeakFrequency(lanes[0], rig.Rate()) / (cross == 0.0f ? low : high), 1.0, 0.003);
        EXPECT_NEAR(PeakFrequency(lanes[1], rig.Rate()) / (cross == 0.0f ? high : low), 1.0, 0.003);
    }
}

TEST(OscSuper, CorrectedSawCarriesLessAliasing) {
    for (bool aux : {false, true}) {
        SCOPED_TRACE(aux ? "aux" : "main");
        double power[2];
        // The filter value doubles as the index into power: 0 is the naive saw, 1 the corrected
        // one.
        for (int filter : {0, 1}) {
            OscRig rig(44100.0f);
            XPatch& p = rig.p();
            p.Oversample = 0;
            p.OscMode = aux ? 0 : 33;
            p.AuxOscMode = aux ? 33 : 0;
            for (int l = 0; l < 4; ++l) {
                (aux ? p.AuxSuperOscFilter : p.SuperOscFilter)[l] = float(filter);
                p.OscDrift[l] = 0.0f;
                p.AuxOscDrift[l] = 0.0f;
            }
            rig.Start(84);
            // At 44100 Hz harmonic 38 of this note, 39767 Hz, folds to 4333 Hz. That is 147 Hz
            // from harmonic 4, well past the 6 bins AliasPower skips around a harmonic, so it
            // counts as aliasing.
            power[filter] = AliasPower(rig.Render(1 << 14, aux), rig.Rate(), NoteHz(84));
        }
        // These are powers, hence the factor 10: 15 dB asks for about 32 times less of it.
        EXPECT_GT(10.0 * std::log10(power[0] / power[1]), 15.0);
    }
}

TEST(OscSuper, StartPhaseSetsEverySubVoiceOrLetsThemRunOn) {
    for (float start : {0.25f, -1.0f}) {
        SCOPED_TRACE(start);
        OscRig rig;
        XPatch& p = rig.p();
        p.OscMode = 33;
        for (int l = 0; l < 4; ++l) {
            p.SuperOscSaws[l] = 16;
            p.OscStartPhase[l] = start;
        }
        rig.Start(60);
        // The seeds go in after Start, which has already begun the note, and differ for each
        // sub-voice, so a phase that is overwritten or swapped is noticed.
        for (int k = 0; k < 16; ++k) rig.v().SuperPhase[k][0] = 12345u * uint32_t(k + 1);
        p.DspSlots.OscStart(&rig.v(), &p, nullptr);
        for (int k = 0; k < 16; ++k) {
            // A cycle is 2^32 phase units, so a start of 0.25 is 2^30. A negative start leaves the
            // seeds standing, while the sync phase is cleared in both cases.
            EXPECT_EQ(rig.v().SuperPhase[k][0], start < 0 ? 12345u * uint32_t(k + 1) : 1u << 30) << k;
            EXPECT_EQ(rig.v().SuperSyncPhase[k][0], 0u);
        }
    }
}

TEST(OscSuper, BadValuesKeepTheOutputFinite) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -1e30f, 1e30f};
    for (int32_t mode : {32, 40, 51, 54, 56})
        for (float x : bad) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", value " << x);
            OscRig rig;
            XPatch& p = rig.p();
            p.OscMode = mode;
            p.AuxOscMode = mode == 51 ? 49 : 32;
            // Counts above and below the usable range go through the preparation together with the
            // bad floats.
            p.SuperOscSaws[0] = 40;
            p.SuperOscSaws[1] = -3;
            p.AuxSuperOscSaws[2] = 1000;
            p.SuperOscTune[1] = x;
            p.SuperOscFilter[2] = x;
            p.AuxSuperOscTune[3] = x;
            rig.Start(60);
            // This one is written into the voice after Start, since Start makes a new voice, and
            // so reaches the control slots without passing the preparation.
            rig.v().Osc.SuperCrossMod[3] = x;
            for (int i = 0; i < 256; ++i) {
                if (i % 16 == 0) rig.Control();
                ASSERT_TRUE(std::isfinite(rig.Main()[0])) << "step " << i;
                ASSERT_TRUE(std::isfinite(rig.Aux()[0])) << "step " << i;
            }
        }
}

} // namespace
} // namespace mv::test
