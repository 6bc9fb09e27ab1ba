// MIDI from the host: external-controller messages for the editor, the own host's private
// system-exclusive message, and channel and system messages for the parts, either at once or
// at the sample frame the host stamped on them. Nothing the host sends is trusted: sizes, frame
// stamps and length fields are checked before anything is read. Also the overflow chain's way
// into another engine's parts.
#include <cstring>

#include "engine/core/EngineServices.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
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

bool XSynthCore::DispatchMidiToParts(uint32_t cell, int64_t frame) {
    // Announce, then look at the locks: a locker that raised its lock first is seen here, and
    // one that comes later waits until this message is through. A handler that throws must not
    // leave the flag raised.
    struct Busy {
        std::atomic<int32_t>& flag;
        explicit Busy(std::atomic<int32_t>& f) : flag(f) { flag.store(1); }
        ~Busy() { flag.store(0); }
    } busy(MidiBusy);
    if (SuspendCounter.load() != 0) return false;
    uint8_t original[4];
    MidiFrameQueue::unpack(cell, original);
    // A part that listens and is locked (an edit, a patch load) would lose the message: it waits in
    // its cell for the next block, which the lock no longer holds up (a halted engine's lock stays:
    // not waited for). Looked at before any part has it, so no part hears it twice.
    for (int n = 1; n <= PartCount; ++n)
        if (const XMulti* part = Parts[n - 1]; part && part->ListensTo(original))
            if (const int32_t lock = part->Patch->EditLock.load(); lock != 0 && lock < kSuspended)
                return false;
    for (int n = 1; n <= PartCount; ++n) {
        XMulti* part = Parts[n - 1];
        if (!part || part->Patch->EditLock.load() != 0) continue;
        const int e = EngineOfPart(n);
        if (e >= FirstWorkerEngine) {
            // A message the part does not listen to would be dropped by its handler on the worker:
            // queued, it only costs the queue, the wake and the rest it ends. So would any message
            // before the worker runs: none of the engine's parts has had voices yet.
            if (!part->ListensTo(original) || Engine(e).workerRuns.load(std::memory_order_acquire) == 0)
                continue;
            // The worker takes the message right before it renders this frame. Whether an
            // overflow part places the note is settled here, from the voices it has free.
            WorkerMidi queued{frame, cell, n, 0};
            const bool claims = part->Overflow && !part->ChannelMono &&
                                part->ReserveOverflowVoices(original, queued.reserved);
            if (!Engine(e).midi.push(queued)) {
                Engine(e).midiDropped.fetch_add(1, std::memory_order_relaxed);
                if (queued.reserved != 0) part->ReservedVoices.fetch_sub(queued.reserved);
            }
            // An idle worker takes (or drops) it when the block's worker pass wakes it.
            Engine(e).midiWake.store(1, std::memory_order_relaxed);
            if (claims) break;
            continue;
        }
        Engine(e).clockFrame = frame; // the stamp of what its arpeggiator hands on
        uint8_t m[4]; // each part gets the message as sent: one part's transposition stays its own
        std::memcpy(m, original, 4);
        part->Claimed = false;
        part->HandlePartMidi(m);
        if (part->Claimed) {
            part->Claimed = false;
            break;
        }
    }
    return true;
}

bool XSynthCore::ForwardToEngine(XMulti& from, XMulti& to, const uint8_t m[4]) {
    const XPatch& p = *to.Patch;
    if (p.EditLock.load() > 0 || p.LastVoice < 0 || !to.ListensTo(m)) return false;
    const int source = EngineOfPart(from.PartNumber);
    EngineState& target = Engine(EngineOfPart(to.PartNumber));
    WorkerMidiQueue* queue = target.forwarded[source - 1].get();
    if (!queue) return false;
    // Whether the part places the note is settled now, from the voices it has free.
    WorkerMidi queued{Engine(source).clockFrame, MidiFrameQueue::pack(m), to.PartNumber, 0};
    const bool claims = to.Overflow && !to.ChannelMono && to.ReserveChainVoices(m, queued.reserved);
    if (!queue->push(queued)) {
        target.midiDropped.fetch_add(1, std::memory_order_relaxed);
        if (queued.reserved != 0) to.ReservedVoices.fetch_sub(queued.reserved);
    }
    return claims;
}

int32_t XSynthCore::processEvents(vst::VstEvents* events) {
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

        // The external control surface's controllers belong to the editor, never to a part.
        if (m[3] == ExternalControlPort && m[0] == ExternalControlStatus) {
            if (Interface != nullptr) EngineServices().EditorPostControllerMessage(*Interface, m);
            continue;
        }

        if (m[0] == 0xF0) {
            // Only the own host sends it; the editor window of each addressed part takes it.
            const int32_t portMask = Values.OwnHostPortMask;
            if (portMask == 0) continue;
            if (ev->byteSize < kInlineSysExSize - kEventHeader || m[1] != 'Z' || m[2] != 'Q') continue;
            const auto* bytes = reinterpret_cast<const uint8_t*>(ev);
            int32_t length = 0;
            std::memcpy(&length, bytes + kInlineLengthAt, sizeof(length));
            if (length < 8 || length > kInlineBodyMax) continue;
            const uint8_t* body = bytes + kInlineBodyAt;
            if (body[0] != 'Z' || body[1] != 'Q') continue;
            const int32_t address = (m[3] & portMask) | body[2];
            for (int n = 1; n <= PartCount; ++n)
                if (Parts[n - 1] && Parts[n - 1]->PartId == address)
                    Parts[n - 1]->PostPartSysEx(length - 3, body + 3);
            continue;
        }

        const uint32_t cell = MidiFrameQueue::pack(m);
        if (DeltaFrames != 0 || singleEngine_) {
            // Stamps before the block or past it are the host's mistake; the message still
            // sounds, at the block's first or last frame.
            MidiQueue->push(ev->deltaFrames, cell);
        } else if (MidiQueue->waitsFrom(0) ||
                   !DispatchMidiToParts(cell, audioFrame_.load(std::memory_order_relaxed))) {
            // Heard at once unless a part it is for is locked: then it waits for the next block's
            // first frame, and so does what comes after it, in order.
            MidiQueue->push(0, cell);
        }
    }
    return 1;
}

} // namespace mv
