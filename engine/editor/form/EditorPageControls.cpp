// The page builder's controls: one bound control of a row (slider, combo, edit, button and their
// shapes), its hooks, and what every control gets once made.
#include "engine/editor/form/EditorPageBuilder.h"

#include "engine/core/XSynthCore.h"
#include "engine/editor/form/EditorHookTable.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"
#include "engine/patchfiles/PatchFileKeys.h"
#include "gui/EditorSettings.h"
#include "gui/XButton.h"
#include "gui/XCombo.h"
#include "gui/XEdit.h"
#include "gui/XInterface.h"
#include "gui/XLabel.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamEdit.h"
#include "gui/XParamSlider.h"
#include "gui/XScrollBox.h"
#include "gui/XSection.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mv {

namespace {

// Extra and Plain both end at the extra variant, but the only caller here, control's add, builds a
// Plain row directly and never asks for its variant.
const TInterfaceForm::ViewVariant& variantOf(XRowView v) {
    switch (v) {
    case XRowView::Main:
        return TInterfaceForm::kMainVariant;
    case XRowView::Alt:
        return TInterfaceForm::kAltVariant;
    case XRowView::AltOnly:
        return TInterfaceForm::kAltOnlyVariant;
    case XRowView::MainAlt:
        return TInterfaceForm::kMainAltVariant;
    case XRowView::Extra:
    case XRowView::Plain:
        break;
    }
    return TInterfaceForm::kExtraVariant;
}

// This is the second index into columnSection_: 1 for Alt and AltOnly, 2 for Extra, 0 for Main,
// MainAlt and Plain. The result must stay within 0..2.
int32_t viewNumber(XRowView v) {
    return v == XRowView::Alt || v == XRowView::AltOnly ? 1 : v == XRowView::Extra ? 2 : 0;
}

// The value hook of a slider (before the store) and the read, change and second change hooks.
template <class B>
void attachHooks(TEditorForm& form, B& b, const XPageRow& row, int lane) {
    // A row without a hook leaves the control's OnRead as it was made. The lambda holds the form
    // by reference, so the form must outlive the control; the hook and lane are copied.
    if (XHookFn fn = form.Hooks.Find(row.ReadHook))
        b.OnRead = [&form, fn, lane](B& self) {
            XHookCall call{form, &self, nullptr, nullptr, lane};
            fn(call);
        };
    if (XHookFn fn = form.Hooks.Find(row.ChangeHook))
        b.OnWrite = [&form, fn, lane](B& self) {
            XHookCall call{form, &self, nullptr, nullptr, lane};
            fn(call);
        };
}

} // namespace

