// Page 2, Filter/Morph: the morph banks, two columns a lane. Each of the eight slots has a main
// and a morph setting of type, frequency, Q and gain, and its input, chain and output amounts;
// the lane's first column shows slots 1, 3, 5, 7, its second 2, 4, 6, 8, with thin dividers.
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/pages/PageMeasures.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

#define F(name) int32_t(offsetof(XPatch, name))

constexpr XMeasure kBankHeader{.W = 1, .Half = 1, .Px = 4};
constexpr XMeasure kLimiterAt{.W = 2, .Half = -1, .Px = 4};

constexpr XPageRow Frequency(int32_t field, int16_t slot) {
    return Slider("Frequency", field)
        .At(slot)
        .Range(0, 12543.854)
        .Limits(0, 24000)
        .Tapered(5, 30)
        .Fmt(kHz)
        .Notes()
        .OnChange(H::MorphFilterChanged);
}
constexpr XPageRow Q(int32_t field, int16_t slot) {
    return Slider("Q/BW", field).At(slot).Range(-1, 1).Limits(-2, 2).OnChange(H::MorphFilterChanged);
}
constexpr XPageRow Gain(int32_t field, int16_t slot) {
    return Slider("Gain", field).At(slot).Range(-1, 1).Def(1).OnChange(H::MorphFilterChanged);
}
constexpr XPageRow Type(const char* caption, int32_t field, int16_t slot) {
    return Combo(caption, field, XOptionList::MorphFilter, kShared)
        .At(slot)
        .Def(1)
        .OnChange(H::MorphFilterTypeChanged);
}

// Slot m of the lane's bank (its fields' row m - 1), a control of each view a row.
#define MV_SLOT(m)                                                                                           \
    Type("Filter #" #m, F(BankFilterType), m - 1).Main(),                                                    \
        Type("Morph #" #m, F(BankFilterTypeMorph), m - 1).Alt(),                                             \
        Frequency(F(BankFilterFrequency), m - 1).Main(),                                                     \
        Frequency(F(BankFilterFrequencyMorph), m - 1).AltOnly(),                                             \
        Slider("Input", F(BankFilterInput)).At(m - 1).Range(0, 1).Limits(-8, 8).Def(1).Extra(),              \
        Q(F(BankFilterQ), m - 1).Main(), Q(F(BankFilterQMorph), m - 1).AltOnly(),                            \
        Slider("Chain", F(BankFilterChain)).At(m - 1).Range(0, 1).Limits(-8, 8).Extra(),                     \
        Gain(F(BankFilterGain), m - 1).Main(), Gain(F(BankFilterGainMorph), m - 1).AltOnly(),                \
        Slider("Output", F(BankFilterOutput)).At(m - 1).Range(0, 1).Limits(-8, 8).Def(1).Extra(),            \
        Step(S::Merge)

constexpr XPageRow kRows[] = {
    Columns(1, 2),
    Repeat(),
    Step(S::Column),
    Section("MorphBank #{n}").Wide(kBankHeader),
    Mark(0, true), // the slots' top in both columns
    AtHeader(kLimiterAt),
    Button("Limiter", F(FilterLimiter)).OnOffF(1.0f, 8.0f).OnChange(H::MorphLimiterChanged),
    ToMark(0, {}),
    MV_SLOT(1),
    Divider(),
    MV_SLOT(3),
    Divider(1),
    MV_SLOT(5),
    Divider(),
    MV_SLOT(7),
    Step(S::Column),
    ToMark(0, {}),
    MV_SLOT(2),
    Divider(),
    MV_SLOT(4),
    Divider(1),
    MV_SLOT(6),
    Divider(),
    MV_SLOT(8),
    Step(S::EndRepeat),
};

#undef MV_SLOT
#undef F

} // namespace

std::span<const XPageRow> FilterMorphRows() {
    return kRows;
}

} // namespace mv
