#pragma once
// The 100-byte event record of the host's MIDI queue. Its first 32 bytes are laid out as a VST 2
// MIDI event; a System Exclusive message travels to the engine inside the same record as an
// InlineSysExEvent (0xF0 'Z' 'Q' port in the MIDI bytes, the body behind them).

#include "platform/vst2/VstTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace dv {

constexpr int32_t kQueueRecordSize = 100;
constexpr size_t kInlineSysExMaxBody = 64;

struct QueueEventRecord {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    uint8_t midiData[4]; // status, data 1, data 2, port byte (port << 4)
    int8_t detune;
    uint8_t noteOffVelocity;
    uint8_t reserved1;
    uint8_t reserved2;
    int32_t sysExLength;                    // InlineSysExEvent: body length
    uint8_t sysExBody[kInlineSysExMaxBody]; // the message without its leading 0xF0 and last byte
};

static_assert(sizeof(QueueEventRecord) == kQueueRecordSize);
static_assert(offsetof(QueueEventRecord, deltaFrames) == offsetof(vst::VstMidiEvent, deltaFrames));
static_assert(offsetof(QueueEventRecord, midiData) == offsetof(vst::VstMidiEvent, midiData));
static_assert(offsetof(QueueEventRecord, reserved2) == offsetof(vst::VstMidiEvent, reserved2));
static_assert(offsetof(QueueEventRecord, sysExLength) == sizeof(vst::VstMidiEvent));
static_assert(offsetof(QueueEventRecord, sysExLength) == 32);
static_assert(offsetof(QueueEventRecord, sysExBody) == 36);

// A fresh record: zeroed, type vst::kVstMidiType, byteSize 100.
void InitQueueRecord(QueueEventRecord& r);

// A short message; fields the message does not use keep their values, as records are reused.
void FillShortMessage(QueueEventRecord& r, uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames,
                      uint8_t portByte);

// An InlineSysExEvent. A body longer than the record holds is refused (false, record untouched).
bool FillInlineSysEx(QueueEventRecord& r, std::span<const uint8_t> body, uint8_t portByte);

} // namespace dv
