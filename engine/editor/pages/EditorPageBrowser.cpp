// Page 26, Browser: 214 buttons in eight columns (27 rows, 25 in the last) that the patch browser
// fills with folder and patch names, then Load, Prior and Next in the last column.
#include "engine/editor/pages/EditorPageTables.h"

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

constexpr XMeasure kCell{.W = 1};
constexpr int32_t kGap = 2;

#define MV_BROWSER_COLUMN(rows)                                                                              \
    Step(S::Column), Repeat(rows),                                                                           \
        Command("", kCell, 0, H::BrowserItemClick, kGap).Keep(XFormSlot::BrowserCell), Step(S::EndRepeat)

constexpr XPageRow kRows[] = {
    Columns(1, 4),
    MV_BROWSER_COLUMN(27),
    MV_BROWSER_COLUMN(27),
    MV_BROWSER_COLUMN(27),
    MV_BROWSER_COLUMN(27),
    MV_BROWSER_COLUMN(27),
    MV_BROWSER_COLUMN(27),
    MV_BROWSER_COLUMN(27),
    MV_BROWSER_COLUMN(25),
    Command("Load", kCell, 0, H::LoadPatchClick, kGap),
    Mark(0),
    Command("Prior", {.Half = 1}, 0, H::BrowserPriorClick),
    ToMark(0, {}, {.W = 1, .Half = -1}),
    Command("Next", {.Half = 1}, 0, H::BrowserNextClick),
};

#undef MV_BROWSER_COLUMN

} // namespace

std::span<const XPageRow> BrowserRows() {
    return kRows;
}

} // namespace mv
