#pragma once
// The song line of the host's display: three cue slots that count the performer in to a hit, a
// key change and a kick drum on or off, their colours, the position colour, and the status text.
//
// The slots are written by the cue procedures on the render path and read by the command thread
// without a lock: every value is a relaxed atomic. A slot's text is the cue procedure's own, which
// lives until the song is freed; the display is reset first, on the thread that reads the texts.

#include "host/audio/SequencerInterface.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace dv {

// Colours as 0x00BBGGRR.
enum : uint32_t {
    kCueDark = 0x8000,     // an empty slot, the song length, the elapsed time
    kCueDimmed = 0x40C080, // a later cue, and every slot after a reset
    kCueBright = 0xFF00,   // the next hit; the position after a reset
    kCueKey = 0xFFFF,      // the next key change or kick
    kCueHitBar = 0x80FF,   // the bar before the hit
    kCueCountIn = 0xC0FF,  // the bar before a key change or kick
};
constexpr int32_t kNoBarMark = 0x7FFFFFFF;

// "hours:minutes:seconds", minutes and seconds with two digits.
std::string FormatElapsed(uint32_t milliseconds);

class CueDisplay;

// What the display line is made of besides the cue slots.
struct DisplayLineInput {
    bool Finished = false;    // the song played to its end: only its length, all dark
    std::string PositionText; // the position with its minutes and a pending jump, or the length
    std::string SongLengthText;
    int32_t LastBeatPosition = 0;
    int32_t QuarterLength = 0;
    int32_t CueMode = 1;
    uint32_t ElapsedMs = 0;
};

// The runs of the display line: position, length, the key and kick cues, the hit cue (each with its
// count-in through the bar before it), the time since the start.
std::vector<DisplaySegment> BuildDisplayLine(const CueDisplay& cues, const DisplayLineInput& in);

class CueDisplay {
public:
    enum Slot { Hit = 0, Key = 1, Kick = 2 };
    static constexpr int32_t kSlots = 3;

    // Texts empty, due and reached 0, no bar marks, the position bright green, slots dimmed.
    void ResetCueDisplay();
    // The earliest due cue is bright, later ones dimmed, empty slots dark (cueMode 0..2).
    void UpdateCueColors(int32_t cueMode);

    // A cue procedure's first tick: the slot shows text (null none), due at due.
    void SetCue(Slot slot, const std::string* text, int32_t due);
    // Its last tick: the slot's cue was reached; the count-in starts four quarters before.
    void ReachCue(Slot slot, int32_t reached, int32_t quarterLength);
    // Tempo or rate: every time and bar mark scaled (a missing bar mark stays missing).
    void Rescale(double factor);

    bool SlotShowsText(Slot slot) const {
        const std::string* t = slots_[slot].Text.load(std::memory_order_relaxed);
        return t != nullptr && !t->empty();
    }
    std::string SlotText(Slot slot) const {
        const std::string* t = slots_[slot].Text.load(std::memory_order_relaxed);
        return t != nullptr ? *t : std::string();
    }
    int32_t SlotDue(Slot slot) const { return slots_[slot].Due.load(std::memory_order_relaxed); }
    int32_t SlotReached(Slot slot) const { return slots_[slot].Reached.load(std::memory_order_relaxed); }
    int32_t SlotBarMark(Slot slot) const { return slots_[slot].BarMark.load(std::memory_order_relaxed); }
    uint32_t SlotColour(Slot slot) const { return slots_[slot].Colour.load(std::memory_order_relaxed); }
    uint32_t PositionColour() const { return positionColour_.load(std::memory_order_relaxed); }
    void SetPositionColour(uint32_t colour) { positionColour_.store(colour, std::memory_order_relaxed); }

private:
    struct CueSlot {
        std::atomic<const std::string*> Text{nullptr};
        std::atomic<int32_t> Due{0};
        std::atomic<int32_t> Reached{0};
        std::atomic<int32_t> BarMark{kNoBarMark};
        std::atomic<uint32_t> Colour{kCueDimmed};
    };
    std::array<CueSlot, kSlots> slots_;
    std::atomic<uint32_t> positionColour_{kCueBright};
};

} // namespace dv
