// The arpeggiator and the step sequencers against a recording part: which notes start and stop,
// with which velocity, at which sample frame; and an arpeggio rendered through the VST 2 surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <vector>

#include "engine/core/XArpeggiator.h"
#include "engine/patch/PatchInit.h"
#include "tests/support/EngineTestKit.h"

namespace {

// Records what an arpeggiator sends out and checks it note by note and frame by frame. A subclass
// of XArpeggiator turns its output calls into events stamped with a frame counter. The fixture
// edits a patch, stages it, feeds note messages and then steps one frame at a time, so the order
// is settings, stage, keys, run. Events pile up in one list, which tests that loop over cases
// clear between them. The last test leaves the recorder out and finds note starts in audio
// rendered under a host tempo.
struct NoteEvent {
    bool on;
    int note;
    int velocity;
    int64_t frame;
    bool operator==(const NoteEvent&) const = default;
};

// An event carries the frame about to be stepped if it comes from a key message, or the frame
// being stepped if it comes from run(). A note started by a key before the first run is therefore
// stamped 0.
class RecordingArpeggiator final : public mv::XArpeggiator {
public:
    RecordingArpeggiator(mv::XPatch* patch, const std::atomic<double>* wholeNote)
        : XArpeggiator(patch, wholeNote) {}
    void NoteOnOut(int32_t note, int32_t velocity) override {
        events.push_back({true, note, velocity, frame});
    }
    // The release velocity is dropped and stored as 0, so expected events need not state it.
    void NoteOffOut(int32_t note, int32_t) override { events.push_back({false, note, 0, frame}); }
    // Step sequencer output arrives as raw MIDI bytes. The channel nibble is masked off, and a
    // note-on with velocity 0 counts as a stop, as MIDI defines it.
    void StepOut(uint8_t m[4]) override {
        const bool on = (m[0] & 0xF0) == 0x90 && m[2] != 0;
        events.push_back({on, m[1], on ? m[2] : 0, frame});
    }
    std::vector<NoteEvent> events;
    int64_t frame = 0;
};

// 120 BPM at 48 kHz: 96000 samples per whole note; "1/16" (clock 2) is 6000 samples.
constexpr int kSixteenth = 6000;

class Arpeggio : public ::testing::Test {
protected:
    // These defaults give a plain upward walk in 1/16 steps over one octave, with each note held
    // for half its step. Tests change only what they need and then call stage().
    Arpeggio() : patch(mv::NewPatchRecord()) {
        patch->ArpClock = 2;
        patch->ArpMode = 1;
        patch->ArpNotes = 16;
        patch->ArpPattern = 0;
        patch->ArpLength = 16;
        patch->ArpRange = 1;
        patch->ArpSort = 1;
        patch->ArpGate = 0.5f;
        arp = std::make_unique<RecordingArpeggiator>(patch, &wholeNote);
    }
    ~Arpeggio() override {
        // The arpeggiator was given the patch pointer, so it goes before the record it points to.
        arp.reset();
        mv::DeletePatchRecord(patch);
    }
    // Hands the patch's settings over and lets the audio side take them.
    void stage() {
        arp->StageFromPatch(*patch);
        arp->Sync();
    }
    void key(int note, int velocity = 100) {
        const uint8_t m[4] = {0x90, uint8_t(note), uint8_t(velocity), 0};
        arp->ArpNoteIn(m);
    }
    void release(int note) {
        const uint8_t m[4] = {0x80, uint8_t(note), 0, 0};
        arp->ArpNoteIn(m);
    }
    void seqKey(int note, bool on = true) {
        const uint8_t m[4] = {uint8_t(on ? 0x90 : 0x80), uint8_t(note), uint8_t(on ? 100 : 0), 0};
        arp->StepSeqNoteInput(m);
    }
    // Single-frame steps make every stamp exact. The counter moves after the step, so run(n)
    // covers n frames from the current one: run(3 * 24000 + 1) from 0 ends with frame 72000 and
    // still catches the note that starts there.
    void run(int64_t frames) {
        for (int64_t f = 0; f < frames; ++f) {
            arp->ArpStep(1);
            ++arp->frame;
        }
    }
    std::vector<int> started() const {
        std::vector<int> notes;
        for (const NoteEvent& e : arp->events)
            if (e.on) notes.push_back(e.note);
        return notes;
    }
    std::vector<int64_t> startFrames() const {
        std::vector<int64_t> frames;
        for (const NoteEvent& e : arp->events)
            if (e.on) frames.push_back(e.frame);
        return frames;
    }

