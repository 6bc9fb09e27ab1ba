// The arpeggiator: staging, the held-key table, the note walk of the six modes and the clock.
// The step sequencers live in StepSequencers.cpp.
#include "engine/core/XArpeggiator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/CommonUnit.h"
#include "common/RelaxedCells.h"
#include "platform/os/Time.h"

namespace mv {

namespace {

// Keys and notes run from 0 to 127, so 255 can mark a free slot in key_ and a slot without a
// sounding note in sounding_.
constexpr uint8_t kEmpty = 255;
constexpr uint8_t kSilent = 255;
constexpr int32_t kChordMode = 6;
constexpr int32_t kRandomMode = 3;
// A velocity of 100 with a repeat count of 3 is stored as 3 * 128 + 100 = 484; masking with 127
// gives back 100 and shifting right by 7 gives 3.
constexpr int32_t kRepeat = 128; // one repeat in the velocity's upper bits
// Upper bound of step and gate lengths in samples, so that the conversion to int32_t and the one
// frame of lead added to a gate cannot overflow.
constexpr int32_t kMaxTimer = 1 << 30;

// Whole notes: the straight lengths "1/32" .. "32/1", then the triplets, a third of each.
constexpr float kDivisions[32] = {
    0.03125f,     0.046875f,    0.0625f,      0.09375f,     0.125f,      0.1875f,     0.25f,
    0.375f,       0.5f,         0.75f,        1.0f,         1.5f,        2.0f,        3.0f,
    4.0f,         6.0f,         8.0f,         12.0f,        16.0f,       24.0f,       32.0f,
    1.0f / 96.0f, 1.0f / 48.0f, 1.0f / 24.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 3.0f, 2.0f / 3.0f,
    4.0f / 3.0f,  8.0f / 3.0f,  16.0f / 3.0f, 32.0f / 3.0f};

// Rows 0..15, step 1 in the highest bit.
constexpr uint16_t kPatterns[16] = {0xFFFF,               // all steps
                                    0b1011101110111011u,  // 1
                                    0b1010100110101001u,  // 2
                                    0b1010101110101011u,  // 3
                                    0b1011101010111010u,  // 4
                                    0b1010110110101101u,  // 5
                                    0b1101011011010110u,  // 6
                                    0b1010101011010101u,  // 7
                                    0b1010101101011010u,  // 8
                                    0b1110111011101110u,  // 9
                                    0b1101101101101110u,  // 10
                                    0b1101101101101010u,  // 11
                                    0b1101101011011010u,  // 12
                                    0b1010101011010111u,  // 13
                                    0b1001001001001001u,  // 14
                                    0b1010101010011010u}; // 15

// Compares ages by their wrapped difference, so the order survives the counter's overflow:
// 2147483647 against -2147483648 gives -1, and the first counts as older. It holds while the two
// ages lie less than 2^31 apart.
bool Older(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b)) < 0;
}

} // namespace

XArpSettings XArpSettings::Of(const XPatch& p) {
    XArpSettings s;
    s.Clock = p.ArpClock;
    s.Mode = p.ArpMode;
    s.Notes = p.ArpNotes;
    s.Pattern = p.ArpPattern;
    s.Length = p.ArpLength;
    s.Range = p.ArpRange;
    s.Reset = p.ArpReset;
    s.Sort = p.ArpSort;
    s.Gate = p.ArpGate;
    return s;
}

// An index outside the table falls back to entry 2, a sixteenth note.
float ArpDivisionLength(int32_t index) {
    return index >= 0 && index < 32 ? kDivisions[index] : kDivisions[2];
}

// Step 0 reads bit 15 and step 15 reads bit 0. Row 2 begins 1010, so its steps 0 and 2 sound and 1
// and 3 rest. A row or step out of range counts as a rest.
bool ArpPatternStep(int32_t row, int32_t step) {
    if (row < 0 || row > 15 || step < 0 || step > 15) return false;
    return (kPatterns[row] >> (15 - step)) & 1u;
}

XArpeggiator::XArpeggiator(XPatch* patch, const std::atomic<double>* samplesPerWholeNote)
    : Patch(patch), wholeNote_(samplesPerWholeNote ? samplesPerWholeNote : &ownWholeNote_) {
    std::memset(key_, kEmpty, sizeof(key_));
    std::memset(sounding_, kSilent, sizeof(sounding_));
    // Each arpeggiator draws from its own generator, so instances never share a value.
    float r = 1.0f;
    XorShiftRandom(r);
    // The lowest bit is forced on because a xorshift generator whose state is zero would return
    // zero for ever.
    random_ = std::bit_cast<uint32_t>(r) * 2654435761u | 1u;
    Reset();
}

