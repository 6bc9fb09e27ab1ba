/*
 * Fills the parameter registry with the names of the sound pages' controls straight from the page
 * tables, with no window needed. One walker goes through the pages in build order and tracks which
 * section is current in each of three views, since a control's name is that section, a dot and its
 * own sanitized name. View 0 names are registered at once, while those of views 1 and 2 wait until
 * a merge. Each named control also gets a cell describing its offset, range and stored form, and
 * the registry entry points to it. Publishing comes last, after every page has been walked.
 */
#include "engine/editor/EditorParamWalk.h"

#include "common/CommonUnit.h"
#include "engine/editor/EditorPageBuilder.h"
#include "engine/gui/ComboItems.h"
#include "engine/gui/TInterfaceForm.h"

#include <algorithm>
#include <array>
#include <vector>

namespace mv {

namespace {

// A LimitLo or LimitHi of this value means the row sets no limit of its own, and cellOf falls back
// to Lo or Hi.
constexpr double kNoLimit = 1e9;

// The view that names a row's control (the toolkit's variants: Alt and AltOnly name in view 1,
// Extra in view 2, the rest in view 0).
int viewOf(XRowView v) {
    return v == XRowView::Alt || v == XRowView::AltOnly ? 1 : v == XRowView::Extra ? 2 : 0;
}

// The naming state of the window's build: the current section per view, the last section of
// each view per column, and the view-1 and view-2 names staged until a merge.
class Walk {
public:
    Walk(ParamRegistry& registry, std::deque<ParamCell>& cells, const ParamWalkInputs& in)
        : registry_(registry), cells_(cells), in_(in) {}

    // Column state starts afresh on each page, but current_ is kept, so controls ahead of a page's
    // first section still take the section left by the page before. The closing merge keeps staged
    // names from drifting into the next page's entries.
    void Page(std::span<const XPageRow> rows) {
        column_ = 0;
        columnSection_ = {};
        WalkRows(rows, [this](const XPageRow& row, int lane) { visit(row, lane); });
        merge();
    }
    void merge() {
        for (auto* list : {&alt_, &extra_}) {
            for (ParamEntry& e : *list) registry_.Add(e.Name, e.Binding);
            list->clear();
        }
    }

private:
    void visit(const XPageRow& row, int lane) {
        if (row.Kind == XRowKind::Step) {
            step(row);
            return;
        }
        if (!CheckRowField(row, lane).empty()) return; // the window's build refuses the page too
        const int view = viewOf(row.View);
        const std::string caption = ExpandLane(row.Caption, lane);
        switch (row.Kind) {
        case XRowKind::Section: {
            // Tabs become spaces before the trim, so a caption of nothing but tabs and spaces
            // counts as empty and leaves current_ alone.
            std::string key = caption;
            std::replace(key.begin(), key.end(), '\t', ' ');
            key = Trim(key);
            std::string name;
            if (row.Arg != 1) name = TInterfaceForm::SanitizeParamName(key);
            // A section also takes over the higher views: one in view 0 sets views 0 to 2, one in
            // view 1 sets 1 and 2. Arg 1 makes an unnamed section, which leaves current_ as it is
            // and gets no "*" entry.
            if (!key.empty() && row.Arg != 1)
                for (int v = view; v <= 2; ++v) current_[size_t(v)] = name;
            columnSection_[size_t(std::clamp(column_, 0, 9))][size_t(view)] = Named{true, name};
            if (!name.empty()) add(view, "*" + name, nullptr);
            break;
        }
        case XRowKind::Slider:
        case XRowKind::Rounded:
        case XRowKind::Integer:
        case XRowKind::Combo:
            control(row, lane, view, row.Name ? ExpandLane(row.Name, lane) : caption);
            break;
        case XRowKind::Button:
            control(row, lane, view, caption); // buttons register their caption
            break;
        case XRowKind::Edit:
        case XRowKind::Label:
        case XRowKind::Step:
            break;
        }
    }

    void step(const XPageRow& row) {
        switch (row.Step) {
        case XRowStep::Columns:
            // One less than Arg, because the next Column step increments first: Arg 3 stores 2,
            // and the step then opens column 3 with its sections cleared.
            column_ = row.Arg - 1;
            break;
        case XRowStep::Column:
            ++column_;
            columnSection_[size_t(std::clamp(column_, 0, 9))] = {};
            break;
        case XRowStep::Merge:
            merge();
            break;
        case XRowStep::Current: {
            // Looks Back columns to the left: in column 4 with Back 1 it takes the section of
            // column 3. Views below Top keep their section, and a column that had no section in
            // that view changes nothing.
            const Named& s = columnSection_[size_t(std::clamp(column_ - row.Back, 0, 9))][size_t(row.Arg)];
            if (s.Made)
                for (int v = std::clamp(int(row.Top), 0, 2); v <= 2; ++v) current_[size_t(v)] = s.Name;
            break;
        }
        default:
            break;
        }
    }

