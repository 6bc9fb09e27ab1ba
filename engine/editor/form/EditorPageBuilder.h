#pragma once
// The generic page builder: walks a page's rows (EditorPageRow.h) through the toolkit's Add
// operations. It owns the layout cursor of the page (columns, group tops, the header row), checks
// every binding against the part record's field table before the control is made, and attaches
// the rows' hooks from the hook table. Pages are data; nothing page-specific lives here.
#include "engine/editor/pages/EditorPageRow.h"
#include "engine/editor/pages/EditorPages.h"
#include "gui/ParamRegistry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace mv {

class TEditorForm;
class XLabel;
class XParamCombo;
class XParamSlider;
class XSection;
struct EditorOptionLists;
struct EditorOptionTexts;

struct XPageTable {
    TPage Page;
    std::span<const XPageRow> Rows;
    int32_t Pass = 1; // pages built in passes (Patch/FX) have a table per pass
};

// The pages built from tables, in the builder's order.
std::span<const XPageTable> SoundPageTables();
// The table of a page's pass, or null while the page has none.
const XPageTable* FindPageTable(int32_t page, int32_t pass = 1);
// The pages in the window's build order (every page, with a table or
// not; Patch/FX once per pass).
std::span<const TPage> SoundPageBuildOrder();

// Why a row's binding for a lane is wrong, or empty when it lies inside XPatch on a field of the
// control's kind, in its lane.
std::string CheckRowField(const XPageRow& row, int lane);
// The item text of an option list; null for a list not built yet.
const std::string* OptionListText(const EditorOptionLists& lists, const EditorOptionTexts& texts,
                                  XOptionList list);
// Visits the rows in build order, the rows of a repeat group once per lane (lane 1 outside).
void WalkRows(std::span<const XPageRow> rows, const std::function<void(const XPageRow&, int lane)>& visit,
              int lane = 1);
// The stored form of a combo row: how the binding turns a shown code into the field's word.
void ApplyStoredForm(XParamCombo& c, const XPageRow& row);
// The codes a combo row stores folded (FoldBase - code), none while lo > hi.
struct XStoredFold {
    int32_t Lo = 1, Hi = 0, Base = 0;
};
XStoredFold StoredFoldOf(const XPageRow& row);
// "{n}" replaced by the lane ("{n+16}", "{n-8}": the lane moved so), "{x}", "{g}" and "{c}" by its
// cross partner, lane pair and chain (see EditorPageRow.h).
std::string ExpandLane(const char* text, int lane);
// The Edit/Mod destination list of a registry's entries.
std::string EditModDestinationText(const ParamTable& entries);
// "[32-bit]" or "[64-bit]": the width of the build that runs.
std::string BuildWidthLabel();

class TPageBuilder {
public:
    explicit TPageBuilder(TEditorForm& form);
    // Builds the rows into the page's container. Throws std::logic_error on a bad binding.
    void Build(TPage page, std::span<const XPageRow> rows);
    int32_t Controls = 0; // controls made so far
    int32_t Tallest = 0;  // the lowest point of any page built

private:
    void step(const XPageRow& row, int lane);
    void control(const XPageRow& row, int lane);
    int32_t measure(const XMeasure& m, int32_t own) const;
    void compact(XParamSlider& s);
    void infoLabels();
    void linkSharedCells(TPage page);
    void buildLabel();
    void destinationList();
    void finish(const XPageRow& row);
    int32_t columnLeft(int32_t column) const;

    TEditorForm& form_;
    int32_t column_ = 0, knobShift_ = 0, groupTop_ = 2, headerTop_ = 2, afterHeader_ = 2;
    int32_t groupBottom_ = 0; // the lowest row of the current group of columns
    // The last section of each view, per column (1..8).
    std::array<std::array<XSection*, 3>, 10> columnSection_{};
    std::array<XSection*, 8> laneSection_{}; // per repeat lane: its last view-0 header
    std::array<int32_t, 4> marks_{};
    uint8_t savedRandomRows_ = 0;
    bool randomRowsOff_ = false;
    std::map<XOptionList, XParamCombo*> shared_;
    std::array<std::array<int32_t, 2>, kEditorPages> passEnd_{}; // the cursor where a page's pass ended
    std::array<int32_t, kEditorPages> pageBottom_{};
    std::vector<XParamCombo*> destinations_; // the Edit/Mod destination combos made so far
    // A label waiting for the combo it captions, and its twin on the randomizer page.
    XLabel* captionLabel_ = nullptr;
    XLabel* captionTwin_ = nullptr;
};

} // namespace mv