// ---- Staging ---------------------------------------------------------------------------------

namespace {
// Claims the staging fields for one stager and waits until the audio side reads none of them.
struct StagingClaim {
    // The exchange lets one stager in at a time; the second loop then waits out an audio side that
    // is already reading. Both flags need the default sequentially consistent order: with a weaker
    // one, stager and audio side could each miss the other's flag and touch the fields together.
    StagingClaim(std::atomic<int32_t>& writing, const std::atomic<int32_t>& audioBusy) : writing_(writing) {
        while (writing_.exchange(1) != 0) os::yieldThread();
        while (audioBusy.load() != 0) os::yieldThread();
    }
    ~StagingClaim() { writing_.store(0); }
    std::atomic<int32_t>& writing_;
};
} // namespace

void XArpeggiator::SetParams(const XArpSettings& settings) {
    StagingClaim claim(writing_, audioBusy_);
    staged_ = settings;
    // Bit 1 announces new settings and bit 2 new step sequencer values. Staging twice before the
    // audio side looks simply overwrites, so the newest values are the ones applied.
    pending_.fetch_or(1);
}

void XArpeggiator::SetStepSeq(int32_t length, int32_t sequencers) {
    StagingClaim claim(writing_, audioBusy_);
    stagedSeqLength_ = length;
    stagedSeqCount_ = sequencers;
    pending_.fetch_or(2);
}

// The two halves are claimed separately, so the audio side may apply the settings in one Sync and
// the sequencer values in a later one.
void XArpeggiator::StageFromPatch(const XPatch& patch) {
    SetParams(XArpSettings::Of(patch));
    SetStepSeq(patch.StepSeqLength, patch.StepSequencers);
}

// Takes over staged values at the start of the audio side's calls. It does not wait for a stager:
// if one is writing, the pending bits stay set and a later call picks them up. While ArpStep is
// running it does nothing, so settings cannot change halfway through a step.
void XArpeggiator::Sync() {
    if (inStep_ || pending_.load(std::memory_order_acquire) == 0) return;
    // Announce, then look at the stagers: one that came first is seen here, one that comes
    // later waits until this is out.
    audioBusy_.store(1);
    if (writing_.load() == 0) {
        const int32_t what = pending_.exchange(0);
        if (what & 1) applySettings(staged_);
        if (what & 2) applyStepSeq(stagedSeqLength_, stagedSeqCount_);
    }
    audioBusy_.store(0, std::memory_order_release);
}

