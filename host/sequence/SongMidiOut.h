#pragma once
// The song's outside MIDI outputs: the devices of the device list that name a MIDI output. The tick
// only puts messages into a ring made at load; a thread of its own sends them, so the render path
// never calls a MIDI API, allocates or waits. Closing sends what is still queued first.

#include "platform/midi/MidiPorts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dv {

class SongMidiOut {
public:
    static constexpr size_t kRing = 4096;  // messages
    static constexpr size_t kLongest = 66; // F0, 64 data bytes, F7

    SongMidiOut() = default;
    ~SongMidiOut() { Close(); }
    SongMidiOut(const SongMidiOut&) = delete;
    SongMidiOut& operator=(const SongMidiOut&) = delete;

    // Command thread. The output of that name (compared without regard to case and blanks); -1 none.
    static int32_t FindOutput(midi::MidiSystem& system, const std::string& name);
    // Opens output `port` for a device; the device's slot (0..) is returned, -1 on failure.
    int32_t Open(midi::MidiSystem& system, int32_t port, std::string& error);
    // Sends what is queued, stops the thread and closes every output.
    void Close();
    bool Empty() const { return outputs_.empty(); }

    // Render path: false when the ring is full (the message is lost).
    bool SendShort(int32_t slot, uint32_t packed);
    bool SendLong(int32_t slot, const uint8_t* bytes, size_t size);
    int64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Entry {
        int32_t slot = 0;
        uint32_t size = 0; // 0: a short message in packed
        uint32_t packed = 0;
        std::array<uint8_t, kLongest> bytes{};
    };
    bool push(const Entry& e);
    void run();

    std::vector<std::unique_ptr<midi::MidiOutputPort>> outputs_;
    std::unique_ptr<std::array<Entry, kRing>> ring_;
    std::atomic<uint64_t> head_{0};   // next to write (render path)
    std::atomic<uint64_t> tail_{0};   // next to send (the thread)
    std::atomic<uint32_t> signal_{0}; // bumped for every message and for the stop
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> dropped_{0};
    std::thread thread_;
};

} // namespace dv
