/*
 * Takes MIDI from the inputs and from the sequencer, and brings it to the plug-ins. Short messages
 * from both meet in route, which restores running status, turns clocks into a tempo and drops what
 * is not handled. Input messages always go through the queue, while the sequencer, already on the
 * render path, delivers directly unless MidiFrameMode is set. Anything meant for the command
 * thread is posted to the mailbox. State per port is indexed by the high nibble of the port byte.
 */
#include "host/audio/HostMidi.h"

#include "host/audio/CommandMailbox.h"
#include "host/audio/HostInterfaces.h"
#include "host/audio/RealTimePath.h"
#include "host/audio/SlotMidiQueue.h"
#include "host/audio/TVstHost.h"
#include "platform/os/Time.h"

#include <algorithm>
#include <cmath>

namespace dv {

HostMidi::HostMidi(SlotMidiQueue& queue, TVstHost& vst, RealTimePath& path, CommandMailbox& mailbox)
    : queue_(queue), vst_(vst), path_(path), mailbox_(mailbox) {}

bool HostMidi::engineRunning() const {
    return path_.EngineRunning.load();
}

// Input may be queued before the engine runs if HoldUntilStart is set; the sequencer has no such
// exception.
bool HostMidi::takesInput() const {
    return engineRunning() || HoldUntilStart.load();
}

// The cap of 0.99 keeps the factor 1 - smooth in followClock above zero; at 1 every tempo would
// come out as 0. Values that are not finite or are negative switch smoothing off.
void HostMidi::SetTempoSmooth(double smooth) {
    if (!std::isfinite(smooth) || smooth < 0.0) smooth = 0.0;
    tempoSmooth_.store(std::min(smooth, 0.99), std::memory_order_relaxed);
}

void HostMidi::ResetClockTimes() {
    const int64_t now = os::counterNow();
    for (auto& t : lastClockTime_) t.store(now, std::memory_order_relaxed);
}

void HostMidi::QueueMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames,
                              uint8_t portByte) {
    queue_.PushShort(status, data1, data2, deltaFrames, portByte);
}

void HostMidi::deliver(uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames, uint8_t portByte,
                       bool sequencer) {
    if (!sequencer || MidiFrameMode.load()) {
        queue_.PushShort(status, data1, data2, deltaFrames, portByte);
        return;
    }
    // The render path itself: at once, one record.
    path_.DeliverEvents(queue_.Single(status, data1, data2, deltaFrames, portByte));
}

// Derives the tempo from the distance between two clocks. MIDI sends 24 clocks per quarter note,
// so clocks per second times 60 / 24 = 2.5 gives beats per minute: 48 per second are 120.
void HostMidi::followClock(uint8_t portByte, bool sequencer) {
    if (!ClockFollow.load()) return;
    const size_t p = static_cast<size_t>(portByte >> 4);
    int64_t now = 0, dt = 0;
    double rate = 0.0;
    if (sequencer) {
        if (Song == nullptr) return;
        now = Song->SongSampleCounter();
        dt = now - lastSequencerClock_[p].load(std::memory_order_relaxed);
        // Measured in played samples rather than real time: at 48000 Hz without oversampling, 1000
        // samples between clocks give 48 per second.
        if (dt > 0) rate = double(1 << path_.OversampleShift()) * path_.DriverRate() / double(dt);
    } else {
        now = os::counterNow();
        dt = now - lastClockTime_[p].load(std::memory_order_relaxed);
        if (dt > 0) rate = double(os::counterFrequency()) / double(dt);
    }
    // Two clocks at the same instant give no rate, and the stored time stays as it was.
    if (dt <= 0) return;
    const double smooth = TempoSmooth();
    // The sum settles at rate / (1 - smooth), which the factor below undoes. With smooth 0.5 and
    // 48 clocks per second it nears 96, and 96 * 2.5 * 0.5 is again 120.
    const double clockRate = rate + smooth * clockRate_[p].load(std::memory_order_relaxed);
    clockRate_[p].store(clockRate, std::memory_order_relaxed);
    const double tempo = clockRate * 2.5 * (1.0 - smooth);
    // The song is told only of a tempo that came from outside; its own clocks must not set its
    // tempo in turn.
    if (vst_.VstTimeInfo.SetTempo(tempo) && !sequencer && Song != nullptr && Song->SongLoaded()) {
        HostCommand c;
        c.kind = HostCommandKind::SongTempo;
        c.value = tempo;
        mailbox_.Post(c);
    }
    (sequencer ? lastSequencerClock_[p] : lastClockTime_[p]).store(now, std::memory_order_relaxed);
}