// Notes are released while the old mode_ is still in force, since releaseSlot needs it to read
// sounding_. Moving the assignments above the releases would send note-offs for the wrong notes.
void XArpeggiator::applySettings(const XArpSettings& s) {
    int32_t mode = s.Mode;
    bool hold = false;
    // Values 1001 to 1006 are modes 1 to 6 with hold: 1003 becomes mode 3 with hold_ set.
    if (mode >= 1001 && mode <= 1006) {
        hold = true;
        mode -= 1000;
    }
    if (mode < 0 || mode > kChordMode) mode = 0;
    if (mode == 0 && mode_ != 0) {
        releaseFrom(0, true);
        idle_ = true;
    } else if (mode_ != 0 && (mode == kChordMode) != (mode_ == kChordMode)) {
        releaseFrom(0, false); // the keys stay, their notes sound the new way from the next step
    }
    const int32_t capacity = std::clamp(s.Notes, 1, int32_t(kSlots));
    // Slots past the new capacity are no longer searched for keys, so their notes end and their
    // keys leave now.
    if (capacity < capacity_) releaseFrom(capacity, true);

    clock_ = s.Clock;
    gate_ = std::isfinite(s.Gate) ? std::max(s.Gate, 0.0f) : 1.0f;
    hold_ = hold;
    // The direction is set anew only when the mode changes; altering another setting leaves an
    // up-and-down walk heading the way it was.
    if (mode != mode_) direction_ = mode == 2 ? -1 : mode == kRandomMode ? 0 : 1;
    mode_ = mode;
    capacity_ = capacity;
    position_ = std::min(position_, capacity_ - 1);
    const int32_t range = std::clamp(s.Range, -4, 4);
    // The span is the highest octave offset in semitones: a range of 3 or -3 gives 24, and ranges
    // of -1, 0 and 1 give 0.
    span_ = range == 0 ? 0 : (std::abs(range) - 1) * 12;
    octave_ = std::clamp(octave_, 0, span_);
    patternLength_ = std::clamp(s.Length, 1, 16);
    repeatValue_ = 0;
    budgetStart_ = -1;
    // A negative or zero range limits how long keys play, by a budget of steps or by a repeat
    // count for each key. The count is stored one too high because takeRepeat refuses at 1: range
    // -2 with pattern 0 stores 3 and gives two plays. A budgetStart_ of -1 means no limit, and
    // budget_ itself takes the new start at the next resetWalk.
    if (range < 0) {
        if (s.Pattern != 0)
            budgetStart_ = patternLength_;
        else if (mode != kChordMode)
            repeatValue_ = (std::abs(range) + 1) * kRepeat;
    } else if (range == 0) {
        if (mode == kChordMode)
            budgetStart_ = patternLength_;
        else
            repeatValue_ = (patternLength_ + 1) * kRepeat;
    }
    resetPattern_ = s.Reset != 0;
    sort_ = s.Sort != 0;
    if (s.Pattern >= 0) {
        patternRow_ = std::min(s.Pattern, 15);
    } else {
        patternRow_ = 16;
        // A negative pattern carries its own bits in the low 16 bits of its magnitude: -32768
        // becomes 0x8000, which sounds on the first step alone. The unsigned subtraction also
        // covers the most negative int32_t, whose negation would overflow.
        customPattern_ = uint16_t(0u - uint32_t(s.Pattern));
    }
    // A shorter pattern can leave the positions past its end, so they are wrapped into the new
    // length.
    patternPosition_ %= patternLength_;
    chordPatternPosition_ %= patternLength_;
    modeOn_.store(mode_ != 0, std::memory_order_relaxed);
    running_.store(mode_ != 0 || seqCount_ > 0, std::memory_order_relaxed);
}

// ---- Transport and resets --------------------------------------------------------------------

void XArpeggiator::resetWalk() {
    patternPosition_ = 0;
    chordPatternPosition_ = 0;
    budget_ = budgetStart_;
    direction_ = mode_ == 2 ? -1 : mode_ == kRandomMode ? 0 : 1;
    position_ = 0;
    octave_ = direction_ < 0 ? span_ : 0;
    fresh_ = false;
}

// Forgets keys, notes and sequencers without sending any note-off. Notes that still sound must be
// released before this, as ArpStop does.
void XArpeggiator::Reset() {
    ageCounter_ = 0;
    resetWalk();
    std::memset(key_, kEmpty, sizeof(key_));
    std::memset(sounding_, kSilent, sizeof(sounding_));
    std::memset(marked_, 0, sizeof(marked_));
    held_ = 0;
    idle_ = true;
    for (StepSequencer& s : seq_) {
        s.Key = kEmpty;
        s.NoteCount = 0;
    }
}

void XArpeggiator::ArpStart() {
    Sync();
    if (running_.load(std::memory_order_relaxed)) return;
    running_.store(mode_ != 0 || seqCount_ > 0, std::memory_order_relaxed);
    // Keys taken while the transport stood still are dropped here; ArpContinue keeps them.
    Reset();
}

void XArpeggiator::ArpContinue() {
    Sync();
    running_.store(mode_ != 0 || seqCount_ > 0, std::memory_order_relaxed);
}

void XArpeggiator::ArpStop() {
    Sync();
    // ArpStep returns early once running_ is false and counts no more gates, so every sounding
    // note has to end here.
    releaseFrom(0, true);
    idle_ = true;
    running_.store(false, std::memory_order_relaxed);
    for (StepSequencer& s : seq_)
        if (s.Key != kEmpty) stopSequencer(s);
}

// Sends no note-offs and leaves the sequencers, the walk and the pattern position as they are.
void XArpeggiator::ResetArpeggiatorNotes() {
    std::memset(key_, kEmpty, sizeof(key_));
    std::memset(sounding_, kSilent, sizeof(sounding_));
    std::memset(marked_, 0, sizeof(marked_));
    held_ = 0;
    idle_ = true;
}