    // A whole note lasts 240 / BPM seconds, so 120 BPM at 48 kHz gives 2 * 48000 = 96000. The
    // arpeggiator holds a pointer to this value, which is declared first and so outlives it.
    std::atomic<double> wholeNote{96000.0};
    mv::XPatch* patch;
    std::unique_ptr<RecordingArpeggiator> arp;
};

TEST_F(Arpeggio, EachModeWalksThreeKeysOverTwoOctavesInItsOrder) {
    struct Case {
        int mode;
        std::vector<int> notes; // the first twelve notes started
    };
    const Case cases[] = {
        {1, {60, 64, 67, 72, 76, 79, 60, 64, 67, 72, 76, 79}},
        // Down: the first key sounds at the top octave, then the walk comes from the top.
        {2, {72, 79, 76, 72, 67, 64, 60, 79, 76, 72, 67, 64}},
        // UpDown does not repeat the turning note, UpDown2 does.
        {4, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64}},
        {5, {60, 64, 67, 72, 76, 79, 79, 76, 72, 67, 64, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        arp->events.clear();
        arp->ResetArpeggiatorNotes();
        patch->ArpMode = c.mode;
        patch->ArpRange = 2;
        stage();
        key(60);
        key(64);
        key(67);
        // Steps fall on 0, 6000 and so on up to 66000, which makes twelve notes. The run stops 10
        // frames into the twelfth, long before its gate ends at 3000, so the stop checked below
        // comes from switching the mode off.
        run(11 * kSixteenth + 10);
        EXPECT_EQ(started(), c.notes);
        patch->ArpMode = 0; // off: the table empties and the last note stops
        stage();
        run(1);
        EXPECT_FALSE(arp->events.back().on);
    }
}

// A gate of 0.5 on a 24000-frame step puts each stop 12000 frames after its start. The key's
// velocity, 90, must come through on every repeat.
TEST_F(Arpeggio, NotesStartOnTheStepAndStopAfterTheGate) {
    patch->ArpClock = 6; // "1/4" at 120 BPM and 48 kHz: 24000 samples
    stage();
    key(60, 90);
    run(3 * 24000 + 1);
    const std::vector<NoteEvent> expected = {
        {true, 60, 90, 0},     {false, 60, 0, 12000}, {true, 60, 90, 24000}, {false, 60, 0, 36000},
        {true, 60, 90, 48000}, {false, 60, 0, 60000}, {true, 60, 90, 72000},
    };
    EXPECT_EQ(arp->events, expected);
}

// At 140 BPM a 1/16 is 5142.857... samples: each step starts on the frame nearest to its place
// on the host's grid, for minutes, in every mode that steps (the arpeggio, the chord mode and
// the step sequencer), rather than drifting by the dropped fraction of every step.
TEST_F(Arpeggio, StepsKeepTheFractionAndStayOnTheGrid) {
    const double step = 48000.0 * 60.0 / 140.0 / 4.0; // 36000 / 7
    wholeNote.store(48000.0 * 240.0 / 140.0);
    // 2800 steps of 36000 / 7 samples end exactly at frame 14400000. Dropping the 6/7 of a sample
    // at each step would bring the last one 2400 frames early. Rounded to the grid, the starts are
    // 0, 5143, 10286, 15429, 20571, so the gap varies between 5143 and 5142.
    const int steps = 5 * 140 * 4 + 1; // five minutes of 1/16 steps, and the first
    for (int mode : {1, 6}) {
        // A new recorder for each mode starts again with no events and with its frame counter at
        // 0, which the absolute grid check needs.
        arp = std::make_unique<RecordingArpeggiator>(patch, &wholeNote);
        patch->ArpMode = mode;
        patch->ArpGate = 0.5f;
        stage();
        key(60);
        run(int64_t(std::ceil(step * (steps - 1))) + 1);
        std::vector<int64_t> frames = startFrames();
        frames.erase(std::unique(frames.begin(), frames.end()), frames.end()); // a chord: one step
        ASSERT_EQ(frames.size(), size_t(steps)) << mode;
        for (int k = 0; k < steps; ++k)
            ASSERT_EQ(frames[size_t(k)], std::llround(k * step)) << "mode " << mode << ", step " << k;
    }
}

TEST_F(Arpeggio, ChordModeSoundsAllKeysWithTheirOctavesEachStep) {
    patch->ArpMode = 6;
    patch->ArpRange = 2;
    stage();
    key(60);
    key(64);
    run(kSixteenth + 1);
    std::vector<int> notes = started();
    // The order of notes inside a chord is not part of the check, so the list is sorted. Two
    // steps, each with 60, 64 and their upper octaves, give every note twice.
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<int>{60, 60, 64, 64, 72, 72, 76, 76}));
    for (const NoteEvent& e : arp->events)
        if (e.on) {
            EXPECT_TRUE(e.frame == 0 || e.frame == kSixteenth) << e.frame;
        }
}

