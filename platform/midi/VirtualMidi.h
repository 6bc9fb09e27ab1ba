#pragma once
// An in-process MIDI system: every named port is a pair of one output device and one input device
// of that name; what is sent on the output reaches every open input of the pair at once, on the
// sender's thread.
#include "platform/midi/MidiPorts.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace midi {

class VirtualMidi final : public MidiSystem {
public:
    VirtualMidi();
    ~VirtualMidi() override;
    // Adds a pair; returns its device index (the same for input and output).
    int32_t AddPort(const std::string& name);

    std::vector<std::string> InputNames() override;
    std::vector<std::string> OutputNames() override;
    std::unique_ptr<MidiInputPort> CreateInput() override;
    std::unique_ptr<MidiOutputPort> CreateOutput() override;

    struct Pair;

private:
    std::mutex lock_; // guards the list of pairs (set-up only, never a delivery)
    std::vector<std::shared_ptr<Pair>> pairs_;
};

} // namespace midi
