// Note routing of a part: channel filter, zones, chord memory, unison, priorities and stealing,
// sustain, held-note memory, declick choice and the overflow chain, against recording voices.
#include "engine/patch/ControlEventQueue.h"
#include <algorithm>

#include "PartTestSupport.h"

namespace mvtest {
namespace {

using mv::XVoice;

std::vector<int> Sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Makes a released voice free, as the end of its amplifier envelope would.
void EnvelopeEnds(XVoice& v) {
    mv::SetVoiceState(v, mv::kStageFree);
}

TEST(PartRouting, UnisonStartsCountPlusOneVoicesAndNegativeCountNeverSteals) {
    for (int unison : {0, 3, -3}) {
        PartRig rig(1, 8);
        rig.patch().UnisonoVoices = unison;
        rig.part().AssignPartChannels();
        rig.noteOn(1, 60);
        EXPECT_EQ(rig.heldNotes().size(), unison == 0 ? 1u : 4u) << "unison " << unison;
    }

    // Six of eight voices held: -3 starts the two free voices and ends there, 3 steals two.
    for (int unison : {-3, 3}) {
        PartRig rig(1, 8);
        for (int n = 0; n < 6; ++n) rig.noteOn(1, 40 + n);
        rig.patch().UnisonoVoices = unison;
        rig.part().AssignPartChannels();
        Calls().clear();
        rig.noteOn(1, 70);
        auto held = Sorted(rig.heldNotes());
        if (unison < 0) {
            EXPECT_EQ(held, (std::vector<int>{40, 41, 42, 43, 44, 45, 70, 70}));
            EXPECT_EQ(Calls().count("on"), 2);
        } else {
            EXPECT_EQ(held, (std::vector<int>{42, 43, 44, 45, 70, 70, 70, 70}));
        }
    }
}

TEST(PartRouting, UnisonVoicesGetTheirSpreadDetuneGateAndCount) {
    PartRig rig(1, 8);
    mv::XPatch& p = rig.patch();
    p.UnisonoVoices = 3;
    p.UnisonoDetune = 0.5f;
    p.UnisonoDetuneType = 0;
    p.UnisonoModType = 0;
    p.AmplifierMute[2] = 0; // lane 3 muted
    p.Channel[3] = 1;       // lane 4 listens on channel 2
    rig.part().AssignPartChannels();
    rig.noteOn(1, 60);
    const float detune[4] = {0.0f, 0.5f, -0.5f, 1.0f};
    const float source[4] = {0.0f, 1.0f, -1.0f, 2.0f}; // row 0 x 2/(3+1)
    for (int i = 0; i < 4; ++i) {
        const XVoice& v = rig.voiceOf(1, i);
        EXPECT_FLOAT_EQ(v.UnisonDetune, detune[i]) << i;
        EXPECT_NEAR(v.UnisonoVoice, source[i] * 0.5f, 1e-3f) << i; // a 12-bit reciprocal
        EXPECT_EQ(v.UnisonRemaining, 3 - i);
        EXPECT_EQ(v.UnisonMask[0], -1);
        EXPECT_EQ(v.UnisonMask[1], -1);
        EXPECT_EQ(v.UnisonMask[2], 0);
        EXPECT_EQ(v.UnisonMask[3], 0);
    }
    // The one-hot slot sources follow the voice index.
    for (int i = 0; i < 4; ++i)
        for (int s = 0; s < mv::kVoiceSlots; ++s)
            EXPECT_EQ(rig.voiceOf(1, i).Slot[s], s == i ? 1.0f : 0.0f) << i << " " << s;
}

TEST(PartRouting, RotaryWalksOnEvenWhenTheFirstVoiceIsFreeAgain) {
    for (bool rotary : {false, true}) {
        PartRig rig(1, 4);
        rig.patch().Rotary = rotary ? 1 : 0;
        rig.noteOn(1, 60);
        rig.noteOff(1, 60);
        EnvelopeEnds(rig.voiceOf(1, 0));
        rig.noteOn(1, 62);
        EXPECT_EQ(rig.part().LastVoice, rotary ? 1 : 0);
        EXPECT_EQ(rig.voiceOf(1, rotary ? 1 : 0).Note, 62);
    }
}

struct StealCase {
    int priority;
    int released; // note released before the new note, or -1
    int note;     // the new note
    int stolen;   // the note whose voice takes it
};

TEST(PartRouting, StealingFollowsThePriority) {
    const StealCase cases[] = {
        {0, -1, 64, 60}, // oldest held voice
        {0, 62, 64, 62}, // a released voice first, even a younger one
        {1, -1, 64, 63}, // highest note
        {1, 61, 64, 61}, // the released voice with the highest note
        {2, 62, 64, 60}, // released voices are not preferred
        {3, 61, 64, 63}, // highest note over all
        {1, -1, 61, 61}, // the note already sounds: its voice is reused
        {0, -1, 62, 62},
    };
    for (const StealCase& c : cases) {
        PartRig rig(1, 4);
        rig.patch().Priority = c.priority;
        XVoice* voiceOf[128] = {};
        for (int n = 60; n <= 63; ++n) {
            rig.noteOn(1, n);
            voiceOf[n] = &rig.voiceOf(1, rig.part().LastVoice);
        }
        if (c.released >= 0) rig.noteOff(1, c.released);
        rig.noteOn(1, c.note);
        EXPECT_EQ(&rig.voiceOf(1, rig.part().LastVoice), voiceOf[c.stolen])
            << "priority " << c.priority << " released " << c.released << " note " << c.note;
        EXPECT_EQ(voiceOf[c.stolen]->Note, c.note);
        EXPECT_EQ(voiceOf[c.stolen]->HeldNote, mv::kNoHeldNote);
    }
}

TEST(PartRouting, ChordMemoryTurnsOneKeyIntoItsNotes) {
    PartRig rig(1, 8);
    mv::XPatch& p = rig.patch();
    const int32_t chord[8] = {0, 4, 7, 127, 5, 5, 5, 5};
    std::copy(chord, chord + 8, p.ChordMemNote);
    p.ChordMemNoteLow = 48;
    p.ChordMemNoteHigh = 72;

    uint8_t m[4] = {0x90, 60, 100, 0};
    rig.part().HandlePartMidi(m);
    EXPECT_EQ(Sorted(rig.heldNotes()), (std::vector<int>{60, 64, 67}));
    EXPECT_EQ(m[1], 60) << "the next part sees the key as played";
    uint8_t off[4] = {0x80, 60, 0, 0};
    rig.part().HandlePartMidi(off);
    EXPECT_TRUE(rig.heldNotes().empty());

    rig.noteOn(1, 30); // outside the chord range: entry 1 alone
    EXPECT_EQ(rig.heldNotes(), std::vector<int>{30});
    rig.noteOff(1, 30);

    p.ChordMemNote[0] = 127; // entry 1 ends the chord at once: the key is silent
    rig.noteOn(1, 60);
    EXPECT_TRUE(rig.heldNotes().empty());

    const int32_t lower[8] = {0, 244, 127, 0, 0, 0, 0, 0}; // 244 is 12 below
    std::copy(lower, lower + 8, p.ChordMemNote);
    p.ChordMemNoteLow = 0;
    rig.noteOn(1, 60);
    EXPECT_EQ(Sorted(rig.heldNotes()), (std::vector<int>{48, 60}));
    rig.noteOff(1, 60);
    rig.noteOff(1, 48);
    rig.noteOn(1, 5); // 5 - 12 leaves the note range and is skipped
    EXPECT_EQ(rig.heldNotes(), std::vector<int>{5});
}

TEST(PartRouting, ArpeggiatorAndStepSequencersTakeTheirKeys) {
    PartRig rig(1, 8);
    mv::XPatch& p = rig.patch();
    p.ArpMode = 1;
    p.ArpNoteLow = 60;
    p.ArpNoteHigh = 72;
    rig.part().Arpeggiator.StageFromPatch(p); // as a patch load or the editor hands them on
    rig.noteOn(1, 64);                        // the arpeggiator's key: it sounds as the arpeggio's first step
    rig.noteOn(1, 50);
    EXPECT_EQ(Sorted(rig.heldNotes()), (std::vector<int>{50, 64}));
    p.ArpMode = 0;
    p.StepSequencers = 1;
    p.StepSeqNoteLow = 40;
    p.StepSeqNoteHigh = 55;
    rig.part().Arpeggiator.StageFromPatch(p); // the arpeggio stops: its note ends
    rig.noteOn(1, 45);                        // the sequencer's key: it plays from the next clock tick
    rig.noteOn(1, 66);
    EXPECT_EQ(Sorted(rig.heldNotes()), (std::vector<int>{50, 66}));
}

TEST(PartRouting, SustainPedalHoldsReleasesUntilItIsUp) {
    PartRig rig(1, 4);
    rig.noteOn(1, 60);
    XVoice& v = rig.voiceOf(1, 0);
    rig.controller(1, 64, 127);
    EXPECT_EQ(rig.patch().Voicing.Sustain, 1);
    rig.noteOff(1, 60, 90);
    EXPECT_TRUE(mv::VoiceIsHeld(v));
    EXPECT_NE(v.ReleasePending, 0);
    EXPECT_EQ(Calls().count("off"), 0);

    rig.controller(1, 64, 0);
    EXPECT_EQ(Calls().count("off", &v), 1);
    EXPECT_EQ(v.ReleasePending, 0);
    EXPECT_EQ(v.ReleaseVelocity, 0.0f) << "the pedal-up release keeps the release velocity it had";

    // A pedal whose response scales to 0.0 releases at any position.
    rig.patch().ControllerResponse[0][64] = 0.0f;
    rig.controller(1, 64, 0);
    rig.noteOn(1, 62);
    rig.patch().Voicing.Sustain = 1;
    rig.noteOff(1, 62);
    Calls().clear();
    rig.controller(1, 64, 127);
    EXPECT_EQ(rig.patch().Voicing.Sustain, 0);
    EXPECT_EQ(Calls().count("off"), 1);
}

TEST(PartRouting, ChannelMonoReturnsToTheHeldNote) {
    // One voice: every note steals it and remembers the key it took over.
    {
        PartRig rig(1, 1);
        ASSERT_TRUE(rig.part().ChannelMono);
        XVoice& v = rig.voiceOf(1, 0);
        rig.noteOn(1, 60);
        rig.noteOn(1, 64);
        EXPECT_EQ(v.Note, 64);
        EXPECT_EQ(v.HeldNote, 60);
        EXPECT_EQ(v.Legato, -1);
        EXPECT_EQ(v.VoiceRetrigger, 1.0f);
        Calls().clear();
        rig.noteOff(1, 64);
        EXPECT_TRUE(mv::VoiceIsHeld(v));
        EXPECT_EQ(v.Note, 60);
        EXPECT_EQ(v.HeldNote, mv::kNoHeldNote);
        EXPECT_EQ(v.VoiceRetrigger, 0.0f);
        EXPECT_EQ(Calls().count("on"), 1);
        rig.noteOff(1, 60);
        EXPECT_FALSE(mv::VoiceIsHeld(v));
    }
    // Releasing the remembered key first: the voice forgets it and ends with the played key.
    {
        PartRig rig(1, 1);
        XVoice& v = rig.voiceOf(1, 0);
        rig.noteOn(1, 60);
        rig.noteOn(1, 64);
        rig.noteOff(1, 60);
        EXPECT_TRUE(mv::VoiceIsHeld(v));
        EXPECT_EQ(v.HeldNote, 64);
        rig.noteOff(1, 64);
        EXPECT_FALSE(mv::VoiceIsHeld(v));
        EXPECT_EQ(Calls().count("off"), 1);
    }
    // A whole unison stack moves together.
    {
        PartRig rig(1, 4);
        rig.patch().UnisonoVoices = 3;
        rig.part().AssignPartChannels();
        ASSERT_TRUE(rig.part().ChannelMono);
        rig.noteOn(1, 60);
        rig.noteOn(1, 67);
        EXPECT_EQ(rig.heldNotes(), (std::vector<int>{67, 67, 67, 67}));
        rig.noteOff(1, 67);
        EXPECT_EQ(rig.heldNotes(), (std::vector<int>{60, 60, 60, 60}));
        rig.noteOff(1, 60);
        EXPECT_TRUE(rig.heldNotes().empty());
    }
}

TEST(PartRouting, TrueMonoRetunesTheSoundingVoice) {
    PartRig rig(1, 1);
    rig.patch().Declicker = 5;
    XVoice& v = rig.voiceOf(1, 0);
    rig.noteOn(1, 60);
    EXPECT_EQ(Calls().count("on"), 1);
    Calls().clear();
    rig.noteOn(1, 64);
    EXPECT_EQ(Calls().count("truemono"), 1);
    EXPECT_EQ(Calls().count("on") + Calls().count("declick"), 0) << "no envelope restart";
    EXPECT_EQ(v.VoiceDeclick, 1.0f);
    EXPECT_EQ(v.Note, 64);
    rig.noteOff(1, 64);
    EXPECT_EQ(Calls().count("truemono"), 2);
    EXPECT_EQ(v.Note, 60);
}

struct DeclickCase {
    int declicker;
    int state; // voice state before the start: free, released or held
    const char* start;
};

TEST(PartRouting, DeclickerChoosesTheStartRoutine) {
    const int kFree = mv::kStageFree, kReleased = mv::kStageReleased, kHeld = 0;
    const DeclickCase cases[] = {
        {0, kFree, "on"},          {0, kReleased, "on"},      {0, kHeld, "on"},          {1, kFree, "on"},
        {1, kReleased, "declick"}, {1, kHeld, "declick"},     {2, kFree, "on"},          {2, kReleased, "on"},
        {2, kHeld, "declick"},     {3, kFree, "on"},          {3, kReleased, "declick"}, {3, kHeld, "on"},
        {4, kFree, "declick"},     {4, kReleased, "declick"}, {4, kHeld, "declick"},     {5, kFree, "on"},
        {5, kReleased, "declick"}, {5, kHeld, "declick"},
    };
    for (const DeclickCase& c : cases) {
        PartRig rig(1, 2);
        rig.patch().Declicker = c.declicker;
        rig.patch().Priority = 2;
        // Voice 0 in the state to test; voice 1 held, younger, so voice 0 is the one taken.
        rig.noteOn(1, 50);
        rig.noteOn(1, 51);
        mv::SetVoiceState(rig.voiceOf(1, 0), c.state);
        Calls().clear();
        rig.noteOn(1, 70);
        ASSERT_EQ(Calls().size(), 1) << c.declicker;
        EXPECT_STREQ(Calls()[0].what, c.start) << "declicker " << c.declicker << " state " << c.state;
        EXPECT_EQ(Calls()[0].voice, &rig.voiceOf(1, 0));
        EXPECT_EQ(rig.voiceOf(1, 0).VoiceDeclick, 0.0f) << "no legato, no declick source";
    }
}

TEST(PartRouting, ZonesAndPartState) {
    PartRig rig(1, 4);
    mv::XPatch& p = rig.patch();
    rig.noteOn(1, 90);
    p.PartNoteLow = 40;
    p.PartNoteHigh = 80;
    p.PartVelLow = 10;
    rig.noteOn(1, 30);
    rig.noteOn(1, 60, 5);
    EXPECT_EQ(rig.heldNotes(), std::vector<int>{90});

    rig.noteOn(1, 60);
    rig.noteOn(1, 60, 0); // a note-on of velocity 0 releases, inside the zone
    rig.noteOn(1, 90, 0); // outside the zone it does nothing
    EXPECT_EQ(rig.heldNotes(), std::vector<int>{90});
    rig.noteOff(1, 90); // a note-off has no zone
    EXPECT_TRUE(rig.heldNotes().empty());

    rig.noteOn(1, 60);
    rig.part().RequestedState = 1;
    rig.send(1, 0xF2, 0, 0);
    EXPECT_EQ(rig.part().State, 1);
    rig.noteOn(1, 62);
    EXPECT_EQ(rig.heldNotes(), std::vector<int>{60}) << "no new notes";
    rig.noteOff(1, 60);
    EXPECT_TRUE(rig.heldNotes().empty()) << "but releases";

    rig.part().RequestedState = 2;
    rig.send(1, 0xF2, 0, 0);
    for (int32_t lane : p.Voicing.LaneGate) EXPECT_EQ(lane, 0);
    rig.noteOn(1, 64);
    EXPECT_EQ(rig.voiceOf(1, rig.part().LastVoice).LaneEnableMask[0], 0) << "a muted part's notes are silent";
    rig.part().RequestedState = 0;
    rig.send(1, 0xF2, 0, 0);
    for (int32_t lane : p.Voicing.LaneGate) EXPECT_EQ(lane, -1);
}

TEST(PartRouting, ChannelFilterAndPorts) {
    PartRig rig(1, 4);
    mv::XMulti& part = rig.part();
    rig.patch().Channel[1] = 3; // lane 2 listens on channel 4
    part.AssignPartChannels();
    rig.noteOn(1, 60, 100, 5);
    EXPECT_TRUE(rig.heldNotes().empty());
    rig.noteOn(1, 61, 100, 3);
    EXPECT_EQ(rig.heldNotes(), std::vector<int>{61});
    rig.noteOff(1, 61, 0, 0); // another channel: the voice stays
    EXPECT_EQ(rig.heldNotes(), std::vector<int>{61});
    rig.noteOff(1, 61, 0, 3);
    EXPECT_TRUE(rig.heldNotes().empty());

    // A part on port 2 under the own host hears port 2 only; other hosts have one port.
    part.PartId = 0x20;
    part.AssignPartChannels();
    EXPECT_EQ(part.Channels[0], 0x20);
    mv::ProcessValues().OwnHostPortMask = 0xF0;
    rig.send(1, 0x90, 62, 100, 0x10);
    EXPECT_TRUE(rig.heldNotes().empty());
    rig.send(1, 0x90, 62, 100, 0x20);
    EXPECT_EQ(rig.heldNotes(), std::vector<int>{62});
    rig.send(1, 0x80, 62, 0, 0x20);
    EXPECT_TRUE(rig.heldNotes().empty());
    mv::ProcessValues().OwnHostPortMask = 0;
    rig.send(1, 0x90, 63, 100, 0x00);
    EXPECT_EQ(rig.heldNotes(), std::vector<int>{63});
}

TEST(PartRouting, APartWithoutVoicesIgnoresEverything) {
    PartRig rig(1, 4);
    rig.setVoices(1, 0);
    ASSERT_EQ(rig.patch().LastVoice, -1);
    rig.noteOn(1, 60);
    rig.controller(1, 7, 20);
    EXPECT_EQ(Calls().size(), 0);
    EXPECT_EQ(mv::PendingControlEvents(rig.patch()), 0);
}

TEST(PartRouting, OverflowPassesWhatAPartCannotPlace) {
    PartRig rig(3, 2);
    for (int n = 2; n <= 3; ++n) { // every part on channel 1
        rig.part(n).PartId = 0;
        rig.part(n).AssignPartChannels();
    }
    mv::XMulti& first = rig.part(1);
    first.Overflow = true;
    first.AssignPartChannels();
    ASSERT_FALSE(first.ChannelMono);
    auto chain = [&](uint8_t status, uint8_t note) {
        uint8_t m[4] = {status, note, 100, 0};
        mv::XMulti::ForwardToPartChain(first.Arpeggiator, m);
    };
    chain(0x90, 60);
    chain(0x90, 61);
    EXPECT_EQ(Sorted(rig.heldNotes(1)), (std::vector<int>{60, 61}));
    EXPECT_TRUE(rig.heldNotes(2).empty()) << "claimed notes stop at the first part";
    chain(0x90, 62); // part 1 is full: part 2 takes it, and without overflow part 3 as well
    EXPECT_EQ(Sorted(rig.heldNotes(1)), (std::vector<int>{60, 61}));
    EXPECT_EQ(rig.heldNotes(2), std::vector<int>{62});
    EXPECT_EQ(rig.heldNotes(3), std::vector<int>{62});
    EXPECT_FALSE(first.Claimed);

    rig.patch(2).EditLock.store(1); // an edit-locked part is passed over
    chain(0x90, 63);
    EXPECT_EQ(rig.heldNotes(2), std::vector<int>{62});
    EXPECT_EQ(Sorted(rig.heldNotes(3)), (std::vector<int>{62, 63}));
    rig.patch(2).EditLock.store(0);

    chain(0x80, 62); // note-offs reach every part
    chain(0x80, 63);
    EXPECT_TRUE(rig.heldNotes(2).empty());
    EXPECT_TRUE(rig.heldNotes(3).empty());

    // The part's own entry marks a placed note claimed, for the engine's dispatch.
    rig.part(1).Claimed = false;
    rig.noteOff(1, 60);
    EnvelopeEnds(rig.voiceOf(1, 0));
    rig.noteOn(1, 64);
    EXPECT_TRUE(rig.part(1).Claimed);
}

} // namespace
} // namespace mvtest
