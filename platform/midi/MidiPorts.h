#pragma once
// MIDI input and output ports in place of the system's MIDI device calls. An input hands on short
// messages packed as one word (status in bits 0-7, data 1 in bits 8-15, data 2 in bits 16-23),
// whole system-exclusive messages (F0 .. F7) and clock and transport messages as they come, on the
// backend's own thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace midi {

class IMidiInputSink {
public:
    virtual ~IMidiInputSink() = default;
    virtual void ShortMessage(uint32_t packed) = 0;
    virtual void SysEx(const uint8_t* data, size_t size) = 0;
};

class MidiInputPort {
public:
    virtual ~MidiInputPort() = default;
    // Opens device (an index into the system's input names); false with a reason when it cannot.
    virtual bool Open(int32_t device, IMidiInputSink* sink, std::string& error) = 0;
    // Returns after the last delivery has ended.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

class MidiOutputPort {
public:
    virtual ~MidiOutputPort() = default;
    virtual bool Open(int32_t device, std::string& error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool SendShort(uint32_t packed) = 0;
    virtual bool SendLong(const uint8_t* data, size_t size) = 0;
};

// One MIDI system (RtMidi over JACK or ALSA, or the in-process virtual one): its devices and ports.
class MidiSystem {
public:
    virtual ~MidiSystem() = default;
    virtual std::vector<std::string> InputNames() = 0;
    virtual std::vector<std::string> OutputNames() = 0;
    virtual std::unique_ptr<MidiInputPort> CreateInput() = 0;
    virtual std::unique_ptr<MidiOutputPort> CreateOutput() = 0;
    // The audio driver now in use, by its listed name: a system that serves more than one MIDI
    // backend takes the driver's own (JACK MIDI with JACK). True when the devices changed; ports
    // already created keep their backend.
    virtual bool FollowAudioDriver(const std::string& driverName) {
        (void)driverName;
        return false;
    }
};

// Bytes of a short message with this status (1 to 3; system real-time and unknown statuses 1).
int32_t shortMessageLength(uint8_t status);
// The message's bytes packed as one word; a data-less message keeps zeros above its status.
uint32_t packShortMessage(const uint8_t* data, size_t size);

} // namespace midi
