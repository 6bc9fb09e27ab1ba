#pragma once
// GuiEventRing: the events that reach an editor window from outside its thread. The audio thread
// (controller messages, program changes, parameter messages) and the GUI thread itself, while it
// drains, post; only the GUI thread drains.
//
// Posting never waits or allocates: a writer first counts itself among the pending events (at most
// 255; one more and the event is dropped), then claims the next position with one atomic increment
// and fills the slot, and publishes it by storing the slot's sequence number. The drain dispatches
// the published slots in position order and stops at the first one still being filled; it advances
// the read position after each entry, so nothing posted meanwhile is lost, and an entry whose
// dispatch throws is skipped alone.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace mv {

enum class TGuiEventKind : uint8_t {
    SelectPage = 1,
    CommitList = 2,
    ScrollList = 3,
    OpenList = 4,
    RefreshKnobRow = 5,
    ClickControl = 6,
    ControllerMessage = 7,
    MultiTable = 8,
    ProgramChange = 9,
    ParameterMessage = 10,
    DspMessage = 11, // messages of the wave and sample builders wait (TInterfaceForm::PostDspMessage)
};

struct TGuiEvent {
    static constexpr int32_t kPayloadSize = 64;
    TGuiEventKind Kind{};
    int32_t Value = 0; // for controller messages the four MIDI bytes, status first
    int32_t Length = 0;
    void* Sender = nullptr;
    uint8_t Payload[kPayloadSize]{};
};

class GuiEventRing {
public:
    static constexpr uint32_t kSlots = 256;
    static constexpr uint32_t kMaxPending = kSlots - 1;

    GuiEventRing();
    GuiEventRing(const GuiEventRing&) = delete;
    GuiEventRing& operator=(const GuiEventRing&) = delete;

    // Any thread. False when refused (payload over 64 bytes, negative length, a length without
    // payload) or dropped (ring full).
    bool Post(TGuiEventKind kind, int32_t value, const void* payload, int32_t length, void* sender);

    // GUI thread: dispatches every published entry, also those posted during the drain. An
    // exception of a dispatch skips its entry and is reported to onError when given.
    using Dispatch = std::function<void(const TGuiEvent&)>;
    void Drain(const Dispatch& dispatch, const std::function<void()>& onError = {});

    // Events posted and not yet drained (a reading of the moment).
    uint32_t Pending() const { return pending_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::atomic<uint32_t> Sequence; // position + 1 once published
        TGuiEvent Event;
    };
    std::array<Slot, kSlots> slots_;
    std::atomic<uint32_t> pending_{0};
    std::atomic<uint32_t> write_{0};
    uint32_t read_ = 0; // GUI thread only
};

// The four MIDI bytes of a controller message packed into an event value and back.
int32_t PackMidiBytes(const uint8_t bytes[4]);
void UnpackMidiBytes(int32_t value, uint8_t bytes[4]);

} // namespace mv
