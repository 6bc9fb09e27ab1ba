#pragma once
// The field table of the sound parameters as a compile-time list, with an index per field, so
// tables joined to the record (the patch-file keys) name a field once and take its key, position
// and kind from its line in XPatchSound.inc.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFields.h"

namespace mv {

// The index of every field of SoundParameters in record order.
enum class XFieldIndex : uint16_t {
#define MV_LANE(K, n) n,
#define MV_STAGES(K, n) n,
#define MV_ROWS(K, n, r) n,
#define MV_BANK(K, n, key) n,
#define MV_OPS(K, n, n2) n,
#define MV_OPSTAGES(K, n) n,
#define MV_PAIR(K, n) n,
#define MV_PAIRLR(K, n) n,
#define MV_SINGLE(K, n) n,
#define MV_VALUES(K, n, c) n,
#define MV_EQUAL(K, n, c) n,
#define MV_TABLE(K, n, c) n,
#define MV_TABLE2(K, n, a, b) n,
#define MV_LOCAL(K, n, c) n,
#define MV_LOCALLANE(K, n) n,
#include "engine/patch/XPatchSound.inc"
    Count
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

namespace fieldlist {
#define MV_K_F XFieldKind::Float
#define MV_K_I XFieldKind::Int
#define MV_K_D XFieldKind::Id
#define MV_ENTRY(K, n, key, key2, aux, aux2, rows, shape)                                                    \
    XPatchField{#n,                                                                                          \
                key,                                                                                         \
                key2,                                                                                        \
                uint32_t(offsetof(XPatch, n)),                                                               \
                uint32_t(sizeof(XPatch::n) / 4),                                                             \
                rows,                                                                                        \
                MV_K_##K,                                                                                    \
                XFieldShape::shape,                                                                          \
                aux,                                                                                         \
                aux2},
#define MV_LANE(K, n) MV_ENTRY(K, n, #n, nullptr, nullptr, nullptr, 1, Lane)
#define MV_STAGES(K, n) MV_ENTRY(K, n, #n, nullptr, nullptr, nullptr, kStages, Stages)
#define MV_ROWS(K, n, r) MV_ENTRY(K, n, #n, nullptr, nullptr, nullptr, r, Rows)
#define MV_BANK(K, n, key) MV_ENTRY(K, n, #key, nullptr, nullptr, nullptr, 8, Bank)
#define MV_OPS(K, n, n2) MV_ENTRY(K, n, #n, #n2, nullptr, nullptr, 2, Ops)
#define MV_OPSTAGES(K, n) MV_ENTRY(K, n, #n, #n, nullptr, nullptr, 2 * kStages, OpStages)
#define MV_PAIR(K, n) MV_ENTRY(K, n, #n, nullptr, "Aux" #n, nullptr, 1, Pair)
#define MV_PAIRLR(K, n) MV_ENTRY(K, n, #n "L", #n "R", "Aux" #n "L", "Aux" #n "R", 1, PairLR)
#define MV_SINGLE(K, n) MV_ENTRY(K, n, #n, nullptr, nullptr, nullptr, 0, Single)
#define MV_VALUES(K, n, c) MV_ENTRY(K, n, #n, nullptr, nullptr, nullptr, 0, Values)
#define MV_EQUAL(K, n, c) MV_ENTRY(K, n, #n, nullptr, nullptr, nullptr, 0, Equal)
#define MV_TABLE(K, n, c) MV_ENTRY(K, n, #n, nullptr, nullptr, nullptr, 0, Table)
#define MV_TABLE2(K, n, a, b) MV_ENTRY(K, n, #n, nullptr, nullptr, nullptr, 0, Table)
#define MV_LOCAL(K, n, c) MV_ENTRY(K, n, #n, nullptr, nullptr, nullptr, 0, Local)
#define MV_LOCALLANE(K, n) MV_ENTRY(K, n, #n, nullptr, nullptr, nullptr, 1, Local)

inline constexpr XPatchField kSoundFields[] = {
#include "engine/patch/XPatchSound.inc"
};

#undef MV_ENTRY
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
#undef MV_K_F
#undef MV_K_I
#undef MV_K_D
} // namespace fieldlist

static_assert(std::size(fieldlist::kSoundFields) == size_t(XFieldIndex::Count));

// The description of a field, at compile time.
constexpr const XPatchField& SoundField(XFieldIndex i) {
    return fieldlist::kSoundFields[size_t(i)];
}

// A built-in value from the line under its field: four lane values repeated over the field's
// cells (Lanes: a lane pattern, allowed on lane arrays and pairs only).
struct XFieldDefault {
    XFieldIndex Field;
    float Float[4];
    int32_t Int[4];
    bool Lanes;
};

namespace fieldlist {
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
#define MV_DEFAULT_ENTRY(n, a, b, c, d, lanes)                                                               \
    XFieldDefault{XFieldIndex::n,                                                                            \
                  {float(a), float(b), float(c), float(d)},                                                  \
                  {int32_t(a), int32_t(b), int32_t(c), int32_t(d)},                                          \
                  lanes},
#define MV_DEFAULT(n, v) MV_DEFAULT_ENTRY(n, v, v, v, v, false)
#define MV_DEFAULT_LANES(n, a, b, c, d) MV_DEFAULT_ENTRY(n, a, b, c, d, true)
#define MV_TWIN_DEFAULT(n, v) MV_DEFAULT(n, v) MV_DEFAULT(Aux##n, v)
#define MV_TWIN_DEFAULT_LANES(n, a, b, c, d)                                                                 \
    MV_DEFAULT_LANES(n, a, b, c, d) MV_DEFAULT_LANES(Aux##n, a, b, c, d)

inline constexpr XFieldDefault kSoundDefaults[] = {
#include "engine/patch/XPatchSound.inc"
};

#undef MV_DEFAULT_ENTRY
#undef MV_DEFAULT
#undef MV_DEFAULT_LANES
#undef MV_TWIN_DEFAULT
#undef MV_TWIN_DEFAULT_LANES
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

// The first default line that does not fit its field (named twice, a lane pattern on a field
// without lanes, a fraction for an integer field), or the count of lines.
constexpr size_t FirstMisfitDefault() {
    constexpr size_t count = std::size(kSoundDefaults);
    for (size_t i = 0; i < count; ++i) {
        const XFieldDefault& d = kSoundDefaults[i];
        const XPatchField& f = kSoundFields[size_t(d.Field)];
        for (size_t j = 0; j < i; ++j)
            if (kSoundDefaults[j].Field == d.Field) return i;
        if (d.Lanes && f.Rows == 0 && f.Count != 4) return i;
        if (f.Kind != XFieldKind::Float)
            for (int l = 0; l < 4; ++l)
                if (float(d.Int[l]) != d.Float[l]) return i;
    }
    return count;
}
static_assert(FirstMisfitDefault() == std::size(kSoundDefaults), "a default line does not fit its field");
} // namespace fieldlist

// Every built-in value the record's lines give, in record order.
constexpr std::span<const XFieldDefault> SoundFieldDefaults() {
    return fieldlist::kSoundDefaults;
}

} // namespace mv
