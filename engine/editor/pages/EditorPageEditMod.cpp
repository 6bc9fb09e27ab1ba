// Page 4, Edit/Mod: the 16 rows of the editor modulation matrix, each a column (two bands of
// eight), mapping a controller onto one or two registered parameters. Nothing here is registered;
// the destination list is what the registry holds when the page is built.
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

#define F(name) int32_t(offsetof(XPatch, name))

constexpr int16_t kRow = 4; // the next row's value

// limit 0: typed values keep to the range.
constexpr XPageRow Amount(const char* caption, int32_t field, double limit = 0) {
    const XPageRow r = Slider(caption, field, false).Every(kRow).Range(-1, 1);
    return limit > 0 ? r.Limits(-limit, limit) : r;
}
constexpr XPageRow Destination(const char* caption, int32_t field) {
    return Combo(caption, field, XOptionList::EditModDest, 0, false)
        .Every(kRow)
        .OnChange(H::EditModRowsChanged);
}

#define MV_EDIT_ROW                                                                                          \
    Step(S::Column), Section("EditMatrix #{n}"),                                                             \
        Combo("Source", F(EditModSource), XOptionList::EditModSource, kListShared, false)                    \
            .Every(kRow)                                                                                     \
            .Strong(),                                                                                       \
        Destination("Destination", F(EditModTarget)).Strong(), Amount("Shift", F(EditModShift)),             \
        Amount("Amount", F(EditModAmount), 2).Strong(), Amount("Offset", F(EditModOffset)),                  \
        Destination("Destination2", F(EditModTarget2)), Amount("Amount2", F(EditModAmount2), 2),             \
        Amount("Offset2", F(EditModOffset2))

constexpr XPageRow kRows[] = {
    Columns(1, 2), Repeat(8),   MV_EDIT_ROW,        Step(S::EndRepeat), Columns(1, 15, true),
    Repeat(8, 2),  MV_EDIT_ROW, Step(S::EndRepeat), Step(S::DestList),
};

#undef MV_EDIT_ROW
#undef F

} // namespace

std::span<const XPageRow> EditModRows() {
    return kRows;
}

} // namespace mv
