// Every mode value of every module selects the routines the selection tables name, every other
// value a defined fallback; and the slots hold the routines installed under those names.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "PrepareTestSupport.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/prepare/RoutineSelection.h"
#include "tests/engine/dsp/effects/EffectRoutineIds.h"

namespace mv {
namespace {

using test::PrepareScope;
using test::TestPart;

// Turns a choice into text for comparison. An empty choice becomes "", so the expected tables
// below write "" where a mode has no routine.
std::string Name(const XChoice& c) {
    return c ? RoutineName(*c) : "";
}

// Mode values to try: everything around the tables and the extremes a file can hold.
std::vector<int32_t> ModesToTry() {
    // The values above 130 also catch a selection that drops high bits: 257 would look like mode 1
    // if just the low byte were kept, and 65536 or -65536 like mode 0 if just 16 bits were.
    std::vector<int32_t> modes = {INT32_MIN, -65536, INT32_MAX, 65536, 256, 257, 511, 512};
    // The range runs past the highest row of each table: 56 for the oscillator, 51 for the aux
    // oscillator, 0x34 (52) for the operators and 9 for the aux filter. The gaps between rows are
    // tried as well.
    for (int32_t m = -3; m <= 130; ++m) modes.push_back(m);
    return modes;
}

// One expected result shared by the modes in Modes. Render is "" when the mode has no render
// routine, never null, because it is compared with a std::string. Quant is null when the
// oversampling setting doesn't change the control routine.
struct OscRow {
    std::vector<int32_t> Modes;
    const char *Render, *Control, *Quant, *Start;
};

// The oscillator table: render, control (and the Quant control that HyperOscOversample 32 and
// above selects), start.
const std::vector<OscRow> kOscTable = {
    {{1, 2, 3, 4}, "OscWaveRender", "OscWaveControl", nullptr, "OscBasicStart"},
    {{5, 6, 7, 8}, "OscBracketWaveRender", "OscBracketWaveControl", nullptr, "OscBasicStart"},
    {{9}, "", "OscAuxModulationControl", nullptr, "OscBasicStart"},
    {{10}, "OscSineWaveRender", "OscSineWaveControl", nullptr, "OscBasicStart"},
    {{11}, "OscSyncOscRender", "OscSyncOscControl", nullptr, "OscBasicStart"},
    {{12}, "OscStarSineWaveRender", "OscSineWaveControl", nullptr, "OscBasicStart"},
    {{13, 14}, "OscStarWaveRender", "OscStarWaveControl", nullptr, "OscBasicStart"},
    {{15}, "OscTriangleRender", "OscTriangleControl", nullptr, "OscBasicStart"},
    {{16, 17}, "OscWavePwRender", "OscWaveControl", nullptr, "OscBasicStart"},
    {{18, 19}, "OscBracketWavePwRender", "OscBracketWaveControl", nullptr, "OscBasicStart"},
    {{20}, "OscStarWavePwRender", "OscStarWaveControl", nullptr, "OscBasicStart"},
    {{32, 33}, "OscSuperSawRender", "OscSuperSawControl", nullptr, "OscSuperSawStart"},
    {{34, 35}, "OscHyperSawRender", "OscHyperSawControl", "OscHyperSawQuantControl", "OscHyperSawStart"},
    {{36, 37}, "OscHyperWaveRender", "OscHyperWaveControl", "OscHyperWaveQuantControl", "OscHyperWaveStart"},
    {{38, 39},
     "OscStarHyperWaveRender",
     "OscHyperWaveControl",
     "OscHyperWaveQuantControl",
     "OscHyperWaveStart"},
    {{40}, "OscSuperSawPwRender", "OscSuperSawControl", nullptr, "OscSuperSawStart"},
    {{41}, "OscHyperSawPwRender", "OscHyperSawControl", "OscHyperSawQuantControl", "OscHyperSawStart"},
    {{42}, "OscHyperWavePwRender", "OscHyperWaveControl", "OscHyperWaveQuantControl", "OscHyperWaveStart"},
    {{43},
     "OscStarHyperWavePwRender",
     "OscHyperWaveControl",
     "OscHyperWaveQuantControl",
     "OscHyperWaveStart"},
    {{44, 45}, "OscHyperSyncRender", "OscHyperSyncControl", nullptr, "OscHyperSawStart"},
    {{46}, "OscHyperSyncPwRender", "OscHyperSyncControl", nullptr, "OscHyperSawStart"},
    {{47, 48},
     "OscBracketHyperWaveRender",
     "OscBracketHyperWaveControl",
     "OscBracketHyperWaveQuantControl",
     "OscHyperWaveStart"},
    {{49},
     "OscBracketHyperWavePwRender",
     "OscBracketHyperWaveControl",
     "OscBracketHyperWaveQuantControl",
     "OscHyperWaveStart"},
    {{50}, "OscUltrasineRender", "OscUltrasineControl", nullptr, "OscBasicStart"},
    {{51, 52}, "OscSuperWaveRender", "OscSuperWaveControl", nullptr, "OscSuperWaveStart"},
    {{53}, "OscSuperWavePwRender", "OscSuperWaveControl", nullptr, "OscSuperWaveStart"},
    {{54, 55}, "OscBracketSuperWaveRender", "OscBracketSuperWaveControl", nullptr, "OscSuperWaveStart"},
    {{56}, "OscBracketSuperWavePwRender", "OscBracketSuperWaveControl", nullptr, "OscSuperWaveStart"},
};

// The aux oscillator numbers its modes differently from the main one: 47 is the morph here but a
// bracket hyper wave above. The morph's Render is "" because its routine is expected in the
// choice's Extra member, which CheckOscTable tests on its own. Numbers that are left out, such as
// 4 to 7, 10 and 12, are expected to take the fallback.
const std::vector<OscRow> kAuxTable = {
    {{1}, "AuxOscSineWaveRender", "AuxOscSineWaveControl", nullptr, "AuxOscBasicStart"},
    {{2, 3}, "AuxOscSawWaveRender", "AuxOscSawWaveControl", nullptr, "AuxOscBasicStart"},
    {{8}, "AuxOscSawLinkRender", "AuxOscSawLinkControl", nullptr, "AuxOscBasicStart"},
    {{9}, "AuxOscSyncOscRender", "AuxOscSineWaveControl", nullptr, "AuxOscBasicStart"},
    {{11}, "AuxOscTriangleRender", "AuxOscTriangleControl", nullptr, "AuxOscBasicStart"},
    {{13}, "AuxOscTriangleLinkRender", "AuxOscTriangleLinkControl", nullptr, "AuxOscBasicStart"},
    {{14}, "AuxOscSawWavePwRender", "AuxOscSawWaveControl", nullptr, "AuxOscBasicStart"},
    {{15}, "AuxOscSawLinkPwRender", "AuxOscSawLinkControl", nullptr, "AuxOscBasicStart"},
    {{32, 33}, "AuxOscSuperSawRender", "AuxOscSuperSawControl", nullptr, "AuxOscSuperStart"},
    {{34, 35},
     "AuxOscHyperSawRender",
     "AuxOscHyperSawControl",
     "AuxOscHyperSawQuantControl",
     "AuxOscHyperSawStart"},
    {{36, 37}, "AuxOscFormantSawRender", "AuxOscFormantSawControl", nullptr, "AuxOscBasicStart"},
    {{38}, "AuxOscSuperSawPwRender", "AuxOscSuperSawControl", nullptr, "AuxOscSuperStart"},
    {{39},
     "AuxOscHyperSawPwRender",
     "AuxOscHyperSawControl",
     "AuxOscHyperSawQuantControl",
     "AuxOscHyperSawStart"},
    {{40}, "AuxOscFormantSawPwRender", "AuxOscFormantSawControl", nullptr, "AuxOscBasicStart"},
    {{44, 45}, "AuxOscHyperSyncRender", "AuxOscHyperSyncControl", nullptr, "AuxOscHyperSawStart"},
    {{46}, "AuxOscHyperSyncPwRender", "AuxOscHyperSyncControl", nullptr, "AuxOscHyperSawStart"},
    {{47}, "", "AuxOscMorphControl", nullptr, "AuxOscMorphStart"},
    {{48}, "AuxOscUltrasineRender", "AuxOscUltrasineControl", nullptr, "AuxOscBasicStart"},
    {{49, 50}, "AuxOscSuperWaveRender", "AuxOscSuperWaveControl", nullptr, "AuxOscSuperStart"},
    {{51}, "AuxOscSuperWavePwRender", "AuxOscSuperWaveControl", nullptr, "AuxOscSuperStart"},
};

// Returns the first row that lists the mode, or null when none does, which the caller reads as
// "expect the fallback". The pointer reaches into the table, so the table has to outlive it; the
// two tables used here are namespace constants.
const OscRow* FindRow(const std::vector<OscRow>& table, int32_t mode) {
    for (const OscRow& row : table)
        for (int32_t m : row.Modes)
            if (m == mode) return &row;
    return nullptr;
}

// Compares one choice function with its table for each pair of mode and oversampling value. The
// aux flag is needed only for the Extra member, since mode 47 exists in both tables and fills
// Extra in the aux one alone.
void CheckOscTable(const std::vector<OscRow>& table, XOscChoice (*choose)(int32_t, int32_t),
                   const char* basicStart, bool aux) {
    // The oversampling values sit on both sides of the threshold: 31 must keep the plain control,
    // 32 must switch. The -1 shows that the comparison is signed; read as unsigned it would count
    // as a large value and select the Quant control.
    for (int32_t mode : ModesToTry())
        for (int32_t hyper : {0, 5, 31, 32, 33, 63, -1}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", HyperOscOversample " + std::to_string(hyper));
            const XOscChoice c = choose(mode, hyper);
            const OscRow* row = FindRow(table, mode);
            // A mode without a row still has a start routine, the basic one, while render, control
            // and extra stay empty. The continue also keeps the null row from being read below.
            if (!row) {
                EXPECT_EQ(Name(c.Render), "");
                EXPECT_EQ(Name(c.Control), "");
                EXPECT_EQ(Name(c.Start), basicStart);
                EXPECT_EQ(Name(c.Extra), "");
                continue;
            }
            EXPECT_EQ(Name(c.Render), row->Render);
            // The Quant control needs both a row that has one and a value of 32 or more. Mode 34
            // gives OscHyperSawControl at 31 and OscHyperSawQuantControl at 32; mode 32 has no
            // Quant entry and keeps OscSuperSawControl at 63 too.
            EXPECT_EQ(Name(c.Control), row->Quant && hyper >= 32 ? row->Quant : row->Control);
            EXPECT_EQ(Name(c.Start), row->Start);
            EXPECT_EQ(Name(c.Extra), aux && mode == 47 ? "AuxOscMorphRender" : "");
        }
}

TEST(RoutineSelection, OscillatorModes) {
    CheckOscTable(kOscTable, OscillatorChoice, "OscBasicStart", false);
}

TEST(RoutineSelection, AuxOscillatorModes) {
    CheckOscTable(kAuxTable, AuxOscillatorChoice, "AuxOscBasicStart", true);
}

// The first argument is the FM mode, and just 0 switches FM off; a negative value such as -7
// counts as on. The oscillator mode then decides between the plain and the pitch routine, and
// needs no row in its table for that: mode 21 has none and still gets OscFmRender.
TEST(RoutineSelection, FmRoutines) {
    for (int32_t mode : ModesToTry()) {
        EXPECT_EQ(Name(OscFmChoice(0, mode)), "");
        EXPECT_EQ(Name(OscFmChoice(1, mode)), mode == 15 ? "OscFmPitchRender" : "OscFmRender") << mode;
        EXPECT_EQ(Name(OscFmChoice(-7, mode)), mode == 15 ? "OscFmPitchRender" : "OscFmRender") << mode;
        // Mode 12 belongs to the pitch group although kAuxTable has no row for it, so the FM
        // choice can't be derived from that table.
        const bool pitch = mode == 11 || mode == 12 || mode == 13 || mode == 47;
        EXPECT_EQ(Name(AuxOscFmChoice(0, mode)), "");
        EXPECT_EQ(Name(AuxOscFmChoice(3, mode)), pitch ? "AuxOscFmPitchRender" : "AuxOscFmRender") << mode;
    }
}

// The kernel choice yields a routine for any type, so there is no empty case to expect: 0, 6,
// negative types and those above 9 fall back to filter A.
TEST(RoutineSelection, KernelByAuxFilterType) {
    for (int32_t type : ModesToTry()) {
        const char* expected = "VoiceKernelFilterA";
        if (type == 1 || type == 7) expected = "VoiceKernelFilterC";
        if (type == 2 || type == 3) expected = "VoiceKernelFilterX";
        if (type == 4 || type == 5) expected = "VoiceKernelFilterQ";
        if (type == 8 || type == 9) expected = "VoiceKernelFilterH";
        // Wrapping the expected name in a std::string makes EXPECT_EQ compare the text rather than
        // two pointers.
        EXPECT_EQ(RoutineName(KernelChoice(type)), std::string(expected)) << type;
    }
}

// The chain's number is the position of the last nonzero operation, not how many are set: {1, 0,
// 9, 0} has two but needs ModifierChain3 to reach the third. Without any operation there is no
// chain.
TEST(RoutineSelection, ModifierChainOfTheHighestModifierInUse) {
    const struct {
        int32_t ops[4];
        const char* chain;
    } cases[] = {
        {{0, 0, 0, 0}, ""},
        {{5, 0, 0, 0}, "ModifierChain1"},
        {{0, 3, 0, 0}, "ModifierChain2"},
        {{1, 0, 9, 0}, "ModifierChain3"}, // modifier 2 None, modifier 3 set
        {{0, 0, 0, 25}, "ModifierChain4"},
        {{0, 0, 0, 30}, "ModifierChain4"}, // out of range still counts as set
        {{-1, 0, 0, 0}, "ModifierChain1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Name(ModifierChainChoice(c.ops)), c.chain);
}

// As with the modifiers, the last nonzero lane decides, so {0, 0, 0.01, 0} needs three lanes. Two
// things differ: with no delay at all CombRender1 is still chosen rather than nothing, and a
// negative delay counts as a lane in use.
TEST(RoutineSelection, CombRoutineByTheLanesInUse) {
    const struct {
        float delays[4];
        const char* routine;
    } cases[] = {
        {{0.03f, 0, 0, 0}, "CombRender1"},      {{0, 0, 0, 0}, "CombRender1"},
        {{0.03f, 0.01f, 0, 0}, "CombRender2"},  {{0, 0, 0.01f, 0}, "CombRender3"},
        {{0.1f, 0.1f, 0.1f, 0}, "CombRender3"}, {{0, 0, 0, 0.2f}, "CombRender4"},
        {{0, -0.5f, 0, 0}, "CombRender2"},
    };
    for (const auto& c : cases) EXPECT_EQ(RoutineName(CombChoice(c.delays)), std::string(c.routine));
}

// Modes 0x01 to 0x04 ignore the wave flag, so both of their name columns are equal. From 0x11 on
// the flag switches render and control to the Wave variants, while the envelopes stay the same.
// 0x12, 0x22 and 0x32 share their routines, but 0x21 and 0x31 have no row and must give empty
// choices.
TEST(RoutineSelection, OperatorModes) {
    const struct {
        int32_t mode;
        const char *render, *waveRender, *control, *waveControl, *envelopes;
    } rows[] = {
        {0x01, "Op4Render", "Op4Render", "Op4Control", "Op4Control", "Op4Envelopes"},
        {0x02, "Op8Render", "Op8Render", "Op8Control", "Op8Control", "Op8Envelopes"},
        {0x03, "Op4x4Render", "Op4x4Render", "Op4Control", "Op4Control", "Op4Envelopes"},
        {0x04, "Op8x8Render", "Op8x8Render", "Op8Control", "Op8Control", "Op8Envelopes"},
        {0x11, "Fop4Render", "Fop4WaveRender", "Fop4Control", "Fop4WaveControl", "Op4Envelopes"},
        {0x12, "Fop8Render", "Fop8WaveRender", "Fop8Control", "Fop8WaveControl", "Op8Envelopes"},
        {0x22, "Fop8Render", "Fop8WaveRender", "Fop8Control", "Fop8WaveControl", "Op8Envelopes"},
        {0x32, "Fop8Render", "Fop8WaveRender", "Fop8Control", "Fop8WaveControl", "Op8Envelopes"},
        {0x13, "Fop4x4Render", "Fop4x4WaveRender", "Fop4Control", "Fop4WaveControl", "Op4Envelopes"},
        {0x14, "Fop8x8Render", "Fop8x8WaveRender", "Fop8Control", "Fop8WaveControl", "Op8Envelopes"},
        {0x24, "Fop8x8Render", "Fop8x8WaveRender", "Fop8Control", "Fop8WaveControl", "Op8Envelopes"},
        {0x34, "Fop8x8Render", "Fop8x8WaveRender", "Fop8Control", "Fop8WaveControl", "Op8Envelopes"},
    };
    for (int32_t mode : ModesToTry())
        for (bool wave : {false, true}) {
            SCOPED_TRACE("OperatorMode " + std::to_string(mode) + (wave ? " with" : " without") + " a wave");
            const XOperatorChoice c = OperatorChoice(mode, wave);
            // The row type has no name, hence the generic lambda. Reaching the end means that the
            // mode has no row, and the pointer must not be read then.
            const auto* row =
                std::find_if(std::begin(rows), std::end(rows), [&](auto& r) { return r.mode == mode; });
            if (row == std::end(rows)) {
                EXPECT_EQ(Name(c.Render), "");
                EXPECT_EQ(Name(c.Control), "");
                EXPECT_EQ(Name(c.Envelopes), "");
                continue;
            }
            EXPECT_EQ(Name(c.Render), wave ? row->waveRender : row->render);
            EXPECT_EQ(Name(c.Control), wave ? row->waveControl : row->control);
            EXPECT_EQ(Name(c.Envelopes), row->envelopes);
        }
}

// ---- The slots of a prepared patch -----------------------------------------------------------

// One distinct routine per name, so a slot shows which name it was filled from.
template <int N>
void Tagged(XVoice*, XPatch*, XSynthGlobals*) {
    // The body depends on N and on a static of its own, so a linker that merges identical
    // functions can't give two tags the same address. The slot tests compare addresses and would
    // otherwise accept a wrong routine.
    static volatile int calls = 0;
    calls = calls + N;
}
// The fold installs Tagged<0> under routine 0, Tagged<1> under routine 1 and so on, which relies
// on the XRoutine values running from 0 without a gap.
template <int... N>
void InstallTags(std::integer_sequence<int, N...>) {
    (InstallRoutine(XRoutine(N), Tagged<N>), ...);
}
// Call this after the PrepareScope is built, because its constructor resets the routines and would
// wipe the tags, and before PreparePatch, which fills the slots from what is installed.
void InstallDistinctRoutines() {
    InstallTags(std::make_integer_sequence<int, kRoutineCount>());
}

// Checks the whole way from patch fields to slots, where the tests above look at the choices
// alone. The first preparation selects special variants, the second takes them away again on the
// same record.
TEST(RoutineSlots, PreparedSlotsHoldTheInstalledRoutines) {
    PrepareScope scope(false);
    InstallDistinctRoutines();
    TestPart part;
    XPatch& p = part.p();
    // Mode 36 together with an oversampling value of 32 reaches the Quant control; at 31 the slot
    // would hold OscHyperWaveControl.
    p.OscMode = 36;
    p.HyperOscOversample = 32;
    p.AuxOscMode = 47;
    p.AuxOscFMMode = 1;
    p.OscFMMode = 1;
    p.AuxFilterType = 8;
    p.OperatorMode = 0x12;
    // One operator with a mode in the range 2 to 17 is enough to make the patch use a wave, which
    // turns Fop8Render and Fop8Control into their Wave variants for operator mode 0x12.
    p.FOPMode[1][2] = 6;
    p.FOPCenter[1][2] = 1.0f;
    // Index 2 is the third modifier, so ModifierChain3 is expected although the first two are
    // unset; their operation slots hold EmptyModifierOp.
    p.ModifierOperation[2] = 4;
    p.Oscillate = 1;
    p.CombDelay[0] = 0.0005f;
    p.CombDelay[1] = 0.02f;
    PreparePatch(p);
    const XDspSlots& s = p.DspSlots;
    EXPECT_EQ(s.OscRender, Routine(XRoutine::OscHyperWaveRender));
    EXPECT_EQ(s.OscControl, Routine(XRoutine::OscHyperWaveQuantControl));
    EXPECT_EQ(s.OscStart, Routine(XRoutine::OscHyperWaveStart));
    EXPECT_EQ(s.OscFm, Routine(XRoutine::OscFmRender));
    // The empty choice of mode 47 arrives in the slot as a do-nothing routine, not as null. The
    // morph's render routine sits in AuxOscExtra.
    EXPECT_EQ(s.AuxOscRender, EmptyVoiceRoutine);
    EXPECT_EQ(s.AuxOscExtra, Routine(XRoutine::AuxOscMorphRender));
    EXPECT_EQ(s.AuxOscControl, Routine(XRoutine::AuxOscMorphControl));
    EXPECT_EQ(s.AuxOscStart, Routine(XRoutine::AuxOscMorphStart));
    EXPECT_EQ(s.AuxOscFm, Routine(XRoutine::AuxOscFmPitchRender));
    EXPECT_EQ(s.Kernel, Routine(XRoutine::VoiceKernelFilterH));
    EXPECT_EQ(s.OpRender, Routine(XRoutine::Fop8WaveRender));
    EXPECT_EQ(s.OpControl, Routine(XRoutine::Fop8WaveControl));
    EXPECT_EQ(s.OpEnvelopes, Routine(XRoutine::Op8Envelopes));
    EXPECT_EQ(s.Modifiers, Routine(XRoutine::ModifierChain3));
    EXPECT_EQ(s.ModifierOps[2], ModifierOp(4));
    EXPECT_EQ(s.ModifierOps[0], EmptyModifierOp);
    EXPECT_EQ(s.Idle, Routine(XRoutine::VoiceIdleOscillate));
    EXPECT_EQ(s.Comb, Routine(XRoutine::CombRender2));
    EXPECT_FLOAT_EQ(p.CombDelay[0], 0.001f); // raised to the shortest delay

    // A mode without a row empties the slots of an earlier mode: nothing stale remains.
    p.OscMode = 21;
    // Aux mode 4 and operator mode 0x05 have no row in their tables, so these slots must fall back
    // to the empty routine, except for the start slot, which goes back to the basic start.
    p.AuxOscMode = 4;
    p.OperatorMode = 0x05;
    p.Oscillate = 0;
    p.ModifierOperation[2] = 0;
    PreparePatch(p);
    EXPECT_EQ(p.DspSlots.OscRender, EmptyVoiceRoutine);
    EXPECT_EQ(p.DspSlots.OscControl, EmptyVoiceRoutine);
    EXPECT_EQ(p.DspSlots.OscStart, Routine(XRoutine::OscBasicStart));
    EXPECT_EQ(p.DspSlots.AuxOscExtra, EmptyVoiceRoutine);
    EXPECT_EQ(p.DspSlots.AuxOscStart, Routine(XRoutine::AuxOscBasicStart));
    EXPECT_EQ(p.DspSlots.OpRender, EmptyVoiceRoutine);
    EXPECT_EQ(p.DspSlots.OpEnvelopes, EmptyVoiceRoutine);
    EXPECT_EQ(p.DspSlots.Idle, EmptyVoiceRoutine);
    EXPECT_EQ(p.DspSlots.Modifiers, EmptyVoiceRoutine);
}

// The scope resets the routines and no tags are installed here, so a lookup shows what stands in
// for a missing module. Each family has its own placeholder, because the kinds of routine differ.
TEST(RoutineSlots, UninstalledRoutinesAreTheFamilyPlaceholders) {
    PrepareScope scope(false);
    EXPECT_EQ(Routine(XRoutine::OscWaveRender), PendingOscillator);
    EXPECT_EQ(Routine(XRoutine::AuxOscSawWaveRender), PendingAuxOscillator);
    EXPECT_EQ(Routine(XRoutine::VoiceKernelFilterQ), PendingKernel);
    EXPECT_EQ(Routine(XRoutine::CombRender3), PendingComb);
    EXPECT_EQ(Routine(XRoutine::ModifierChain2), PendingModifiers);
    EXPECT_EQ(Routine(XRoutine::Fop4x4Render), PendingOperator);
    // The idle routine is an exception: the real one is already in place after the scope's set-up,
    // without a separate install.
    EXPECT_EQ(Routine(XRoutine::VoiceIdleOscillate), VoiceIdleOscillate);
    EXPECT_EQ(mv::test::FxRoutineNamed("ReverbProcess"),
              ReverbProcess); // the preparation installs the effects
    // Effect routines are kept under ids of their own and installed through a separate call, but
    // null has the same meaning there: the placeholder returns.
    InstallFxRoutine(mv::test::FxRoutineIdNamed("ReverbProcess"), nullptr);
    EXPECT_EQ(mv::test::FxRoutineNamed("ReverbProcess"), PendingEffect);
    // Operation 0 means that nothing is to be done and gives the empty operation, whereas 7 is a
    // real operation whose routine isn't installed, so it gives the pending one.
    EXPECT_EQ(ModifierOp(0), EmptyModifierOp);
    EXPECT_EQ(ModifierOp(7), PendingModifierOp);
    EXPECT_EQ(ModifierOp(26), EmptyModifierOp); // outside the table: None
    EXPECT_EQ(ModifierOp(-1), EmptyModifierOp);
    // A module installs its routine under its name; null puts the placeholder back.
    InstallRoutine(XRoutine::OscWaveRender, EmptyVoiceRoutine);
    EXPECT_EQ(Routine(XRoutine::OscWaveRender), EmptyVoiceRoutine);
    InstallRoutine(XRoutine::OscWaveRender, nullptr);
    EXPECT_EQ(Routine(XRoutine::OscWaveRender), PendingOscillator);
}

// Unlike the other slot tests this one needs the table set, because FopWave is an offset into a
// lookup table and not a routine.
TEST(RoutineSlots, FormantOperatorMasks) {
    PrepareScope scope;
    TestPart part;
    XPatch& p = part.p();
    // The columns are the mode, the expected lookup entry, masks A and B, and level C. In the rows
    // from 2 to 17 the entry is half the mode, rounded down (3 gives 1, 17 gives 8), and mask A is
    // -1 for even modes and 0 for odd ones. Modes 0, 18 and -4 share one result.
    const struct {
        int32_t mode;
        int32_t entry, a, b;
        float c;
    } cases[] = {
        {1, 1, 0, 0, 1.0f},   {2, 1, -1, -1, 0.0f}, {3, 1, 0, -1, 0.0f},  {16, 8, -1, -1, 0.0f},
        {17, 8, 0, -1, 0.0f}, {0, 1, -1, 0, 1.0f},  {18, 1, -1, 0, 1.0f}, {-4, 1, -1, 0, 1.0f},
    };
    // This must be the set that the scope handed to the preparation; the same entry in another set
    // would have a different gather base.
    const XLookupTables& lookup = test::SharedTables().Lookup();
    for (const auto& c : cases) {
        SCOPED_TRACE("FOPMode " + std::to_string(c.mode));
        p.FOPMode[0][1] = c.mode;
        // Set again on each pass, since the end of the previous one leaves 0 here, and a centre of
        // 0 overrides mask B and level C.
        p.FOPCenter[0][1] = 0.5f;
        PrepareOperators(p);
        EXPECT_EQ(p.Derived.FopWave[0][1], GatherBaseOf(lookup.OpWave(c.entry)));
        EXPECT_EQ(p.Derived.FopMaskA[0][1], c.a);
        EXPECT_EQ(p.Derived.FopMaskB[0][1], c.b);
        EXPECT_EQ(p.Derived.FopLevelC[0][1], c.c);
        // This is a single flag for the whole patch, so the expected 0 holds only as long as none
        // of the other operators uses a wave.
        EXPECT_EQ(p.Derived.FopUsesWave, c.mode >= 2 && c.mode <= 17 ? 1 : 0);
        // A centre of 0 holds the window open.
        p.FOPCenter[0][1] = 0.0f;
        // For mode 2 this second run changes mask B from -1 to 0 and level C from 0 to 1; for mode
        // 1 both already had these values.
        PrepareOperators(p);
        EXPECT_EQ(p.Derived.FopMaskB[0][1], 0);
        EXPECT_EQ(p.Derived.FopLevelC[0][1], 1.0f);
    }
}

// Follows four delays in seconds through to samples and bytes: one below the minimum, an unused
// one, one that is too long and a negative one.
TEST(RoutineSlots, CombDelaysInSamples) {
    PrepareScope scope(false);
    TestPart part(48000.0f, 12); // a part above 9 has the shorter buffers
    XPatch& p = part.p();
    p.Oversample = 0;
    p.CombDelay[0] = 0.0005f;
    p.CombDelay[1] = 0.0f;
    p.CombDelay[2] = 100.0f; // longer than the buffer
    p.CombDelay[3] = -1.0f;
    PreparePatch(p);
    EXPECT_FLOAT_EQ(p.CombDelay[0], 0.001f);
    EXPECT_EQ(p.CombDelay[1], 0.0f); // 0 stays 0 and counts as an empty lane
    // 0.001 s at 48000 Hz is 48 samples, and at 4 bytes each 192 bytes. The last sample starts 4
    // bytes before the end, at 188. Without the raise to the minimum it would be 24 samples.
    EXPECT_EQ(p.Derived.CombDelaySamples[0], 48.0f);
    EXPECT_EQ(p.Derived.CombDelayBytes[0], 192);
    EXPECT_EQ(p.Derived.CombDelayLast[0], 188);
    // 100 s would be 4,800,000 samples; the result is held to 192000, which is 4 s at this rate.
    EXPECT_EQ(p.Derived.CombDelaySamples[2], 192000.0f);
    // A negative delay gives 0 samples, yet its lane still counts as in use: the routine is chosen
    // by nonzero delays, which is why CombRender4 is expected below.
    EXPECT_EQ(p.Derived.CombDelaySamples[3], 0.0f);
    EXPECT_EQ(p.DspSlots.Comb, Routine(XRoutine::CombRender4));
}

} // namespace
} // namespace mv
