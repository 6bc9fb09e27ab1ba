/*
 * Checks how patch records are initialised, reused and shared. The tests fill a record with the
 * built-in defaults or with a copy of the user's init patch, then look at what was copied,
 * released or left alone, including texts, tuning, lists and wave memory. Envelope scaling is
 * checked as a round trip, and the global records through a count of the engines holding them.
 * Much of the state is process-wide (services, the random source, the user init patch), so each
 * test opens with a PatchTestScope, and a part's record goes through SetupPatchRecord before it is
 * initialised.
 */
#include <gtest/gtest.h>

#include <random>

#include "PatchTestSupport.h"
#include "engine/patch/TuningTables.h"

namespace mv::test {
namespace {

// Clears the user init patch even when an ASSERT leaves the test early. It is declared after the
// PatchTestScope, so it is destroyed first and the scope is still in place at that point.
struct UserInitGuard {
    ~UserInitGuard() { SetUserInitPatch(nullptr); }
};

// Compares raw bytes, so every stored value has to match exactly. Texts, lists and pointers behind
// the stored block do not count.
bool SameSoundParameters(const XPatch& a, const XPatch& b) {
    return std::memcmp(Bytes(a), Bytes(b), kSoundParametersSize) == 0;
}

TEST(PatchInit, WithoutAUserInitPatchFromUserEqualsInitPatch) {
    PatchTestScope scope;
    UserInitGuard guard;
    SetUserInitPatch(nullptr);
    XPartRouting part{-1, 0};
    PatchPtr a = MakePatch();
    PatchPtr b = MakePatch();
    SetupPatchRecord(*a, nullptr, {});
    SetupPatchRecord(*b, nullptr, {});

    // Both calls must draw the same random numbers, or values such as the noise seeds could differ
    // between the records. The function depends on the range alone, so the order of calls does not
    // matter.
    SetPatchRandom([](uint32_t range) { return range / 3; });
    InitPatch(&part, *a, true);
    InitPatchFromUser(&part, *b, true);
    EXPECT_TRUE(SameSoundParameters(*a, *b));
}

TEST(PatchInit, UserInitPatchIsCopiedWithOwnTextsTuningAndThePartsRouting) {
    PatchTestScope scope;
    UserInitGuard guard;
    XPatch* user = NewPatchRecord();
    InitPatch(nullptr, *user, false);
    user->OscLevel[2] = 0.75f;
    user->Octave = -3;
    user->Center = 57;
    SetText(user->SampleOscFile[1], "C:\\Samples\\Bell.wav");
    SetText(user->EditModDest2[15], "FilterCutoff");
    // The second line gives note 57 a frequency of 200, which the checks below look for in the
    // copy's table.
    user->TuningLines = new XStringList{"Center=57", "57=200"};
    SetUserInitPatch(user);

    // The masks must come from this routing and not from the user patch, which was initialised
    // without a part.
    XPartRouting part{0, -1};
    PatchPtr p = MakePatch();
    SetupPatchRecord(*p, nullptr, {});
    InitPatchFromUser(&part, *p, true);

    EXPECT_EQ(p->OscLevel[2], 0.75f);
    EXPECT_EQ(p->SampleOscFile[1].View(), "C:\\Samples\\Bell.wav");
    // The text must be equal but stored elsewhere, because a shared buffer would be freed or
    // changed through the other record.
    EXPECT_NE(p->SampleOscFile[1].Chars, user->SampleOscFile[1].Chars);
    EXPECT_EQ(p->EditModDest2[15].View(), "FilterCutoff");
    // The tuning lines are applied around the user's centre into the part's own lookup.
    EXPECT_EQ(p->Center, 57);
    EXPECT_EQ(p->TuningTable[57], 200.0f);
    EXPECT_NE(p->PitchLookup, DefaultPitchLookup());
    // The lookup holds ratios relative to the centre, so the entry at the centre is 1 whatever the
    // tuning.
    EXPECT_EQ(CurrentPitchLookup(*p)[kPitchLookupCentre], 1.0f);
    EXPECT_EQ(user->PitchLookup, DefaultPitchLookup());
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(p->MainMask[l], 0);
        EXPECT_EQ(p->SecondMask[l], -1);
    }

