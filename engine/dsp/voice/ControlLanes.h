#pragma once
// What the control modules share: the bound every carried state is held to, the cells other
// threads write (controllers, tempo, the part's effect cells) read and written atomically, and
// the adds into modulation destinations.
#include <atomic>
#include <bit>
#include <cstdint>

#include "common/RelaxedCells.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"
#include "platform/simd/Lanes.h"

namespace mv::control {

// Every state and output of the control modules stays within this magnitude. It lies above the
// largest limits the editor offers (9,999,999), so no sensible patch is cut.
inline constexpr float kLimit = 1.0e8f;

inline float BoundScalar(float x) {
    if (!(x == x)) return 0.0f;
    return x < -kLimit ? -kLimit : x > kLimit ? kLimit : x;
}

// A source cell: controllers and automation values are written by the audio thread while a
// worker renders, so every source is read as a relaxed atomic (a plain load on x86).
inline float LoadCell(const float* cell) {
    return cell ? std::atomic_ref<float>(*const_cast<float*>(cell)).load(std::memory_order_relaxed) : 0.0f;
}
inline F4 LoadCells(const float* const cells[4]) {
    return F4(LoadCell(cells[0]), LoadCell(cells[1]), LoadCell(cells[2]), LoadCell(cells[3]));
}

// Mod wheel (controller 1) and channel pressure (cell 129) of the part.
inline F4 ModWheel(const XPatch& p) {
    return F4(LoadCell(&p.ControllerValues[1]));
}
inline F4 ChannelPressure(const XPatch& p) {
    return F4(LoadCell(&p.ControllerValues[129]));
}

// The clock factor of clocked lanes: whole notes per second.
inline F4 Tempo(const XPatch& p) {
    return F4(p.Cells.Tempo ? LoadCell(p.Cells.Tempo) : 125.0f / 240.0f);
}

// Adds to a destination cell. A cell of the voice belongs to the thread that holds the voice;
// any other cell (the part's effect cells) is shared by every voice of the part and by note
// starts on the audio thread, so it takes an atomic add.
inline bool OwnCell(const float* cell, const XVoice* owner) {
    const auto* at = reinterpret_cast<const char*>(cell);
    const auto* first = reinterpret_cast<const char*>(owner);
    return owner && at >= first && at < first + sizeof(XVoice);
}
inline void AddToCell(float* cell, float delta, const XVoice* owner) {
    if (!cell || delta == 0.0f) return;
    if (OwnCell(cell, owner))
        *cell += delta;
    else
        std::atomic_ref<float>(*cell).fetch_add(delta, std::memory_order_relaxed);
}
// Only the lanes whose value moved (most routes hold still between ticks, and a lane without a
// route never moves) go to their cells, in lane order.
inline void AddToCells(float* const cells[4], F4 delta, const XVoice* owner) {
    int lanes = (delta != F4::Zero()).Lanes();
    if (lanes == 0) return;
    alignas(16) float d[4];
    delta.Store(d);
    for (; lanes != 0; lanes &= lanes - 1) {
        const int l = std::countr_zero(unsigned(lanes));
        AddToCell(cells[l], d[l], owner);
    }
}

// Float lanes ANDed with an int32 mask field (0, all ones or 0x7FFFFFFF per lane).
// The patch's lanes: controls and the host store them while the modules read.
inline F4 AndBits(F4 x, const int32_t* mask) {
    return AsFloat(AsInt(x) & LoadLanesRelaxed(mask));
}
inline F4 L(const float* lanes) {
    return LoadLanesRelaxed(lanes);
}
// A per-lane switch of the patch: any non-zero value is on.
inline M4 Flag(const int32_t* lanes) {
    return ~(LoadLanesRelaxed(lanes) == I4::Zero());
}

// What turns a rate into an increment per control tick: the tick in seconds, the clock factor of
// clocked lanes and the scale of the Phase inputs.
struct XTickRates {
    F4 Tick, Clock, RateMod;

    F4 Increment(F4 rate, const int32_t* clocked, F4 phaseInput) const {
        return Select(Flag(clocked), rate * Clock, rate) * Tick + phaseInput * RateMod;
    }
};
inline XTickRates TickRatesOf(const XPatch& p) {
    return {L(p.Derived.ControlTick), Tempo(p), L(p.Derived.RateModScale)};
}

// The stages of one control tick that live beside the routine that runs them: the increments are
// the first section of LfoControl, the lag and sample-and-hold tick the end of EnvControl.
void EnvelopeIncrements(XVoice& voice, const XPatch& patch, const XTickRates& rates);
void LagAndSampleHoldIncrements(XVoice& voice, const XPatch& patch, const XTickRates& rates);
void LagAndSampleHoldTick(XVoice& voice, const XPatch& patch);
// Whether either stage has anything to do: most patches run neither, and the tick then makes no call.
// The lag time hook stores its flag while the renderer runs.
inline bool LagOrSampleHoldActive(const XPatch& patch) {
    return LoadRelaxed(patch.Derived.LagActive) != 0 || patch.Derived.SampleHoldActive != 0;
}

} // namespace mv::control
