/*
 * Keeps the state of three cue slots in relaxed atomics and turns it into the coloured segments of
 * one display line. SetCue and ReachCue fill a slot, UpdateCueColors ranks the slots by due
 * position, and BuildDisplayLine reads the result without changing it. A due position of 0 stands
 * for an empty slot throughout the ranking.
 */
#include "host/sequence/CueDisplay.h"

#include "host/sequence/SeqTime.h"

#include <algorithm>
#include <limits>

namespace dv {

// Drops the fraction of a second and leaves the hours unpadded: 3725999 ms gives 1:02:05.
std::string FormatElapsed(uint32_t milliseconds) {
    const uint32_t seconds = milliseconds / 1000;
    auto two = [](uint32_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return std::to_string(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
}

void CueDisplay::ResetCueDisplay() {
    for (CueSlot& s : slots_) {
        s.Text.store(nullptr, std::memory_order_relaxed);
        s.Due.store(0, std::memory_order_relaxed);
        s.Reached.store(0, std::memory_order_relaxed);
        s.BarMark.store(kNoBarMark, std::memory_order_relaxed);
        s.Colour.store(kCueDimmed, std::memory_order_relaxed);
    }
    positionColour_.store(kCueBright, std::memory_order_relaxed);
}

void CueDisplay::UpdateCueColors(int32_t cueMode) {
    // The cue due soonest stays lit and later ones are dimmed. With Hit at 48000, Key at 24000 and
    // Kick at 0, Hit is dimmed, Key gets kCueKey and Kick is dark. Equal positions do not dim each
    // other, and cueMode 0 keeps a waiting Hit dimmed in any case.
    const int32_t d1 = SlotDue(Hit), d2 = SlotDue(Key), d3 = SlotDue(Kick);
    uint32_t c1 = kCueBright;
    if (d1 == 0)
        c1 = kCueDark;
    else if (cueMode == 0 || (d2 != 0 && d1 > d2) || (d3 != 0 && d1 > d3))
        c1 = kCueDimmed;
    const uint32_t c2 = d2 == 0 ? kCueDark : (d3 != 0 && d2 > d3) ? kCueDimmed : kCueKey;
    const uint32_t c3 = d3 == 0 ? kCueDark : (d2 != 0 && d3 > d2) ? kCueDimmed : kCueKey;
    slots_[Hit].Colour.store(c1, std::memory_order_relaxed);
    slots_[Key].Colour.store(c2, std::memory_order_relaxed);
    slots_[Kick].Colour.store(c3, std::memory_order_relaxed);
}

// Keeps the pointer, not a copy, so the string must outlive its use in the slot.
void CueDisplay::SetCue(Slot slot, const std::string* text, int32_t due) {
    slots_[slot].Text.store(text, std::memory_order_relaxed);
    slots_[slot].Due.store(due, std::memory_order_relaxed);
}

void CueDisplay::ReachCue(Slot slot, int32_t reached, int32_t quarterLength) {
    slots_[slot].Reached.store(reached, std::memory_order_relaxed);
    // The mark lies four quarters before the cue: reached 100000 with quarters of 22050 gives
    // 11800. It may be negative for an early cue; 64-bit arithmetic and the lower bound prevent
    // overflow.
    const int64_t mark = int64_t(reached) - 4 * int64_t(quarterLength);
    slots_[slot].BarMark.store(
        reached == 0 ? kNoBarMark
                     : static_cast<int32_t>(std::max<int64_t>(mark, std::numeric_limits<int32_t>::min())),
        std::memory_order_relaxed);
}

void CueDisplay::Rescale(double factor) {
    auto scale = [factor](std::atomic<int32_t>& v) {
        v.store(ScaleSamples(v.load(std::memory_order_relaxed), factor), std::memory_order_relaxed);
    };
    for (CueSlot& s : slots_) {
        scale(s.Due);
        scale(s.Reached);
        // kNoBarMark is a marker, not a position; scaled, it could pass for a real mark.
        if (s.BarMark.load(std::memory_order_relaxed) != kNoBarMark) scale(s.BarMark);
    }
}

std::vector<DisplaySegment> BuildDisplayLine(const CueDisplay& cues, const DisplayLineInput& in) {
    std::vector<DisplaySegment> line;
    const int32_t beat = in.LastBeatPosition;
    // The start of the bar counts as inside, the cue position itself does not.
    auto inCountIn = [&](CueDisplay::Slot s) {
        return cues.SlotBarMark(s) <= beat && beat < cues.SlotReached(s);
    };
    auto colourOf = [&](CueDisplay::Slot s) -> uint32_t {
        // Tested first, so a finished song overrides count-in and slot colours alike.
        if (in.Finished) return kCueDark;
        if (s == CueDisplay::Hit) return in.CueMode != 0 && inCountIn(s) ? kCueHitBar : cues.SlotColour(s);
        return inCountIn(s) ? kCueCountIn : cues.SlotColour(s);
    };
    // With a cue due at 96000 and quarters of 24000, beat 0 gives -4 + 5 = 1 and beat 72000 gives
    // -1 + 5 = 4. A quarter length of 0 gives no count instead of a division by zero.
    auto countIn = [&](CueDisplay::Slot s) {
        // 1, 2, 3, 4 on the quarters of the bar before the cue.
        return in.QuarterLength > 0
                   ? static_cast<int32_t>((int64_t(beat) - cues.SlotDue(s)) / in.QuarterLength + 5)
                   : 0;
    };
    line.push_back({in.PositionText, in.Finished ? uint32_t(kCueDark) : cues.PositionColour(), 0});
    line.push_back({" / " + in.SongLengthText, kCueDark, 0});
    for (CueDisplay::Slot s : {CueDisplay::Key, CueDisplay::Kick}) {
        if (!cues.SlotShowsText(s)) continue;
        const uint32_t colour = colourOf(s);
        // The colour decides whether a number goes with the text; 0 means none.
        line.push_back({cues.SlotText(s), colour, colour == kCueCountIn ? countIn(s) : 0});
    }
    if (cues.SlotShowsText(CueDisplay::Hit)) {
        const uint32_t colour = colourOf(CueDisplay::Hit);
        // Hit is counted in mode 2 only; in other nonzero modes its bar shows by colour alone.
        line.push_back({cues.SlotText(CueDisplay::Hit), colour,
                        in.CueMode == 2 && colour == kCueHitBar ? countIn(CueDisplay::Hit) : 0});
    }
    line.push_back({" * " + FormatElapsed(in.ElapsedMs), kCueDark, 0});
    return line;
}

} // namespace dv