TEST_F(Arpeggio, RandomPicksOnlyHeldKeysInTheirOctaves) {
    patch->ArpMode = 3;
    patch->ArpRange = 2;
    stage();
    // A fixed seed makes the run repeatable. The set comparison needs all six notes to turn up in
    // the 200 steps, and no others.
    arp->SeedRandom(12345);
    key(60);
    key(64);
    key(67);
    run(200 * int64_t(kSixteenth));
    const std::vector<int> notes = started();
    const std::set<int> seen(notes.begin(), notes.end());
    EXPECT_EQ(seen, (std::set<int>{60, 64, 67, 72, 76, 79}));
    EXPECT_GE(notes.size(), 200u);
}

TEST_F(Arpeggio, SortOnWalksInNoteOrderSortOffInPlayedOrder) {
    for (int sort : {1, 0}) {
        SCOPED_TRACE(sort);
        arp->events.clear();
        patch->ArpSort = sort;
        // Passing through mode 0 empties the key table, so keys from the previous sort setting do
        // not join this walk.
        patch->ArpMode = 0;
        stage();
        patch->ArpMode = 1;
        stage();
        key(64);
        key(60);
        key(67);
        run(5 * kSixteenth + 1);
        // Key 64 sounds as soon as it arrives, and the walk goes on from there once the others are
        // in. Sorted, 64 is followed by 67 and then wraps to 60; in played order it is followed by
        // 60 and then 67.
        const std::vector<int> expected =
            sort ? std::vector<int>{64, 67, 60, 64, 67, 60} : std::vector<int>{64, 60, 67, 64, 60, 67};
        EXPECT_EQ(started(), expected);
    }
}

TEST_F(Arpeggio, NoteLimitDropsTheOldestKeyAndStopsItsNote) {
    patch->ArpNotes = 3;
    // With a full gate, note 60 is still sounding when the fourth key pushes it out. No frame is
    // run between the keys, so its stop is stamped 0.
    patch->ArpGate = 1.0f;
    stage();
    key(60); // sounds at once
    key(64);
    key(67);
    key(72); // the table holds three: 60 leaves, its note stops
    ASSERT_GE(arp->events.size(), 2u);
    EXPECT_EQ(arp->events[1], (NoteEvent{false, 60, 0, 0}));
    run(6 * kSixteenth + 1);
    const std::vector<int> notes = started();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), 60), 1) << "only its first note";
    EXPECT_EQ(std::set<int>(notes.begin() + 1, notes.end()), (std::set<int>{64, 67, 72}));
}

