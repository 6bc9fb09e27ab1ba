// Page 3, Env/Mod: the nine modulation sources of each envelope (columns 1..4) and aux envelope
// (columns 5..8); under them the trimmers' four Mod values of voice slots 1..8 (view 0) and
// 9..16 (views 1 and 2) in the same places.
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

constexpr XPageRow Source(const char* caption, int32_t field, int16_t j) {
    return Combo(caption, field, XOptionList::InputSource, kShared)
        .At(j)
        .OnChange(H::SourceIdChanged)
        .Form(XStoredForm::SourceId);
}
// Mod value i (1..4) of voice slot r (1..16): the trims of a slot are Osc, Filter, Mod1..Mod4.
constexpr int32_t Trim(int r, int i) {
    return F(Trimmers) + ((r - 1) * 6 + 1 + i) * 4;
}
constexpr XPageRow Value(const char* caption, int r, int i) {
    return Slider(caption, Trim(r, i), false).Range(-1, 1).Limits(-8, 8).OnChange(H::VoiceModChanged);
}

#define MV_SOURCES(P)                                                                                        \
    Source("Source1", F(P), 1), Source("Source2", F(P), 2), Source("Source3", F(P), 3),                      \
        Source("Source4", F(P), 4), Source("Source5", F(P), 5), Source("Source6", F(P), 6),                  \
        Source("Source7", F(P), 7), Source("Source8", F(P), 8), Source("Source9", F(P), 9)
// Voice slot r in view 0 and slot r + 8 in views 1 and 2, a pair of sliders a row.
#define MV_VOICE(r, r8)                                                                                      \
    Step(S::Column), Section("VoiceMod #" #r).Main(), Section("VoiceMod #" #r8).Alt(),                       \
        Value("Value1", r, 1).Main(), Value("Value1", r8, 1).Alt(), Value("Value2", r, 2).Main(),            \
        Value("Value2", r8, 2).Alt(), Value("Value3", r, 3).Main(), Value("Value3", r8, 3).Alt(),            \
        Value("Value4", r, 4).Main(), Value("Value4", r8, 4).Alt(), Step(S::Merge)

constexpr XPageRow kRows[] = {
    Columns(1, 2),
    Repeat(),
    Step(S::Column),
    Section("EnvMod #{n}"),
    MV_SOURCES(EnvModSource),
    Step(S::Merge),
    Step(S::EndRepeat),
    Columns(5, 2),
    Repeat(),
    Step(S::Column),
    Section("AuxEnvMod #{n}"),
    MV_SOURCES(AuxEnvModSource),
    Step(S::Merge),
    Step(S::EndRepeat),
    Columns(1, 4, true),
    MV_VOICE(1, 9),
    MV_VOICE(2, 10),
    MV_VOICE(3, 11),
    MV_VOICE(4, 12),
    MV_VOICE(5, 13),
    MV_VOICE(6, 14),
    MV_VOICE(7, 15),
    MV_VOICE(8, 16),
};

#undef MV_VOICE
#undef MV_SOURCES
#undef F

} // namespace

std::span<const XPageRow> EnvModRows() {
    return kRows;
}

} // namespace mv
