#include "engine/patch/XPatchFields.h"

#include <array>

#include "engine/patch/XPatch.h"

namespace mv {
namespace {

#define MV_K_F XFieldKind::Float
#define MV_K_I XFieldKind::Int
#define MV_K_D XFieldKind::Id
#define MV_ENTRY(K, n, key, key2, rows, shape)                                                               \
    XPatchField{#n,                                                                                          \
                key,                                                                                         \
                key2,                                                                                        \
                uint32_t(offsetof(XPatch, n)),                                                               \
                uint32_t(sizeof(XPatch::n) / 4),                                                             \
                rows,                                                                                        \
                MV_K_##K,                                                                                    \
                XFieldShape::shape},
#define MV_LANE(K, n) MV_ENTRY(K, n, #n, nullptr, 1, Lane)
#define MV_STAGES(K, n) MV_ENTRY(K, n, #n, nullptr, kStages, Stages)
#define MV_ROWS(K, n, r) MV_ENTRY(K, n, #n, nullptr, r, Rows)
#define MV_BANK(K, n, key) MV_ENTRY(K, n, #key, nullptr, 8, Bank)
#define MV_OPS(K, n, n2) MV_ENTRY(K, n, #n, #n2, 2, Ops)
#define MV_OPSTAGES(K, n) MV_ENTRY(K, n, #n, #n, 2 * kStages, OpStages)
#define MV_PAIR(K, n) MV_ENTRY(K, n, #n, nullptr, 1, Pair)
#define MV_PAIRLR(K, n) MV_ENTRY(K, n, #n, nullptr, 1, PairLR)
#define MV_SINGLE(K, n) MV_ENTRY(K, n, #n, nullptr, 0, Single)
#define MV_VALUES(K, n, c) MV_ENTRY(K, n, #n, nullptr, 0, Values)
#define MV_EQUAL(K, n, c) MV_ENTRY(K, n, #n, nullptr, 0, Equal)
#define MV_TABLE(K, n, c) MV_ENTRY(K, n, #n, nullptr, 0, Table)
#define MV_TABLE2(K, n, a, b) MV_ENTRY(K, n, #n, nullptr, 0, Table)
#define MV_LOCAL(K, n, c) MV_ENTRY(K, n, #n, nullptr, 0, Local)
#define MV_LOCALLANE(K, n) MV_ENTRY(K, n, #n, nullptr, 1, Local)

const XPatchField kFields[] = {
#include "engine/patch/XPatchSound.inc"
};

} // namespace

std::span<const XPatchField> SoundParameterFields() {
    return kFields;
}

const XPatchField* FindSoundParameterField(std::string_view name) {
    for (const XPatchField& f : kFields)
        if (name == f.Name) return &f;
    return nullptr;
}

} // namespace mv