TEST_F(Arpeggio, PatternBitsChooseTheSoundingSteps) {
    struct Case {
        int pattern;
        std::vector<int64_t> steps; // sounding steps (0-based) among the first 16
    };
    // The leftmost of the sixteen bits is step 0. A negative pattern gives its bits directly as
    // the negated number: -3 is 3, binary 11, so only the last two steps sound. A positive one is
    // not read that way, since 14 as bits would sound steps 12, 13 and 14.
    const Case cases[] = {
        {-3, {14, 15}}, // bits 0000 0000 0000 0011
        {-1, {15}},
        {14, {0, 3, 6, 9, 12, 15}}, // 1001 0010 0100 1001
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        arp->events.clear();
        // Expected starts are counted from the key press, so the frame counter goes back to 0 for
        // each pattern.
        arp->frame = 0;
        patch->ArpMode = 0;
        stage();
        patch->ArpMode = 1;
        patch->ArpPattern = c.pattern;
        stage();
        key(60);
        run(16 * int64_t(kSixteenth) - 1);
        std::vector<int64_t> expected;
        for (int64_t s : c.steps) expected.push_back(s * kSixteenth);
        EXPECT_EQ(startFrames(), expected);
    }
}

TEST_F(Arpeggio, HoldKeepsPlayingAfterTheKeysAreReleased) {
    // 1001 is mode 1 with hold: the walk is the same upward one, but released keys stay in it.
    patch->ArpMode = 1001;
    stage();
    key(60);
    key(64);
    release(60);
    release(64);
    run(3 * kSixteenth + 1);
    EXPECT_EQ(started(), (std::vector<int>{60, 64, 60, 64}));

    patch->ArpMode = 1; // without hold the released keys leave the walk
    stage();
    arp->events.clear();
    release(60);
    release(64);
    run(3 * kSixteenth + 1);
    EXPECT_TRUE(started().empty());
}

TEST_F(Arpeggio, RangeOneWalksOneOctave) {
    patch->ArpRange = 1;
    stage();
    key(60);
    key(64);
    run(3 * kSixteenth + 1);
    EXPECT_EQ(started(), (std::vector<int>{60, 64, 60, 64}));
}

// Runs the same recorder with the arpeggio off and one step sequencer on. A step's notes are
// offsets from the pressed key, and 127 ends the list, so by default each step plays one note.
// With key 60, the first four steps play 60, 62, 64 and 66.
class StepSequencer : public Arpeggio {
protected:
    StepSequencer() {
        patch->ArpMode = 0;
        patch->StepSequencers = 1;
        for (int a = 0; a < 32; ++a) {
            patch->StepSeqClock[a] = 2;
            patch->StepSeqGate[a] = 0.5f;
            patch->StepSeqVelocity[a] = 100;
            patch->StepSeqNote[a][0] = 2 * a; // step a + 1 plays key + 2a
            patch->StepSeqNote[a][1] = 127;
        }
    }
};

TEST_F(StepSequencer, StepsKeepTheFractionAndStayOnTheGrid) {
    const double step = 48000.0 * 60.0 / 140.0 / 4.0;
    wholeNote.store(48000.0 * 240.0 / 140.0);
    const int steps = 5 * 140 * 4 + 1;
    patch->StepSeqLength = 16; // looping
    stage();
    seqKey(0);
    // The 16-step sequence loops 175 times and then starts once more. Each step plays a single
    // note, so the starts can be compared with the grid without removing duplicates.
    run(int64_t(std::ceil(step * (steps - 1))) + 1);
    const std::vector<int64_t> frames = startFrames();
    ASSERT_EQ(frames.size(), size_t(steps));
    for (int k = 0; k < steps; ++k) ASSERT_EQ(frames[size_t(k)], std::llround(k * step)) << "step " << k;
}

TEST_F(StepSequencer, LoopsOrPlaysOnceTransposedToItsKey) {
    // A positive length loops, a negative one plays that many steps once. The run covers six
    // steps, so 4 wraps round to 60 and 62 while -4 stays silent for the last two.
    for (int length : {4, -4}) {
        SCOPED_TRACE(length);
        arp->events.clear();
        arp->frame = 0;
        patch->StepSeqLength = length;
        stage();
        seqKey(60);
        run(6 * int64_t(kSixteenth));
        const std::vector<int> expected =
            length > 0 ? std::vector<int>{60, 62, 64, 66, 60, 62} : std::vector<int>{60, 62, 64, 66};
        EXPECT_EQ(started(), expected);
        std::vector<int64_t> frames;
        for (size_t k = 0; k < expected.size(); ++k) frames.push_back(int64_t(k) * kSixteenth);
        EXPECT_EQ(startFrames(), frames);
        seqKey(60, false);
        EXPECT_FALSE(arp->events.back().on);
    }
}

