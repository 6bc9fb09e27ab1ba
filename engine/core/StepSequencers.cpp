// The arpeggiator's step sequencers: each is started by a key and plays the patch's steps, a chord
// of up to eight notes per step transposed to that key, in a loop or once.
#include <algorithm>
#include <cstdlib>

#include "common/RelaxedCells.h"
#include "engine/core/XArpeggiator.h"

namespace mv {

namespace {
constexpr uint8_t kIdle = 255;
constexpr int32_t kChordEnd = 127; // a step's note offset that ends its chord
} // namespace

void XArpeggiator::applyStepSeq(int32_t length, int32_t count) {
    count = std::clamp(count, 0, int32_t(kSequencers));
    for (int32_t i = count; i < kSequencers; ++i)
        if (seq_[i].Key != kIdle) stopSequencer(seq_[i]);
    seqCount_ = count;
    // The patch holds 32 steps; a length of 0 plays the first.
    const int64_t magnitude = std::llabs(int64_t(length));
    seqLength_ = int32_t(std::clamp<int64_t>(magnitude, 1, kMaxSteps));
    seqOnce_ = length < 0;
    seqCountShown_.store(seqCount_, std::memory_order_relaxed);
    running_.store(mode_ != 0 || seqCount_ > 0, std::memory_order_relaxed);
}

void XArpeggiator::StepSeqNoteInput(const uint8_t m[4]) {
    Sync();
    const int32_t key = m[1] & 127;
    if ((m[0] & 0xF0) == 0x90 && (m[2] & 127) != 0) {
        if (seqCount_ == 0) return;
        StepSequencer* slot = nullptr;
        for (int32_t i = 0; i < seqCount_ && !slot; ++i)
            if (seq_[i].Key == kIdle) slot = &seq_[i];
        if (!slot) { // all busy: the one started first makes way
            slot = &seq_[0];
            for (int32_t i = 1; i < seqCount_; ++i)
                if (int32_t(uint32_t(seq_[i].StartAge) - uint32_t(slot->StartAge)) < 0) slot = &seq_[i];
            releaseStep(*slot);
        }
        slot->Key = uint8_t(key);
        slot->StartAge = ageCounter_;
        ageCounter_ = int32_t(uint32_t(ageCounter_) + 1);
        slot->Step = 0;
        slot->NoteCount = 0;
        for (int k = 0; k < 4; ++k) template_[k] = m[k];
        return;
    }
    for (StepSequencer& s : seq_)
        if (s.Key == key) stopSequencer(s);
}

void XArpeggiator::sequencerFrame(int32_t frames) {
    for (int32_t i = 0; i < seqCount_; ++i) {
        StepSequencer& s = seq_[i];
        if (s.Key == kIdle) continue;
        if (s.Step == 0) {
            s.Step = 1;
            // The first step's timer counts from the next frame; half a sample less puts step k
            // on the frame nearest to k steps.
            s.StepTimer = -0.5;
            playStep(s);
            continue;
        }
        if (s.NoteCount > 0) {
            s.GateTimer -= frames;
            if (s.GateTimer <= 0) releaseStep(s);
        }
        s.StepTimer -= frames;
        if (s.StepTimer > 0) continue;
        releaseStep(s);
        if (++s.Step > seqLength_) {
            if (seqOnce_) {
                stopSequencer(s);
                continue;
            }
            s.Step = 1;
        }
        playStep(s);
    }
}

// The host automates the step cells while the steps play: each read is a relaxed load.
void XArpeggiator::playStep(StepSequencer& s) {
    const int32_t a = std::clamp(s.Step, 1, int32_t(kMaxSteps)) - 1;
    XPatch& p = *Patch;
    const double step = stepSamples(LoadRelaxed(p.StepSeqClock[a]));
    s.StepTimer = nextStepTimer(s.StepTimer, step);
    s.GateTimer = gateSamples(step, LoadRelaxed(p.StepSeqGate[a]));
    p.StepValues = p.StepSeqValue[a];
    const int32_t velocity = LoadRelaxed(p.StepSeqVelocity[a]) & 127;
    s.NoteCount = 0;
    if (velocity == 0) return; // a note-on of velocity 0 would be a note-off
    for (int32_t k = 0; k < 8; ++k) {
        const int32_t offset = LoadRelaxed(p.StepSeqNote[a][k]);
        if (offset == kChordEnd) break;
        const int32_t note = (s.Key + offset) & 255;
        if (note > 127) continue;
        uint8_t m[4] = {uint8_t(0x90 | (template_[0] & 15)), uint8_t(note), uint8_t(velocity), template_[3]};
        StepOut(m);
        s.Notes[s.NoteCount++] = uint8_t(note);
    }
}

void XArpeggiator::releaseStep(StepSequencer& s) {
    const int32_t count = s.NoteCount;
    s.NoteCount = 0;
    for (int32_t k = 0; k < count; ++k) {
        uint8_t m[4] = {uint8_t(0x80 | (template_[0] & 15)), s.Notes[k], 0, template_[3]};
        StepOut(m);
    }
}

void XArpeggiator::stopSequencer(StepSequencer& s) {
    releaseStep(s);
    s.Key = kIdle;
    s.Step = 0;
}

} // namespace mv