// Makes the control of one row for one lane. The binding check comes first, so a bad row throws
// before anything is made or counted. Each kind then creates its control through the form, moves
// the layout marks and attaches its hooks; the bound kinds other than Edit end in finish.
void TPageBuilder::control(const XPageRow& row, int lane) {
    if (std::string error = CheckRowField(row, lane); !error.empty()) throw std::logic_error(error);
    const std::string caption = ExpandLane(row.Caption, lane);
    const std::string name = row.Name ? ExpandLane(row.Name, lane) : caption;
    const ParamField field = ParamField::AtOffset(row.OffsetFor(lane));
    // Plain rows are made directly; every other view is made inside InVariant, so the form knows
    // which view the new control belongs to. The made pointer comes back either way.
    auto add = [&](auto make) {
        if (row.View == XRowView::Plain) return make();
        return form_.InVariant(variantOf(row.View), make);
    };
    // Fixed takes the row's own number. Initial reads the four bytes at the lane's offset in the
    // default patch, as an int32 for Integer and Combo and as a float otherwise. Other kinds of
    // default, and a row without an offset, give 0.
    auto defaultValue = [&]() -> double {
        if (row.DefaultKind == XRowDefault::Fixed) return row.Default;
        if (row.DefaultKind != XRowDefault::Initial || row.OffsetFor(lane) < 0) return 0.0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&DefaultsPatch());
        float v = 0;
        int32_t i = 0;
        // The target must match the field's type: the bytes of an int32 1 read as a float would
        // give a tiny fraction instead of 1.
        std::memcpy(row.Kind == XRowKind::Integer || row.Kind == XRowKind::Combo ? static_cast<void*>(&i)
                                                                                 : static_cast<void*>(&v),
                    bytes + row.OffsetFor(lane), 4);
        return row.Kind == XRowKind::Integer || row.Kind == XRowKind::Combo ? double(i) : double(v);
    };
    ++Controls;
    switch (row.Kind) {
    case XRowKind::Section: {
        // Taken before AddSection, so it is the top of the header row whatever the call does to
        // the cursor.
        headerTop_ = form_.CursorY;
        XSection* h = add([&] { return form_.AddSection(caption, row.Arg); });
        afterHeader_ = h->top() + h->height(); // also when the variant keeps the row
        if (row.Stacked) form_.CursorY = afterHeader_;
        groupBottom_ = std::max(groupBottom_, afterHeader_);
        // The twin copies the width the header really has after setWidth, so the two stay equal.
        if (!row.Width.Empty()) {
            h->setWidth(measure(row.Width, h->width()));
            if (h->Twin) h->Twin->setWidth(h->width());
        }
        // The clamp keeps the column within the ten entries of the array. A later combo with
        // kListHeaderCaption looks its header up here, so the section row must come before that
        // combo.
        columnSection_[size_t(std::clamp(column_, 0, 9))][size_t(viewNumber(row.View))] = h;
        // Lanes 1..8 fill entries 0..7 and lane 9 comes round to entry 0 again. Lanes count from
        // 1.
        if (viewNumber(row.View) == 0) laneSection_[size_t((lane - 1) % 8)] = h;
        if (XHookFn fn = form_.Hooks.Find(row.ClickHook))
            h->onClick = [&form = form_, fn, h, lane] {
                XHookCall call{form, nullptr, h, nullptr, lane};
                fn(call);
            };
        // Indexed by the lane itself, not lane - 1: lane 1 fills entry 1. Lanes beyond the array
        // are left out.
        if (row.Slot == XFormSlot::OscHeader && lane < int(form_.OscHeaders.size()))
            form_.OscHeaders[size_t(lane)] = h;
        if (row.Slot == XFormSlot::ModulesHeader) form_.ModulesHeader = h;
        break;
    }
    case XRowKind::Slider:
    case XRowKind::Rounded:
    case XRowKind::Integer: {
        // With MaxWindowLimit the upper limit follows the synth's current MaxWindow instead of the
        // row's constant.
        const double limitHi = row.MaxWindowLimit ? double(form_.Synth.Values.MaxWindow) : row.LimitHi;
        XParamSlider* s = add([&]() -> XParamSlider* {
            // For integers a limit of 1e9 means "same as the range": Lo 0, Hi 127 and both limits
            // 1e9 give limits 0..127. The other kinds pass their limits on as they are.
            if (row.Kind == XRowKind::Integer)
                return form_.AddParamSliderInteger(field, name, int32_t(row.Lo), int32_t(row.Hi),
                                                   int32_t(row.LimitLo == 1e9 ? row.Lo : row.LimitLo),
                                                   int32_t(limitHi == 1e9 ? row.Hi : limitHi), caption,
                                                   row.Hex);
            const ParamField second = ParamField::AtOffset(row.SecondOffsetFor(lane));
            // Tested before Rounded, so the slot decides over the kind for these two.
            if (row.Slot == XFormSlot::Randomizator)
                return form_.AddRandomPageSlider(field, name, row.Lo, row.Hi, row.LimitLo, limitHi, caption,
                                                 second);
            if (row.Kind == XRowKind::Rounded)
                return form_.AddParamSliderRounded(field, name, row.Lo, row.Hi, row.LimitLo, limitHi, caption,
                                                   second);
            return form_.AddParamSlider(field, name, row.Lo, row.Hi, row.LimitLo, limitHi, caption, second);
        });
        if (s == nullptr) break;                 // a random-page slider without a random page
        if (row.Stacked) form_.CursorY = s->Top; // the binding's Top is the row below it
        groupBottom_ = std::max(groupBottom_, s->Top);
        // Lanes repeat in fours unless LaneAs overrides them: lane 4 stays 4, lane 5 becomes 1,
        // lane 8 becomes 4.
        s->Lane = row.LaneAs ? row.LaneAs : (lane - 1) % 4 + 1;
        s->Default = float(defaultValue());
        if (row.Compact) compact(*s);
        s->Taper = row.Taper;
        s->ControllerTaper = row.ControllerTaper;
        s->Symmetric = row.Symmetric;
        s->ValueScale = row.Scale;
        // The offset is tested before the cast, since a negative one would turn into a huge
        // size_t. Rounded, Integer and random-page sliders are never text-held.
        s->TextHeld = row.Kind == XRowKind::Slider && row.Slot != XFormSlot::Randomizator && s->Offset >= 0 &&
                      WrittenAsFloatText(size_t(s->Offset));
        if (s->Edit) {
            if (row.Format) s->Edit->DisplayFormat = row.Format;
            s->Edit->NoteEntry = row.NoteEntry;
        }
        if (row.Bold) s->BoldLabel();
        switch (row.Stored) {
        case XStoredForm::Quantize:
            // The bias 8191 fills bits 0..12 and KeepBits is bit 13, just above them.
            // QuantizeScaled below differs only in also setting that bit in OrBits.
            s->StoredScale = -1, s->StoredBias = 8191, s->KeepBits = 0x2000;
            break;
        case XStoredForm::Derater:
            s->StoredBias = -1;
            break;
        case XStoredForm::QuantizeScaled:
            s->StoredScale = -1, s->StoredBias = 8191, s->KeepBits = 0x2000, s->OrBits = 0x2000;
            break;
        case XStoredForm::Plain:
        case XStoredForm::EnvStep:
        case XStoredForm::SourceId:
        case XStoredForm::FxSourceId:
            break;
        }
        // The hook call carries a double, so the float is copied out and the hook's result copied
        // back; a hook that leaves v alone leaves the value unchanged.
        if (XHookFn fn = form_.Hooks.Find(row.ValueHook))
            s->OnChange = [&form = form_, fn, lane](XParamSlider& self, float& value) {
                double v = value;
                XHookCall call{form, &self, nullptr, &v, lane};
                fn(call);
                value = float(v);
            };
        // The callback is handed the edit, not the slider, so the slider is captured for the hook.
        // What the hook leaves in v becomes the entered value.
        if (XHookFn fn = form_.Hooks.Find(row.EntryHook); fn && s->Edit)
            s->Edit->NoteToValue = [&form = form_, fn, s, lane](XEdit&, float number) {
                double v = number;
                XHookCall call{form, s, nullptr, &v, lane};
                fn(call);
                return float(v);
            };
        if (XHookFn fn = form_.Hooks.Find(row.ChangeHook2))
            s->OnWrite2 = [&form = form_, fn, lane](XParamSlider& self) {
                XHookCall call{form, &self, nullptr, nullptr, lane};
                fn(call);
            };
        attachHooks(form_, *s, row, lane);
        break;
    }
    case XRowKind::Combo: {
        const std::string* items = OptionListText(form_.OptionLists, form_.Options, row.List);
        // Lists must be built before the pages that use them; a missing one stops the build rather
        // than giving an empty combo.
        if (items == nullptr) throw std::logic_error(caption + ": its option list is not built");
        XParamCombo** shared = nullptr;
        // The map makes a null slot for a list's first combo, and later combos of that list pass
        // the same slot. Map entries don't move on insertion, so the pointer stays valid.
        if (row.ListFlags & kListShared) shared = &shared_[row.List];
        XParamCombo* c = add([&] {
            return form_.AddParamCombo(field, name, *items, (row.ListFlags & kListNoCaption) != 0, caption,
                                       measure(row.Width, 0), shared, (row.ListFlags & kListHideTilde) != 0);
        });
        if (row.Stacked) form_.CursorY = c->Top;
        c->ControllerExcluded = row.Excluded;
        groupBottom_ = std::max(groupBottom_, c->Top);
        c->Lane = row.LaneAs ? row.LaneAs : (lane - 1) % 4 + 1;
        if (row.List == XOptionList::EditModDest) destinations_.push_back(c);
        c->Default = int32_t(defaultValue());
        ApplyStoredForm(*c, row);
        // The column's view-0 header acts as the combo's caption: mouse presses go to the combo
        // and a double click undoes it. A second such combo under the same header takes the
        // handlers over.
        if (row.ListFlags & kListHeaderCaption)
            if (XSection* h = columnSection_[size_t(std::clamp(column_, 0, 9))][0]) {
                h->onMouseDown = [c](const ui::MouseEvent& e) { c->ResetMouseDown(e); };
                h->onDblClick = [c] { c->Undo(); };
            }
        // The label waits from an earlier ComboCaption row. Both pointers are cleared so that the
        // next combo doesn't take the same caption.
        if (captionLabel_) {
            c->AttachLabel(captionLabel_);
            if (captionTwin_) c->AttachControl(captionTwin_);
            captionLabel_ = nullptr;
            captionTwin_ = nullptr;
        }
        if (row.Bold) c->BoldLabel();
        if (XHookFn fn = form_.Hooks.Find(row.ValueHook))
            c->OnChange = [&form = form_, fn, lane](XParamCombo& self, int32_t& value) {
                double v = value;
                XHookCall call{form, &self, nullptr, &v, lane};
                fn(call);
                // The cast cuts towards zero, so a hook result of 2.9 is stored as 2.
                value = int32_t(v);
            };
        attachHooks(form_, *c, row, lane);
        break;
    }
    case XRowKind::Button: {
        XParamButton* b = add([&] { return form_.AddParamButton(field, caption); });
        if (!row.Width.Empty()) {
            b->setWidth(measure(row.Width, b->width()));
            if (b->Companion) b->Companion->setWidth(b->width());
        }
        if (row.Stacked) form_.CursorY = b->Top;
        groupBottom_ = std::max(groupBottom_, b->Top);
        // Buttons wrap their lane in fours like the others but take no LaneAs.
        b->Lane = (lane - 1) % 4 + 1;
        b->Indent = row.Indent;
        b->OnValue = row.OnValue;
        b->OffValue = row.OffValue;
        attachHooks(form_, *b, row, lane);
        break;
    }
    case XRowKind::Edit:
        // Edit rows use only the field, name, range and caption; view, hooks, width and slot are
        // not read, and finish is not run.
        form_.AddParamEdit(field, name, row.Lo, row.Hi, caption);
        break;
    case XRowKind::Command: {
        auto* b = new XButton(form_.BuildParent, form_.CursorX, form_.CursorY);
        // The button is made first because measure needs its own width. Arg, when not zero, is a
        // height to scale; zero takes the standard button height.
        b->setBounds(form_.CursorX, form_.CursorY, measure(row.Width, b->width()),
                     row.Arg ? ScaleHeight(row.Arg) : EditorSettings().ButtonHeight);
        b->Caption = caption;
        if (XHookFn fn = form_.Hooks.Find(row.ClickHook))
            b->onClick = [&form = form_, fn, lane, b] {
                XHookCall call{form, nullptr, nullptr, nullptr, lane, b};
                fn(call);
            };
        form_.ControlAdded({nullptr, b});
        // A command of the main view only (the Contours button beside a main-view header).
        if (row.View == XRowView::Main) form_.AddToGroups({nullptr, b}, TInterfaceForm::kMain);
        if (row.View == XRowView::Alt) { // of the alternate view only (the generators' Graphical)
            form_.AddToGroups({nullptr, b}, TInterfaceForm::kAlt);
            b->setVisible(false);
        }
        // MaxY is taken before the gap is added, so trailing space doesn't count. From cursor 100,
        // with height 20 and a scaled gap of 5, MaxY is at least 120 and the cursor ends at 125.
        form_.CursorY += b->height();
        form_.MaxY = std::max(form_.MaxY, form_.CursorY);
        form_.CursorY += ScaleHeight(row.Top);
        // Lanes 1..27 and columns 1..8 map to entries from 0. A cell outside them is still made,
        // just not recorded.
        if (row.Slot == XFormSlot::BrowserCell && lane >= 1 && lane <= 27 && column_ >= 1 && column_ <= 8)
            form_.BrowserButtons[size_t(lane - 1)][size_t(column_ - 1)] = b;
        if (row.Slot == XFormSlot::PatchName) form_.PatchNameHeader = b;
        if (row.Slot == XFormSlot::LoadButton) form_.LoadButton = b;
        if (row.Slot == XFormSlot::SaveButton) form_.SaveButton = b;
        if (row.Slot == XFormSlot::BrowserCommand) form_.BrowserCommandButton = b;
        if (row.Slot == XFormSlot::InitCommand) form_.InitButton = b;
        // The patch name and the command buttons move with the randomize mode.
        switch (row.Slot) {
        case XFormSlot::PatchName:
        case XFormSlot::LoadButton:
        case XFormSlot::SaveButton:
        case XFormSlot::BrowserCommand:
        case XFormSlot::InitCommand:
        case XFormSlot::PatchCommand:
            form_.PatchCommandButtons.push_back(b);
            break;
        default:
            break;
        }
        break;
    }
    case XRowKind::Label: {
        XLabel* l = form_.AddLabel(caption);
        if (!row.Width.Empty()) l->setWidth(measure(row.Width, l->width()));
        // The caption of a main-view field (the wavetables' Expression) goes with it.
        if (row.View == XRowView::Main) form_.AddToGroups({nullptr, l}, TInterfaceForm::kMain);
        if (row.Slot != XFormSlot::ComboCaption) break;
        captionLabel_ = l;
        captionTwin_ = nullptr;
        // The randomizer page shows the caption too, beside the combo's range row.
        auto* box = dynamic_cast<XScrollBox*>(form_.BuildParent);
        // The twin copies the label's final bounds, so this must follow the width change above.
        if (EditorSettings().Randomizer && box && box->CompanionPage) {
            captionTwin_ = new XLabel(box->CompanionPage, l->left(), l->top());
            captionTwin_->setBounds(l->bounds());
            captionTwin_->Caption = l->Caption;
            captionTwin_->font = l->font;
        }
        break;
    }
    case XRowKind::Step:
        break;
    }
    // Edit, Section, Command, Label and Step rows stop here; their slots, where used, were handled
    // in their own case.
    if (row.Kind == XRowKind::Slider || row.Kind == XRowKind::Rounded || row.Kind == XRowKind::Integer ||
        row.Kind == XRowKind::Combo || row.Kind == XRowKind::Button)
        finish(row);
}