void XArpeggiator::SetPatternPosition(int32_t step) {
    patternPosition_ = (step & 15) % patternLength_;
}

int32_t XArpeggiator::HeldKeys() const {
    int32_t n = 0;
    for (int32_t s = 0; s < capacity_; ++s) n += live(s);
    return n;
}

// ---- Timing ----------------------------------------------------------------------------------

double XArpeggiator::stepSamples(int32_t clock) const {
    float length;
    // Clocks 256 to 263 choose one of the patch's own eight lengths, and other values index the
    // fixed table. With 96000 samples to a whole note, clock 2 gives 96000 * 0.0625 = 6000
    // samples.
    if (clock >= 256 && clock <= 263) {
        length = LoadRelaxed(Patch->ArpDivision[clock - 256]);
        if (!(length > 0.0f) || !std::isfinite(length)) length = kDivisions[2];
    } else {
        length = ArpDivisionLength(clock);
    }
    const double samples = wholeNote_->load(std::memory_order_relaxed) * double(length);
    // Written as a negation so that a NaN also ends up as one sample.
    if (!(samples >= 1.0)) return 1.0;
    return samples >= double(kMaxTimer) ? double(kMaxTimer) : samples;
}

int32_t XArpeggiator::gateSamples(double step, float gate) const {
    // A NaN or positive infinity counts as a full step, and a negative gate, minus infinity
    // included, as none.
    if (!std::isfinite(gate) || gate < 0.0f) gate = gate < 0.0f ? 0.0f : 1.0f;
    const double samples = double(int32_t(step)) * double(gate);
    return samples >= double(kMaxTimer) ? kMaxTimer : int32_t(samples);
}

double XArpeggiator::nextStepTimer(double timer, double step) {
    // A timer far past its end (a block of many frames) starts the step afresh.
    const double next = timer + step;
    // The overshoot is carried over so that steps do not drift: a timer at -3 with a step of 6000
    // gives 5997. At -7000 the sum would still be negative, so a full 6000 is used.
    return next > 0.0 ? next : step;
}

bool XArpeggiator::patternBit(int32_t position) const {
    position %= patternLength_;
    if (patternRow_ == 16) return (customPattern_ >> (15 - position)) & 1u;
    return ArpPatternStep(patternRow_, position);
}

float XArpeggiator::nextRandom() {
    uint32_t s = random_;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    random_ = s;
    // The shift leaves 24 bits. The highest falls on an exponent bit that is already set, and the
    // other 23 fill the fraction.
    return std::bit_cast<float>((s >> 8) | 0x3F800000u); // [1, 2)
}

// ---- Held-key table --------------------------------------------------------------------------

void XArpeggiator::releaseSlot(int32_t slot) {
    const uint8_t sounding = sounding_[slot];
    sounding_[slot] = kSilent;
    if (sounding == kSilent) return;
    // In chord mode sounding_ holds the octave span, otherwise the note itself. Key 60 with a span
    // of 24 ends 60, 72 and 84, so key_ must still be intact when this runs.
    if (mode_ == kChordMode) {
        for (int32_t o = 0; o <= sounding && key_[slot] + o <= 127; o += 12) NoteOffOut(key_[slot] + o, 0);
    } else {
        NoteOffOut(sounding, 0);
    }
}

// Sends no note-off and leaves held_ alone: callers run releaseSlot first and lower the count
// themselves.
void XArpeggiator::clearSlot(int32_t slot) {
    key_[slot] = kEmpty;
    marked_[slot] = false;
    sounding_[slot] = kSilent;
    velocity_[slot] = 0;
}

// With clearKeys false the notes end but the keys stay in the table for the next step.
void XArpeggiator::releaseFrom(int32_t first, bool clearKeys) {
    for (int32_t s = std::max(first, 0); s < kSlots; ++s) {
        releaseSlot(s);
        if (clearKeys && key_[s] != kEmpty) {
            clearSlot(s);
            --held_;
        }
    }
    if (held_ < 0) held_ = 0;
    if (held_ == 0) idle_ = true;
}

