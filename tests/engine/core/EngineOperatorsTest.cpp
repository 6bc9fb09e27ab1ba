// The engine's first open installs the FM operators: a patch that selects an operator mode
// sounds through the engine's voices and its outputs, with the sidebands its routing makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/PartPatchFiles.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "tests/support/EngineTestKit.h"
#include "tests/support/HannMagnitude.h"

namespace {

using mvtest::EngineKit;
using mvtest::HannMagnitude;

constexpr double kOperatorRate = 48000.0;

// Operator 1 carries; operator 2, at `ratio` times its pitch, modulates it by `level` (0: not
// linked). Only the operators sound, straight through the filter stage's direct path.
std::vector<float> RenderFm(int mode, float ratio, float level) {
    EngineKit kit("", float(kOperatorRate), 256);
    EXPECT_EQ(mv::Routine(mv::XRoutine::Op4Render), &mv::Op4Render);
    EXPECT_EQ(mv::Routine(mv::XRoutine::Fop8x8WaveRender), &mv::Fop8x8WaveRender);
    EXPECT_EQ(mv::VoiceModules().OpNoteOn, &mv::OpNoteOn);
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.synth->LockEngine();
    p.OperatorMode = mode;
    for (int l = 0; l < 4; ++l) {
        p.OscMute[l] = 0;
        p.AuxOscMute[l] = 0;
        p.FilterGain[l] = 1.0f;
        p.OPCarrier[0][l] = l == 0 ? 1.0f : 0.0f;
    }
    p.OPCoarse[0][1] = ratio;
    p.OPFMInput1[0][0] = level != 0.0f ? 56 : 0; // "Operator2"
    p.OPFMLevel1[0][0] = level;
    mv::PreparePatch(p);
    kit.synth->UnlockEngine();
    kit.preparePart(1, true, false, 4, true); // the real kernel
    kit.note(0, 48, 100, 0);
    std::vector<float> out;
    for (int b = 0; b < 48; ++b) {
        kit.render();
        if (b >= 8) out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
    }
    return out;
}

double Db(double x) {
    return 20.0 * std::log10(x);
}

// Phase modulation by index beta = pi x level: the k-th sidebands at f + 3kf stand
// J_k(beta) / J_0(beta) from the carrier, k = -1 and -2 folding to 2f and 5f; 3f never sounds.
TEST(EngineOperators, AnFmNoteHasItsBesselSidebandsAtTheOutput) {
    const double f = 440.0 * std::pow(2.0, -21.0 / 12.0);
    struct Case {
        int Mode;
        float Level;
    };
    for (const Case c : {Case{1, 0.0f}, Case{1, 0.15f}, Case{1, 0.3f}, Case{2, 0.3f}}) {
        const std::vector<float> out = RenderFm(c.Mode, 3.0f, c.Level);
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        auto at = [&](double k) { return Db(HannMagnitude(out, k * f, kOperatorRate)); };
        const double carrier = at(1.0);
        EXPECT_GT(carrier, Db(100.0)) << c.Mode << " " << c.Level;
        EXPECT_LT(at(3.0) - carrier, -60.0) << c.Mode << " " << c.Level;
        if (c.Level == 0.0f) {
            for (double k : {2.0, 4.0, 5.0}) EXPECT_LT(at(k) - carrier, -60.0) << k;
            continue;
        }
        const double beta = std::numbers::pi * c.Level;
        const double j0 = std::cyl_bessel_j(0.0, beta);
        const double side1 = Db(std::cyl_bessel_j(1.0, beta) / j0);
        const double side2 = Db(std::cyl_bessel_j(2.0, beta) / j0);
        EXPECT_NEAR(at(4.0) - carrier, side1, 0.5) << c.Mode << " " << c.Level;
        EXPECT_NEAR(at(2.0) - carrier, side1, 0.5) << c.Mode << " " << c.Level;
        EXPECT_NEAR(at(7.0) - carrier, side2, 1.0) << c.Mode << " " << c.Level;
        EXPECT_NEAR(at(5.0) - carrier, side2, 1.0) << c.Mode << " " << c.Level;
    }
}

// A classic FM voice file loaded into a part as the editor loads it: the reader runs the import,
// the part plays algorithm 1 on eight-operator routines. Operator 2 (three times the pitch)
// modulates operator 1; operator 3 sounds plain; operators 4..6 are at level 0.
TEST(EngineOperators, AnOperatorSetFileLoadsAndPlays) {
    EngineKit kit("", float(kOperatorRate), 256);
    const char* root = std::getenv("MV_TEST_DATA");
    const std::string file = std::string(root ? root : "tests/data") + "/patchfiles/operators_voice.zq";
    std::string error;
    ASSERT_TRUE(mv::LoadPartPatchFile(*kit.synth, 1, file, false, error)) << error;
    const mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    EXPECT_EQ(p.OperatorAlgorithm, 1);
    EXPECT_EQ(p.OperatorMode, 2);
    EXPECT_EQ(p.DspSlots.OpRender, &mv::Op8Render);
    EXPECT_FLOAT_EQ(p.OPCarrier[0][0], 0.5f);
    EXPECT_FLOAT_EQ(p.OPCarrier[0][2], 0.5f);
    EXPECT_EQ(p.OPFMInput1[0][0], 56);         // operator 2 into operator 1
    EXPECT_FLOAT_EQ(p.OPFMLevel2[1][1], 0.5f); // the feedback of operator 6
    EXPECT_FLOAT_EQ(p.OPEnvStart[0][1], 0.2f);
    EXPECT_FLOAT_EQ(p.OPEnvLevel[0][8][1], 0.2f);
    EXPECT_FLOAT_EQ(p.OPStartPhase[1][1], 0.0f); // KeySync=1
    EXPECT_FLOAT_EQ(p.LfoRandom[0], 1.0f);
    EXPECT_FLOAT_EQ(p.DelayWet[0], 0.0f); // no [Delay]
    EXPECT_FLOAT_EQ(p.Volume, 0.8f);

    kit.preparePart(1, true, false, 4, true);
    const double f = 440.0 * std::pow(2.0, -21.0 / 12.0);
    kit.note(0, 48, 100, 0);
    std::vector<float> out;
    for (int b = 0; b < 48; ++b) {
        kit.render();
        if (b >= 8) out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
    }
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
    auto at = [&](double k) { return Db(HannMagnitude(out, k * f, kOperatorRate)); };
    const double carrier = at(1.0);
    EXPECT_GT(carrier, Db(100.0));
    EXPECT_GT(at(4.0) - carrier, -30.0);
    EXPECT_GT(at(2.0) - carrier, -30.0);
    EXPECT_LT(at(3.0) - carrier, -60.0);
}

} // namespace