void HostMidi::route(uint32_t message, uint8_t portByte, int32_t deltaFrames, bool sequencer, int32_t input) {
    if (sequencer ? !engineRunning() : !takesInput()) return;
    uint8_t status = static_cast<uint8_t>(message);
    uint8_t d1 = static_cast<uint8_t>(message >> 8);
    uint8_t d2 = static_cast<uint8_t>(message >> 16);
    const size_t port = static_cast<size_t>(portByte >> 4);
    if (status >= 0xF0) {
        switch (status) {
        case 0xF1:
            if (!sequencer && input >= 0 && input == SyncInput.load()) {
                HostCommand c;
                c.kind = HostCommandKind::SongSync;
                c.a = portByte;
                c.b = d1;
                mailbox_.Post(c);
            }
            return;
        case 0xF2:
        case 0xF4:
        case 0xF5:
        case 0xFA:
        case 0xFB:
        case 0xFC:
            deliver(status, d1, d2, deltaFrames, portByte, sequencer);
            return;
        case 0xF8:
            followClock(portByte, sequencer);
            return;
        default:
            return;
        }
    }
    // With running status the first byte is already data, so the bytes move up by one: 0x3C, 0x64
    // after an earlier 0x90 becomes 0x90, 0x3C, 0x64.
    if (status < 0x80) {
        d2 = d1;
        d1 = status;
        status = runningStatus_[port].load(std::memory_order_relaxed);
        if (status < 0x80) return; // no status seen on this port yet
    } else {
        runningStatus_[port].store(status, std::memory_order_relaxed);
    }
    deliver(status, d1, d2, deltaFrames, portByte, sequencer);
}

// The monitor gets its copy before route, so it also shows messages that are dropped because the
// engine is stopped.
void HostMidi::HostMidiIn(uint32_t message, uint8_t portByte, int32_t input) {
    if (MonitorActive.load()) {
        HostCommand c;
        c.kind = HostCommandKind::Monitor;
        c.a = static_cast<int32_t>(message);
        c.b = portByte;
        mailbox_.Post(c);
    }
    route(message, portByte, 0, false, input);
}

void HostMidi::QueueSequencerMidi(uint32_t message, uint8_t portByte, int32_t deltaFrames) {
    route(message, portByte, deltaFrames, true, -1);
}

void HostMidi::HostSysExIn(int32_t length, const uint8_t* body, uint8_t portByte) {
    // An empty body may come with a null pointer; a null pointer with a length is refused.
    if (!takesInput() || length < 0 || (length > 0 && body == nullptr)) return;
    queue_.PushSysEx(std::span<const uint8_t>(body, static_cast<size_t>(length)), portByte);
}

void HostMidi::QueueSequencerSysEx(int32_t length, const uint8_t* body, uint8_t portByte) {
    if (!engineRunning() || length < 0 || (length > 0 && body == nullptr)) return;
    const std::span<const uint8_t> bytes(body, static_cast<size_t>(length));
    if (MidiFrameMode.load()) {
        queue_.PushSysEx(bytes, portByte); // a body over 64 bytes is refused
        return;
    }
    if (vst::VstEvents* events = queue_.SingleSysEx(bytes, portByte)) path_.DeliverEvents(events);
}

void HostMidi::SetSynthParameter(int32_t index, float value) {
    TVstPlugin& synth = vst_.VstPlugins(0);
    // A song may name parameters the synthesizer in slot 0 does not have.
    if (synth.ProcessEnabled.load() && index >= 0 && index < synth.numParams()) {
        // Names the call under way in slot 0 while SetParameter runs, so that a hang there can be
        // traced to this plug-in.
        const TVstPlugin::RenderCallMark underWay(synth, "setParameter");
        synth.SetParameter(index, value);
    }
}

} // namespace dv
