#pragma once
// The part's arpeggiator and step sequencers. The clock and the note walk arrive later; until
// then keys that reach the arpeggiator are taken in and produce nothing, and the part reads the
// mode and the sequencer count straight from its patch.
#include <cstdint>

#include "engine/patch/XPatch.h"

namespace mv {

class XMulti;

class XArpeggiator {
public:
    explicit XArpeggiator(XPatch* patch) : Patch(patch) {}
    virtual ~XArpeggiator() = default;
    XArpeggiator(const XArpeggiator&) = delete;
    XArpeggiator& operator=(const XArpeggiator&) = delete;

    // Where produced notes go.
    virtual void NoteOnOut(int32_t note, int32_t velocity) = 0;
    virtual void NoteOffOut(int32_t note, int32_t velocity) = 0;
    virtual void StepOut(uint8_t m[4]) = 0;

    // A key for the arpeggiator, a key for the step sequencers.
    void ArpNoteIn(const uint8_t*) {}
    void StepSeqNoteInput(const uint8_t*) {}
    // One clock tick of frames output frames; the renderer calls it while Running.
    void ArpStep(int32_t) {}
    // MIDI transport.
    void ArpStart() {}
    void ArpContinue() {}
    void ArpStop() {}
    // All held keys and sounding notes forgotten (all notes off).
    void ResetArpeggiatorNotes() {}

    // The arpeggiator takes keys (its mode is not Off).
    bool ArpOn() const { return Patch->ArpMode != 0; }
    // The number of step sequencers that take keys.
    int32_t StepSequencerCount() const { return Patch->StepSequencers; }

    XPatch* Patch;
    bool Running = false;
    int32_t StepCounter = 0; // set by controller 126 (0..15)
};

// The part's own arpeggiator: its notes go back into the part, or down the overflow chain.
class XMultiArpeggiator final : public XArpeggiator {
public:
    explicit XMultiArpeggiator(XMulti& part);

    void NoteOnOut(int32_t note, int32_t velocity) override;
    void NoteOffOut(int32_t note, int32_t velocity) override;
    void StepOut(uint8_t m[4]) override;

    XMulti& Part;
};

} // namespace mv
