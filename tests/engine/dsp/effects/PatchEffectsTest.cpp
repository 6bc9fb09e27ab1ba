// The part's effects and its chain: which stages run, with which routines and blocks, in the
// order each of the 24 FXConfig values names.
#include <gtest/gtest.h>

#include <bit>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "tests/engine/dsp/effects/EffectRoutineIds.h"
#include "tests/engine/dsp/prepare/PrepareTestSupport.h"

namespace mv {
namespace {

using test::PrepareScope;
using test::TestPart;

// The editor's names of the 24 orders, by FXConfig.
const char* const kOrderNames[24] = {
    "Cho > Pha > Dly > Rev", "Cho > Dly > Pha > Rev", "Cho > Pha > Rev > Dly", "Cho > Rev > Pha > Dly",
    "Cho > Dly > Rev > Pha", "Cho > Rev > Dly > Pha", "Pha > Cho > Dly > Rev", "Dly > Cho > Pha > Rev",
    "Pha > Cho > Rev > Dly", "Rev > Cho > Pha > Dly", "Dly > Cho > Rev > Pha", "Rev > Cho > Dly > Pha",
    "Pha > Dly > Cho > Rev", "Dly > Pha > Cho > Rev", "Pha > Rev > Cho > Dly", "Rev > Pha > Cho > Dly",
    "Dly > Rev > Cho > Pha", "Rev > Dly > Cho > Pha", "Pha > Dly > Rev > Cho", "Dly > Pha > Rev > Cho",
    "Pha > Rev > Dly > Cho", "Rev > Pha > Dly > Cho", "Dly > Rev > Pha > Cho", "Rev > Dly > Pha > Cho",
};

// Reading by whitespace and dropping the ">" marks turns "Cho > Dly > Pha > Rev" into {"Cho",
// "Dly", "Pha", "Rev"}, so an index into the result is a position in the chain.
std::vector<std::string> Stages(const std::string& order) {
    std::vector<std::string> out;
    std::istringstream in(order);
    std::string word;
    while (in >> word)
        if (word != ">") out.push_back(word);
    return out;
}

template <int N>
void TaggedEffect(void*, XPatch*) {
    static volatile int calls = 0;
    calls = calls + N;
}
// The fold over the comma operator installs TaggedEffect<N> under id N for the whole pack, 0 to
// kFxRoutineCount - 1.
template <int... N>
void InstallEffectTags(std::integer_sequence<int, N...>) {
    (InstallFxRoutine(XFxRoutineId(N), TaggedEffect<N>), ...);
}

// Member order matters: p refers into part, so part is declared first, and the destructor's body
// releases the effects while part still lives.
struct ChainFixture : ::testing::Test {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    ChainFixture() {
        InstallEffectTags(std::make_integer_sequence<int, kFxRoutineCount>());
        CreatePatchEffects(p, true);
    }
    ~ChainFixture() override { ReleasePatchEffects(p); }