// Returns the slot taken, or -1 if none was found. The same key may occupy several slots, one for
// each press.
int32_t XArpeggiator::placeKey(int32_t key, int32_t velocity) {
    if (held_ >= capacity_) { // full: the oldest key leaves, its note stops
        int32_t oldest = -1;
        for (int32_t s = 0; s < capacity_; ++s)
            if (key_[s] != kEmpty && (oldest < 0 || Older(age_[s], age_[oldest]))) oldest = s;
        if (oldest >= 0) {
            releaseSlot(oldest);
            clearSlot(oldest);
            --held_;
        }
    }
    int32_t slot = -1;
    if (sort_) {
        // Before the first higher key; the keys from there to the next gap move up one place.
        int32_t j = 0;
        while (j < capacity_ && key_[j] != kEmpty && key_[j] <= key) ++j;
        if (j >= capacity_) return -1;
        // With 60, 64 and 67 in slots 0 to 2 and key 62 arriving, j is 1 and gap is 3: 67 and 64
        // move up and 62 takes slot 1. Copying runs from the gap downwards so that no entry is
        // overwritten before it has moved.
        int32_t gap = j;
        while (gap < capacity_ && key_[gap] != kEmpty) ++gap;
        if (gap >= capacity_) return -1;
        for (int32_t s = gap; s > j; --s) {
            key_[s] = key_[s - 1];
            marked_[s] = marked_[s - 1];
            velocity_[s] = velocity_[s - 1];
            age_[s] = age_[s - 1];
            gateTimer_[s] = gateTimer_[s - 1];
            sounding_[s] = sounding_[s - 1];
        }
        // The walk stays on the key it stood on, which has just moved up one slot.
        if (position_ >= j && position_ < gap) ++position_;
        slot = j;
    } else {
        for (int32_t s = 0; s < capacity_ && slot < 0; ++s)
            if (key_[s] == kEmpty) slot = s;
        if (slot < 0) return -1;
    }
    key_[slot] = uint8_t(key);
    marked_[slot] = false;
    velocity_[slot] = uint16_t(velocity | repeatValue_);
    age_[slot] = ageCounter_;
    ageCounter_ = int32_t(uint32_t(ageCounter_) + 1);
    gateTimer_[slot] = 0;
    sounding_[slot] = kSilent;
    ++held_;
    return slot;
}

// Plays the key and its octaves up to the span, leaving out notes above 127. The lead is 1 when
// called from ArpNoteIn, whose frame is still to be counted by ArpStep, and 0 from within the step
// itself.
void XArpeggiator::soundChord(int32_t slot, int32_t lead) {
    const int32_t key = key_[slot];
    const int32_t velocity = velocity_[slot] & 127;
    for (int32_t o = 0; o <= span_ && key + o <= 127; o += 12) NoteOnOut(key + o, velocity);
    sounding_[slot] = uint8_t(span_);
    gateTimer_[slot] = gateSamples(stepSamples(clock_), gate_) + lead;
}

// The first key starts the walk and can sound at once instead of waiting for the clock. Later keys
// only join the table, where the walk reaches them, except in chord mode, where they sound at once
// if the current step does.
void XArpeggiator::ArpNoteIn(const uint8_t m[4]) {
    Sync();
    if (mode_ == 0) return;
    const int32_t status = m[0] & 0xF0;
    const int32_t key = m[1] & 127;
    const int32_t velocity = m[2] & 127;
    if (status != 0x90 || velocity == 0) {
        keyOff(key);
        return;
    }
    // Has to be read before placeKey, which raises held_.
    const bool first = held_ == 0;
    const int32_t slot = placeKey(key, velocity);
    if (slot < 0) return;
    const bool running = running_.load(std::memory_order_relaxed);
    if (first) {
        resetWalk();
        // The walk starts where a reset puts it: Down from the top of the table.
        position_ = direction_ < 0 ? capacity_ - 1 : slot;
        // The clock tick of this frame still comes after the key: one more, so that the next
        // step lands a whole step after the key; half a sample less, so that step k starts on
        // the frame nearest to k steps.
        stepTimer_ = stepSamples(clock_) + 0.5;
        idle_ = false;
    }
    if (!running) { // a stopped transport takes keys but plays nothing
        // Makes the first walk after the transport starts play this key instead of moving past it.
        fresh_ = first || fresh_;
        return;
    }
    const bool budgetLeft = budget_ != 0;
    if (mode_ == kChordMode) {
        if (budgetLeft && patternBit(chordPatternPosition_)) soundChord(slot, 1);
        return;
    }
    if (!first) return;
    const bool sound = patternBit(patternPosition_) && budgetLeft;
    patternPosition_ = (patternPosition_ + 1) % patternLength_;
    const int32_t note = key + octave_;
    if (sound && note <= 127) {
        NoteOnOut(note, velocity);
        sounding_[slot] = uint8_t(note);
        gateTimer_[slot] = gateSamples(stepSamples(clock_), gate_) + 1;
        // This play bypasses takeRepeat, so its repeat is charged here.
        if (repeatValue_ != 0) velocity_[slot] = uint16_t(velocity_[slot] - kRepeat);
    } else {
        fresh_ = true; // the key plays at the first sounding step
    }
}

