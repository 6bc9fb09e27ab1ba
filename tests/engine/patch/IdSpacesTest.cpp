/*
 * Checks that the numeric ids stored in patches resolve to the right memory cells and to the right
 * names. ParameterOffsetTables is built from a layout of byte offsets into a voice, here
 * FakeLayout over FakeVoice, and must be built before it resolves anything. Voice ids then become
 * addresses inside the voice passed in, while other ids lead into the patch record or to buffers
 * the record points at. Ids without a cell end in shared fallback or dummy cells instead of a null
 * pointer. The last tests need neither record nor voice and pin down names, bias values and id
 * constants.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <string_view>

#include "PatchTestSupport.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/ModuleIds.h"

namespace mv::test {
namespace {

// A stand-in for the voice record with a cell for every voice-relative id.
struct FakeVoice {
    int32_t Lock; // position 0 is never an id's cell
    // The arrays are indexed by the id itself, so Signal has 129 elements for ids 1 to 128 and
    // element 0 stays unused. A signal or modulation cell is four floats wide, a destination cell
    // only one.
    alignas(16) float Signal[129][4];
    alignas(16) float Mod[513][4];
    alignas(16) float ExtraB[512][4];
    alignas(16) float Dest[1500];
    alignas(16) float Sync[117];
    float Pressure;
    float DummyDest;
    alignas(16) int32_t OscInc[4];
    alignas(16) int32_t SuperInc[4];
    alignas(16) int32_t AuxInc[4];
    alignas(16) int32_t AuxSuperInc[4];
    alignas(16) int32_t OpInc[2][4];
};

XVoiceLayout FakeLayout() {
    // Entries not filled below stay 0, which means "no cell". That works because offset 0 of
    // FakeVoice is Lock, which no id refers to.
    XVoiceLayout v{};
    for (int s = 1; s <= 128; ++s) v.Signal[s] = int32_t(offsetof(FakeVoice, Signal) + sizeof(float[4]) * s);
    for (int m = 1; m <= 512; ++m) v.ModSource[m] = int32_t(offsetof(FakeVoice, Mod) + sizeof(float[4]) * m);
    // Unlike the other arrays this one starts at index 0, since its ids start at 8000. Only 0 to
    // 104 are filled, which leaves ids from 8105 on without a cell although the array has room for
    // 512.
    for (int i = 0; i <= 104; ++i) v.ExtraB[i] = int32_t(offsetof(FakeVoice, ExtraB) + sizeof(float[4]) * i);
    for (int d = 1; d <= 1499; ++d) v.Dest[d] = int32_t(offsetof(FakeVoice, Dest) + 4 * d);
    // Sync has space for indices up to 116, but only 1 to 56 get an offset, so that id 57 can
    // serve as one without a cell.
    for (int s = 1; s <= 56; ++s) v.SyncDest[s] = int32_t(offsetof(FakeVoice, Sync) + 4 * s);
    v.Pressure = int32_t(offsetof(FakeVoice, Pressure));
    v.DummyDest = int32_t(offsetof(FakeVoice, DummyDest));
    v.OscIncrement = int32_t(offsetof(FakeVoice, OscInc));
    v.SuperOscIncrement = int32_t(offsetof(FakeVoice, SuperInc));
    v.AuxOscIncrement = int32_t(offsetof(FakeVoice, AuxInc));
    v.AuxSuperOscIncrement = int32_t(offsetof(FakeVoice, AuxSuperInc));
    v.OpIncrement[0] = int32_t(offsetof(FakeVoice, OpInc));
    v.OpIncrement[1] = int32_t(offsetof(FakeVoice, OpInc) + sizeof(int32_t[4]));
    // Direct targets get no storage of their own: target t shares the cell of destination t.
    for (int t = 1; t <= kDirectModTargets; ++t) v.DirectMod[t] = int32_t(offsetof(FakeVoice, Dest) + 4 * t);
    return v;
}

class IdSpaces : public ::testing::Test {
protected:
    void SetUp() override {
        tables.Build(FakeLayout());
        // The record keeps the pointers given here, so the tests can expect exact addresses: side
        // chain ids lead to zero and automation ids to autoMod. SetupPatchRecord comes before
        // InitPartPatch, as in the other places that prepare a record.
        SetupPatchRecord(*patch, nullptr, {zero, autoMod, output, nullptr});
        InitPartPatch({-1, 0}, *patch, true);
    }
    XVoice* V() { return reinterpret_cast<XVoice*>(voice.get()); }
    const float* Cell(const void* p) { return static_cast<const float*>(p); }

    PatchTestScope scope;
    ParameterOffsetTables tables;
    std::unique_ptr<FakeVoice> voice = std::make_unique<FakeVoice>();
    PatchPtr patch = MakePatch();
    alignas(16) float zero[4] = {};
    float autoMod[128] = {};
    float output[4] = {};
};

TEST_F(IdSpaces, IdZeroReadsZeroOrOneAndWritesTheDummy) {
    // Id 0 means "nothing selected". A plain source then reads 0, an optional one reads 1, and a
    // destination still gets a writable address, so callers need no null check.
    EXPECT_EQ(tables.ResolveSignalSource(V(), *patch, 0), FallbackCell());
    EXPECT_EQ(*tables.ResolveModSource(V(), *patch, 0), 0.0f);
    EXPECT_EQ(*tables.ResolveOptionalModSource(V(), *patch, 0), 1.0f);
    EXPECT_EQ(tables.ResolveModDest(V(), *patch, 0), &voice->DummyDest);
    EXPECT_EQ(tables.ResolveSyncModDest(V(), 0), &voice->DummyDest);
    EXPECT_EQ(ResolveFXModDest(*patch, 0), &patch->FxMod.FXModDummy);
}

TEST_F(IdSpaces, ConstantSourcesReadOne) {
    EXPECT_EQ(*tables.ResolveSignalSource(V(), *patch, kConstantId), 1.0f);
    EXPECT_EQ(*tables.ResolveModSource(V(), *patch, kConstantId), 1.0f);
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, kModSourceUnity), UnityCell());
    EXPECT_EQ(tables.ResolveSignalSource(V(), *patch, kSignalUnity), UnityCell());
    EXPECT_EQ(UnityCell()[0], 1.0f);
    // Only the first of the cell's lanes is one; code that reads the cell as a vector does not get
    // four ones.
    EXPECT_EQ(UnityCell()[1], 0.0f);
}

TEST_F(IdSpaces, TheTwoSourceSpacesNameTheSameCellsShifted) {
    // Signal ids continue with the modulation sources after 128, so signal 129 is source 1. In the
    // other direction the signals follow source 512, so source 513 is signal 1.
    EXPECT_EQ(tables.ResolveSignalSource(V(), *patch, 129), tables.ResolveModSource(V(), *patch, 1));
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, 513), tables.ResolveSignalSource(V(), *patch, 1));
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, 1), Cell(&voice->Mod[1]));
    EXPECT_EQ(tables.ResolveSignalSource(V(), *patch, 1), Cell(&voice->Signal[1]));
    for (int32_t s = 129; s <= 640; ++s) {
        // Signal 600 is source 472, the last id compared by this loop.
        if (s >= 601) break; // the part's special cells follow
        EXPECT_EQ(tables.ResolveSignalSource(V(), *patch, s), tables.ResolveModSource(V(), *patch, s - 128))
            << s;
    }
    for (int32_t m = 513; m <= 640; ++m)
        EXPECT_EQ(tables.ResolveModSource(V(), *patch, m), tables.ResolveSignalSource(V(), *patch, m - 512))
            << m;
    // The part's input cells are part-relative in both spaces.
    EXPECT_EQ(tables.ResolveSignalSource(V(), *patch, 48), &patch->InputVector[1]);
    // The same cell by the second shift: 560 - 512 = 48.
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, 560), &patch->InputVector[1]);
}

TEST_F(IdSpaces, DestinationsAbove1499AreThePartsEffectCells) {
    EXPECT_EQ(tables.ResolveModDest(V(), *patch, 1499), &voice->Dest[1499]); // the last voice cell
    // Effect ids are the destination id minus 1499: 1500 becomes effect id 1 and 1716 becomes 217,
    // the last one with a cell.
    EXPECT_EQ(tables.ResolveModDest(V(), *patch, 1500), &patch->FxMod.Delay1Wet);
    EXPECT_EQ(tables.ResolveModDest(V(), *patch, 1500), ResolveFXModDest(*patch, 1));
    EXPECT_EQ(tables.ResolveModDest(V(), *patch, 1716), &patch->FxMod.ChorusSizeB);
    // Which dummy is used depends on the entry point. ResolveModDest falls back to the voice's
    // cell, while ResolveFXModDest, which has no voice, uses the one in the patch record.
    EXPECT_EQ(tables.ResolveModDest(V(), *patch, 1717), &voice->DummyDest);
    EXPECT_EQ(tables.ResolveModDest(V(), *patch, kConstantId), &voice->DummyDest);
    EXPECT_EQ(ResolveFXModDest(*patch, 85), &patch->FxMod.Reverb2EarlyDelay);
    EXPECT_EQ(ResolveFXModDest(*patch, 218), &patch->FxMod.FXModDummy);
    EXPECT_EQ(ResolveFXModDest(*patch, -1), &patch->FxMod.FXModDummy);
}

TEST_F(IdSpaces, ControllersTouchPadAndPartCells) {
    patch->ControllerValues[0] = 0.1f;
    // Negative ids count controllers from one: id -n reads ControllerValues[n - 1], so -259 reads
    // index 258. They are not shifted between the two source spaces.
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, -1), &patch->ControllerValues[0]);
    EXPECT_EQ(tables.ResolveSignalSource(V(), *patch, -130), &patch->ControllerValues[129]);
    // By the controller rule this id would read index 130 of the part's values; the lookup with a
    // voice takes the voice's own cell instead.
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, -131), &voice->Pressure); // the voice's own pressure
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, -259), &patch->ControllerValues[258]);
    // The touch pad follows the controllers, from -260 for index 0 to -263 for index 3, and -264
    // is already past the end.
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, -263), &patch->TouchPad[3]);
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, -264), FallbackCell());
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, 474), &patch->VoiceScale[1]);
    // Signal 603 is source 603 - 128 = 475. The two ids run against the array: 474 reads
    // VoiceScale[1] and 475 reads VoiceScale[0].
    EXPECT_EQ(tables.ResolveSignalSource(V(), *patch, 603), &patch->VoiceScale[0]);
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, 502), &patch->Noise[3]);
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, 473), zero); // side chain: the zero vector
    // The effect LFO cells are the part record's own, from its set-up on.
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, 487), &patch->Render.PhaserLfo[0]);
    float chorus[8] = {};
    // The pointer is changed after the tables were built and the record was set up, so the lookup
    // has to follow the record's current pointer. Signal 626 is source 498, the cell at index 7.
    patch->ChorusLfoCells = chorus;
    EXPECT_EQ(tables.ResolveSignalSource(V(), *patch, 626), &chorus[7]);
    // Unfilled and out-of-range ids read zeros.
    for (int32_t id : {7000, 7127, 8105, 8511, 641, 6999, 8512, 65534, -100000})
        EXPECT_EQ(tables.ResolveModSource(V(), *patch, id), FallbackCell()) << id;
    // The id minus 8000 is the index, here 8.
    EXPECT_EQ(tables.ResolveModSource(V(), *patch, 8008), Cell(&voice->ExtraB[8]));
}

// What each effect's own description file gives the shared lists (engine/patch/EffectFields.inc):
// every modulation cell it describes is the destination of its id under its name, and every signal
// it publishes resolves, from the record's set-up on, into the cells it names, under the source
// names it gives, in both source spaces.
struct DescribedCell {
    int32_t Id;
    size_t Offset;
    std::string_view Name;
};
// The shared list is included once per section macro, and MV_FX_CELL turns each entry into its id,
// its byte offset within XPatch and its name. A new section in the list needs its own define and
// include here, or its cells go unchecked.
constexpr DescribedCell kDescribedCells[] = {
#define MV_FX_CELL(id, field, name) {id, offsetof(XPatch, FxMod.field), name},
#define MV_FX_CELLS_MAIN
#include "engine/patch/EffectFields.inc"
#define MV_FX_CELLS_FILTERS
#include "engine/patch/EffectFields.inc"
#define MV_FX_CELLS_LINES
#include "engine/patch/EffectFields.inc"
#define MV_FX_CELLS_SIZES
#include "engine/patch/EffectFields.inc"
#undef MV_FX_CELL
};

struct DescribedSignal {
    int32_t First;
    int32_t Count;
    // A function instead of an offset, so that an entry can name cells by any expression on the
    // record. The lambdas in the table capture nothing, which lets them convert to this plain
    // pointer type.
    const float* (*Cells)(XPatch& p);
};
constexpr DescribedSignal kDescribedSignals[] = {
#define MV_FX_SIGNAL(first, count, link, cells)                                                              \
    {first, count, [](XPatch& p) { return reinterpret_cast<const float*>(&p.cells); }},
#define MV_FX_SIGNALS
#include "engine/patch/EffectFields.inc"
#undef MV_FX_SIGNAL
};

struct DescribedName {
    // An id in the modulation source space, that is, the signal id minus 128.
    int32_t Id;
    std::string_view Name;
};
constexpr DescribedName kDescribedSourceNames[] = {
#define MV_FX_SOURCE_NAME(id, name) {id, name},
#define MV_FX_SOURCE_NAMES
#include "engine/patch/EffectFields.inc"
#undef MV_FX_SOURCE_NAME
};

TEST_F(IdSpaces, EveryEffectDescriptionReachesTheSharedLists) {
    // An empty list would let the loop below pass without checking anything.
    ASSERT_GT(std::size(kDescribedCells), 0u);
    for (const DescribedCell& c : kDescribedCells) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FXModDestOffset(c.Id), int32_t(c.Offset));
        EXPECT_EQ(ResolveFXModDest(*patch, c.Id),
                  reinterpret_cast<float*>(reinterpret_cast<char*>(patch.get()) + c.Offset));
        EXPECT_EQ(FXModDestName(c.Id), c.Name);
    }
    ASSERT_GT(std::size(kDescribedSignals), 0u);
    int named = 0;
    for (const DescribedSignal& s : kDescribedSignals)
        for (int32_t k = 0; k < s.Count; ++k) {
            const int32_t signal = s.First + k, source = signal - 128;
            SCOPED_TRACE(signal);
            EXPECT_EQ(tables.ResolveSignalSource(V(), *patch, signal), s.Cells(*patch) + k);
            EXPECT_EQ(tables.ResolveModSource(V(), *patch, source), s.Cells(*patch) + k);
            for (const DescribedName& n : kDescribedSourceNames)
                if (n.Id == source) {
                    EXPECT_EQ(ModSourceName(source), n.Name);
                    EXPECT_EQ(SignalSourceName(signal), n.Name);
                    // Counts the names that matched a published signal. A name whose id lies
                    // outside the published ranges is never reached here, so the total below falls
                    // short of the list's size.
                    ++named;
                }
        }
    EXPECT_EQ(named, int(std::size(kDescribedSourceNames))) << "a name for a source no effect publishes";
}

TEST_F(IdSpaces, AutomationValuesResolveIntoTheOwnEnginesRecord) {
    float otherAutoMod[128] = {};
    PatchPtr other = MakePatch();
    // A second record with its own automation buffer but resolved through the same tables and
    // voice: the address must come from the record passed in, not from anything stored when the
    // tables were built.
    SetupPatchRecord(*other, nullptr, {zero, otherAutoMod, output, nullptr});
    InitPartPatch({-1, 0}, *other, true);

    EXPECT_EQ(tables.ResolveModSource(V(), *patch, 313), &autoMod[0]);
    EXPECT_EQ(tables.ResolveModSource(V(), *other, 313), &otherAutoMod[0]);
    // 568 - 128 = 440, and automation starts at source 313, so the index is 440 - 313 = 127, the
    // last value.
    EXPECT_EQ(tables.ResolveSignalSource(V(), *other, 568), &otherAutoMod[127]);
    EXPECT_EQ(ResolvePartModSource(*other, 440), &otherAutoMod[127]);
    EXPECT_EQ(ResolvePartController(*patch, 320), &autoMod[7]);
    // A record without an engine reads zeros.
    PatchPtr loose = MakePatch();
    EXPECT_EQ(tables.ResolveModSource(V(), *loose, 313), FallbackCell());
}

TEST_F(IdSpaces, PartLevelSources) {
    EXPECT_EQ(ResolvePartModSource(*patch, -2), &patch->ControllerValues[1]);
    EXPECT_EQ(ResolvePartModSource(*patch, -260), &patch->TouchPad[0]);
    EXPECT_EQ(ResolvePartModSource(*patch, -264), FallbackCell());
    // Source 1 lives in a voice, and this lookup has none to read from.
    EXPECT_EQ(ResolvePartModSource(*patch, 1), FallbackCell());
    // Controller numbers are positive and count from one here, where the source spaces use
    // negative ids. The range ends at 259, yet automation ids such as 320 are accepted by the same
    // function.
    EXPECT_EQ(ResolvePartController(*patch, 1), &patch->ControllerValues[0]);
    EXPECT_EQ(ResolvePartController(*patch, 259), &patch->ControllerValues[258]);
    EXPECT_EQ(ResolvePartController(*patch, 260), FallbackCell());
    EXPECT_EQ(ResolvePartController(*patch, 0), FallbackCell());
}

TEST_F(IdSpaces, SyncDestinationsMastersAndDirectTargets) {
    EXPECT_EQ(tables.ResolveSyncModDest(V(), 56), &voice->Sync[56]);
    EXPECT_EQ(tables.ResolveSyncModDest(V(), 57), &voice->DummyDest); // no cell in this layout
    EXPECT_EQ(tables.ResolveSyncModDest(V(), 117), &voice->DummyDest);
    patch->OscMode = 1;
    // The oscillator mode picks the array and the master id picks the lane, so master 2 is lane 1
    // of either array. The cells hold integers although the function returns a float pointer, so
    // only addresses are compared.
    EXPECT_EQ(tables.SyncMasterAddress(V(), *patch, 2), reinterpret_cast<float*>(&voice->OscInc[1]));
    patch->OscMode = 53;
    EXPECT_EQ(tables.SyncMasterAddress(V(), *patch, 2), reinterpret_cast<float*>(&voice->SuperInc[1]));
    patch->AuxOscMode = 38;
    // The auxiliary oscillators follow the first four masters and have a mode of their own: master
    // 8 is lane 8 - 5 = 3.
    EXPECT_EQ(tables.SyncMasterAddress(V(), *patch, 8), reinterpret_cast<float*>(&voice->AuxSuperInc[3]));
    EXPECT_EQ(tables.SyncMasterAddress(V(), *patch, 14), reinterpret_cast<float*>(&voice->OpInc[1][1]));
    EXPECT_EQ(tables.SyncMasterAddress(V(), *patch, 0), FallbackCell());
    EXPECT_EQ(tables.SyncMasterAddress(V(), *patch, 17), FallbackCell());
    EXPECT_EQ(tables.DirectModTargetOffset(27), int32_t(offsetof(FakeVoice, Dest) + 4 * 27));
    // These lookups return an offset, not an address, so a missing target shows as 0.
    EXPECT_EQ(tables.DirectModTargetOffset(28), 0);
    EXPECT_EQ(tables.DirectModTargetOffset(0), 0);
}

TEST(IdSpacesBias, SyncModSourceBiasByRange) {
    // Most cases sit in pairs on either side of a change, such as 8059 and 8060 or 271 and 272, so
    // a range bound moved by one fails.
    struct Case {
        int32_t id;
        float bias;
    } cases[] = {{8000, -1.0f}, {8059, -1.0f}, {8060, -0.5f}, {-129, 0.0f}, {-1, -0.5f},  {0, 0.0f},
                 {160, 0.0f},   {161, -0.5f},  {163, -0.5f},  {166, -0.5f}, {167, -0.5f}, {271, 0.0f},
                 {272, -0.5f},  {331, -0.5f},  {332, 0.0f},   {371, 0.0f},  {372, -0.5f}, {7999, -0.5f}};
    // Exact comparison is fine, because 0, -0.5 and -1 are represented exactly as floats.
    for (const Case& c : cases) EXPECT_EQ(SyncModSourceBias(c.id), c.bias) << c.id;
}

TEST(IdSpacesNames, NamesAsTheEditorListsThem) {
    struct Case {
        // A function pointer per row lets one table cover the different id spaces, where the same
        // number has different meanings: 1 is LFO1 as a source and Osc1Pitch as a destination.
        std::string (*name)(int32_t);
        // Numbered groups can be checked by arithmetic: automation has sixteen lanes per group, so
        // 440 = 313 + 7 * 16 + 15 is AutoMod8-16.
        int32_t id;
        const char* text;
    } cases[] = {
        {ModSourceName, 1, "LFO1"},
        {ModSourceName, 12, "Env4 [AmpEG]"},
        {ModSourceName, 83, "ModMatrix32"},
        {ModSourceName, 313, "AutoMod1-01"},
        {ModSourceName, 328, "AutoMod1-16"},
        {ModSourceName, 329, "AutoMod2-01"},
        {ModSourceName, 440, "AutoMod8-16"},
        {ModSourceName, 441, "~Voice01"},
        {ModSourceName, 472, "~Voice32"},
        {ModSourceName, 473, "_SideChain"},
        {ModSourceName, 510, "~VoicePrime [+X,-Y]"},
        {ModSourceName, 511, ""},
        {ModSourceName, 513, "Osc1"},
        {ModSourceName, 8000, "LFO1Fader"},
        {ModSourceName, 8104, "Binaural"},
        {ModSourceName, kConstantId, "Constant"},
        {SignalSourceName, 47, "ExtInput1"},
        {SignalSourceName, 64, "Operators[1..4]"},
        {SignalSourceName, 117, "AuxEnvMod4"},
        {SignalSourceName, 118, ""},
        {SignalSourceName, 129, "LFO1"},
        {SignalSourceName, 441, "AutoMod1-01"},
        {ModDestName, 0, "None"},
        {ModDestName, 1, "Osc1Pitch"},
        {ModDestName, 96, "Mixer1Level4"},
        {ModDestName, 97, "Mixer2Level1"},
        {ModDestName, 122, "Osc2FMLevel1"},
        {ModDestName, 176, "Env4Rate1"},
        {ModDestName, 367, ""},
        {ModDestName, 768, "Operator2FMRoute4"},
        {ModDestName, 1030, "Morph1Filter1"},
        {ModDestName, 1157, "Morph4Output8"},
        {ModDestName, 1294, "AuxOsc4SuperCross"},
        {ModDestName, 1295, ""},
        {ModDestName, 1500, "Delay1Wet"},
        {ModDestName, 1716, "ChorusSizeB"},
        {ModDestName, 1717, ""},
        {SyncModDestName, 0, "None"},
        {SyncModDestName, 1, "Osc1Phase"},
        {SyncModDestName, 56, "SampleHold4Phase"},
        {SyncModDestName, 57, "LFO1Fader"},
        {FXModDestName, 85, "Reverb2EarlyAuxReverb"},
        {FXModDestName, 148, "ChorusL1Time"},
        {FXModDestName, 152, "ChorusR1Time"},
        {FXModDestName, 211, "ChorusR4Level"},
        {FXModDestName, 217, "ChorusSizeB"},
        {FXModDestName, 218, ""},
    };
    // The functions return std::string, so this compares text and not pointers. Sync destination
    // 57 has a name here although FakeLayout gives it no cell, since names do not depend on a
    // voice layout.
    for (const Case& c : cases) EXPECT_EQ(c.name(c.id), c.text) << c.id;
}

// The ids the names and the voice layouts share are the numbers files store, as the editor lists
// them: a constant moved by one names another lane or module.
TEST(IdSpacesNames, ModuleIdsAreTheNumbersTheEditorLists) {
    struct Case {
        // The constant as the code uses it; id repeats the number by hand, so that a changed
        // constant cannot change its own expectation.
        int32_t constant;
        int32_t id;
        const char* text;
    } cases[] = {
        {ids::source::LFO, 1, "LFO1"},
        {ids::source::AuxLFO, 5, "AuxLFO1"},
        {ids::source::Env, 9, "Env1"},
        {ids::source::Env + 3, 12, "Env4 [AmpEG]"},
        {ids::source::AuxEnv, 13, "AuxEnv1"},
        {ids::source::LFOMW, 17, "LFO1*MW"},
        {ids::source::LFOPressure, 21, "LFO1*Pressure"},
        {ids::source::EnvMW, 25, "Env1*MW"},
        {ids::source::EnvPressure, 29, "Env1*Pressure"},
        {ids::source::DeltaPitch, 37, "~DeltaPitch"},
        {ids::source::Lag, 40, "Lag1"},
        {ids::source::Modifier, 48, "Modifier1"},
        {ids::source::ControlNoise, 120, "ControlNoise1"},
        {ids::source::LFOTrigger, 160, "~LFO1Trigger"},
        {ids::source::AuxLFOTrigger, 164, "~AuxLFO1Trigger"},
        {ids::source::EnvPhase, 168, "Env1Phase"},
        {ids::source::AuxEnvPhase, 172, "AuxEnv1Phase"},
        {ids::source::EnvSync, 176, "~Env1Sync"},
        {ids::source::AuxEnvSync, 180, "~AuxEnv1Sync"},
        {ids::source::EnvTrigger, 184, "~Env1Trigger"},
        {ids::source::AuxEnvTrigger, 188, "~AuxEnv1Trigger"},
        {ids::source::LagPhase, 192, "Lag1Phase"},
        {ids::source::LagSync, 196, "~Lag1Sync"},
        {ids::source::LagTrigger, 200, "~Lag1Trigger"},
        {ids::source::AuxLFOMW, 260, "AuxLFO1*MW"},
        {ids::source::AuxLFOPressure, 264, "AuxLFO1*Pressure"},
        {ids::source::AuxEnvMW, 268, "AuxEnv1*MW"},
        {ids::source::AuxEnvPressure, 272, "AuxEnv1*Pressure"},
        {ids::source::EnvHalf + 3, 279, "Env4/2"},
        {ids::source::AuxEnvHalf, 280, "AuxEnv1/2"},
        {ids::source::SampleHold, 285, "SampleHold1"},
        {ids::source::SampleHoldPhase, 289, "SampleHold1Phase"},
        {ids::source::SampleHoldSync, 293, "~SampleHold1Sync"},
        {ids::source::SampleHoldTrigger, 297, "~SampleHold1Trigger"},
        {ids::source::MIDIModMatrix, 84, "MIDIModMatrix1"},
        {ids::source::NoteModMatrix + 15, 115, "~NoteModMatrix16"},
        {ids::source::OffModMatrix, 116, "OffModMatrix1"},
        {ids::fader::LFOFader, 8000, "LFO1Fader"},
        {ids::fader::AuxLFOFader + 3, 8007, "AuxLFO4Fader"},
        {ids::fader::OffModMatrixFader, 8056, "OffModMatrix1Fader"},
        {ids::fader::OscFMExtra, 8060, "Osc1FMExtra"},
        {ids::fader::AuxOscFMExtra, 8064, "AuxOsc1FMExtra"},
        {ids::fader::MixerExtra, 8096, "Mixer1Extra"},
        {ids::fader::VoiceMod, 8100, "VoiceMod1"},
    };
    for (const Case& c : cases) {
        // Two separate failures are told apart: this check catches a moved constant, the next one
        // a name table that has shifted.
        EXPECT_EQ(c.constant, c.id) << c.text;
        EXPECT_EQ(ModSourceName(c.id), c.text) << c.id;
    }
    // Destinations the voice layouts bind one cell at a time (or in blocks of their own shape).
    const Case dests[] = {
        {ids::dest::MultiMod + 3, 328, "MultiMod4"},
        {ids::dest::FXBalance + 1, 580, "FXBalance2"},
        {ids::dest::DiodeBRouting, 637, "DiodeB1Routing"},
        {ids::dest::DiodeBDistance + 1, 640, "DiodeB2Distance"},
        {ids::dest::FilterBCross, 641, "FilterB1Cross"},
        {ids::dest::MorphFilter, 1030, "Morph1Filter1"},
        {ids::dest::MorphFilter + 32 * 3 + 8 * 3 + 7, 1157, "Morph4Output8"},
        {ids::dest::FiltersACutoff, 1214, "FiltersACutoff"},
        {ids::dest::FiltersAResonance, 1215, "FiltersAResonance"},
        {ids::dest::FiltersBCutoff, 1216, "FiltersBCutoff"},
        {ids::dest::FiltersBResonance, 1217, "FiltersBResonance"},
        {ids::dest::StereoSpread, 1258, "StereoSpread"},
        {ids::dest::MixerVectorX, 1259, "MixerVectorX"},
        {ids::dest::MixerVectorY, 1260, "MixerVectorY"},
        {ids::dest::VocoderFilter, 1261, "VocoderFilter"},
        {ids::dest::VocoderMorph, 1262, "VocoderMorph"},
    };
    for (const Case& c : dests) {
        // Offsets in the rows spell out the lane layout: 1030 + 32 * 3 + 8 * 3 + 7 = 1157, with 32
        // ids per morph and 8 per group inside it.
        EXPECT_EQ(c.constant, c.id) << c.text;
        EXPECT_EQ(ModDestName(c.id), c.text) << c.id;
    }
    // Lanes joined to their first by the constant keep the numbering the editor lists.
    const struct {
        // The rows ask for the same text through the constant plus a lane and through the bare
        // number 40, so the two ways of reaching a lane must agree.
        std::string (*name)(int32_t);
        int32_t id;
        const char* text;
    } lanes[] = {
        {ModDestName, ids::dest::FilterALevel12 + 3, "FilterA4Level12"},
        {ModDestName, 40, "FilterA4Level12"},
        {ModSourceName, 283, "AuxEnv4/2"},
    };
    for (const auto& l : lanes) EXPECT_EQ(l.name(l.id), l.text) << l.id;
}

} // namespace
} // namespace mv::test
