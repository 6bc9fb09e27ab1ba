#pragma once
// XArpeggiator: a part's arpeggiator and its sixteen step sequencers. The arpeggiator turns held
// keys into timed notes (Up, Down, Random, UpDown, UpDown2, Chord, each also latched); a step
// sequencer, started by a key, plays the patch's chord steps transposed to that key.
//
// Threads: the part's renderer (the audio thread or the worker of the part's engine) hands it
// keys and clocks it once per output frame; nothing else calls its audio side. Settings come from
// the GUI thread (or a patch load) through staging: the caller waits until the audio side is out,
// stores the values and marks them pending; the audio side takes them at its next entry, so a
// change never lands inside a step. The audio side never waits, locks or allocates.
#include <atomic>
#include <cstdint>

#include "engine/patch/XPatch.h"

namespace mv {

// The patch keys the arpeggiator takes (ArpClock .. ArpGate).
struct XArpSettings {
    int32_t Clock = 2;   // 0..31 division table, 256..263 ArpDivision 1..8
    int32_t Mode = 0;    // 0 off, 1..6, 1001..1006 the same latched
    int32_t Notes = 16;  // held-key capacity 1..16
    int32_t Pattern = 0; // row 0..15, or -p: row 16 from the 16 bits of p
    int32_t Length = 16; // pattern length 1..16
    int32_t Range = 0;   // octaves -4..4; 0 and below also limit repeats
    int32_t Reset = 0;   // the pattern restarts when the walk wraps
    int32_t Sort = 1;    // keys in rising order, else in the order played
    float Gate = 1.0f;   // gate as a fraction of the step

    static XArpSettings Of(const XPatch& patch);
};

// The length in whole notes of division index 0..31 (others: 1/16).
float ArpDivisionLength(int32_t index);
// Whether step 0..15 of pattern row 0..15 sounds.
bool ArpPatternStep(int32_t row, int32_t step);

class XArpeggiator {
public:
    static constexpr int32_t kSlots = 16;
    static constexpr int32_t kSequencers = 16;
    static constexpr int32_t kMaxSteps = 32;

    // samplesPerWholeNote: the engine's tempo, read at every step; null uses 125 BPM at 44.1 kHz.
    XArpeggiator(XPatch* patch, const std::atomic<double>* samplesPerWholeNote);
    virtual ~XArpeggiator() = default;
    XArpeggiator(const XArpeggiator&) = delete;
    XArpeggiator& operator=(const XArpeggiator&) = delete;

    // Where produced notes go (the part, or a recorder in tests).
    virtual void NoteOnOut(int32_t note, int32_t velocity) = 0;
    virtual void NoteOffOut(int32_t note, int32_t velocity) = 0;
    virtual void StepOut(uint8_t m[4]) = 0;

    // ---- Staging (GUI thread, patch loads) ----
    void SetParams(const XArpSettings& settings);
    void SetStepSeq(int32_t length, int32_t sequencers);
    // Both, from the patch's keys.
    void StageFromPatch(const XPatch& patch);
    // The settings staged last (staging side only).
    const XArpSettings& StagedSettings() const { return staged_; }

    // ---- Audio side (the part's renderer) ----
    // A key for the arpeggiator (status $8x or $9x, note, velocity, port).
    void ArpNoteIn(const uint8_t m[4]);
    // A key for the step sequencers.
    void StepSeqNoteInput(const uint8_t m[4]);
    // One clock tick of `frames` output frames.
    void ArpStep(int32_t frames);
    // Takes staged settings now (the note path asks before it decides where a key goes).
    void Sync();
    void ArpStart();
    void ArpContinue();
    void ArpStop();
    // All notes off: held keys and sounding notes are forgotten (the voices were released).
    void ResetArpeggiatorNotes();
    // Controller 126: the pattern position.
    void SetPatternPosition(int32_t step);
    int32_t PatternPosition() const { return patternPosition_; }
    // The walk, the pattern and the step budget from the start, keys dropped (editor's panic).
    void Reset();

    // The renderer clocks while this holds.
    bool NeedsClock() const {
        return running_.load(std::memory_order_relaxed) || pending_.load(std::memory_order_relaxed) != 0;
    }
    // The arpeggiator takes keys (its mode in force is not off). Read by other threads too.
    bool ArpOn() const { return modeOn_.load(std::memory_order_relaxed); }
    // Step sequencers that take keys. Read by other threads too.
    int32_t StepSequencerCount() const { return seqCountShown_.load(std::memory_order_relaxed); }
    bool Running() const { return running_.load(std::memory_order_relaxed); }
    // Live keys in the table (keys marked for removal not counted).
    int32_t HeldKeys() const;

    // For tests: replaces the random generator's state (never 0).
    void SeedRandom(uint32_t seed) { random_ = seed ? seed : 0x2545F491u; }