// An end mark in the first place leaves step 2 with no notes, but it still takes its time. Step 3
// keeps its default offset 4 and adds 7, so key 48 gives 52 and 55 together at frame 12000.
TEST_F(StepSequencer, AStepWhoseFirstNoteEndsTheChordIsSilent) {
    patch->StepSeqLength = 3;
    patch->StepSeqNote[1][0] = 127;
    patch->StepSeqNote[2][1] = 7; // step 3 is a two-note chord
    patch->StepSeqNote[2][2] = 127;
    stage();
    seqKey(48);
    run(3 * int64_t(kSixteenth));
    EXPECT_EQ(started(), (std::vector<int>{48, 52, 55}));
    EXPECT_EQ(startFrames(), (std::vector<int64_t>{0, 2 * kSixteenth, 2 * kSixteenth}));
}

// Through the plug-in's own surface: the host's tempo clocks the part's arpeggiator, and each
// arpeggio note starts a voice exactly on its step.
TEST(ArpeggioRendered, NotesStartOnTheFramesOfTheHostsTempo) {
    mvtest::EngineKit kit("", 48000.0f, 100);
    kit.preparePart(1, true, false);
    vst::VstTimeInfo& time = mvtest::KitHost::time();
    // The kit's time info is reached by reference and outlives this test, so it is saved here. It
    // is put back before the first assertion, so a failing check cannot leave the changed tempo
    // behind.
    const vst::VstTimeInfo saved = time;
    time.tempo = 120.0;
    time.flags = vst::kVstTempoValid;
    mv::XMulti& part = *kit.synth->Parts[0];
    // The patch is edited and staged under the engine lock. The fixture's explicit Sync() has no
    // counterpart here; taking up the staged settings is left to rendering.
    kit.synth->LockEngine();
    part.Patch->ArpMode = 1;
    part.Patch->ArpClock = 6; // "1/4": 24000 samples at 120 BPM
    part.Patch->ArpGate = 0.5f;
    part.Patch->ArpRange = 1;
    part.Patch->ArpNoteLow = 0;
    part.Patch->ArpNoteHigh = 127;
    part.Arpeggiator.StageFromPatch(*part.Patch);
    kit.synth->UnlockEngine();

    // Both keys arrive 30 frames into the first block, which shifts the whole step grid by 30. The
    // second key joins the walk and adds no start of its own.
    kit.note(0, 60, 100, 30);
    kit.note(0, 67, 100, 30);
    std::vector<float> left;
    // 800 blocks of 100 frames make 80000 frames, enough for the starts at 30, 24030, 48030 and
    // 72030 but not for a fifth at 96030.
    for (int b = 0; b < 800; ++b) {
        kit.render();
        left.insert(left.end(), kit.out(0).begin(), kit.out(0).end());
    }
    time = saved;
    std::vector<int64_t> onsets, ends;
    // A start is a nonzero sample after an exact zero, and an end is the reverse. This relies on
    // true digital silence between notes and on no sample of exactly 0 within one.
    for (size_t f = 1; f < left.size(); ++f) {
        if (left[f] != 0.0f && left[f - 1] == 0.0f) onsets.push_back(int64_t(f));
        if (left[f] == 0.0f && left[f - 1] != 0.0f) ends.push_back(int64_t(f));
    }
    EXPECT_EQ(onsets, (std::vector<int64_t>{30, 24030, 48030, 72030}));
    // Each note has ended (its voice's release run out) before the next step starts.
    ASSERT_GE(ends.size(), 3u);
    // Only three ends are checked, because the fourth note's gate runs to about frame 84030, past
    // the end of the rendered audio.
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_GT(ends[k], onsets[k]);
        EXPECT_LT(ends[k], onsets[k + 1]);
    }
}

} // namespace
