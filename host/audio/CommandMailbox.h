#pragma once
// Messages from the driver, render and MIDI threads to the command thread: a bounded ring of
// preallocated records that any thread fills without a lock or an allocation; the command thread
// takes them in order. A full ring refuses the message (the sender keeps going).
#include "platform/os/RtSignal.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace dv {

enum class HostCommandKind : uint8_t {
    PluginException, // a plug-in threw on the render path: log it and show it
    TickException,   // the sequencer's tick threw
    SongSync,        // a = port, b = data
    SongTempo,       // value = tempo
    Monitor,         // a = message, b = port byte
    DriverReset,
    SampleRateChanged,
    LatencyChanged,
    DriverDestroyed,
};

struct HostCommand {
    HostCommandKind kind{};
    int32_t slot = 0;
    int32_t a = 0;
    int32_t b = 0;
    double value = 0.0;
    uintptr_t address = 0;
    char where[16]{};
    char message[192]{};
    char typeName[96]{};
};

class CommandMailbox {
public:
    static constexpr uint32_t kCapacity = 256;

    CommandMailbox();
    CommandMailbox(const CommandMailbox&) = delete;
    CommandMailbox& operator=(const CommandMailbox&) = delete;

    // Any thread; false when the ring is full.
    bool Post(const HostCommand& command);
    // Command thread: the oldest message, false when none.
    bool Take(HostCommand& command);
    // Command thread: waits up to timeoutMs for a post (a negative timeout waits without limit).
    bool Wait(int32_t timeoutMs);

private:
    struct Cell {
        std::atomic<uint32_t> sequence;
        HostCommand command;
    };
    std::array<Cell, kCapacity> cells_;
    std::atomic<uint32_t> head_{0}; // next place to post
    uint32_t tail_ = 0;             // next place to take (command thread)
    os::RtSignal posted_;
};

// Copies text into a fixed field, cut to fit, always terminated.
template <size_t N>
void copyField(char (&field)[N], const char* text) {
    size_t i = 0;
    if (text != nullptr)
        for (; i + 1 < N && text[i] != 0; ++i) field[i] = text[i];
    field[i] = 0;
}

} // namespace dv
