// MIDI input bytes as a MIDI system hands them in (short messages, system-exclusive messages of any
// length), the sequencer's messages and the render path taking frames, on a running host.
#include "host/audio/HostCore.h"
#include "host/audio/TMidiInput.h"
#include "platform/midi/VirtualMidi.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

struct Host {
    midi::VirtualMidi midi;
    dv::HostCore core{midi, false};
    Host() {
        core.Audio.Offline().mode = audio::OfflineMode::Stepped;
        core.Path.Settings.Threading = 0;
        core.Path.OutputSelection[0] = 1;
        std::string error;
        core.StartDriver(0, error);
        core.Midi.ClockFollow.store(true);
        core.Midi.SyncInput.store(1);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    dv::TMidiInput& input = *host.core.Inputs[data != nullptr && size > 0 ? data[0] & 3 : 0];
    size_t i = 1;
    while (i < size) {
        const uint8_t op = data[i++];
        switch (op & 3) {
        case 0: { // a short message of up to three bytes
            uint32_t packed = 0;
            for (int b = 0; b < 3 && i < size; ++b) packed |= uint32_t(data[i++]) << (8 * b);
            input.PortNibble.store(op & 0xF0);
            input.ShortMessage(packed);
            break;
        }
        case 1: { // a system-exclusive message of the next byte's length
            const size_t length = i < size ? data[i++] : 0;
            const size_t n = std::min(length, size - i);
            input.SysEx(data + i, n);
            i += n;
            break;
        }
        case 2: { // the sequencer's message with a delta
            uint32_t packed = 0;
            for (int b = 0; b < 3 && i < size; ++b) packed |= uint32_t(data[i++]) << (8 * b);
            host.core.Midi.QueueSequencerMidi(packed, op & 0xF0, static_cast<int8_t>(op));
            host.core.Midi.QueueSequencerSysEx(static_cast<int32_t>(std::min<size_t>(size - i, 80)), data + i,
                                               op & 0xF0);
            break;
        }
        default:
            if (vst::VstEvents* events = host.core.Queue.TakeFrame()) {
                if (events->numEvents <= 0 || events->numEvents > dv::SlotMidiQueue::kCapacity)
                    __builtin_trap();
                host.core.Queue.FinishFrame();
            }
            break;
        }
    }
    host.core.ProcessCommands();
    return 0;
}
