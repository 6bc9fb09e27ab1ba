// The modulation matrices through the voice's control tick and note starts: rows that share a
// destination, the steps of the full form, which groups run at audio rate, fades, the note and
// note-off matrices, direct modulation, and destinations in the part record.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlTestSupport.h"

namespace mv {
namespace {

using test::All;
using test::ControlRig;
using test::kTick;

constexpr int32_t kConstant = 0xFFFF; // the source that reads 1.0
constexpr int32_t kPitch = 329;       // ModDestId of the voice's Pitch input
constexpr int32_t kVolume = 330;
constexpr int32_t kLfo1Level = 479;
constexpr int kMatrixTicksPerSecond = 1024;

// Route n (0..31) of the modulation matrix: row group n / 4, lane n % 4.
void Route(XPatch& p, int n, int32_t source, int32_t dest, float amount) {
    p.ModSource[n / 4][n % 4] = source;
    p.ModDest[n / 4][n % 4] = dest;
    p.ModAmount[n / 4][n % 4] = amount;
}

TEST(ModMatrix, RowsOnOneDestinationAdd) {
    ControlRig rig;
    XPatch& p = rig.p();
    Route(p, 0, kConstant, kPitch, 0.3f);
    Route(p, 1, kConstant, kPitch, 0.5f);
    Route(p, 9, 33, kPitch, 2.0f); // ~KeyFollow, in another group
    rig.Prepare();
    rig.NoteOn(64);
    rig.Tick();
    XVoice& v = rig.v();
    EXPECT_NEAR(v.Pitch, 0.3f + 0.5f + 2.0f * 64.0f / 128.0f, 1e-6f);

    // A changed amount moves the destination by the difference only.
    p.ModAmount[0][0] = 0.1f;
    rig.Tick();
    EXPECT_NEAR(v.Pitch, 0.1f + 0.5f + 1.0f, 1e-6f);
    EXPECT_NEAR(v.Bind.ModRoutes[0].Output[0], 0.1f, 1e-7f);

    // Every note starts its destinations again from the rows' current values.
    rig.NoteOn(32);
    EXPECT_EQ(v.Pitch, 0.0f);
    rig.Tick();
    EXPECT_NEAR(v.Pitch, 0.1f + 0.5f + 0.5f, 1e-6f);
}

// Each route of a group drives its own destination whichever lanes move: a tick after one more
// lane's amount changed moves that lane's destination and leaves the others.
TEST(ModMatrix, EveryLaneOfAGroupReachesItsOwnDestination) {
    ControlRig rig;
    XPatch& p = rig.p();
    for (int l = 0; l < 4; ++l) Route(p, l, kConstant, kLfo1Level + l, 0.25f * float(l + 1));
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    for (int changed = -1; changed < 4; ++changed) {
        if (changed >= 0) p.ModAmount[0][changed] = -1.0f;
        rig.Tick();
        for (int l = 0; l < 4; ++l)
            EXPECT_NEAR(v.Lfo.LevelInput[l], l <= changed ? -1.0f : 0.25f * float(l + 1), 1e-6f)
                << "lane " << l << ", lanes changed up to " << changed;
    }
}

TEST(ModMatrix, FullFormSteps) {
    struct Case {
        const char* name;
        void (*set)(XPatch& p);
        float expected; // for a source of 1.0 scaled to -0.5
    };
    const Case cases[] = {
        {"plain", [](XPatch&) {}, -0.5f},
        {"unipolar drops the sign", [](XPatch& p) { p.ModUnipolar[0][0] = 0x7FFFFFFF; }, 0.5f},
        {"negative curve side 0", [](XPatch& p) { p.ModCurveNegative[0][0] = 0.0f; }, 0.0f},
        {"negative curve side 3", [](XPatch& p) { p.ModCurveNegative[0][0] = 3.0f; }, -1.5f},
        {"amount", [](XPatch& p) { p.ModAmount[0][0] = -2.0f; }, 1.0f},
        {"shift", [](XPatch& p) { p.ModShift[0][0] = 0.75f; }, 0.25f},
        {"minimum", [](XPatch& p) { p.ModMin[0][0] = -0.2f; }, -0.2f},
        {"maximum then offset", [](XPatch& p) { p.ModMax[0][0] = -0.6f, p.ModOffset[0][0] = 0.1f; }, -0.5f},
        {"smoothing, first tick", [](XPatch& p) { p.ModSmooth[0][0] = 0.5f; }, -0.25f},
        {"shape source", [](XPatch& p) { p.ModShape[0][0] = 33, p.ModShapeScale[0][0] = 4.0f; }, -1.0f},
        {"ratio curve", [](XPatch& p) { p.ModCurve[0][0] = 26; }, std::exp2(-0.5f) - 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlRig rig;
        XPatch& p = rig.p();
        Route(p, 0, kConstant, kPitch, 1.0f);
        p.ModScale[0][0] = -0.5f;
        c.set(p);
        rig.Prepare();
        rig.NoteOn(64); // ~KeyFollow 0.5
        rig.Tick();
        EXPECT_NEAR(rig.v().Pitch, c.expected, 1e-4f);
    }
}

TEST(ModMatrix, SecondDestinationTakesTheOutputScaledAndOffset) {
    ControlRig rig;
    XPatch& p = rig.p();
    Route(p, 0, kConstant, kPitch, 0.5f);
    p.ModDest2[0][0] = kVolume;
    p.ModAmount2[0][0] = 2.0f;
    p.ModOffset2[0][0] = 0.25f;
    rig.Prepare();
    rig.NoteOn();
    rig.Tick(3);
    EXPECT_NEAR(rig.v().Pitch, 0.5f, 1e-6f);
    EXPECT_NEAR(rig.v().Volume, 1.25f, 1e-6f);
}

// AudioModMatrix 2 and FastModMatrix 1: group 1 runs per render step in the simple form, group 2
// per render step in the full form, the others at the control tick.
TEST(ModMatrix, AudioRateAndFastGroups) {
    ControlRig rig;
    XPatch& p = rig.p();
    const int32_t dests[] = {kPitch, kVolume, kLfo1Level, kLfo1Level + 1};
    const int routes[] = {0, 4, 8, 16};
    for (int k = 0; k < 4; ++k) {
        Route(p, routes[k], kConstant, dests[k], 1.0f);
        p.ModShift[routes[k] / 4][0] = 0.25f; // only the full form shifts
    }
    p.AudioModMatrix = 2;
    p.FastModMatrix = 1;
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    ModMatrixRender(&v, &p, nullptr);
    EXPECT_EQ(v.Pitch, 1.0f);
    EXPECT_EQ(v.Volume, 1.25f);
    EXPECT_EQ(v.Lfo.LevelInput[0], 0.0f);
    EXPECT_EQ(v.Lfo.LevelInput[1], 0.0f);

    ModMatrixControl(&v, &p, nullptr);
    ModMatrixRender(&v, &p, nullptr); // a group computed twice adds nothing the second time
    EXPECT_EQ(v.Pitch, 1.0f);
    EXPECT_EQ(v.Volume, 1.25f);
    EXPECT_EQ(v.Lfo.LevelInput[0], 1.25f);
    EXPECT_EQ(v.Lfo.LevelInput[1], 1.25f);
}

TEST(ModMatrix, FadeDelaysFadesInAndFadesOutAfterNoteOff) {
    ControlRig rig;
    XPatch& p = rig.p();
    Route(p, 0, kConstant, kPitch, 1.0f);
    p.ModFadeStart[0][0] = -1.0f;
    p.ModFadeIn[0][0] = 1.0f;
    p.ModFadeOut[0][0] = 0.5f;
    All(p.EnvTime[8], 10.0f); // a long release
    rig.Prepare();
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(kMatrixTicksPerSecond - 2);
    EXPECT_EQ(v.Pitch, 0.0f);
    rig.Tick(kMatrixTicksPerSecond / 2);
    EXPECT_NEAR(v.Pitch, 0.5f, 0.01f);
    rig.Tick(kMatrixTicksPerSecond);
    EXPECT_EQ(v.Pitch, 1.0f);
    rig.NoteOff();
    rig.Tick(kMatrixTicksPerSecond / 4);
    EXPECT_NEAR(v.Pitch, 0.5f, 0.01f);
    rig.Tick(kMatrixTicksPerSecond / 4 + 2);
    EXPECT_EQ(v.Pitch, 0.0f);
}

TEST(ModMatrix, NoteMatrixSetsItsDestinationOncePerNote) {
    ControlRig rig;
    XPatch& p = rig.p();
    p.NoteModSource[1][2] = 38; // ~Velocity
    p.NoteModDest[1][2] = kPitch;
    p.NoteModAmount[1][2] = 2.0f;
    rig.Prepare();
    XVoice& v = rig.v();
    rig.NoteOn(60, 127);
    EXPECT_NEAR(v.Pitch, 2.0f * v.VelocityFactor[0], 1e-6f);
    EXPECT_NEAR(v.Pitch, 2.0f, 1e-6f);
    v.VelocityFactor[0] = 0.0f; // the row does not run again while the note sounds
    rig.Tick(5);
    EXPECT_NEAR(v.Pitch, 2.0f, 1e-6f);
    rig.NoteOn(60, 64);
    EXPECT_NEAR(v.Pitch, 2.0f * 64.0f / 127.0f, 1e-6f);
}

// A true-mono retune re-runs the note matrix and keeps what the other rows add.
TEST(ModMatrix, TrueMonoRetuneKeepsTheOtherRows) {
    ControlRig rig;
    XPatch& p = rig.p();
    Route(p, 0, kConstant, kPitch, 0.5f);
    p.NoteModSource[0][0] = 38;
    p.NoteModDest[0][0] = kPitch;
    p.NoteModAmount[0][0] = 1.0f;
    rig.Prepare();
    XVoice& v = rig.v();
    rig.NoteOn(60, 127);
    rig.Tick();
    EXPECT_NEAR(v.Pitch, 1.5f, 1e-6f);
    VoiceNoteOnTrueMono(v, 62, 64);
    EXPECT_NEAR(v.Pitch, 0.5f + 64.0f / 127.0f, 1e-6f);
}

TEST(ModMatrix, NoteOffRowsFadeInAfterRelease) {
    ControlRig rig;
    XPatch& p = rig.p();
    p.OffModSource[0] = kConstant;
    p.OffModDest[0] = kPitch;
    p.OffModAmount[0] = 1.0f;
    p.OffModFadeOut[0] = 0.5f;
    All(p.EnvTime[8], 10.0f);
    rig.Prepare();
    ASSERT_TRUE(p.Voicing.OffModActive);
    rig.NoteOn();
    XVoice& v = rig.v();
    rig.Tick(20);
    EXPECT_EQ(v.Pitch, 0.0f);
    rig.NoteOff();
    rig.Tick(kMatrixTicksPerSecond / 4);
    EXPECT_NEAR(v.Pitch, 0.5f, 0.01f);
    rig.Tick(kMatrixTicksPerSecond / 2);
    EXPECT_EQ(v.Pitch, 1.0f);
}

TEST(ModMatrix, MidiMatrixReadsThePolyPressureOfTheNote) {
    ControlRig rig;
    XPatch& p = rig.p();
    p.MidiModSource[0][0] = -131; // the voice's own pressure
    p.MidiModDest[0][0] = kPitch;
    p.MidiModAmount[0][0] = 1.0f;
    rig.Prepare();
    rig.NoteOn(60);
    XVoice& v = rig.v();
    p.ControllerValues[258 + 60] = 0.75f;
    p.ControllerValues[258 + 61] = 0.25f;
    MidiModControl(&v, &p, nullptr);
    EXPECT_EQ(v.PolyPressure, 0.75f);
    EXPECT_EQ(v.Pitch, 0.75f);
}

TEST(ModMatrix, DirectModulationScalesEachLaneOfItsSource) {
    ControlRig rig;
    XPatch& p = rig.p();
    p.OscDirectMod = 2;       // the envelopes
    p.AmplifierDirectMod = 4; // the LFOs
    for (int l = 0; l < 4; ++l) {
        p.OscModAmount[l] = 0.5f * float(l + 1);
        p.CombModAmount[l] = 2.0f; // the amplifier's amount too
    }
    rig.Prepare();
    rig.NoteOn();
    rig.Tick(6);
    XVoice& v = rig.v();
    const XMatrixBlock& m = v.Matrix;
    for (int l = 0; l < 4; ++l) {
        EXPECT_NEAR(m.DirectApplied[0][l], p.OscModAmount[l] * v.Env.Output[l], 1e-5f);
        // The LFO moved on after the direct modulation read it: compare with the tick before.
        EXPECT_NEAR(m.DirectApplied[5][l], 2.0f * v.Lfo.Output[l], 0.05f);
        EXPECT_EQ(m.DirectApplied[2][l], 0.0f);
    }
}

// Destinations in the part record (the effect cells) are shared by the part's voices: a note start
// takes back only what its own voice added.
TEST(ModMatrix, PartDestinationsLoseOnlyTheVoicesShare) {
    ControlRig rig;
    XPatch& p = rig.p();
    Route(p, 0, kConstant, 1500, 0.5f); // FXModDestId 1: Delay1Wet
    rig.Prepare();
    rig.NoteOn();
    p.FxMod.Delay1Wet += 0.25f; // another voice's share
    rig.Tick();
    EXPECT_NEAR(p.FxMod.Delay1Wet, 0.75f, 1e-6f);
    rig.NoteOn();
    EXPECT_NEAR(p.FxMod.Delay1Wet, 0.25f, 1e-6f);
}

TEST(FxModMatrix, PartRowsDriveEffectCells) {
    ControlRig rig;
    XPatch& p = rig.p();
    p.FXModSource[2] = 313; // the first automation value
    p.FXModDest[2] = 2;     // Delay1Dry
    p.FXModAmount[2] = 0.5f;
    rig.Prepare();
    rig.part().autoMod[0] = 0.8f;
    FxModControl(p);
    EXPECT_NEAR(p.FxMod.Delay1Dry, 0.4f, 1e-6f);
    rig.part().autoMod[0] = 0.2f;
    FxModControl(p);
    EXPECT_NEAR(p.FxMod.Delay1Dry, 0.1f, 1e-6f);
}

} // namespace
} // namespace mv
