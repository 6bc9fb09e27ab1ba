#include "engine/editor/form/EditorParamWalk.h"

#include "common/CommonUnit.h"
#include "engine/editor/form/EditorOptionTexts.h"
#include "engine/editor/form/EditorPageBuilder.h"
#include "engine/patchfiles/PatchFileKeys.h"
#include "gui/ComboItems.h"
#include "gui/TInterfaceForm.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mv {

namespace {

constexpr double kNoLimit = 1e9;

// A list's items in order, parsed once per process: every combo row and lane of every instance's
// walk shows one of a few dozen lists. The items are never written once made and never freed (a
// new text, e.g. after a user wave is added, adds a list), so cells read them without a lock.
struct ListItems {
    std::vector<int32_t> Codes;
    std::vector<std::string> Captions;
};

const ListItems& listItems(const std::string& items, bool hideTilde, bool comboSort) {
    static std::mutex lock;
    // By the parse's flags, then by the text.
    static std::map<std::string, const ListItems, std::less<>> made[2][2];
    auto& lists = made[hideTilde][comboSort];
    std::lock_guard guard(lock);
    auto it = lists.find(std::string_view(items));
    if (it == lists.end()) {
        ListItems list;
        for (XComboItem& item : ParseComboItems(items, hideTilde, comboSort)) {
            list.Codes.push_back(item.Value);
            list.Captions.push_back(std::move(item.Caption));
        }
        it = lists.emplace(items, std::move(list)).first;
    }
    return it->second;
}

// The view that names a row's control (the toolkit's variants: Alt and AltOnly name in view 1,
// Extra in view 2, the rest in view 0).
int viewOf(XRowView v) {
    return v == XRowView::Alt || v == XRowView::AltOnly ? 1 : v == XRowView::Extra ? 2 : 0;
}

// The naming state of the window's build, as the toolkit keeps it: the name prefixes and the
// current section per view, the sections of each column and lane, whether names register, and
// the view-1 and view-2 names staged until a merge. Sections are held by their index in
// sectionNames_ (an empty name: made while names were off, or a plain header).
class Walk {
public:
    Walk(ParamRegistry& registry, std::deque<ParamCell>& cells, const ParamWalkInputs& in,
         ParamPagePlan* plan)
        : registry_(registry), cells_(cells), in_(in), plan_(plan), order_(registry.Entries().size(), -1) {}

    // The plan's record of build step `step` starts here.
    void BeginStep(size_t step) {
        step_ = step;
        if (plan_ == nullptr) return;
        plan_->Entries.resize(step + 1);
        plan_->Starts.resize(step + 1);
        plan_->Starts[step] = {sections_, mainSection_, altSection_, knobRow_, registerNames_};
    }
    // A step without a table: the window's build starts its knob rows again.
    void PlainStep() { knobRow_ = 1; }
    // Every name asked for has its final index now: the plan takes them.
    void FinishPlan() {
        if (plan_ == nullptr) return;
        for (size_t i = 0; i < order_.size(); ++i)
            if (const int32_t o = order_[i]; o >= 0)
                plan_->Entries[asked_[size_t(o)].first][asked_[size_t(o)].second] = int32_t(i);
    }

