// The operator-set import: the voice-level sections of a classic FM voice mapped onto the
// algorithm, operator envelopes, LFO 1, envelopes 1 and 4, the matrices and the delay.
#include <gtest/gtest.h>

#include <string>

#include "PatchFileTestSupport.h"
#include "engine/patch/PatchLoadHooks.h"
#include "engine/patchfiles/OperatorsImport.h"
#include "engine/patchfiles/TReadPatchFile.h"

namespace mv::test {
namespace {

// Swaps a single hook for the lifetime of the scope. The constructor edits a copy of the installed
// set, so the other hooks stay in force, and the destructor puts the saved set back even when a
// failed ASSERT leaves the test early.
struct ImportHookScope {
    ImportHookScope() : saved_(PatchLoadHooks()) {
        XPatchLoadHooks h = saved_;
        h.ImportOperatorsPatch = ImportOperatorsPatch;
        InstallPatchLoadHooks(h);
    }
    ~ImportHookScope() { InstallPatchLoadHooks(saved_); }

private:
    XPatchLoadHooks saved_;
};

// Calls the import directly on parsed text, past the patch reader, so no hook has to be installed.
// The import works in place: whatever p holds beforehand is part of its input.
void Import(XPatch& p, const std::string& text) {
    TReadPatchFile r = TReadPatchFile::FromText(text);
    ImportOperatorsPatch(r, p);
}

TEST(OperatorsImport, AlgorithmChoosesTheOperatorCount) {
    PatchTestScope scope;
    struct Case {
        const char* Text;
        int32_t Algorithm, Mode;
    };
    // 32 and 33 sit on either side of the change of OperatorMode from 2 to 1.
    const Case cases[] = {
        {"[Operators]\r\nAlgorithm=5\r\n", 5, 2},
        {"[Operators]\r\nAlgorithm=33\r\n", 33, 1},
        {"[Operators]\r\nAlgorithm=32\r\n", 32, 2},
    };
    for (const Case& c : cases) {
        // A new record for each case, so values left by the previous algorithm can't satisfy the
        // checks.
        PatchPtr p = MakePartPatch();
        Import(*p, c.Text);
        EXPECT_EQ(p->OperatorAlgorithm, c.Algorithm);
        EXPECT_EQ(p->OperatorMode, c.Mode);
        EXPECT_EQ(p->OPFMInput1[0][0], c.Algorithm == 32 ? 0 : 56); // 2>1, except in 32
        EXPECT_EQ(p->OscMode, 0);
        EXPECT_EQ(p->ControlRate, 8);
        EXPECT_EQ(p->Oversample, 1);
    }
}

TEST(OperatorsImport, EnvelopePointsBecomeStagesAndRelease) {
    PatchTestScope scope;
    PatchPtr p = MakePartPatch();
    const float levels[4] = {1.0f, 0.8f, 0.6f, 0.2f};
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            // Operators are indexed by group and lane: operator n is [(n-1)/4][(n-1)%4], so
            // operator 6 is [1][1].
            for (int s = 0; s < 4; ++s) p->OPEnvLevel[g][s][l] = levels[s];
            p->OPEnvTime[g][3][l] = 2.0f;
            p->OPDetune[g][l] = 32.0f;
        }
    // Must follow the loop, which gives every operator a release time of 2.0.
    p->OPEnvTime[0][3][0] = 0.4f; // operators 1 and 3, the carriers of algorithm 1
    p->OPEnvTime[0][3][2] = 0.7f;
    Import(*p, "[Operators]\r\nAlgorithm=1\r\nFeedback=0.5\r\n");
    // The fourth level, 0.2, becomes the start level and the level of stages 8 and 9. The fourth
    // time, 0.4, moves to stage 8 and leaves 0 in stage 3.
    EXPECT_FLOAT_EQ(p->OPEnvStart[0][0], 0.2f);
    EXPECT_FLOAT_EQ(p->OPEnvLevel[0][3][0], 1.0f);
    EXPECT_FLOAT_EQ(p->OPEnvLevel[0][8][0], 0.2f);
    EXPECT_FLOAT_EQ(p->OPEnvLevel[0][9][0], 0.2f);
    EXPECT_FLOAT_EQ(p->OPEnvTime[0][8][0], 0.4f);
    EXPECT_FLOAT_EQ(p->OPEnvTime[0][3][0], 0.0f);
    EXPECT_FLOAT_EQ(p->OPDetune[1][3], 1.0f);
    // The larger of 0.4 and 0.7. The 2.0 of the other operators is longer but doesn't count, as
    // they aren't carriers here.
    EXPECT_FLOAT_EQ(p->EnvTime[8][3], 0.7f); // the longest carrier release
    EXPECT_FLOAT_EQ(p->EnvStart[3], 1.0f);
    EXPECT_FLOAT_EQ(p->OPFMLevel2[1][1], 0.5f);    // feedback of operator 6
    EXPECT_FLOAT_EQ(p->OPStartPhase[0][0], -1.0f); // no KeySync
}

TEST(OperatorsImport, VoiceSectionsAndDefaults) {
    PatchTestScope scope;
    PatchPtr p = MakePartPatch();
    p->OPTranspose[0][0] = 3.0f;
    p->OPPitchModSense[0][0] = 0.25f;
    // Some literals break inside a number: adjacent ones are joined, so "0." and "3" read as 0.3.
    // Nothing may be put between them.
    Import(*p, "[Operators]\r\nAlgorithm=40\r\nKeySync=1\r\n"
               "[LFO]\r\nLfoWave=5\r\nLfoRate=3.5\r\nLfoKeySync=1\r\nLfoDelay=0.2\r\nLfoAmpMod=0."
               "3\r\nLfoPitchMod=0.1\r\n"
               "[PitchEnv]\r\nPitchEnvTime.0=0.1\r\nPitchEnvLevel.0=0.5\r\nPitchEnvTime.3=0."
               "9\r\nPitchEnvLevel.3=0.25\r\n"
               "MWAmpBias=0.6\r\nCATAmpBias=0.7\r\nMWPitchBias=0.8\r\n"
               "[Voice]\r\nPan=0.3\r\nVolume=0.8\r\nPlayNote=64\r\n");
    // Keys the file leaves out leave their fields.
    EXPECT_FLOAT_EQ(p->OPTranspose[0][0], 3.0f);
    EXPECT_FLOAT_EQ(p->OPPitchModSense[0][0], 0.25f);
    EXPECT_FLOAT_EQ(p->OPStartPhase[1][3], 0.0f);
    // Wave 5 is expressed through LfoRandom at 1, with shape and level both 0.
    EXPECT_EQ(p->LfoShape[0], 0);
    EXPECT_FLOAT_EQ(p->LfoLevel[0], 0.0f);
    EXPECT_FLOAT_EQ(p->LfoRandom[0], 1.0f);
    EXPECT_FLOAT_EQ(p->LfoRate[0], 3.5f);
    EXPECT_FLOAT_EQ(p->LfoStartPhase[0], 0.0f);
    EXPECT_FLOAT_EQ(p->LfoFadeIn[0], 0.2f);
    EXPECT_EQ(p->ModDest[0][0], 719);
    EXPECT_FLOAT_EQ(p->ModAmount[0][0], 0.3f);
    EXPECT_EQ(p->ModCurve[0][1], 26);
    EXPECT_FLOAT_EQ(p->EnvTime[0][0], 0.1f);
    // PitchEnvLevel.3 lands in two places, the level of stage 8 and the start level, as the
    // operator envelopes' last level does.
    EXPECT_FLOAT_EQ(p->EnvLevel[8][0], 0.25f);
    EXPECT_FLOAT_EQ(p->EnvStart[0], 0.25f);
    EXPECT_EQ(p->MidiModSource[0][1], -130);
    EXPECT_FLOAT_EQ(p->MidiModAmount[0][2], 0.8f);
    // No [Delay]: the defaults.
    EXPECT_FLOAT_EQ(p->DelayWet[0], 0.0f);
    EXPECT_FLOAT_EQ(p->DelayDry[1], 1.0f);
    EXPECT_FLOAT_EQ(p->DelayTime[0], 0.24f);
    EXPECT_FLOAT_EQ(p->DelayTime[1], 0.36f);
    EXPECT_FLOAT_EQ(p->DelayFeedback[1], 0.5f);
    EXPECT_FLOAT_EQ(p->AmplifierPan[0], 0.3f);
    EXPECT_FLOAT_EQ(p->Volume, 0.8f);
    EXPECT_EQ(p->PlayNote, 64);
    EXPECT_FLOAT_EQ(p->FXBalance1[1], -1.0f);
}

TEST(OperatorsImport, ThePatchReaderRunsTheImport) {
    PatchTestScope scope;
    // Has to be in place before ReadText, which reaches the import through the installed hooks.
    ImportHookScope hook;
    PatchPtr p = MakePartPatch();
    ASSERT_TRUE(ReadText("[Operators]\r\nAlgorithm=37\r\n", *p, nullptr));
    EXPECT_EQ(p->OperatorMode, 1);
    EXPECT_EQ(p->OperatorAlgorithm, 37);
    EXPECT_FLOAT_EQ(p->OPCarrier[0][2], 0.5f);
}

} // namespace
} // namespace mv::test
