// The page builder's walk: the layout cursor (columns, group tops, header row), the step rows,
// the info and free labels, and the destination combos filled once a build ends.
#include "engine/editor/form/EditorPageBuilder.h"

#include "engine/core/XSynthCore.h"
#include "engine/editor/form/EditorHookTable.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/patch/XPatch.h"
#include "engine/patchfiles/PatchFiles.h"
#include "gui/ComboItems.h"
#include "gui/EditorSettings.h"
#include "gui/XCombo.h"
#include "gui/XEdit.h"
#include "gui/XInterface.h"
#include "gui/XLabel.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XScrollBox.h"
#include "gui/XSection.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace mv {

TPageBuilder::TPageBuilder(TEditorForm& form) : form_(form) {}

int32_t TPageBuilder::measure(const XMeasure& m, int32_t own) const {
    const XEditorSettings& s = EditorSettings();
    return m.W * s.ControlWidth + m.Half * s.HalfWidth + m.Third * s.ThirdWidth + m.Quarter * s.QuarterWidth +
           m.Fifth * (s.ControlWidth / 5) + m.Twelfth * (s.ControlWidth / 12) + m.EditH * s.EditHeight +
           m.SliderH * s.SliderHeight + m.ComboH * s.ComboHeight + m.ButtonH * s.ButtonHeight + m.Own * own +
           m.Px + m.Eighth * (s.ControlWidth / 8);
}

int32_t TPageBuilder::columnLeft(int32_t column) const {
    return (column - 1) * (EditorSettings().ControlWidth + 4) + 4;
}

void TPageBuilder::Build(TPage page, std::span<const XPageRow> rows) {
    form_.BuildPage = page;
    form_.BuildParent = form_.PageContainers[size_t(page)];
    form_.CursorX = columnLeft(1);
    form_.CursorY = groupTop_ = headerTop_ = afterHeader_ = 2;
    // The window fits the tallest page, not the last one built; a later pass of a page adds to
    // what its earlier passes made.
    const int32_t tallest = std::max(form_.MaxY, Tallest);
    form_.MaxY = pageBottom_[size_t(page)];
    column_ = 0;
    knobShift_ = 0;
    groupBottom_ = 0;
    columnSection_ = {};
    laneSection_ = {};
    marks_ = {};
    shared_.clear();
    WalkRows(rows, [this](const XPageRow& row, int lane) {
        if (row.Kind == XRowKind::Step)
            step(row, lane);
        else
            control(row, lane);
    });
    if (randomRowsOff_) form_.RandomizerRows = savedRandomRows_;
    randomRowsOff_ = false;
    form_.SetNamePrefix("", "", "");
    form_.MergePendingParams();
    linkSharedCells(page);
    passEnd_[size_t(page)] = {form_.CursorX, form_.CursorY};
    pageBottom_[size_t(page)] = form_.MaxY;
    Tallest = std::max(Tallest, form_.MaxY);
    form_.MaxY = std::max(form_.MaxY, tallest);
}

// Sliders of one page bound to one cell (the comb's and the amplifier's direct amounts: the part
// record keeps one field for both) show each other's writes, or the other one shows a stale value.
void TPageBuilder::linkSharedCells(TPage page) {
    std::unordered_map<int32_t, XParamSlider*> first;
    for (const auto& m : form_.PageControls[size_t(page)]) {
        auto* s = dynamic_cast<XParamSlider*>(m.View);
        if (s == nullptr || s->Offset < 0) continue;
        if (auto [at, fresh] = first.try_emplace(s->Offset, s); !fresh)
            XLinkSet<XParamSlider>::Link(*at->second, *s);
    }
}

// "Mervalunda" with the engine's mode and version, what it is (the build's own width) and its
// processor label, in bold at their sizes, 81 scaled px above the page's lowest control.
void TPageBuilder::infoLabels() {
    const bool single = form_.Synth.SingleEngine();
    const int32_t version = XSynthCore::kVendorVersion;
    const std::string number = std::to_string(version / 100) + "." + std::to_string(version % 100 / 10) +
                               std::to_string(version % 10);
    const struct {
        std::string Text;
        int Size;
    } lines[] = {
        {std::string("Mervalunda ") + (single ? "t" : "v") + number, 15},
        {"Advanced Virtual Software Synthesizer " + BuildWidthLabel(), 10},
        {"with Additive/Spectral/Wavetable DSP Engine", 10},
        {std::string("CPU*") + (single ? "1" : "4") + " [SSE3 128-bit]", 9},
    };
    // Below the cursor (the command buttons), spanning its column and the one left of it, whose
    // controls end higher: from that column's left edge, so the longest line ends inside the
    // window (from the cursor's own x it ran past the window's right edge and cut off the width).
    const XEditorSettings& m = EditorSettings();
    const int32_t column = (form_.CursorX - 4) / (m.ControlWidth + 4);
    const int32_t x = std::max(0, column - 1) * (m.ControlWidth + 4) + 4;
    int32_t y = std::max(form_.MaxY - ScaleHeight(81), form_.CursorY + 2);
    for (const auto& line : lines) {
        auto* l = new XLabel(form_.BuildParent, x, y);
        ui::FontSpec f = l->font;
        f.bold = true;
        f.size = ScaleFontSize(line.Size);
        l->setFont(f);
        l->Caption = line.Text;
        l->setHeight(ScaleHeight(line.Size * 4 / 3));
        l->setWidth(2 * m.ControlWidth + 4);
        y += l->height();
        form_.ControlAdded({nullptr, l});
    }
}

