// A part's voice share: growing with a lending partner, shrinking, channel binding, the
// per-voice trims and spread values, lane buffers and the half-band filters.
#include <algorithm>
#include <cmath>

#include "PartTestSupport.h"
#include "engine/core/PartRender.h"
#include "engine/dsp/prepare/VoiceBinding.h"

namespace mvtest {
namespace {

TEST(PartVoices, GrowingBorrowsThePartnersSpareVoicesAndShrinkingReturnsThem) {
    PartRig rig(2);
    mv::XPatch& own = rig.patch(1);
    mv::XPatch& partner = rig.patch(2);
    own.Voicing.LendingPartner = &partner;
    rig.setVoices(2, 12); // four spare voices: list positions 12..15
    own.Trimmers[3][0] = 2.0f;
    own.Trimmers[3][1] = -1.0f;
    own.Trimmers[3][5] = 0.5f;

    rig.setVoices(1, 24);
    EXPECT_EQ(own.LastVoice, 19) << "the partner had only four voices to spare";
    EXPECT_EQ(own.LastVoiceCopy, 19);
    EXPECT_EQ(partner.BoundVoiceCount, 12);
    for (int k = 16; k <= 19; ++k) {
        mv::XVoice& v = rig.voiceOf(1, k);
        EXPECT_EQ(&v, &rig.voice(16 + 15 - (k - 16))) << "taken from the top of the partner's list";
        EXPECT_EQ(v.Owner, &own);
        EXPECT_EQ(v.Home, &partner);
        EXPECT_TRUE(mv::VoiceIsFree(v));
    }
    EXPECT_EQ(own.BoundVoices[20], nullptr);
    // Voices above 16 repeat the trims of slots 0..15.
    EXPECT_EQ(rig.voiceOf(1, 19).VoiceDetune1, 2.0f);
    EXPECT_EQ(rig.voiceOf(1, 19).VoiceDetune2, -1.0f);
    EXPECT_EQ(rig.voiceOf(1, 19).TrimMod[3], 0.5f);

    // The borrowed voices play for their new part.
    for (int n = 0; n < 20; ++n) rig.noteOn(1, 40 + n);
    EXPECT_EQ(rig.sounding(1), 20);

    rig.setVoices(1, 16);
    EXPECT_EQ(partner.BoundVoiceCount, 16);
    for (int k = 16; k <= 19; ++k) EXPECT_EQ(own.BoundVoices[k], nullptr);
    for (int i = 28; i < 32; ++i) EXPECT_EQ(rig.voice(i).Owner, &partner);

    // Without spare voices the part keeps what it has.
    rig.setVoices(2, 16);
    rig.setVoices(1, 20);
    EXPECT_EQ(own.LastVoice, 15);
}

// A part that lent voices and grows back within its own 16 takes them back from the borrower:
// every voice stays in exactly one list and plays for the part that lists it.
TEST(PartVoices, ALenderGrowingBackReclaimsItsVoices) {
    PartRig rig(2);
    mv::XPatch& lender = rig.patch(1);
    mv::XPatch& borrower = rig.patch(2);
    borrower.Voicing.LendingPartner = &lender;
    lender.Voicing.LendingPartner = &borrower;
    rig.setVoices(1, 8);
    rig.setVoices(2, 24);
    ASSERT_EQ(borrower.LastVoice, 23);
    ASSERT_EQ(lender.BoundVoiceCount, 8);
    for (int n = 0; n < 24; ++n) rig.noteOn(2, 40 + n);

    rig.setVoices(1, 12);
    EXPECT_EQ(lender.LastVoice, 11);
    EXPECT_EQ(lender.BoundVoiceCount, 12);
    EXPECT_EQ(borrower.LastVoice, 19) << "the borrower gave four back";
    auto listed = [&](const mv::XVoice* v) {
        int n = 0;
        for (mv::XPatch* r : {&lender, &borrower})
            for (int k = 0; k <= r->LastVoice; ++k) n += r->BoundVoices[k] == v;
        return n;
    };
    for (int i = 0; i < 32; ++i) {
        const mv::XVoice& v = rig.voice(i);
        const int times = listed(&v);
        EXPECT_LE(times, 1) << "voice " << i;
        if (times == 1) {
            for (mv::XPatch* r : {&lender, &borrower})
                for (int k = 0; k <= r->LastVoice; ++k)
                    if (r->BoundVoices[k] == &v) {
                        EXPECT_EQ(v.Owner, r) << "voice " << i;
                    }
        }
    }
    for (int k = 20; k < 24; ++k) EXPECT_EQ(borrower.BoundVoices[k], nullptr);
    // Both parts play on the voices they list.
    for (int n = 0; n < 12; ++n) rig.noteOn(1, 60 + n);
    EXPECT_EQ(rig.sounding(1), 12);

    // Growing back to all 16 and shrinking the borrower leaves everything at home.
    rig.setVoices(1, 16);
    EXPECT_EQ(borrower.LastVoice, 15);
    rig.setVoices(2, 16);
    EXPECT_EQ(lender.BoundVoiceCount, 16);
    EXPECT_EQ(borrower.BoundVoiceCount, 16);
}

TEST(PartVoices, ShrinkingInsideTheOwnVoicesOnlyLowersTheIndex) {
    PartRig rig(1);
    for (int n = 0; n < 10; ++n) rig.noteOn(1, 60 + n);
    rig.setVoices(1, 8);
    EXPECT_EQ(rig.patch().LastVoice, 7);
    EXPECT_EQ(rig.patch().BoundVoices[12], &rig.voice(12));
    EXPECT_EQ(rig.heldNotes().size(), 8u) << "the voices in range keep sounding";
    rig.setVoices(1, 12); // growing again starts the returning voices afresh
    EXPECT_TRUE(mv::VoiceIsFree(rig.voice(9)));
    EXPECT_EQ(rig.heldNotes().size(), 8u);
}

TEST(PartVoices, MonoPartsBindTheirVoicesToTheUsedChannels) {
    struct Case {
        int voices;
        int32_t offsets[4];
        int expected[5]; // channel of voices 0..4
    };
    const Case cases[] = {
        {4, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {5, {0, 1, 0, 1}, {0, 0, 1, 1, 1}}, // the remainder stays with the last channel
        {2, {0, 1, 2, 3}, {0, 1}},          // fewer voices than channels
    };
    for (const Case& c : cases) {
        PartRig rig(1, c.voices);
        mv::XPatch& p = rig.patch();
        p.MonoMode = -1;
        std::copy(c.offsets, c.offsets + 4, p.Channel);
        rig.part().PartId = 0x12; // port 1, channel 3
        rig.part().AssignPartChannels();
        ASSERT_TRUE(rig.part().ChannelMono);
        EXPECT_EQ(rig.part().Channels[0], 0x12 + c.offsets[0]);
        for (int k = 0; k < c.voices; ++k)
            EXPECT_EQ(rig.voiceOf(1, k).Channel, 0x12 + c.expected[k]) << c.voices << " voices, voice " << k;
    }
    PartRig rig(1, 8);
    EXPECT_FALSE(rig.part().ChannelMono) << "a polyphonic part";
}

TEST(PartVoices, SpreadValuesScaleToTheLastVoice) {
    PartRig rig(1, 4);
    const mv::XVoice& v1 = rig.voiceOf(1, 1);
    const mv::XVoice& v3 = rig.voiceOf(1, 3);
    EXPECT_FLOAT_EQ(v1.VoiceOffset, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(v1.VoiceSpread[0], 0.5f); // row 0: 1 / |2|
    EXPECT_FLOAT_EQ(v1.VoiceSpread[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(v3.VoiceSpread[1], 1.0f); // row 1: 3 / |3|
    EXPECT_FLOAT_EQ(v3.VoiceSpread[3], 1.0f);
    EXPECT_EQ(rig.voiceOf(1, 0).VoiceOffset, 0.0f);

    PartRig single(1, 1); // one voice: nothing to spread
    EXPECT_EQ(single.voiceOf(1, 0).VoiceOffset, 0.0f);
    EXPECT_EQ(single.voiceOf(1, 0).VoiceSpread[0], 0.0f);

    // Past the 16 entries of the unison rows the spread goes on: distinct, bounded, finite.
    PartRig big(2);
    big.patch(1).Voicing.LendingPartner = &big.patch(2);
    big.setVoices(2, 4);
    big.setVoices(1, 28);
    ASSERT_EQ(big.patch(1).LastVoice, 27);
    for (int j = 0; j < 4; ++j) {
        EXPECT_FLOAT_EQ(std::fabs(big.voiceOf(1, 27).VoiceSpread[j]), 1.0f) << j;
        for (int k = 1; k <= 27; ++k) {
            float s = big.voiceOf(1, k).VoiceSpread[j];
            EXPECT_TRUE(std::isfinite(s) && std::fabs(s) <= 3.0f) << j << " " << k << " " << s;
            for (int q = 1; q < k; ++q) EXPECT_NE(s, big.voiceOf(1, q).VoiceSpread[j]) << j << " " << k;
        }
    }
}

TEST(PartVoices, CombPartsGiveEveryVoiceLaneBuffersThatFit) {
    PartRig rig(2);
    mv::XPatch& own = rig.patch(1);
    mv::XPatch& partner = rig.patch(2);
    own.Voicing.LendingPartner = &partner;
    for (int l = 0; l < 4; ++l) {
        own.Voicing.CombBufferLength[l] = 100.0f;
        partner.Voicing.CombBufferLength[l] = 50.0f;
    }
    partner.CombMode = 1;
    rig.part(2).AllocVoiceLaneBuffers();
    rig.setVoices(2, 12);
    own.CombMode = 1;
    rig.setVoices(1, 20);
    for (int k = 0; k <= 19; ++k)
        for (int l = 0; l < 4; ++l) {
            const mv::XVoice& v = rig.voiceOf(1, k);
            ASSERT_NE(v.LaneBuffer[l], nullptr) << k;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(v.LaneBuffer[l]) % 16, 0u);
            EXPECT_GE(v.LaneBufferFloats[l], 100) << "voice " << k;
        }
    float* kept = rig.voiceOf(1, 0).LaneBuffer[0];
    rig.part(1).ResetPartVoices();
    EXPECT_EQ(rig.voiceOf(1, 0).LaneBuffer[0], kept) << "a voice keeps its buffers when it is reset";
}

TEST(PartVoices, HalfbandFiltersFollowTheOversampling) {
    PartRig rig(1, 2);
    mv::XMulti& part = rig.part();
    for (int32_t oversample : {1, 2}) {
        rig.patch().Oversample = oversample;
        part.Decimators[2].branch[0].section[0].x1 = _mm_set1_ps(3.0f);
        part.InitHalfbandFilters();
        mv::HalfbandState expected;
        mv::InitHalfbandState(expected, oversample);
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(std::memcmp(&part.Decimators[s], &expected, sizeof expected), 0)
                << oversample << " " << s;
    }
}

// What an effect fed back into its input from its last sample (its routing) belongs to the old
// patch: a new patch's voices start with every effect's routing memory empty.
TEST(PartVoices, ResettingTheVoicesEmptiesEveryEffectsRoutingMemory) {
    PartRig rig(1, 2);
    mv::XPartRender& r = rig.patch().Render;
    const struct {
        const char* effect;
        float* memory;
    } kMemories[] = {{"delay", r.DelayOutput}, {"phaser", r.PhaserOutput}, {"reverb", r.ReverbOutput}};
    for (const auto& m : kMemories) std::fill(m.memory, m.memory + 4, 0.5f);
    rig.part().ResetPartVoices();
    for (const auto& m : kMemories)
        for (int l = 0; l < 4; ++l) EXPECT_EQ(m.memory[l], 0.0f) << m.effect << " lane " << l;
}

// A part renders runs only while no sounding voice has a binding pending; what it found holds
// until the part is touched. A preparation that marks the voices must make it look again, and
// once they have bound, runs go on.
TEST(PartVoices, RunsWaitForSoundingVoicesMarkedForNewBindings) {
    PartRig rig;
    rig.noteOn(1, 60);
    rig.noteOn(1, 64);
    ASSERT_EQ(rig.sounding(), 2);
    constexpr int32_t kFrames = 16;
    ASSERT_TRUE(mv::PartRendersRuns(rig.part(), kFrames));
    mv::MarkPartVoicesForRebind(rig.patch());
    EXPECT_FALSE(mv::PartRendersRuns(rig.part(), kFrames)) << "a marked voice would bind inside a run";
    for (int k = 0; k <= rig.patch().LastVoice; ++k)
        if (!mv::VoiceIsFree(rig.voiceOf(1, k)))
            mv::TakePendingBinding(rig.voiceOf(1, k), rig.patch(), nullptr);
    EXPECT_TRUE(mv::PartRendersRuns(rig.part(), kFrames)) << "the voices have bound";
}

} // namespace
} // namespace mvtest