    // Each record owns its texts: clearing one leaves the other intact.
    ClearText(user->SampleOscFile[1]);
    EXPECT_EQ(p->SampleOscFile[1].View(), "C:\\Samples\\Bell.wav");
    // A plain InitPatch drops what came from the user patch: the text is emptied and the record
    // returns to the shared lookup.
    InitPatch(&part, *p, true);
    SetText(user->SampleOscFile[1], "again.wav");
    EXPECT_TRUE(p->SampleOscFile[1].Empty());
    EXPECT_EQ(p->PitchLookup, DefaultPitchLookup());
}

TEST(PatchInit, ADefaultsRecordWithoutListsIsClearedWithoutTouchingLists) {
    PatchTestScope scope;
    PatchPtr p = MakePatch(); // never set up: no lists, no engine
    InitPatch(nullptr, *p, true);
    EXPECT_EQ(p->RandomizerList, nullptr);
    EXPECT_EQ(p->SectionList, nullptr);
    EXPECT_EQ(p->Contours.Data[0], nullptr); // contours are a part's business
    EXPECT_EQ(p->OscQuantize[0], 8191);
}

TEST(PatchInit, APartsRecordIsReleasedAndSetUpAgain) {
    PatchTestScope scope;
    int released[4] = {};
    static int* counter;
    // The service is a plain function pointer, so its lambda cannot capture the local array and
    // reaches it through this static pointer, which has to be set again on every run.
    counter = released;
    XPatchServices services{};
    services.ReleaseSample = [](XPatch&, int lane) { ++counter[lane]; };
    InstallPatchServices(services);

    alignas(16) float zero[4] = {};
    float autoMod[128] = {};
    float output[4] = {};
    XPartRouting part{-1, 0};
    PatchPtr p = MakePatch();
    SetupPatchRecord(*p, nullptr, {zero, autoMod, output, nullptr});
    EXPECT_EQ(p->EditLock.load(), 1);
    EXPECT_EQ(p->LastVoice, -1);
    ASSERT_NE(p->RandomizerList, nullptr);
    InitPartPatch(part, *p, true);

    p->RandomizerList->push_back("Osc.1=1");
    p->SectionList->push_back("Osc");
    SetText(p->PartWavetables.Expression[2], "Y*Y");
    // Two blocks are taken after this count, one for the wave and one for the contour points.
    // InitPatch gives back the wave alone, which is why the count is expected to end one higher.
    const std::int64_t liveBefore = ProcessHeapWaveMemory().LiveBlocks();
    const XWaveBlock block = RecordMemory(*p).AcquireBlock(1024);
    p->PartWavetables.Waves[2].Data = block.Data;
    p->PartWavetables.Waves[2].RawBlock = block.Raw;
    p->PartWavetables.Waves[2].Owner = &RecordMemory(*p);
    ContourPoints(*p, 5)[1] = 0.5f;
    SetText(p->Contours.Waveform[5], "sin(x)");
    // InitPatch moves the staged voice into LastVoice and its copy and then resets it to -1, so 11
    // has to replace the 3.
    p->StagedLastVoice = 11;
    p->LastVoice = 3;

    InitPatch(&part, *p, false);
    // The sum runs from the moment the service was installed, so the first InitPartPatch and this
    // InitPatch both contribute to the 8.
    EXPECT_EQ(released[0] + released[1] + released[2] + released[3], 8);
    EXPECT_TRUE(p->PartWavetables.Expression[2].Empty());
    EXPECT_EQ(p->PartWavetables.Waves[2].Data, nullptr);
    EXPECT_EQ(ProcessHeapWaveMemory().LiveBlocks(), liveBefore + 1) << "the wave went back, the points stay";
    EXPECT_EQ(p->Contours.Data[5]->Points[1], 0.0f);
    EXPECT_TRUE(p->Contours.Waveform[5].Empty());
    EXPECT_EQ(p->LastVoice, 11);
    EXPECT_EQ(p->LastVoiceCopy, 11);
    EXPECT_EQ(p->StagedLastVoice, -1);
    EXPECT_EQ(p->RandomizerList->size(), 1u); // kept without resetRandomizer
    EXPECT_TRUE(p->SectionList->empty());
    EXPECT_EQ(p->StepValues, zero);

    InitPartPatch(part, *p, true);
    EXPECT_TRUE(p->RandomizerList->empty());
    EXPECT_EQ(p->PartNoteHigh, 127);
    EXPECT_EQ(p->PartVelHigh, 127);
    EXPECT_EQ(p->PartLevel, 1.0f);
    EXPECT_EQ(p->SideFilter, 0.25f);
    EXPECT_EQ(p->InputSelectorB, 8);
    EXPECT_EQ(p->SideChainInput, zero);
    EXPECT_EQ(p->LaneGain[3], 1.0f);
}

TEST(PatchInit, FinalizingARecordOnTheSharedLookupLeavesTheSharedLookupAlone) {
    PatchTestScope scope;
    const float* shared = DefaultPitchLookup();
    float before = shared[20000];
    {
        // The inner block destroys the record before the checks, so they also show that releasing
        // it does not free or alter the shared lookup.
        PatchPtr p = MakePatch();
        SetupPatchRecord(*p, nullptr, {});
        InitPartPatch({-1, 0}, *p, true);
        EXPECT_EQ(p->PitchLookup, shared);
    }
    EXPECT_EQ(DefaultPitchLookup(), shared);
    EXPECT_EQ(shared[20000], before);
}

TEST(PatchInit, UnscaleAfterScaleRestoresEveryStepAndQuantizeField) {
    PatchTestScope scope;
    static int prepared;
    prepared = 0;
    XPatchServices services{};
    services.PreparePatch = [](XPatch&) { ++prepared; };
    InstallPatchServices(services);

    PatchPtr p = MakePatch();
    InitPatch(nullptr, *p, false);
    std::mt19937 rng(7);
    // The ranges keep the round trip exact. A quantize value up to 8191 leaves bit 0x2000 clear,
    // so setting it can be undone, and a step of at most 4096 times 16 is 65536, far from
    // overflow.
    std::uniform_int_distribution<int32_t> quantize(0, 8191), step(-4096, 4096);
    auto fillQ = [&](int32_t(&q)[4]) {
        for (int32_t& x : q) x = quantize(rng);
    };
    auto fillS = [&](int32_t(&s)[kStages][4]) {
        for (auto& stage : s)
            for (int32_t& x : stage) x = step(rng);
    };
    fillQ(p->EnvQuantize);
    fillQ(p->AuxEnvQuantize);
    fillQ(p->LagQuantize);
    fillQ(p->OPEnvQuantize[0]);
    fillQ(p->OPEnvQuantize[1]);
    fillS(p->EnvStep);
    fillS(p->AuxEnvStep);
    fillS(p->OPEnvStep[0]);
    fillS(p->OPEnvStep[1]);
    PatchPtr stored = MakePatch();
    // The copy is taken before scaling and serves as the reference for the scaled values and for
    // the final comparison.
    std::memcpy(static_cast<void*>(stored.get()), static_cast<const void*>(p.get()), kSoundParametersSize);

    ScaleEnvelopeSteps(*p);
    EXPECT_EQ(prepared, 1);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(p->EnvQuantize[l], stored->EnvQuantize[l] | 0x2000);
        EXPECT_EQ(p->OPEnvQuantize[1][l], stored->OPEnvQuantize[1][l] | 0x2000);
        EXPECT_EQ(p->LagQuantize[l], stored->LagQuantize[l] | 0x2000);
        for (int s = 0; s < kStages; ++s) {
            EXPECT_EQ(p->EnvStep[s][l], stored->EnvStep[s][l] * 16);
            EXPECT_EQ(p->OPEnvStep[0][s][l], stored->OPEnvStep[0][s][l] * 16);
        }
    }
    EXPECT_EQ(p->OscQuantize[0], 8191); // other quantize fields are not envelope steps

