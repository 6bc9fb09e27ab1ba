#include "engine/patch/XPatchLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/patch/XPatch.h"

namespace mv {
namespace {

#define MV_HOLD_F true
#define MV_HOLD_I false
#define MV_HOLD(K, n, lo, hi)                                                                                \
    XFieldLimits{#n, uint32_t(offsetof(XPatch, n)), uint32_t(sizeof(XPatch::n) / 4), MV_HOLD_##K, lo, hi},

const XFieldLimits kLimits[] = {
#include "engine/patch/XPatchLimits.inc"
};

#undef MV_HOLD
#undef MV_HOLD_F
#undef MV_HOLD_I

// The line of every cell of the sound parameters (-1: none), made once per process.
const std::vector<int16_t>& CellLines() {
    static const std::vector<int16_t> lines = [] {
        std::vector<int16_t> v(kSoundParametersSize / 4, -1);
        for (size_t k = 0; k < std::size(kLimits); ++k)
            for (uint32_t c = 0; c < kLimits[k].Count; ++c) v[kLimits[k].Offset / 4 + c] = int16_t(k);
        return v;
    }();
    return lines;
}

} // namespace

static_assert(std::size(kLimits) < 32768);

std::span<const XFieldLimits> PatchFieldLimits() {
    return kLimits;
}

const XFieldLimits* PatchCellLimits(size_t pos) {
    const std::vector<int16_t>& lines = CellLines();
    const size_t cell = pos / 4;
    if (cell >= lines.size() || lines[cell] < 0) return nullptr;
    return &kLimits[size_t(lines[cell])];
}

float HeldFloat(float x, const XFieldLimits& limits) {
    const float lo = float(limits.Lo), hi = float(limits.Hi);
    if (std::isnan(x)) return std::clamp(0.0f, lo, hi);
    return std::clamp(x, lo, hi);
}

int32_t HeldInt(int32_t x, const XFieldLimits& limits) {
    return std::clamp(x, int32_t(limits.Lo), int32_t(limits.Hi));
}

bool HoldPatchCell(XPatch& p, size_t pos) {
    const XFieldLimits* limits = PatchCellLimits(pos);
    if (!limits) return false;
    auto* cell = reinterpret_cast<std::byte*>(&p) + (pos & ~size_t(3));
    if (limits->IsFloat) {
        float x;
        std::memcpy(&x, cell, 4);
        const float held = HeldFloat(x, *limits);
        if (std::memcmp(&held, &x, 4) == 0) return false;
        std::memcpy(cell, &held, 4);
        return true;
    }
    int32_t x;
    std::memcpy(&x, cell, 4);
    const int32_t held = HeldInt(x, *limits);
    if (held == x) return false;
    std::memcpy(cell, &held, 4);
    return true;
}

bool HoldPatchCell(XPatch& p, const void* cell) {
    return HoldPatchCell(
        p, size_t(static_cast<const std::byte*>(cell) - reinterpret_cast<const std::byte*>(&p)));
}

float HeldPatchValue(const XPatch& p, const float& cell) {
    const size_t pos =
        size_t(reinterpret_cast<const std::byte*>(&cell) - reinterpret_cast<const std::byte*>(&p));
    if (const XFieldLimits* limits = PatchCellLimits(pos); limits && limits->IsFloat)
        return HeldFloat(cell, *limits);
    if (std::isnan(cell)) return 0.0f;
    return std::clamp(cell, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
}

int HoldPatchValues(XPatch& p) {
    int changed = 0;
    for (const XFieldLimits& f : kLimits)
        for (uint32_t c = 0; c < f.Count; ++c) changed += HoldPatchCell(p, f.Offset + 4 * c) ? 1 : 0;
    return changed;
}

} // namespace mv