    XPatch* Patch;

private:
    struct StepSequencer {
        uint8_t Key = 255;    // the key that started it; 255 idle
        int32_t Step = 0;     // 1-based; 0 not started
        double StepTimer = 0; // keeps the fraction, so steps stay on the host's grid
        int32_t GateTimer = 0;
        int32_t StartAge = 0;
        uint8_t Notes[8] = {}; // the notes of the sounding step
        int32_t NoteCount = 0; // 0: silent
    };

    // Audio side entry and exit: the staging side waits while this is raised.
    struct AudioScope {
        explicit AudioScope(XArpeggiator& a);
        ~AudioScope();
        XArpeggiator& arp;
    };

    void applyPending();
    void applySettings(const XArpSettings& s);
    void applyStepSeq(int32_t length, int32_t count);
    void resetWalk();
    // Samples per step with their fraction, 1 .. kMaxTimer.
    double stepSamples(int32_t clock) const;
    int32_t gateSamples(double step, float gate) const;
    // The next step's timer: the fraction of the one just ended carries over.
    static double nextStepTimer(double timer, double step);
    bool patternBit(int32_t position) const;
    float nextRandom();

    // Held-key table.
    bool live(int32_t slot) const { return key_[slot] < 128 && !marked_[slot]; }
    void releaseSlot(int32_t slot);
    void clearSlot(int32_t slot);
    void releaseFrom(int32_t first, bool clearKeys);
    int32_t placeKey(int32_t key, int32_t velocity);
    void keyOff(int32_t key);
    // lead: 1 when called outside a clock tick (the tick of this frame still counts down).
    void soundChord(int32_t slot, int32_t lead);
    void arpFrame(int32_t frames);
    void chordFrame(int32_t frames);
    void takeStep();
    bool walk();
    bool wrapAtEnd(int32_t& index, bool& skipOne);
    bool pickRandom();
    bool takeRepeat(int32_t slot);
    void purgeMarked();

    // Step sequencers.
    void sequencerFrame(int32_t frames);
    void playStep(StepSequencer& s);
    void releaseStep(StepSequencer& s);
    void stopSequencer(StepSequencer& s);

    const std::atomic<double>* wholeNote_;
    std::atomic<double> ownWholeNote_{44100.0 * 240.0 / 125.0};

    // Staging.
    XArpSettings staged_{};
    int32_t stagedSeqLength_ = 0;
    int32_t stagedSeqCount_ = 0;
    std::atomic<int32_t> pending_{0};   // bit 0: settings, bit 1: step-sequencer settings
    std::atomic<int32_t> audioBusy_{0}; // nesting depth of the audio side
    std::atomic<int32_t> writing_{0};   // a stager is storing values
    std::atomic<bool> running_{false};
    std::atomic<bool> modeOn_{false};
    std::atomic<int32_t> seqCountShown_{0};

    // Settings in force.
    int32_t clock_ = 2;
    float gate_ = 1.0f;
    int32_t mode_ = 0; // 0..6
    bool hold_ = false;
    int32_t capacity_ = kSlots;
    int32_t patternRow_ = 0;
    uint16_t customPattern_ = 0xFFFF; // row 16, this part's own
    int32_t patternLength_ = 16;
    int32_t span_ = 0; // octave span in semitones
    int32_t repeatValue_ = 0;
    int32_t budgetStart_ = -1; // -1: unlimited
    bool resetPattern_ = false;
    bool sort_ = true;
    int32_t seqCount_ = 0;
    int32_t seqLength_ = 1;
    bool seqOnce_ = false;

    // Arpeggio state.
    uint8_t key_[kSlots];
    bool marked_[kSlots] = {};       // released or used up: leaves at the next step
    uint16_t velocity_[kSlots] = {}; // bits above 7 count remaining repeats
    int32_t age_[kSlots] = {};
    int32_t gateTimer_[kSlots] = {};
    uint8_t sounding_[kSlots]; // the note that sounds (Chord: the span), 255 silent
    int32_t held_ = 0;
    int32_t ageCounter_ = 0;
    int32_t position_ = 0;
    int32_t direction_ = 1;
    int32_t octave_ = 0;
    int32_t patternPosition_ = 0;
    int32_t chordPatternPosition_ = 0;
    int32_t budget_ = -1;
    double stepTimer_ = 0; // of the current step, with its fraction
    bool fresh_ = false;   // the key at the position has not sounded yet
    bool idle_ = true;     // no key: the walk waits for the first
    bool inStep_ = false;  // inside ArpStep: staged values wait for the next one

    StepSequencer seq_[kSequencers];
    uint8_t template_[4] = {0x90, 0, 0, 0};
    uint32_t random_;
};

// The part's own arpeggiator: its notes go back into the part, or down the overflow chain.
class XMulti;
class XSynthCore;
class XMultiArpeggiator final : public XArpeggiator {
public:
    // synth: the engine whose tempo clocks the part (null: 125 BPM at 44.1 kHz).
    XMultiArpeggiator(XMulti& part, XSynthCore* synth);

    void NoteOnOut(int32_t note, int32_t velocity) override;
    void NoteOffOut(int32_t note, int32_t velocity) override;
    void StepOut(uint8_t m[4]) override;

    XMulti& Part;
};

} // namespace mv