    // A name that sanitizes to nothing gets neither cell nor entry. Appending to a deque leaves
    // its earlier elements in place, so the cell pointers handed out before stay valid.
    void control(const XPageRow& row, int lane, int view, const std::string& name) {
        const std::string part = TInterfaceForm::SanitizeParamName(name);
        if (part.empty()) return;
        add(view, current_[size_t(view)] + "." + part, &cells_.emplace_back(cellOf(row, lane)));
    }

    ParamCell cellOf(const XPageRow& row, int lane) const {
        ParamCell c;
        c.Offset = row.OffsetFor(lane);
        const double hi = row.MaxWindowLimit ? in_.MaxWindow : row.LimitHi;
        c.Min = row.Lo;
        c.Max = row.Hi;
        c.LimitMin = row.LimitLo == kNoLimit ? row.Lo : row.LimitLo;
        c.LimitMax = hi == kNoLimit ? row.Hi : hi;
        switch (row.Kind) {
        case XRowKind::Slider:
            c.CellKind = ParamCell::Kind::Float;
            c.ValueScale = row.Scale;
            c.SecondOffset = std::max(0, row.SecondOffsetFor(lane));
            break;
        case XRowKind::Rounded:
            c.CellKind = ParamCell::Kind::Whole;
            c.ValueScale = row.Scale;
            c.SecondOffset = std::max(0, row.SecondOffsetFor(lane));
            break;
        case XRowKind::Integer:
            c.CellKind = ParamCell::Kind::Integer;
            // The casts drop the fraction toward zero, so a Lo of -1.5 becomes -1.
            c.Min = double(int32_t(row.Lo)), c.Max = double(int32_t(row.Hi));
            c.LimitMin = double(int32_t(c.LimitMin)), c.LimitMax = double(int32_t(c.LimitMax));
            if (row.Stored == XStoredForm::Quantize)
                c.StoredScale = -1, c.StoredBias = 8191, c.KeepBits = 0x2000;
            if (row.Stored == XStoredForm::Derater) c.StoredBias = -1;
            break;
        case XRowKind::Combo: {
            c.CellKind = ParamCell::Kind::Combo;
            if (row.Stored == XStoredForm::EnvStep) c.StoredScale = 16, c.StoredBias = -16 * row.Arg;
            // Without a list text the combo keeps an empty Codes.
            if (const std::string* items = OptionListText(in_.Lists, in_.Texts, row.List))
                for (const XComboItem& item :
                     ParseComboItems(*items, (row.ListFlags & kListHideTilde) != 0, in_.ComboSort))
                    c.Codes.push_back(item.Value);
            break;
        }
        case XRowKind::Button:
            c.CellKind = ParamCell::Kind::Button;
            c.OnValue = row.OnValue;
            c.OffValue = row.OffValue;
            break;
        default:
            break;
        }
        return c;
    }

    // Section entries come with a null cell, control entries with the address of theirs.
    void add(int view, const std::string& name, const ParamCell* cell) {
        ParamBinding b;
        b.Cell = cell;
        if (view == 0)
            registry_.Add(name, b);
        else
            (view == 1 ? alt_ : extra_).push_back({name, b});
    }

    // Made tells a section with an empty name from a column that has had none.
    struct Named {
        bool Made = false;
        std::string Name;
    };
    ParamRegistry& registry_;
    std::deque<ParamCell>& cells_;
    const ParamWalkInputs& in_;
    std::array<std::string, 3> current_{};
    std::array<std::array<Named, 3>, 10> columnSection_{};
    int column_ = 0;
    std::vector<ParamEntry> alt_, extra_;
};

} // namespace

// The bindings point into cells, so that deque must outlive their use and must not lose elements.
void RegisterPageParams(ParamRegistry& registry, std::deque<ParamCell>& cells, const ParamWalkInputs& in) {
    Walk walk(registry, cells, in);
    for (const TPage page : SoundPageBuildOrder()) {
        if (page == EditModPage && !in.EditModPage) continue;
        if (const XPageTable* table = FindPageTable(page)) walk.Page(table->Rows);
    }
    registry.Publish();
}

} // namespace mv