    void Page(std::span<const XPageRow> rows) {
        column_ = 0;
        knobShift_ = 0;
        columnSection_ = {};
        laneSection_.fill(-1);
        for (auto& c : columnSection_) c.fill(-1);
        WalkRows(rows, [this](const XPageRow& row, int lane) { visit(row, lane); });
        prefix_ = {};
        merge();
    }
    // The texts were extended in place: the codes found for them no longer hold.
    void TextsChanged() { codes_.clear(); }
    void merge() {
        for (auto* list : {&alt_, &extra_}) {
            for (Staged& e : *list) {
                registry_.Add(e.Entry.Name, e.Entry.Binding);
                order_.push_back(e.Ordinal);
            }
            list->clear();
        }
    }

private:
    void visit(const XPageRow& row, int lane) {
        if (row.Kind == XRowKind::Step) {
            step(row, lane);
            return;
        }
        if (!CheckRowField(row, lane).empty()) return; // the window's build refuses the page too
        const int view = viewOf(row.View);
        const std::string caption = ExpandLane(row.Caption, lane);
        switch (row.Kind) {
        case XRowKind::Section: {
            const int32_t h = section(caption, row.Arg, view);
            columnSection_[size_t(std::clamp(column_, 0, 9))][size_t(view)] = h;
            if (view == 0) laneSection_[size_t((lane - 1) % 8)] = h;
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
        case XRowKind::Command:
        case XRowKind::Step:
            break;
        }
    }

    // A header: current from its view on when it has a caption and is no plain one; named when
    // names register.
    int32_t section(const std::string& caption, int32_t kind, int view) {
        std::string key = caption;
        std::replace(key.begin(), key.end(), '\t', ' ');
        key = Trim(key);
        const auto h = int32_t(sectionNames_.size());
        sectionNames_.emplace_back();
        if (!key.empty() && kind != 1) makeCurrent(h, view);
        if (kind == 1) return h;
        const std::string name = TInterfaceForm::SanitizeParamName(key);
        if (name.empty() || !registerNames_) return h;
        sectionNames_[size_t(h)] = name;
        add(view, "*" + name, nullptr);
        ++sections_;
        if (view == 0)
            mainSection_ = sections_, altSection_ = 0;
        else
            altSection_ = sections_;
        return h;
    }

    void makeCurrent(int32_t h, int view) {
        for (int v = std::clamp(view, 0, 2); v <= 2; ++v) current_[size_t(v)] = h;
    }

    void step(const XPageRow& row, int lane) {
        switch (row.Step) {
        case XRowStep::Columns:
        case XRowStep::ColumnsBelow:
            column_ = row.Arg - 1;
            knobShift_ = row.Step == XRowStep::Columns ? 0 : row.Back;
            break;
        case XRowStep::Column:
            ++column_;
            knobRow_ = column_ - knobShift_;
            columnSection_[size_t(std::clamp(column_, 0, 9))].fill(-1);
            break;
        case XRowStep::Knob:
            knobRow_ = row.Arg;
            break;
        case XRowStep::DestList:
            if (plan_) plan_->DestinationText = EditModDestinationText(registry_.Entries());
            break;
        case XRowStep::Merge:
            merge();
            break;
        case XRowStep::LaneSection:
            if (const int32_t h = laneSection_[size_t((lane - 1) % 8)]; h >= 0) makeCurrent(h, 0);
            break;
        case XRowStep::Prefix:
            prefix_.fill(TInterfaceForm::SanitizeParamName(ExpandLane(row.Caption, lane)));
            break;
        case XRowStep::Divider:
            section("", 1, 0);
            break;
        case XRowStep::Current:
            if (const int32_t h =
                    columnSection_[size_t(std::clamp(column_ - row.Back, 0, 9))][size_t(row.Arg)];
                h >= 0)
                makeCurrent(h, row.Top);
            break;
        case XRowStep::Register:
            registerNames_ = row.Arg != 0;
            break;
        case XRowStep::MoveBehind: {
            const std::string name = row.Name ? row.Name : "";
            const int32_t from = ParamRegistry::IndexOf(registry_.Entries(), name);
            if (registry_.MoveBehind(row.Caption, name)) {
                const int32_t moved = order_[size_t(from)];
                order_.erase(order_.begin() + from);
                order_.insert(order_.begin() + ParamRegistry::IndexOf(registry_.Entries(), name), moved);
            }
            break;
        }
        default:
            break;
        }
    }

    void control(const XPageRow& row, int lane, int view, const std::string& name) {
        const std::string part = TInterfaceForm::SanitizeParamName(name);
        if (part.empty() || !registerNames_) return;
        std::string prefix = prefix_[size_t(view)];
        if (const int32_t h = current_[size_t(view)]; prefix.empty() && h >= 0)
            prefix = sectionNames_[size_t(h)];
        add(view, prefix + "." + part, &cells_.emplace_back(cellOf(row, lane)));
    }

    // A list's items: every lane and row of one list shares them, so the process's table (found by
    // the list's whole text) is asked once per list and flags in a walk.
    const ListItems& itemsOf(const std::string& items, bool hideTilde) {
        const std::pair<const std::string*, bool> key{&items, hideTilde};
        auto it = codes_.find(key);
        if (it == codes_.end()) it = codes_.emplace(key, &listItems(items, hideTilde, in_.ComboSort)).first;
        return *it->second;
    }

    ParamCell cellOf(const XPageRow& row, int lane) {
        ParamCell c;
        c.Offset = row.OffsetFor(lane);
        const double hi = row.MaxWindowLimit ? in_.MaxWindow : row.LimitHi;
        c.Min = row.Lo;
        c.Max = row.Hi;
        c.LimitMin = row.LimitLo == kNoLimit ? row.Lo : row.LimitLo;
        c.LimitMax = hi == kNoLimit ? row.Hi : hi;
        c.Hooks[0] = uint16_t(row.ValueHook);
        c.Hooks[1] = uint16_t(row.ChangeHook);
        c.Hooks[2] = uint16_t(row.ChangeHook2);
        c.Format = row.Format;
        c.ReadHook = uint16_t(row.ReadHook);
        // The binding's lane, as the window's build gives it.
        c.Lane = int8_t(row.LaneAs && row.Kind != XRowKind::Button ? row.LaneAs : (lane - 1) % 4 + 1);
        switch (row.Kind) {
        case XRowKind::Slider:
            c.CellKind = ParamCell::Kind::Float;
            c.ValueScale = row.Scale;
            c.TextHeld = c.Offset >= 0 && WrittenAsFloatText(size_t(c.Offset));
            c.SecondOffset = std::max(0, row.SecondOffsetFor(lane));
            break;
        case XRowKind::Rounded:
            c.CellKind = ParamCell::Kind::Whole;
            c.ValueScale = row.Scale;
            c.SecondOffset = std::max(0, row.SecondOffsetFor(lane));
            break;
        case XRowKind::Integer:
            c.CellKind = ParamCell::Kind::Integer;
            c.Hex = row.Hex;
            c.Min = double(int32_t(row.Lo)), c.Max = double(int32_t(row.Hi));
            c.LimitMin = double(int32_t(c.LimitMin)), c.LimitMax = double(int32_t(c.LimitMax));
            if (row.Stored == XStoredForm::Quantize)
                c.StoredScale = -1, c.StoredBias = 8191, c.KeepBits = 0x2000;
            if (row.Stored == XStoredForm::QuantizeScaled)
                c.StoredScale = -1, c.StoredBias = 8191, c.KeepBits = 0x2000, c.OrBits = 0x2000;
            if (row.Stored == XStoredForm::Derater) c.StoredBias = -1;
            break;
        case XRowKind::Combo: {
            c.CellKind = ParamCell::Kind::Combo;
            if (row.Stored == XStoredForm::EnvStep) c.StoredScale = 16, c.StoredBias = -16 * row.Arg;
            const XStoredFold fold = StoredFoldOf(row);
            c.FoldLo = fold.Lo, c.FoldHi = fold.Hi, c.FoldBase = fold.Base;
            if (const std::string* items = OptionListText(in_.Lists, in_.Texts, row.List)) {
                const ListItems& list = itemsOf(*items, (row.ListFlags & kListHideTilde) != 0);
                c.Codes = list.Codes;
                c.Captions = list.Captions;
            }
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

    void add(int view, const std::string& name, const ParamCell* cell) {
        ParamBinding b;
        b.Cell = cell;
        const auto ordinal = int32_t(asked_.size());
        if (plan_) {
            std::vector<int32_t>& step = plan_->Entries[step_];
            asked_.emplace_back(step_, step.size());
            step.push_back(-1);
        }
        if (view == 0) {
            registry_.Add(name, b);
            order_.push_back(plan_ ? ordinal : -1);
        } else {
            (view == 1 ? alt_ : extra_).push_back({{name, b}, plan_ ? ordinal : -1});
        }
    }

    ParamRegistry& registry_;
    std::deque<ParamCell>& cells_;
    const ParamWalkInputs& in_;
    std::vector<std::string> sectionNames_;
    std::array<std::string, 3> prefix_{};
    std::array<int32_t, 3> current_{-1, -1, -1};
    std::array<std::array<int32_t, 3>, 10> columnSection_{};
    std::array<int32_t, 8> laneSection_{};
    int column_ = 0, knobShift_ = 0;
    bool registerNames_ = true;
    struct Staged {
        ParamEntry Entry;
        int32_t Ordinal;
    };
    std::vector<Staged> alt_, extra_;
    ParamPagePlan* plan_;
    // For the plan: per registry entry, the ordinal of the name that made it (-1: none); per
    // ordinal, its build step and place in the step.
    std::vector<int32_t> order_;
    std::vector<std::pair<size_t, size_t>> asked_;
    size_t step_ = 0;
    int32_t sections_ = 0, mainSection_ = 0, altSection_ = 0, knobRow_ = 1;
    std::map<std::pair<const std::string*, bool>, const ListItems*> codes_;
};

} // namespace

void RegisterPageParams(ParamRegistry& registry, std::deque<ParamCell>& cells, const ParamWalkInputs& in,
                        ParamPagePlan* plan) {
    Walk walk(registry, cells, in, plan);
    std::array<int32_t, kEditorPages> passes{};
    const std::span<const TPage> order = SoundPageBuildOrder();
    for (size_t step = 0; step < order.size(); ++step) {
        const TPage page = order[step];
        const int32_t pass = ++passes[size_t(page)];
        walk.BeginStep(step);
        // As the window's build: the part-level sources from this page on offer "None" and AutoMod.
        if (page == SpecModPage) {
            ExtendControllerTexts(in.Texts);
            walk.TextsChanged();
        }
        if (page == EditModPage && !in.EditModPage) continue;
        if (const XPageTable* table = FindPageTable(page, pass))
            walk.Page(table->Rows);
        else if (pass == 1)
            walk.PlainStep();
    }
    walk.FinishPlan();
    registry.Publish();
}

} // namespace mv
