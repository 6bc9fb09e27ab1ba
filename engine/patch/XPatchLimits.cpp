/*
 * Builds a table of value ranges sorted by byte offset and clamps the cells of a record to it. A
 * byte position goes through a per-cell index to its range, HeldFloat or HeldInt works out the
 * value to keep, and HoldPatchCell writes it back only when it differs. HoldPatchValues does this
 * for a whole record, while HeldPatchValue returns the held value and writes nothing. The tables
 * are constant once built, so the only state these calls change is the record passed in.
 */
#include "engine/patch/XPatchLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFieldList.h"

namespace mv {
namespace {

// Field and default lines expand to nothing here, so only the range lines yield entries. A new
// kind of line in the .inc needs a macro here too, or this expansion no longer compiles.
#define MV_LANE(K, n)
#define MV_STAGES(K, n)
#define MV_ROWS(K, n, r)
#define MV_BANK(K, n, key)
#define MV_OPS(K, n, n2)
#define MV_OPSTAGES(K, n)
#define MV_PAIR(K, n)
#define MV_PAIRLR(K, n)
#define MV_SINGLE(K, n)
#define MV_VALUES(K, n, c)
#define MV_EQUAL(K, n, c)
#define MV_TABLE(K, n, c)
#define MV_TABLE2(K, n, a, b)
#define MV_LOCAL(K, n, c)
#define MV_LOCALLANE(K, n)
#define MV_DEFAULT(n, v)
#define MV_DEFAULT_LANES(n, a, b, c, d)
#define MV_TWIN_DEFAULT(n, v)
#define MV_TWIN_DEFAULT_LANES(n, a, b, c, d)
#define MV_RANGE(n, lo, hi)                                                                                  \
    XFieldLimits{#n,                                                                                         \
                 uint32_t(offsetof(XPatch, n)),                                                              \
                 uint32_t(sizeof(XPatch::n) / 4),                                                            \
                 SoundField(XFieldIndex::n).Kind == XFieldKind::Float,                                       \
                 lo,                                                                                         \
                 hi},
#define MV_TWIN_RANGE(n, lo, hi) MV_RANGE(n, lo, hi) MV_RANGE(Aux##n, lo, hi)

// The range lines under the record's fields, a twin line's aux field right after its main one.
constexpr XFieldLimits kRangeLines[] = {
#include "engine/patch/XPatchSound.inc"
};

#undef MV_LANE
#undef MV_STAGES
#undef MV_ROWS
#undef MV_BANK
#undef MV_OPS
#undef MV_OPSTAGES
#undef MV_PAIR
#undef MV_PAIRLR
#undef MV_SINGLE
#undef MV_VALUES
#undef MV_EQUAL
#undef MV_TABLE
#undef MV_TABLE2
#undef MV_LOCAL
#undef MV_LOCALLANE
#undef MV_DEFAULT
#undef MV_DEFAULT_LANES
#undef MV_TWIN_DEFAULT
#undef MV_TWIN_DEFAULT_LANES
#undef MV_RANGE
#undef MV_TWIN_RANGE

// The same lines in record order.
constexpr auto kLimits = [] {
    std::array<XFieldLimits, std::size(kRangeLines)> a{};
    std::copy(std::begin(kRangeLines), std::end(kRangeLines), a.begin());
    // A main field and its aux twin come out side by side but need not be neighbours in the
    // record, so the entries are sorted by offset.
    std::sort(a.begin(), a.end(),
              [](const XFieldLimits& x, const XFieldLimits& y) { return x.Offset < y.Offset; });
    return a;
}();

// No field has two range lines.
constexpr bool EveryFieldHasOneRange() {
    // After the sort, each range must begin at or past the end of the one before. A field at
    // offset 16 with 4 values ends at 32, so a second line for it, again at 16, fails the build.
    for (size_t i = 1; i < kLimits.size(); ++i)
        if (kLimits[i].Offset < kLimits[i - 1].Offset + 4 * kLimits[i - 1].Count) return false;
    return true;
}
static_assert(EveryFieldHasOneRange(), "two range lines for one field");

// The line of every cell of the sound parameters (-1: none), made once per process.
const std::vector<int16_t>& CellLines() {
    static const std::vector<int16_t> lines = [] {
        std::vector<int16_t> v(kSoundParametersSize / 4, -1);
        for (size_t k = 0; k < kLimits.size(); ++k)
            for (uint32_t c = 0; c < kLimits[k].Count; ++c) v[kLimits[k].Offset / 4 + c] = int16_t(k);
        return v;
    }();
    return lines;
}

} // namespace

// CellLines keeps line numbers as int16_t with -1 for none, so the highest index must not pass
// 32767.
static_assert(kLimits.size() < 32768);

std::span<const XFieldLimits> PatchFieldLimits() {
    return kLimits;
}

const XFieldLimits* PatchCellLimits(size_t pos) {
    const std::vector<int16_t>& lines = CellLines();
    // Positions 20 to 23 all give cell 5. An address before the record wraps to a huge position
    // and fails the bounds check below.
    const size_t cell = pos / 4;
    if (cell >= lines.size() || lines[cell] < 0) return nullptr;
    return &kLimits[size_t(lines[cell])];
}

// NaN needs its own test because std::clamp would return it unchanged. With limits 0.5 to 4, NaN
// becomes 0.5 and infinity becomes 4.
float HeldFloat(float x, const XFieldLimits& limits) {
    const float lo = float(limits.Lo), hi = float(limits.Hi);
    // A denormal is held to 0 as well: the file text cannot hold it, so it would save as 0 while
    // it played as a value (a wet level of 1e-40 still switches its effect on).
    if (std::isnan(x) || std::fpclassify(x) == FP_SUBNORMAL) return std::clamp(0.0f, lo, hi);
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
        // Bits are compared, not values: in a float mode that reads denormals as zero, a denormal
        // would equal its held 0 and stay in the record.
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
    // The position comes from the address, so cell must refer into p itself; a copy would find
    // wrong limits or none.
    const size_t pos =
        size_t(reinterpret_cast<const std::byte*>(&cell) - reinterpret_cast<const std::byte*>(&p));
    if (const XFieldLimits* limits = PatchCellLimits(pos); limits && limits->IsFloat)
        return HeldFloat(cell, *limits);
    if (std::isnan(cell)) return 0.0f;
    return std::clamp(cell, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
}

// Cells without a range line are not visited, so a NaN there stays.
int HoldPatchValues(XPatch& p) {
    int changed = 0;
    for (const XFieldLimits& f : kLimits)
        for (uint32_t c = 0; c < f.Count; ++c) changed += HoldPatchCell(p, f.Offset + 4 * c) ? 1 : 0;
    return changed;
}

} // namespace mv
