// MIDI from the host: external-controller messages for the editor, the own host's private
// system-exclusive message, and channel and system messages for the parts, either at once or
// at the sample frame the host stamped on them. Nothing the host sends is trusted: sizes, frame
// stamps and length fields are checked before anything is read.
#include <cstring>

#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/patch/XPatch.h"

namespace mv {

namespace {

// The own host's system-exclusive event: a MIDI event of 100 bytes with "ZQ" markers, a length
// at byte 32 and up to 64 body bytes from byte 36.
constexpr int32_t kInlineSysExSize = 100;
constexpr int32_t kInlineLengthAt = 32;
constexpr int32_t kInlineBodyAt = 36;
constexpr int32_t kInlineBodyMax = 64;
constexpr int32_t kEventHeader = 8; // type and byteSize are not counted in byteSize

} // namespace

bool XSynthesizer::DispatchMidiToParts(uint32_t cell) {
    // Announce, then look at the locks: a locker that raised its lock first is seen here, and
    // one that comes later waits until this message is through.
    MidiBusy.store(1);
    if (SuspendCounter.load() != 0) {
        MidiBusy.store(0);
        return false;
    }
    uint8_t original[4];
    MidiFrameQueue::unpack(cell, original);
    for (int n = 1; n <= PartCount; ++n) {
        XMulti* part = Parts[n - 1];
        if (!part || part->Patch->EditLock.load() != 0) continue;
        uint8_t m[4]; // each part gets the message as sent: one part's transposition stays its own
        std::memcpy(m, original, 4);
        part->Claimed = false;
        part->HandlePartMidi(m);
        if (part->Claimed) {
            part->Claimed = false;
            break;
        }
    }
    MidiBusy.store(0);
    return true;
}

int32_t XSynthesizer::processEvents(vst::VstEvents* events) {
    if (!events || !Initialized || SuspendCounter.load() > 0) return 1;
    const int32_t count = events->numEvents;
    for (int32_t i = 0; i < count; ++i) {
        const vst::VstEvent* ev = vst::eventAt(events, i);
        if (!ev || ev->type != vst::kVstMidiType) continue;
        if (ev->byteSize < int32_t(sizeof(vst::VstMidiEvent)) - kEventHeader) continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(ev);
        uint8_t m[4];
        std::memcpy(m, midi->midiData, 4);
        if (m[0] < 0x80) continue; // not a status byte

        if (m[3] == ExternalControlPort && m[0] == ExternalControlStatus) continue; // the editor's, none yet

        if (m[0] == 0xF0) {
            // Only the own host sends it, and only an open editor takes it.
            if (!OwnHost() || Interface == nullptr) continue;
            if (ev->byteSize < kInlineSysExSize - kEventHeader || m[1] != 'Z' || m[2] != 'Q') continue;
            const auto* bytes = reinterpret_cast<const uint8_t*>(ev);
            int32_t length = 0;
            std::memcpy(&length, bytes + kInlineLengthAt, sizeof(length));
            if (length < 8 || length > kInlineBodyMax) continue;
            const uint8_t* body = bytes + kInlineBodyAt;
            if (body[0] != 'Z' || body[1] != 'Q') continue;
            // The editor receives it as a GUI event; it arrives with the editor.
            continue;
        }

        if (MidiQueue) {
            if (ev->deltaFrames < 0) continue;
            MidiQueue->push(ev->deltaFrames, MidiFrameQueue::pack(m)); // dropped when beyond the queue
        } else {
            DispatchMidiToParts(MidiFrameQueue::pack(m));
        }
    }
    return 1;
}

} // namespace mv
