#pragma once
// Every MIDI message on its way to the plug-in slots: from the MIDI inputs, from the sequencer's
// internal ports and the program's own song-sync messages. Messages carry their port in the fourth
// MIDI byte (port << 4); system-exclusive bodies travel as the own host's inline event; running
// status is kept per port; MIDI clock sets the tempo when the tempo follows the clock.
//
// MIDI threads only ever queue: plug-ins are called from the render path alone. With MidiFrame off
// the sequencer's messages (already on the render path) still reach the slots at once.
#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace dv {

class CommandMailbox;
class ISongPlayer;
class RealTimePath;
class SlotMidiQueue;
class TVstHost;

class HostMidi {
public:
    static constexpr int32_t kPorts = 16;

    HostMidi(SlotMidiQueue& queue, TVstHost& vst, RealTimePath& path, CommandMailbox& mailbox);

    std::atomic<bool> MidiFrameMode{true};
    std::atomic<bool> ClockFollow{false};
    std::atomic<bool> MonitorActive{false};
    // The MIDI input whose 0xF1 messages are song-sync commands; -1 none (time-code quarter
    // frames share the status).
    std::atomic<int32_t> SyncInput{-1};
    // While set (the host's start-up: the slots are being opened, which may take seconds, before
    // audio starts) MIDI input is kept in the queue, up to its capacity, instead of dropped: the
    // first frame delivers it. Otherwise input while audio is stopped is dropped.
    std::atomic<bool> HoldUntilStart{false};
    ISongPlayer* Song = nullptr;

    // project [Global] TempoSmooth, held in [0, 1): 1 would give tempo 0.
    void SetTempoSmooth(double smooth);
    double TempoSmooth() const { return tempoSmooth_.load(std::memory_order_relaxed); }

    // MIDI input threads.
    void HostMidiIn(uint32_t message, uint8_t portByte, int32_t input);
    void HostSysExIn(int32_t length, const uint8_t* body, uint8_t portByte);
    // Render path (inside the sequencer's tick).
    void QueueSequencerMidi(uint32_t message, uint8_t portByte, int32_t deltaFrames);
    void QueueSequencerSysEx(int32_t length, const uint8_t* body, uint8_t portByte);
    void SetSynthParameter(int32_t index, float value);
    // Any thread, the render path too (a song's instance procedure): queue one short message without
    // waiting; it reaches the slots with the next MIDI frame.
    void QueueMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames, uint8_t portByte);

    // Command thread at audio start: the clocks count from now.
    void ResetClockTimes();
    double ClockRate(int32_t port) const { return clockRate_[static_cast<size_t>(port)].load(); }
    uint8_t RunningStatus(int32_t port) const { return runningStatus_[static_cast<size_t>(port)].load(); }

private:
    void route(uint32_t message, uint8_t portByte, int32_t deltaFrames, bool sequencer, int32_t input);
    void deliver(uint8_t status, uint8_t data1, uint8_t data2, int32_t deltaFrames, uint8_t portByte,
                 bool sequencer);
    void followClock(uint8_t portByte, bool sequencer);
    bool engineRunning() const;
    bool takesInput() const; // MIDI input: the engine runs, or start-up holds it

    SlotMidiQueue& queue_;
    TVstHost& vst_;
    RealTimePath& path_;
    CommandMailbox& mailbox_;
    std::atomic<double> tempoSmooth_{0.0};
    std::array<std::atomic<uint8_t>, kPorts> runningStatus_{};
    std::array<std::atomic<double>, kPorts> clockRate_{};
    std::array<std::atomic<int64_t>, kPorts> lastClockTime_{};
    std::array<std::atomic<int64_t>, kPorts> lastSequencerClock_{};
};

} // namespace dv
