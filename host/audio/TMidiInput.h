#pragma once
// One of the host's four MIDI inputs: lists the system's input devices, opens one, and hands short
// messages and system-exclusive bodies (without F0 and F7, at most 64 bytes) to the host with the
// input's port byte. Runs its handlers on the MIDI system's thread: they only queue.
#include "platform/midi/MidiPorts.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dv {

class HostMidi;

class TMidiInput final : private midi::IMidiInputSink {
public:
    static constexpr size_t kMaxSysEx = 66; // F0, 64 body bytes, F7

    // index: which of the host's inputs (0..3), told to the host with each message.
    TMidiInput(midi::MidiSystem& system, int32_t index);
    ~TMidiInput() override;
    TMidiInput(const TMidiInput&) = delete;
    TMidiInput& operator=(const TMidiInput&) = delete;

    const std::vector<std::string>& DeviceNames() const { return deviceNames_; }
    // Closes the input and lists the system's devices again (its backend changed).
    void RefreshDevices();
    // Throws std::runtime_error with the system's text when the device cannot be opened; nothing
    // when already open.
    void Open(int32_t device);
    void Close();
    bool IsOpen() const { return port_ != nullptr && port_->IsOpen(); }
    int32_t DeviceId() const { return deviceId_; }

    // port << 4; set from [MIDI] Port<i> and by the control routing (any time).
    std::atomic<uint8_t> PortNibble{0};
    HostMidi* Handler = nullptr;

    // What the MIDI system hands in, also for tests and fuzzing.
    void ShortMessage(uint32_t packed) override;
    void SysEx(const uint8_t* data, size_t size) override;

private:
    midi::MidiSystem& system_;
    int32_t index_;
    std::vector<std::string> deviceNames_;
    std::unique_ptr<midi::MidiInputPort> port_;
    int32_t deviceId_ = -1;
    std::atomic<bool> active_{false};
};

} // namespace dv
