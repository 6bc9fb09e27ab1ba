/*
 * Passes MIDI from outputs to inputs inside the process. A port opened on a device index holds
 * that pair; a send walks the pair's slots and calls each sink it finds before it returns. The
 * mutex covers only the list of pairs, while slots are claimed, read and cleared through atomics.
 * Ports copy the list when created, so a pair added later is unknown to them.
 */
#include "platform/midi/VirtualMidi.h"

#include <array>
#include <thread>

namespace midi {

// Inputs of a pair: a fixed set of slots, so sending reads them without a lock. A sender marks
// itself busy on the slot while it delivers; closing clears the slot and waits for senders to leave.
struct VirtualMidi::Pair {
    std::string name;
    static constexpr int kSlots = 8;
    std::array<std::atomic<IMidiInputSink*>, kSlots> sinks{};
    std::array<std::atomic<int32_t>, kSlots> busy{};

    void deliver(const uint8_t* data, size_t size, bool sysex) {
        for (int i = 0; i < kSlots; ++i) {
            // Raised before the sink is read, while Close clears the sink before it reads busy. In
            // the sequentially consistent order of these atomics, either this sender sees null or
            // Close sees the count and waits, so no delivery through this slot to the closed sink
            // outlasts Close.
            busy[i].fetch_add(1);
            if (IMidiInputSink* sink = sinks[i].load()) {
                if (sysex)
                    sink->SysEx(data, size);
                else
                    sink->ShortMessage(packShortMessage(data, size));
            }
            busy[i].fetch_sub(1);
        }
    }
};

namespace {

class VirtualInput final : public MidiInputPort {
public:
    explicit VirtualInput(std::vector<std::shared_ptr<VirtualMidi::Pair>> pairs) : pairs_(std::move(pairs)) {}
    ~VirtualInput() override { Close(); }

    bool Open(int32_t device, IMidiInputSink* sink, std::string& error) override {
        Close();
        // A null sink is refused because null marks a slot as free.
        if (device < 0 || device >= static_cast<int32_t>(pairs_.size()) || sink == nullptr) {
            error = "no such MIDI input";
            return false;
        }
        auto& pair = *pairs_[device];
        for (int i = 0; i < VirtualMidi::Pair::kSlots; ++i) {
            // Set anew on each turn, since a failed exchange writes the sink it found into it.
            // With all eight slots taken, a ninth Open falls through to the error.
            IMidiInputSink* expected = nullptr;
            if (pair.sinks[i].compare_exchange_strong(expected, sink)) {
                pair_ = pairs_[device];
                slot_ = i;
                return true;
            }
        }
        error = "the MIDI input is opened too often";
        return false;
    }

    void Close() override {
        if (!pair_) return;
        // Close must not be called from the sink's own callback: that delivery keeps busy above
        // zero until it returns, so the wait would never end.
        pair_->sinks[slot_].store(nullptr);
        while (pair_->busy[slot_].load() != 0) std::this_thread::yield();
        pair_.reset();
    }

    bool IsOpen() const override { return pair_ != nullptr; }

private:
    std::vector<std::shared_ptr<VirtualMidi::Pair>> pairs_;
    std::shared_ptr<VirtualMidi::Pair> pair_;
    int slot_ = 0;
};

class VirtualOutput final : public MidiOutputPort {
public:
    explicit VirtualOutput(std::vector<std::shared_ptr<VirtualMidi::Pair>> pairs)
        : pairs_(std::move(pairs)) {}

    bool Open(int32_t device, std::string& error) override {
        if (device < 0 || device >= static_cast<int32_t>(pairs_.size())) {
            error = "no such MIDI output";
            return false;
        }
        pair_ = pairs_[device];
        return true;
    }
    void Close() override { pair_.reset(); }
    bool IsOpen() const override { return pair_ != nullptr; }

    // Returns true even when no input is open on the pair. The length comes from the status, so F8
    // is delivered as one byte.
    bool SendShort(uint32_t packed) override {
        if (!pair_) return false;
        uint8_t bytes[3] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                            static_cast<uint8_t>(packed >> 16)};
        pair_->deliver(bytes, static_cast<size_t>(shortMessageLength(bytes[0])), false);
        return true;
    }
    bool SendLong(const uint8_t* data, size_t size) override {
        if (!pair_ || data == nullptr || size == 0) return false;
        pair_->deliver(data, size, true);
        return true;
    }

private:
    std::vector<std::shared_ptr<VirtualMidi::Pair>> pairs_;
    std::shared_ptr<VirtualMidi::Pair> pair_;
};

} // namespace

VirtualMidi::VirtualMidi() = default;
VirtualMidi::~VirtualMidi() = default;

int32_t VirtualMidi::AddPort(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    auto pair = std::make_shared<Pair>();
    pair->name = name;
    // Pairs are only ever appended, so an index once returned keeps its meaning.
    pairs_.push_back(std::move(pair));
    return static_cast<int32_t>(pairs_.size()) - 1;
}

std::vector<std::string> VirtualMidi::InputNames() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> names;
    for (const auto& p : pairs_) names.push_back(p->name);
    return names;
}

std::vector<std::string> VirtualMidi::OutputNames() {
    return InputNames();
}

std::unique_ptr<MidiInputPort> VirtualMidi::CreateInput() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::make_unique<VirtualInput>(pairs_);
}

std::unique_ptr<MidiOutputPort> VirtualMidi::CreateOutput() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::make_unique<VirtualOutput>(pairs_);
}

} // namespace midi