void XArpeggiator::keyOff(int32_t key) {
    if (hold_) return;
    int32_t slot = -1;
    // When a key was pressed more than once, the oldest press that is still unmarked is let go
    // first.
    for (int32_t s = 0; s < capacity_; ++s)
        if (key_[s] == key && !marked_[s] && (slot < 0 || Older(age_[s], age_[slot]))) slot = s;
    if (slot < 0) {
        // A key that reached the part before the arpeggiator took keys: its voice is let go.
        NoteOffOut(key, 0);
        return;
    }
    // A key the walk stands on, or one that still sounds, is only marked while the transport runs;
    // any other key leaves at once.
    const bool current = mode_ != kChordMode && slot == position_;
    if (!running_.load(std::memory_order_relaxed) || (!current && sounding_[slot] == kSilent)) {
        releaseSlot(slot);
        clearSlot(slot);
        if (--held_ <= 0) {
            held_ = 0;
            idle_ = true;
        }
        return;
    }
    marked_[slot] = true; // leaves at the next step; its note ends with its gate
}

void XArpeggiator::purgeMarked() {
    for (int32_t s = 0; s < kSlots; ++s) {
        if (!marked_[s]) continue;
        // The note-offs come before clearSlot, which erases the key and the note they are worked
        // out from.
        releaseSlot(s);
        clearSlot(s);
        --held_;
    }
    if (held_ <= 0) {
        held_ = 0;
        idle_ = true;
    }
}

// ---- Clock -----------------------------------------------------------------------------------

void XArpeggiator::ArpStep(int32_t frames) {
    Sync();
    if (!running_.load(std::memory_order_relaxed)) return;
    inStep_ = true;
    if (seqCount_ > 0) sequencerFrame(frames);
    if (mode_ == kChordMode)
        chordFrame(frames);
    else if (mode_ != 0)
        arpFrame(frames);
    inStep_ = false;
}

void XArpeggiator::arpFrame(int32_t frames) {
    // Gates are counted before the step, so a note that ends in this frame sends its note-off
    // ahead of the next note-on.
    for (int32_t s = 0; s < kSlots; ++s) {
        if (sounding_[s] == kSilent) continue;
        gateTimer_[s] -= frames;
        if (gateTimer_[s] <= 0) releaseSlot(s);
    }
    if (idle_) return;
    stepTimer_ -= frames;
    if (stepTimer_ > 0) return;
    takeStep();
}

void XArpeggiator::takeStep() {
    purgeMarked();
    if (idle_) return;
    const double step = stepSamples(clock_);
    stepTimer_ = nextStepTimer(stepTimer_, step);
    const bool bit = patternBit(patternPosition_);
    patternPosition_ = (patternPosition_ + 1) % patternLength_;
    bool sound = bit;
    // Rests use up the budget too, and the count drops before the test. A budget of 4 covers the
    // step played by ArpNoteIn and three more here; the next one reaches 0 and is silent.
    if (budget_ > 0) --budget_;
    if (budget_ == 0) sound = false;
    // On a rest the walk stays put, so the next sounding step goes on with the key that was due.
    if (!bit) return;
    // The walk moves on; keys that have used up their repeats leave as it passes them.
    bool found = false;
    for (int32_t tries = 0; tries <= kSlots && !found; ++tries) {
        if (!walk()) return;
        if (!sound || takeRepeat(position_))
            found = true;
        else
            marked_[position_] = true;
    }
    if (!found || !sound) return;
    const int32_t slot = position_;
    const int32_t note = key_[slot] + octave_;
    if (note > 127) return;
    releaseSlot(slot); // the same key again: its last note ends first
    NoteOnOut(note, velocity_[slot] & 127);
    sounding_[slot] = uint8_t(note);
    gateTimer_[slot] = gateSamples(step, gate_);
}