void TPageBuilder::buildLabel() {
    const XEditorSettings& m = EditorSettings();
    auto* l = new XLabel(form_.BuildParent, 7 * m.ControlWidth + 35, groupBottom_);
    ui::FontSpec f = l->font;
    f.bold = m.FontScale >= 1;
    f.size = ScaleFontSize(8);
    l->setFont(f);
    l->Caption = "Build " + std::string(kCurrentPatchBuild);
    l->Alignment = 1;
    l->setWidth(m.ControlWidth);
    l->setHeight(m.LabelHeight);
    // A free caption, as AddLabel makes: on the page, not among its controls.
}

void TPageBuilder::destinationList() {
    if (form_.Interface == nullptr) return;
    // A page built on its own sees the whole registry: it takes the list the whole build made.
    form_.Options.EditModDestItems = form_.LazyPages
                                         ? form_.PlannedDestinationText()
                                         : EditModDestinationText(form_.Interface->Registry.Entries());
    const XParamCombo* first = nullptr;
    for (XParamCombo* c : destinations_) {
        if (!c->Combo) continue;
        if (first == nullptr) {
            c->Combo->Items =
                ParseComboItems(form_.Options.EditModDestItems, false, EditorSettings().ComboSort);
            first = c;
        } else {
            c->Combo->Items = first->Combo->Items;
        }
        c->ReadFromData();
    }
    destinations_.clear();
}

std::string BuildWidthLabel() {
    return "[" + std::to_string(sizeof(void*) * 8) + "-bit]";
}

void TPageBuilder::step(const XPageRow& row, int lane) {
    switch (row.Step) {
    case XRowStep::Columns:
        // Below: under the lowest row of the group before, not of the page (groups in columns 5..8
        // stand beside taller ones in columns 1..4).
        column_ = row.Arg - 1;
        groupTop_ = row.Below ? groupBottom_ + ScaleHeight(row.Top) : row.Top;
        groupBottom_ = groupTop_;
        knobShift_ = 0;
        break;
    case XRowStep::ColumnsBelow:
        column_ = row.Arg - 1;
        groupTop_ = form_.CursorY + ScaleHeight(row.Top);
        groupBottom_ = groupTop_;
        knobShift_ = row.Back;
        break;
    case XRowStep::Column:
        ++column_;
        form_.CursorX = columnLeft(column_);
        form_.CursorY = headerTop_ = afterHeader_ = groupTop_;
        form_.KnobRow = column_ - knobShift_;
        columnSection_[size_t(std::clamp(column_, 0, 9))] = {};
        break;
    case XRowStep::Mark:
        marks_[size_t(row.Arg)] = row.Top ? afterHeader_ : form_.CursorY;
        break;
    case XRowStep::ToMark:
        form_.CursorX = columnLeft(column_) + measure(row.X, 0);
        form_.CursorY = marks_[size_t(row.Arg)] + measure(row.Y, 0);
        break;
    case XRowStep::AtHeader:
        form_.CursorX = columnLeft(column_) + measure(row.X, 0);
        form_.CursorY = headerTop_ + measure(row.Y, 0);
        break;
    case XRowStep::AfterHeader:
        form_.CursorX = columnLeft(column_);
        form_.CursorY = afterHeader_;
        break;
    case XRowStep::Merge:
        form_.MergePendingParams();
        break;
    case XRowStep::LaneSection:
        if (XSection* s = laneSection_[size_t((lane - 1) % 8)]) form_.MakeCurrentSection(*s, 0);
        break;
    case XRowStep::Prefix: {
        const std::string p = ExpandLane(row.Caption, lane);
        form_.SetNamePrefix(p, p, p);
        break;
    }
    case XRowStep::Divider: {
        form_.CursorY += row.Arg + 5;
        XSection* d = form_.AddSection("", 1); // a plain header: no name, not the current section
        d->setHeight(5);
        if (d->Twin) d->Twin->setHeight(5);
        form_.CursorY = d->top() + 5;
        break;
    }
    case XRowStep::Current:
        if (XSection* s = columnSection_[size_t(std::clamp(column_ - row.Back, 0, 9))][size_t(row.Arg)])
            form_.MakeCurrentSection(*s, row.Top);
        break;
    case XRowStep::RandomRows:
        // Off: the rows after have no randomizer companions; on: the form's own setting again.
        if (row.Arg == 0 && !randomRowsOff_) {
            savedRandomRows_ = form_.RandomizerRows;
            form_.RandomizerRows = 0;
            randomRowsOff_ = true;
        } else if (row.Arg != 0 && randomRowsOff_) {
            form_.RandomizerRows = savedRandomRows_;
            randomRowsOff_ = false;
        }
        break;
    case XRowStep::Knob:
        form_.KnobRow = row.Arg;
        break;
    case XRowStep::Register:
        form_.RegisterNames = uint8_t(row.Arg != 0);
        break;
    case XRowStep::MoveBehind:
        // A page built on its own binds to entries that stand where they end up already.
        if (form_.Interface && !form_.LazyPages &&
            !form_.Interface->Registry.MoveBehind(row.Caption, row.Name ? row.Name : ""))
            throw std::logic_error(std::string("no registry entry to move behind ") + row.Caption);
        break;
    case XRowStep::Resume:
        form_.CursorX = passEnd_[size_t(form_.BuildPage)][0];
        form_.CursorY = passEnd_[size_t(form_.BuildPage)][1];
        break;
    case XRowStep::InfoLabels:
        infoLabels();
        break;
    case XRowStep::BuildLabel:
        buildLabel();
        break;
    case XRowStep::DestList:
        destinationList();
        break;
    case XRowStep::None:
    case XRowStep::Repeat:
    case XRowStep::EndRepeat:
        break;
    }
}

} // namespace mv
