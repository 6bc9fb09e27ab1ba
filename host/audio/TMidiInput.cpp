#include "host/audio/TMidiInput.h"

#include "host/audio/HostMidi.h"

#include <stdexcept>

namespace dv {

TMidiInput::TMidiInput(midi::MidiSystem& system, int32_t index)
    : system_(system), index_(index), deviceNames_(system.InputNames()) {}

TMidiInput::~TMidiInput() {
    Close();
}

void TMidiInput::Open(int32_t device) {
    if (IsOpen()) return;
    active_.store(false);
    port_ = system_.CreateInput();
    std::string error;
    if (!port_ || !port_->Open(device, this, error)) {
        port_.reset();
        throw std::runtime_error(error.empty() ? "The MIDI input cannot be opened." : error);
    }
    deviceId_ = device;
    active_.store(true);
}

void TMidiInput::Close() {
    if (!port_) return;
    active_.store(false);
    port_->Close();
    port_.reset();
    deviceId_ = -1;
}

void TMidiInput::RefreshDevices() {
    Close();
    deviceNames_ = system_.InputNames();
}

void TMidiInput::ShortMessage(uint32_t packed) {
    if (active_.load() && Handler != nullptr) Handler->HostMidiIn(packed, PortNibble.load(), index_);
}

void TMidiInput::SysEx(const uint8_t* data, size_t size) {
    // A whole message: F0, the body, F7. Anything shorter than the two framing bytes, not framed by
    // them, or with a body over 64 bytes is dropped.
    if (!active_.load() || Handler == nullptr || data == nullptr) return;
    if (size < 2 || size > kMaxSysEx || data[0] != 0xF0 || data[size - 1] != 0xF7) return;
    Handler->HostSysExIn(static_cast<int32_t>(size - 2), data + 1, PortNibble.load());
}

} // namespace dv
