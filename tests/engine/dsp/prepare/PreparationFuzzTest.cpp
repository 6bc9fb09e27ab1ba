// Random patches: thousands are prepared, bound to voices, given effects and optimized without a
// fault (the sanitizer builds run this too); and the optimizer leaves the routine slots and the
// derived values of random matrix setups as they were.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "PatchDice.h"
#include "PrepareTestSupport.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/patch/PatchOptimizer.h"
#include "engine/patch/XPatchFields.h"
#include "tests/support/TestEnvironment.h"

namespace mv {
namespace {

using test::PatchDice;
using test::PrepareScope;
using test::TestPart;
using test::TestVoice;

TEST(PreparationFuzz, RandomPatchesPrepareAndBindWithoutFault) {
    PrepareScope scope;
    const float kRates[] = {0.0f, 8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 1.0e6f};
    PatchDice dice(20240611);
    TestPart part(44100.0f, 3);
    XPatch& p = part.p();
    std::vector<std::unique_ptr<TestVoice>> voices;
    for (int k = 0; k < 3; ++k) voices.push_back(std::make_unique<TestVoice>(p));
    for (int k = 0; k < 3; ++k) p.BoundVoices[k] = &voices[size_t(k)]->v();
    p.LastVoice = 2;
    int finiteRates = 0;
    // Under an emulator or Wine (the 32-bit and Windows suites) a tenth: there the rounds try the
    // records and tables of that target, at many times the native cost; native builds roll them all.
    const int rounds = mvtest::UnderEmulator() ? 150 : 1500;
    for (int round = 0; round < rounds; ++round) {
        part.rates.SampleRate = kRates[dice.Below(std::size(kRates))];
        if (dice.Chance(0.1)) InitPartPatch(XPartRouting{-1, 0}, p, false);
        dice.Scramble(p, dice.Chance(0.5) ? 0.05 : 0.3, true, round % 100 == 0);
        PreparePatch(p);
        PrepareSampleRates(p);
        PrepareRateScaling(p);
        CreatePatchEffects(p, round % 50 == 0);
        for (auto& v : voices) BindVoiceModulation(&v->v(), &p, nullptr);
        if (round % 10 == 0) InitVoice(voices[0]->v(), &p);
        if (dice.Chance(0.3)) {
            OptimizePatch(p);
            PreparePatch(p);
        }
        finiteRates += std::isfinite(p.Derived.PhasePerHz[0]) ? 1 : 0;
    }
    // Rates are defined for every sample rate, also the odd ones.
    EXPECT_EQ(finiteRates, rounds);
    p.LastVoice = -1;
    for (XVoice*& v : p.BoundVoices) v = nullptr;
}

// What the optimizer may change: the matrices' per-route and per-group values, which move with the
// routes; and what names the part's own addresses (the two records live apart).
void ForgetMatrixFacts(XPatchDerived& d) {
    std::memset(d.ModCurveMask, 0, sizeof d.ModCurveMask);
    std::memset(d.MidiModCurveMask, 0, sizeof d.MidiModCurveMask);
    std::memset(d.NoteModCurveMask, 0, sizeof d.NoteModCurveMask);
    std::memset(d.OffModCurveMask, 0, sizeof d.OffModCurveMask);
    std::memset(d.ModGroups, 0, sizeof d.ModGroups);
    std::memset(d.MidiModGroups, 0, sizeof d.MidiModGroups);
    std::memset(d.NoteModGroups, 0, sizeof d.NoteModGroups);
    std::memset(&d.OffModGroup, 0, sizeof d.OffModGroup);
    d.ModGroupCount = d.MidiModGroupCount = d.NoteModGroupCount = d.ModAudioGroups = d.ModFastGroups = 0;
    std::memset(&d.FxRoute, 0, sizeof d.FxRoute);
    d.PartModSourceCell = nullptr;
}

// Random matrices with chains, controller and note sources, direct modulation and references to
// route amounts: after OptimizePatch (without the old marker) the prepared slots and values are
// those of the patch as it was.
TEST(PreparationFuzz, OptimizingKeepsSlotsAndDerivedValues) {
    PrepareScope scope;
    PatchDice dice(77);
    TestPart before(48000.0f), after(48000.0f);
    const int32_t kSources[] = {0,    0,  1,  5,  9,  12, 33, 34,  37,  38,    -2,
                                -130, -7, 52, 55, 60, 84, 90, 100, 116, 0xFFFF};
    const int32_t kDests[] = {0,   0,   0,   1,   25,  329, 330, 253, 254, 256,
                              260, 284, 285, 290, 301, 305, 310, 331, 1500};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        XPatch& a = before.p();
        InitPartPatch(XPartRouting{-1, 0}, a, false);
        dice.Scramble(a, 0.02, false, false);
        a.Optimize = dice.Chance(0.5) ? 0 : 2;
        auto fill = [&](int32_t* source, int32_t* dest, int32_t* dest2, float* amount, float* offset,
                        int routes) {
            for (int k = 0; k < routes; ++k) {
                if (!dice.Chance(0.5)) continue;
                source[k] = kSources[dice.Below(std::size(kSources))];
                dest[k] = kDests[dice.Below(std::size(kDests))];
                dest2[k] = dice.Chance(0.2) ? kDests[dice.Below(std::size(kDests))] : 0;
                amount[k] = dice.Chance(0.3) ? 0.0f : 0.5f;
                offset[k] = dice.Chance(0.2) ? 0.25f : 0.0f;
            }
        };
        fill(&a.ModSource[0][0], &a.ModDest[0][0], &a.ModDest2[0][0], &a.ModAmount[0][0], &a.ModOffset[0][0],
             32);
        fill(&a.MidiModSource[0][0], &a.MidiModDest[0][0], &a.MidiModDest2[0][0], &a.MidiModAmount[0][0],
             &a.MidiModOffset[0][0], 16);
        fill(&a.NoteModSource[0][0], &a.NoteModDest[0][0], &a.NoteModDest2[0][0], &a.NoteModAmount[0][0],
             &a.NoteModOffset[0][0], 16);
        fill(a.OffModSource, a.OffModDest, a.OffModDest2, a.OffModAmount, a.OffModOffset, 4);
        if (dice.Chance(0.3)) a.FilterDirectMod = int32_t(5 + dice.Below(17));
        if (dice.Chance(0.3)) a.PostFilterInput[1] = int32_t(128 + 52 + dice.Below(68));

        XPatch& b = after.p();
        std::memcpy(static_cast<void*>(&b), static_cast<const void*>(&a), kSoundParametersSize);
        OptimizePatch(b);
        PreparePatch(a);
        PreparePatch(b);
        EXPECT_EQ(std::memcmp(&a.DspSlots, &b.DspSlots, sizeof a.DspSlots), 0);
        XPatchDerived da = a.Derived, db = b.Derived;
        ForgetMatrixFacts(da);
        ForgetMatrixFacts(db);
        EXPECT_EQ(std::memcmp(&da, &db, sizeof da), 0);

        // The optimizer only ever lowers the number of routes in use.
        int usedBefore = 0, usedAfter = 0;
        for (int k = 0; k < 32; ++k) {
            usedBefore += a.ModSource[k / 4][k % 4] != 0 || a.ModDest[k / 4][k % 4] != 0;
            usedAfter += b.ModSource[k / 4][k % 4] != 0 || b.ModDest[k / 4][k % 4] != 0;
        }
        EXPECT_LE(usedAfter, usedBefore);
    }
}

} // namespace
} // namespace mv
