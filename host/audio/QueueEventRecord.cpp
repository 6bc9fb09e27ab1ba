/*
 * Writes the queue's fixed-size records in place. InitQueueRecord comes first, as neither fill
 * function sets the type or the byte size; a later fill replaces the four MIDI bytes and the
 * offset.
 */
#include "host/audio/QueueEventRecord.h"

#include <cstring>

namespace dv {

void InitQueueRecord(QueueEventRecord& r) {
    std::memset(&r, 0, sizeof r);
    r.type = vst::kVstMidiType;
    r.byteSize = kQueueRecordSize;
}

void FillShortMessage(QueueEventRecord& r, uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames,
                      uint8_t portByte) {
    r.midiData[0] = status;
    r.midiData[1] = data1;
    r.midiData[2] = data2;
    r.midiData[3] = portByte;
    r.deltaFrames = deltaFrames;
}

bool FillInlineSysEx(QueueEventRecord& r, std::span<const uint8_t> body, uint8_t portByte) {
    if (body.size() > kInlineSysExMaxBody) return false;
    r.midiData[0] = 0xF0;
    r.midiData[1] = 'Z';
    r.midiData[2] = 'Q';
    r.midiData[3] = portByte;
    r.deltaFrames = 0;
    // The length alone bounds the body: bytes of an earlier, longer one stay behind it.
    r.sysExLength = static_cast<int32_t>(body.size());
    if (!body.empty()) std::memcpy(r.sysExBody, body.data(), body.size());
    return true;
}

} // namespace dv