    UnscaleEnvelopeSteps(*p);
    // Scaling calls the PreparePatch service once, and unscaling must not call it again.
    EXPECT_EQ(prepared, 1);
    EXPECT_TRUE(SameSoundParameters(*p, *stored));
}

TEST(PatchInit, PrepareOnceScalesOnlyAPatchThatWasNeverPrepared) {
    PatchTestScope scope;
    PatchPtr p = MakePatch();
    InitPatch(nullptr, *p, false);
    PreparePatchOnce(*p);
    EXPECT_EQ(p->EnvQuantize[0], 8191 | 0x2000);
    float wave[4] = {};
    p->GeneratorWaves[0].Data = wave; // prepared: generator 1 has its wave
    PreparePatchOnce(*p);
    EXPECT_EQ(p->EnvQuantize[0], 8191 | 0x2000);
    // The wave is a local array, so the pointer is cleared before the record is destroyed and
    // cannot be taken for memory of its own.
    p->GeneratorWaves[0].Data = nullptr;
}

TEST(PatchInit, GlobalRecordsLiveUntilTheLastEngineLetsGo) {
    PatchTestScope scope;
    // Two calls stand for two engines. The first FreeGlobalPatches only lowers the count, and the
    // second releases the records.
    RetainGlobalPatches();
    RetainGlobalPatches();
    XPatch& defaults = DefaultsPatch();
    EXPECT_EQ(&DefaultsPatch(), &defaults);
    EXPECT_EQ(defaults.OscQuantize[3], 8191);
    EXPECT_EQ(defaults.RandomizerList, nullptr);
    SetUserInitPatch(NewPatchRecord());
    FreeGlobalPatches(); // the first engine goes
    EXPECT_NE(UserInitPatch(), nullptr);
    EXPECT_EQ(&DefaultsPatch(), &defaults);
    FreeGlobalPatches(); // the last one
    EXPECT_EQ(UserInitPatch(), nullptr);
}

TEST(PatchInit, AReplacedUserInitPatchStaysReadableWhileEnginesRun) {
    PatchTestScope scope;
    RetainGlobalPatches();
    XPatch* first = NewPatchRecord();
    first->OscSemitone[0] = 3.0f;
    SetUserInitPatch(first);
    // Replacing the patch must not delete the earlier one, since the next line still reads through
    // the old pointer.
    SetUserInitPatch(NewPatchRecord());     // another engine's first open reloads the file
    EXPECT_EQ(first->OscSemitone[0], 3.0f); // a copy in progress elsewhere still reads it
    FreeGlobalPatches();
    EXPECT_EQ(UserInitPatch(), nullptr);
}

} // namespace
} // namespace mv::test