// The compact slider shape: caption W/4, value field from W/4 to W/2 one pixel taller than its
// row, bar W/2 wide below them.
void TPageBuilder::compact(XParamSlider& s) {
    const XEditorSettings& m = EditorSettings();
    // A slider lacking any of its three parts keeps its normal shape.
    if (!s.Label || !s.Edit || !s.Slider) return;
    const int left = s.Label->left(), top = s.Label->top();
    s.Label->setWidth(m.QuarterWidth);
    s.Edit->setBounds(left + m.QuarterWidth, top, m.HalfWidth - m.QuarterWidth, s.Edit->height() + 1);
    // The edit's height is read after it grew. With top 50 and an edit of 16, the edit becomes 17
    // high and the bar starts at 68.
    s.Slider->setBounds(left, top + s.Edit->height() + 1, m.HalfWidth, s.Slider->height());
    s.BlockWidth = m.HalfWidth;
}

// What every bound control of a row gets once made: its marking, visibility and the form's slot.
void TPageBuilder::finish(const XPageRow& row) {
    // Works on the form's last made control, so it must run before another control of that kind is
    // added.
    XBindingState* state = nullptr;
    IParamView* view = nullptr;
    XParamSlider* slider =
        row.Kind == XRowKind::Combo || row.Kind == XRowKind::Button ? nullptr : form_.LastSlider;
    if (row.Kind == XRowKind::Combo) state = form_.LastCombo, view = form_.LastCombo;
    if (row.Kind == XRowKind::Button) state = form_.LastButton, view = form_.LastButton;
    if (slider) state = slider, view = slider;
    if (state == nullptr) return;
    if (row.Unmarked == 1) state->SkipPartModified = true;
    if (row.Unmarked == 2) state->Silent = true;
    // Hidden for both values of the second argument, so neither setting leaves the control
    // showing.
    if (row.Hidden && view) {
        view->SetVisible(false, false);
        view->SetVisible(false, true);
    }
    // A slot stores whatever pointer its kind supplies: a slider slot on a combo or button row
    // would store null.
    switch (row.Slot) {
    case XFormSlot::ChorusWet:
        form_.ChorusWetSlider = slider;
        break;
    case XFormSlot::PatchChorusWet:
        form_.PatchChorusWetSlider = slider;
        break;
    case XFormSlot::PatchSelector:
        form_.PatchSelector = form_.LastCombo;
        break;
    case XFormSlot::MonoMode:
        form_.MonoModeButton = form_.LastButton;
        break;
    case XFormSlot::Polyphony:
        form_.PolyphonySlider = slider;
        break;
    case XFormSlot::Randomizator:
        form_.RandomizatorSlider = slider;
        break;
    case XFormSlot::CategoryCombo:
        form_.CategoryCombo = form_.LastCombo;
        break;
    default:
        break;
    }
}

} // namespace mv
