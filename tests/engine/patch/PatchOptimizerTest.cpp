// The optimizer: inert routes go, controller and note routes move to their matrices, matrices pack
// towards their first routes with every reference renumbered, and the old marker converts its
// routings; a route whose output or amount something reads is never lost.
#include <gtest/gtest.h>

#include "PatchTestSupport.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/PatchOptimizer.h"

namespace mv {
namespace {

using test::MakePatch;
using test::PatchPtr;
using test::PatchTestScope;

constexpr int32_t kPitch = 329, kVolume = 330;
constexpr int32_t kLfo1 = 1, kModWheel = -2, kVelocity = 38;

struct Optimizer : ::testing::Test {
    PatchTestScope scope;
    PatchPtr patch = MakePatch();
    XPatch& p = *patch;
    Optimizer() {
        InitPatch(nullptr, p, false);
        // The default MIDI routes (wheel and aftertouch without destinations) are inert.
    }
    // Route k (0-based) of the ModMatrix.
    int32_t& Source(int k) { return p.ModSource[k / 4][k % 4]; }
    int32_t& Dest(int k) { return p.ModDest[k / 4][k % 4]; }
    float& Amount(int k) { return p.ModAmount[k / 4][k % 4]; }
    void Route(int k, int32_t source, int32_t dest, float amount = 0.5f) {
        Source(k) = source;
        Dest(k) = dest;
        Amount(k) = amount;
    }
};

TEST_F(Optimizer, RoutesWithoutEffectAreCleared) {
    Route(0, 0, kPitch); // no source, no offsets: cleared
    Route(1, 0, kPitch); // no source but an offset: stays
    p.ModOffset[0][1] = 0.5f;
    Route(2, kLfo1, 0);         // no destination: cleared
    Route(3, kLfo1, kPitch, 0); // no amount, Amount2 1: stays unless Optimize is set
    p.ModScale[0][2] = 3.0f;
    OptimizePatch(p);
    // Routes 1 and 3 stay and pack into the places of the cleared routes 0 and 2.
    EXPECT_EQ(Source(0), 0);
    EXPECT_EQ(Dest(0), kPitch);
    EXPECT_EQ(p.ModOffset[0][0], 0.5f);
    EXPECT_EQ(Source(1), kLfo1);
    EXPECT_EQ(Dest(1), kPitch);
    EXPECT_EQ(Source(2), 0);
    EXPECT_EQ(Source(3), 0);
    EXPECT_EQ(p.ModScale[0][2], 1.0f); // back to the defaults
    EXPECT_EQ(p.ModUnipolar[0][2], -1);
    EXPECT_EQ(p.ModMin[0][2], -9999999.0f);
    EXPECT_EQ(p.ModOffset[0][1], 0.0f);
    EXPECT_EQ(p.MidiModSource[0][0], 0); // the inert default routes are gone too
    EXPECT_EQ(p.MidiModSource[0][1], 0);

    p.Optimize = 2; // a marker other than 1: Amount2 is not looked at
    OptimizePatch(p);
    EXPECT_EQ(Dest(1), 0);
    EXPECT_EQ(p.Optimize, 2);
}

TEST_F(Optimizer, RoutesOthersReadAreKept) {
    Route(5, kLfo1, 0);                // no destination, but route 7 reads its output
    Route(7, 52 + 5, kPitch);          // ModMatrix6 as source
    Route(9, kModWheel, 0);            // no destination, but the filter FM input reads its output
    p.FilterFMInput[2] = 52 + 9 + 128; // as a signal id
    Route(10, kModWheel, 0);           // no destination; its row drives the amplifier directly
    p.AmplifierDirectMod = 5 + 10 / 4;
    Route(11, kLfo1, 0); // read as an oscillator wave (a voice signal)
    p.OscWaveform[0] = 1267 + 11;
    Route(12, kLfo1, 0); // its amount is another route's destination
    Route(13, kLfo1, 253 + 12);
    OptimizePatch(p);
    for (int k : {5, 9, 10, 11}) EXPECT_EQ(Source(k), k == 5 || k == 11 ? kLfo1 : kModWheel) << k;
    // Route 12 has no destination of its own but is modulated: it stays, packed below with the
    // route that modulates it, whose destination follows it.
    EXPECT_EQ(Source(0), 52 + 5); // route 7 took the first free place
    EXPECT_EQ(Source(1), kLfo1);
    EXPECT_EQ(Dest(1), 0);
    EXPECT_EQ(Dest(2), 253 + 1);
    EXPECT_TRUE(RouteOutputUsed(p, XMatrix::Mod, 5));
    EXPECT_TRUE(RouteOutputUsed(p, XMatrix::Mod, 9));
    EXPECT_FALSE(RouteOutputUsed(p, XMatrix::Mod, 31));
}

TEST_F(Optimizer, ControllerRoutesMoveToTheMidiMatrix) {
    Route(4, kModWheel, kPitch, 0.25f);
    p.ModFadeIn[1][0] = 0.3f;
    p.ModCurve[1][0] = 12;
    OptimizePatch(p);
    EXPECT_EQ(Source(4), 0);
    EXPECT_EQ(Dest(4), 0);
    EXPECT_EQ(p.MidiModSource[0][0], kModWheel);
    EXPECT_EQ(p.MidiModDest[0][0], kPitch);
    EXPECT_EQ(p.MidiModAmount[0][0], 0.25f);
    EXPECT_EQ(p.MidiModFadeIn[0][0], 0.3f);
    EXPECT_EQ(p.MidiModCurve[0][0], 12);
}

TEST_F(Optimizer, ControllerRoutesStayWhenTheMidiMatrixIsFull) {
    for (int k = 0; k < 16; ++k) {
        p.MidiModSource[k / 4][k % 4] = -1 - k;
        p.MidiModDest[k / 4][k % 4] = kVolume;
        p.MidiModAmount[k / 4][k % 4] = 0.1f;
    }
    Route(0, kModWheel, kPitch);
    OptimizePatch(p);
    EXPECT_EQ(Source(0), kModWheel);
    EXPECT_EQ(Dest(0), kPitch);
}

TEST_F(Optimizer, NoteRoutesMoveToTheNoteMatrix) {
    Route(0, kVelocity, kPitch, 0.5f);
    Route(1, kVelocity, kVolume, 0.5f);
    p.ModFadeOut[0][1] = 0.5f; // the note matrix has no fades: this one stays
    OptimizePatch(p);
    EXPECT_EQ(p.NoteModSource[0][0], kVelocity);
    EXPECT_EQ(p.NoteModDest[0][0], kPitch);
    EXPECT_EQ(Source(0), kVelocity); // the fading route, packed into route 1
    EXPECT_EQ(Dest(0), kVolume);
    EXPECT_EQ(Source(1), 0);
}

TEST_F(Optimizer, PackingRenumbersAmountReferences) {
    Route(0, kLfo1, 253 + 2); // modulates route 3's amount
    Route(2, kLfo1 + 1, kPitch);
    OptimizePatch(p);
    EXPECT_EQ(Source(1), kLfo1 + 1);
    EXPECT_EQ(Dest(1), kPitch);
    EXPECT_EQ(Source(2), 0);
    EXPECT_EQ(Dest(0), 254); // follows the route from 255 to 254
}

TEST_F(Optimizer, PackingEachMatrixKeepsChains) {
    // MIDI routes 3 and 4 move down to 1 and 2; the note matrix's destination on MIDI route 4's
    // amount follows it.
    p.MidiModSource[0][2] = -5;
    p.MidiModDest[0][2] = kPitch;
    p.MidiModSource[0][3] = -6;
    p.MidiModDest[0][3] = kVolume;
    p.NoteModSource[1][1] = kVelocity;
    p.NoteModDest[1][1] = 305 + 3;
    p.NoteModAmount[1][1] = 1.0f;
    OptimizePatch(p);
    EXPECT_EQ(p.MidiModSource[0][0], -5);
    EXPECT_EQ(p.MidiModSource[0][1], -6);
    EXPECT_EQ(p.MidiModDest[0][2], 0);
    EXPECT_EQ(p.NoteModSource[0][0], kVelocity);
    EXPECT_EQ(p.NoteModDest[0][0], 305 + 1);
}

TEST_F(Optimizer, WithoutTheOldMarkerModulesStayOn) {
    p.RingModMode = 1;
    p.OscFMMode = 2;
    p.OscMode = 6;
    OptimizePatch(p);
    EXPECT_EQ(p.RingModMode, 1);
    EXPECT_EQ(p.OscFMMode, 2);
    EXPECT_EQ(p.OscMode, 6);
}

TEST_F(Optimizer, TheOldMarkerConvertsAndSwitchesOff) {
    p.Optimize = 1;
    p.RingModMode = 1; // all ring-mod levels 0, no route on them
    p.OscFMMode = 1;
    p.OscFMLevel2[3] = 0.1f; // a level: stays on
    p.OscMode = 7;
    p.OscFMInput1[0] = 48; // an external input: removed
    p.CombFMInput[1] = 50;
    p.FilterFMInput[2] = 51; // not an external input
    p.AuxFilterFMInput[0] = 9;
    p.AuxFilterFMInput[1] = 9;
    p.AuxFilterFMLevel[1] = 0.5f;
    p.CombSideInput[1] = 4;
    Route(0, kLfo1, 331); // the comb is off: goes nowhere
    Route(1, kLfo1, 333);
    OptimizePatch(p);
    EXPECT_EQ(p.Optimize, 0);
    EXPECT_EQ(p.RingModMode, 0);
    EXPECT_EQ(p.OscFMMode, 1);
    EXPECT_EQ(p.OscMode, 3);
    EXPECT_EQ(p.OscFMInput1[0], 0);
    EXPECT_EQ(p.CombFMInput[1], 0);
    EXPECT_EQ(p.FilterFMInput[2], 51);
    EXPECT_EQ(p.AuxFilterFMInput[0], 0);
    EXPECT_EQ(p.AuxFilterFMInput[1], 9);
    EXPECT_EQ(p.CombSideInput[1], 0);
    EXPECT_EQ(Dest(0), 333); // route 1 was cleared, route 2 packed into its place
    EXPECT_EQ(Source(1), 0);
}

TEST_F(Optimizer, TheOldMarkerKeepsRoutedModules) {
    p.Optimize = 1;
    p.RingModMode = 1;
    p.OscMode = 5;
    Route(0, kLfo1, 115); // RingMod level
    Route(1, kLfo1, 598); // Osc2WaveIndex
    OptimizePatch(p);
    EXPECT_EQ(p.RingModMode, 1);
    EXPECT_EQ(p.OscMode, 5);
}

TEST_F(Optimizer, TheOldMarkerTurnsFilterTapsIntoWheelRoutes) {
    p.Optimize = 1;
    p.RingModInput1[1] = 29;
    p.RingModInput1[2] = 30;
    OptimizePatch(p);
    EXPECT_EQ(p.MidiModSource[0][0], kModWheel);
    EXPECT_EQ(p.MidiModDest[0][0], 25);
    EXPECT_EQ(p.MidiModDest2[0][0], 26);
    EXPECT_FLOAT_EQ(p.MidiModAmount[0][0], 0.1f);

    // With a wheel route in the patch nothing is added.
    PatchPtr other = MakePatch();
    InitPatch(nullptr, *other, false);
    other->Optimize = 1;
    other->RingModInput1[1] = 29;
    other->FXModSource[0] = kModWheel;
    OptimizePatch(*other);
    for (int k = 0; k < 16; ++k) EXPECT_NE(other->MidiModDest[k / 4][k % 4], 25);
}

TEST_F(Optimizer, TheOldMarkerFoldsConstantRingModulators) {
    p.Optimize = 1;
    p.RingModInput2[1] = kConstantId;
    p.RingModInput2[2] = kConstantId;
    p.PostFilterInput[0] = 10;
    p.PostFilterInput[1] = 11;
    p.RingModInput1[1] = 29; // filter A1
    p.RingModInput1[2] = 38; // comb 2
    p.RingModLevel1[1] = 0.5f;
    p.RingModLevel2[1] = 0.5f;
    p.PostFilterInputMix[0] = 2.0f;
    p.RingModLevel1[2] = 0.25f;
    p.RingModLevel2[2] = 1.0f;
    p.PostFilterInputMix[1] = 4.0f;
    p.AuxFilterMix[0] = 0.1f;
    p.CombMix[1] = 0.2f;
    OptimizePatch(p);
    EXPECT_FLOAT_EQ(p.AuxFilterMix[0], 0.1f + 0.5f);
    EXPECT_FLOAT_EQ(p.CombMix[1], 0.2f + 1.0f);
    EXPECT_EQ(p.RingModInput1[1], 0);
    EXPECT_EQ(p.RingModInput2[2], 0);
    EXPECT_EQ(p.RingModLevel1[2], 0.0f);
    EXPECT_EQ(p.PostFilterInput[0], 0);
    EXPECT_EQ(p.PostFilterInputMix[1], 0.0f);
}

TEST_F(Optimizer, ClearedRoutesTakeTheDefaults) {
    for (XMatrix m : {XMatrix::Mod, XMatrix::MidiMod, XMatrix::NoteMod, XMatrix::OffMod}) {
        const int32_t last = MatrixInfo(m).Routes - 1;
        ClearRoute(p, m, last);
    }
    EXPECT_EQ(p.ModAmount2[7][3], 1.0f);
    EXPECT_EQ(p.MidiModShapeScale[3][3], 1.0f);
    EXPECT_EQ(p.NoteModMax[3][3], 9999999.0f);
    EXPECT_EQ(p.OffModCurveNegative[3], 1.0f);
    EXPECT_EQ(p.OffModFadeOut[3], 0.0f);
}

} // namespace
} // namespace mv