    // The pointer the chain's State must hold for a stage. A name other than the first three falls
    // through to the reverb.
    void* Block(const std::string& stage) {
        if (stage == "Cho") return p.Chorus->Block();
        if (stage == "Pha") return p.Phaser->Block();
        if (stage == "Dly") return p.Delay->Block();
        return p.Reverb->NetworkBlock();
    }
    // These are the full routines without a matrix, so the comparison holds only while the patch
    // selects neither a matrix variant nor the phaser's LFO form.
    XFxRoutine Process(const std::string& stage) {
        if (stage == "Cho") return mv::test::FxRoutineNamed("ChorusProcess");
        if (stage == "Pha") return mv::test::FxRoutineNamed("PhaserProcess");
        if (stage == "Dly") return mv::test::FxRoutineNamed("DelayProcess");
        return mv::test::FxRoutineNamed("ReverbProcess");
    }
    // One lane per effect, a different one each time (0, 2, 1, 3): a selection that looked at the
    // first lane alone would leave three stages empty.
    void AllWet() {
        p.ChorusWet[0] = 0.5f;
        p.PhaserWet[2] = 0.5f; // the aux half alone makes the stage active
        p.DelayWet[1] = 0.5f;
        p.ReverbWet[3] = 0.5f;
    }
};

TEST_F(ChainFixture, TheTwentyFourOrders) {
    AllWet();
    // Two values past each end of the table are tried too: -2, -1, 24 and 25 must all behave as
    // order 0.
    for (int32_t config = -2; config < 26; ++config) {
        SCOPED_TRACE("FXConfig " + std::to_string(config));
        p.FXConfig = config;
        SelectEffectChain(p);
        const int row = config >= 0 && config < 24 ? config : 0;
        // The name lookup gets the raw config, not the row, so it has to fall back to order 0 by
        // itself.
        EXPECT_STREQ(EffectOrderName(config), kOrderNames[row]);
        const std::vector<std::string> stages = Stages(kOrderNames[row]);
        // Stops the test here on a wrong count, since the loop below indexes four stages.
        ASSERT_EQ(stages.size(), 4u);
        for (int pos = 0; pos < 4; ++pos) {
            EXPECT_EQ(p.DspSlots.FxChain.State[pos], Block(stages[size_t(pos)])) << pos;
            EXPECT_EQ(p.DspSlots.FxChain.Process[pos], Process(stages[size_t(pos)])) << pos;
        }
    }
    p.FXConfig = 100000;
    SelectEffectChain(p);
    EXPECT_EQ(p.DspSlots.FxChain.State[0], p.Chorus->Block());
}

// Order 7 is "Dly > Cho > Pha > Rev". The Control routines must follow the same order as the
// Process routines.
TEST_F(ChainFixture, DelayFirstForConfigSeven) {
    AllWet();
    p.FXConfig = 7;
    SelectEffectChain(p);
    const XFxChain& c = p.DspSlots.FxChain;
    EXPECT_EQ(c.Control[0], mv::test::FxRoutineNamed("DelayControl"));
    EXPECT_EQ(c.Control[1], mv::test::FxRoutineNamed("ChorusControl"));
    EXPECT_EQ(c.Control[2], mv::test::FxRoutineNamed("PhaserControl"));
    EXPECT_EQ(c.Control[3], mv::test::FxRoutineNamed("ReverbControl"));
}

// With no wet level set, a stage has a null State but still a callable routine in both slots,
// EmptyFxRoutine.
TEST_F(ChainFixture, SilentEffectsAreEmptyStages) {
    SelectEffectChain(p);
    for (int pos = 0; pos < 4; ++pos) {
        EXPECT_EQ(p.DspSlots.FxChain.State[pos], nullptr);
        EXPECT_EQ(p.DspSlots.FxChain.Control[pos], EmptyFxRoutine);
        EXPECT_EQ(p.DspSlots.FxChain.Process[pos], EmptyFxRoutine);
    }
}

TEST_F(ChainFixture, PhaserAsLfoOnlyForTheFlangerAndTheReverb) {
    p.FXConfig = 0; // the phaser at position 2
    p.PhaserFlanger[0] = -1;
    p.DelayWet[0] = 0.3f;
    SelectEffectChain(p);
    // A reference into the patch, so each later SelectEffectChain shows through c without fetching
    // it again.
    const XFxChain& c = p.DspSlots.FxChain;
    EXPECT_EQ(c.Process[1], mv::test::FxRoutineNamed("PhaserLfoProcess"));
    EXPECT_EQ(c.Control[1], mv::test::FxRoutineNamed("PhaserLfoControl"));
    EXPECT_EQ(c.State[1], p.Phaser->Block());
    p.DelayWet[0] = 0.0f; // without the delay nothing reads the LFOs
    SelectEffectChain(p);
    EXPECT_EQ(c.Process[1], EmptyFxRoutine);
    EXPECT_EQ(c.State[1], nullptr);
    // The flag sits in lane 3 and the reverb's wet level in lane 0: the two need not share a lane.
    // The delay is still dry, so the reverb alone brings the LFO form back.
    p.PhaserReverbMod[3] = -1;
    p.ReverbWet[0] = 0.2f;
    SelectEffectChain(p);
    EXPECT_EQ(c.Process[1], mv::test::FxRoutineNamed("PhaserLfoProcess"));
    p.PhaserWet[0] = 0.1f; // an active phaser runs in full
    SelectEffectChain(p);
    EXPECT_EQ(c.Process[1], mv::test::FxRoutineNamed("PhaserProcess"));
}

TEST_F(ChainFixture, MatrixVariantsOfDelayAndReverb) {
    p.FXConfig = 0;
    p.ReverbWet[0] = 0.2f;
    p.DelayWet[0] = 0.2f;
    const XFxChain& c = p.DspSlots.FxChain;
    // 15 and 16 sit on either side of the switch: 0 and 15 take the matrix routine, 16 and 400 the
    // plain one. Order 0 puts the reverb at position 3.
    for (const auto& [matrix, routine] : {std::pair{16, mv::test::FxRoutineIdNamed("ReverbProcess")},
                                          std::pair{15, mv::test::FxRoutineIdNamed("ReverbProcessMatrix")},
                                          std::pair{0, mv::test::FxRoutineIdNamed("ReverbProcessMatrix")},
                                          std::pair{400, mv::test::FxRoutineIdNamed("ReverbProcess")}}) {
        p.MatrixReverb = matrix;
        SelectEffectChain(p);
        EXPECT_EQ(c.Process[3], FxRoutine(routine)) << matrix;
    }
    // Built from its bits (about 0.714) because the matrix entries below are compared exactly,
    // without a tolerance.
    const float k = std::bit_cast<float>(0x3F36D90Au);
    // MatrixDelay governs columns 0 and 1, AuxMatrixDelay columns 2 and 3. When just one is 1, the
    // other's columns are those of the identity. With both 0 the matrix equals that of both 1, but
    // the plain routine runs.
    const struct {
        int32_t main, aux;
        XFxRoutineId routine;
        float rows[4][4];
    } cases[] = {
        {0,
         0,
         mv::test::FxRoutineIdNamed("DelayProcess"),
         {{0, k, k, 0}, {-k, 0, 0, -k}, {k, 0, 0, -k}, {0, k, -k, 0}}},
        {1,
         0,
         mv::test::FxRoutineIdNamed("DelayProcessMatrix"),
         {{0, k, 0, 0}, {-k, 0, 0, 0}, {k, 0, 1, 0}, {0, k, 0, 1}}},
        {0,
         1,
         mv::test::FxRoutineIdNamed("DelayProcessMatrix"),
         {{1, 0, k, 0}, {0, 1, 0, -k}, {0, 0, 0, -k}, {0, 0, -k, 0}}},
        {1,
         1,
         mv::test::FxRoutineIdNamed("DelayProcessMatrix"),
         {{0, k, k, 0}, {-k, 0, 0, -k}, {k, 0, 0, -k}, {0, k, -k, 0}}},
    };
    for (const auto& m : cases) {
        SCOPED_TRACE("MatrixDelay " + std::to_string(m.main) + ", AuxMatrixDelay " + std::to_string(m.aux));
        p.MatrixDelay = m.main;
        p.AuxMatrixDelay = m.aux;
        SelectEffectChain(p);
        EXPECT_EQ(c.Process[2], FxRoutine(m.routine));
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) EXPECT_EQ(p.Derived.DelayMatrix[r][col], m.rows[r][col]);
    }
}

// An effect switched on takes its lines alone: one that is off holds none, and one that already
// rings keeps its lines and what they hold.
TEST_F(ChainFixture, AnEffectSwitchedOnTakesItsLinesAlone) {
    EXPECT_EQ(p.Chorus->State().Line[0], nullptr);
    EXPECT_EQ(p.Delay->State().Line[0], nullptr);
    p.DelayWet[0] = 0.5f;
    FitPatchEffects(p);
    ASSERT_NE(p.Delay->State().Line[0], nullptr);
    // A marker written into the line: it survives the second FitPatchEffects only if the delay's
    // memory is neither replaced nor cleared.
    p.Delay->State().Line[0][1] = 0.25f; // what the delay holds as it rings
    p.ReverbWet[2] = 0.5f;
    FitPatchEffects(p);
    EXPECT_EQ(p.Delay->State().Line[0][1], 0.25f) << "the ringing delay was built anew";
    EXPECT_TRUE(p.Reverb->LinesFit());
    EXPECT_NE(p.Reverb->State().Tank[0].Delay[0], nullptr);
    // SelectEffectChain is not called in this test, so finding the reverb's block in the chain
    // shows that FitPatchEffects selects the chain as well. The search covers every position and
    // so does not depend on FXConfig.
    bool reverbRuns = false;
    for (int pos = 0; pos < 4; ++pos) reverbRuns |= p.DspSlots.FxChain.State[pos] == p.Reverb->NetworkBlock();
    EXPECT_TRUE(reverbRuns);
    EXPECT_EQ(p.Chorus->State().Line[0], nullptr) << "the chorus stays off";
}

TEST_F(ChainFixture, CreationRenewsTheObjects) {
    // Set after the fixture has built the phaser, so these phases must reach the existing object
    // through the update that follows.
    p.PhaserStartPhase[0] = 0.25f;
    p.PhaserStartPhase[3] = 0.75f;
    XChorus* chorus = p.Chorus;
    CreatePatchEffects(p, false); // an update keeps the objects
    EXPECT_EQ(p.Chorus, chorus);
    // FxSweep points inside the phaser's state. It must be set again whenever the phaser is
    // renewed, or it would point into the old object.
    EXPECT_EQ(p.FxSweep, &p.Phaser->State().Sweep);
    EXPECT_EQ(p.Phaser->LfoPhase(0), 0.25f);
    EXPECT_EQ(p.Phaser->LfoPhase(3), 0.75f);
    CreatePatchEffects(p, true);
    EXPECT_EQ(p.FxSweep, &p.Phaser->State().Sweep);
    for (void* block : {p.Chorus->Block(), p.Delay->Block(), p.Phaser->Block(), p.Reverb->NetworkBlock()}) {
        // The blocks must start on a 16-byte boundary, as aligned access to four floats needs.
        // Byte 100 is a sample of memory that must come zeroed.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(static_cast<const unsigned char*>(block)[100], 0);
    }
    // The record's release frees them through the patch services.
    FinalizePatch(p);
    // The fixture's destructor still calls ReleasePatchEffects after this, so that release must
    // accept a patch whose effects are already null.
    EXPECT_EQ(p.Chorus, nullptr);
    EXPECT_EQ(p.Reverb, nullptr);
    EXPECT_EQ(p.FxSweep, nullptr);
}

} // namespace
} // namespace mv