// Spends one repeat and reports whether the key may still play. A stored count of 2 falls to 1 and
// plays; at 1 the key is refused. A repeatValue_ of 0 means no limit.
bool XArpeggiator::takeRepeat(int32_t slot) {
    if (repeatValue_ == 0) return true;
    if ((velocity_[slot] >> 7) <= 1) return false;
    velocity_[slot] = uint16_t(velocity_[slot] - kRepeat);
    return true;
}

bool XArpeggiator::walk() {
    if (mode_ == kRandomMode) return pickRandom();
    if (fresh_) {
        fresh_ = false;
        if (position_ < capacity_ && live(position_)) return true;
    }
    if (HeldKeys() == 0) return false;
    int32_t index = position_;
    bool skipOne = false;
    // At most every slot of every octave twice over: the walk always finds a live key in that.
    for (int32_t guard = 0; guard < 4 * (kSlots + 1) * 5; ++guard) {
        index += direction_;
        if (index < 0 || index >= capacity_) {
            wrapAtEnd(index, skipOne);
            continue;
        }
        if (!live(index)) continue;
        if (skipOne) {
            skipOne = false;
            continue;
        }
        position_ = index;
        return true;
    }
    return false;
}

bool XArpeggiator::wrapAtEnd(int32_t& index, bool& skipOne) {
    const bool updown = mode_ == 4 || mode_ == 5;
    bool restart = false;
    if (direction_ >= 0) {
        octave_ += 12;
        if (octave_ > span_) {
            if (updown) {
                octave_ = span_;
                direction_ = -1;
                skipOne = mode_ == 4; // UpDown does not repeat the turning note
            } else {
                octave_ = 0;
            }
        }
        restart = !updown;
    } else {
        octave_ -= 12;
        if (octave_ < 0) {
            if (updown) {
                octave_ = 0;
                direction_ = 1;
                skipOne = mode_ == 4;
                restart = true;
            } else {
                octave_ = span_;
            }
        }
        restart = restart || !updown;
    }
    if (restart && resetPattern_) patternPosition_ = 0;
    // One place outside the table, because walk adds direction_ before it looks: -1 leads to slot
    // 0 and capacity_ to the last slot.
    index = direction_ > 0 ? -1 : capacity_;
    return true;
}

bool XArpeggiator::pickRandom() {
    const int32_t count = HeldKeys();
    if (count == 0) return false;
    const int32_t octaves = span_ / 12 + 1;
    // A span of 24 gives three octaves: a draw of 1.7 becomes 0.7 * 3 = 2.1, cut to 2, an offset
    // of 24.
    octave_ = 12 * std::clamp(TruncToInt((nextRandom() - 1.0f) * float(octaves)), 0, octaves - 1);
    int32_t k = std::clamp(TruncToInt((nextRandom() - 1.0f) * float(count)), 0, count - 1);
    for (int32_t s = capacity_ - 1; s >= 0; --s) {
        if (!live(s)) continue;
        if (k-- == 0) {
            position_ = s;
            return true;
        }
    }
    return false;
}

void XArpeggiator::chordFrame(int32_t frames) {
    for (int32_t s = 0; s < kSlots; ++s) {
        if (sounding_[s] == kSilent) continue;
        gateTimer_[s] -= frames;
        if (gateTimer_[s] <= 0) releaseSlot(s);
    }
    if (idle_) return;
    stepTimer_ -= frames;
    if (stepTimer_ > 0) return;
    // Every chord ends before the next one starts, even when its gate is longer than a step.
    for (int32_t s = 0; s < kSlots; ++s) releaseSlot(s);
    purgeMarked();
    if (idle_) return;
    stepTimer_ = nextStepTimer(stepTimer_, stepSamples(clock_));
    // Moves on before the bit is read, so that between steps the position names the step now
    // playing, which ArpNoteIn tests for keys that join it.
    chordPatternPosition_ = (chordPatternPosition_ + 1) % patternLength_;
    bool sound = patternBit(chordPatternPosition_);
    if (budget_ > 0) --budget_;
    if (budget_ == 0) sound = false;
    if (!sound) return;
    for (int32_t s = 0; s < capacity_; ++s)
        if (live(s)) soundChord(s, 0);
}

} // namespace mv
