/*
 * Turns tables of page rows into live controls of the editor form. Build resets the layout state
 * for one page, WalkRows unrolls the Repeat groups and gives each row a lane, and the row then
 * goes to step, which moves the cursor, or to control, which adds a control and wires its hooks.
 * Both work on the same cursor, header tops and column headers, so a row's result depends on the
 * rows before it. A row that does not fit its field throws, so a wrong table shows while the page
 * is built and not during a later edit.
 */
#include "engine/editor/EditorPageBuilder.h"

#include "engine/core/XSynthesizer.h"
#include "engine/editor/EditorHooks.h"
#include "engine/editor/EditorPageTables.h"
#include "engine/editor/TEditorForm.h"
#include "engine/editor/options/EditorOptionLists.h"
#include "engine/gui/EditorSettings.h"
#include "engine/gui/XEdit.h"
#include "engine/gui/XParamButton.h"
#include "engine/gui/XParamCombo.h"
#include "engine/gui/XParamEdit.h"
#include "engine/gui/XParamSlider.h"
#include "engine/gui/XScrollBox.h"
#include "engine/gui/XSection.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFields.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace mv {

namespace {

const XPatchField* fieldAt(int32_t offset) {
    // A field covers Count cells of four bytes, end excluded: Offset 64 with Count 4 takes 64 to
    // 79. A negative offset becomes a huge unsigned number here and so matches no real field.
    for (const XPatchField& f : SoundParameterFields())
        if (uint32_t(offset) >= f.Offset && uint32_t(offset) < f.Offset + 4 * f.Count) return &f;
    return nullptr;
}

// Gives an empty string when the row fits, else the message that control throws. The place may run
// past 4, as in a second group of lanes, and is folded back for the lane test: place 6 is lane 2.
std::string checkOffset(const XPageRow& row, int32_t offset, int place, bool wantFloat, bool anyKind) {
    const std::string what = std::string(row.Caption) + " place " + std::to_string(place) + ": ";
    const int lane = (place - 1) % 4 + 1;
    // This test comes first because the later ones divide and mask the offset as that of a whole
    // cell inside the record.
    if (offset < 0 || offset % 4 != 0 || size_t(offset) + 4 > sizeof(XPatch))
        return what + "offset " + std::to_string(offset) + " is not a cell of the part record";
    const XPatchField* f = fieldAt(offset);
    if (f == nullptr) return what + "offset " + std::to_string(offset) + " lies in no field";
    if (!anyKind && (f->Kind == XFieldKind::Float) != wantFloat)
        return what + "field " + f->Name + (wantFloat ? " holds no floats" : " holds floats");
    if (row.Laned) {
        if (f->Rows == 0) return what + "field " + f->Name + " has no lanes";
        // The lane must come out the same counted from the field's start and from the record's
        // 16-byte grid. With a field at 32, offset 40 is lane 3 both ways; a field at 36 fails,
        // since its first cell is lane 1 by the first count and lane 2 by the second.
        if ((offset - int32_t(f->Offset)) / 4 % 4 != lane - 1 || ((offset & 15) >> 2) + 1 != lane)
            return what + "field " + f->Name + " is read in another lane";
    }
    return {};
}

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

// Index of a header within its column: 0 for Main, MainAlt and Plain, 1 for Alt and AltOnly, 2 for
// Extra. The Current step looks headers up by the same number.
int32_t viewNumber(XRowView v) {
    return v == XRowView::Alt || v == XRowView::AltOnly ? 1 : v == XRowView::Extra ? 2 : 0;
}

const std::string kPathChannelItems = [] {
    std::string s;
    // The separator goes before each item but the first, so the list has no empty entry at either
    // end: Channel+0 up to Channel+15.
    for (int i = 0; i < 16; ++i) s += (i ? "\r" : "") + std::string("Channel+") + std::to_string(i);
    return s;
}();

// The value hook of a slider (before the store) and the read, change and second change hooks.
template <class B>
void attachHooks(TEditorForm& form, B& b, const XPageRow& row, int lane) {
    // An unknown or empty hook leaves the handler unset. The function and the lane are captured by
    // value because the handler runs long after the row walk, while the form is held by reference
    // and must outlive its controls.
    if (XHookFn fn = FindHook(row.ReadHook))
        b.OnRead = [&form, fn, lane](B& self) {
            XHookCall call{form, &self, nullptr, nullptr, lane};
            fn(call);
        };
    if (XHookFn fn = FindHook(row.ChangeHook))
        b.OnWrite = [&form, fn, lane](B& self) {
            XHookCall call{form, &self, nullptr, nullptr, lane};
            fn(call);
        };
}

} // namespace

std::span<const XPageTable> SoundPageTables() {
    static const XPageTable tables[] = {
        {OscPage, OscMainRows()},
        {AuxOscPage, OscAuxRows()},
        {OperatorPage1, Qfm1Rows()},
        {OperatorPage2, Qfm2Rows()},
    };
    return tables;
}

// Lists more pages than there are row tables: for a page such as MixerPage FindPageTable gives
// null, so a caller that walks this order has to test for it.
std::span<const TPage> SoundPageBuildOrder() {
    // The envelope texts are made between Osc/Aux and QFM/1.
    static constexpr TPage order[] = {OscPage,     AuxOscPage,  OperatorPage1, OperatorPage2, MixerPage,
                                      PhilterPage, FilterPage,  LfoPage,       EnvPage,       AuxEnvPage,
                                      EnvModPage,  ModPage1,    ModPage2,      MidiModPage,   NoteModPage,
                                      SpecModPage, StepSeqPage, ChorusPage,    PatchPage,     ReverbPage,
                                      EditModPage, BrowserPage, CustomPage};
    return order;
}

const XPageTable* FindPageTable(int32_t page) {
    for (const XPageTable& t : SoundPageTables())
        if (t.Page == page) return &t;
    return nullptr;
}

std::string ExpandLane(const char* text, int lane) {
    std::string s = text ? text : "";
    // Each search starts again at the front, which ends because the digits put in can never form a
    // new {n}. "Osc #{n}" with lane 3 becomes "Osc #3"; a null text gives an empty string.
    for (size_t p; (p = s.find("{n}")) != std::string::npos;) s.replace(p, 3, std::to_string(lane));
    return s;
}

// Run by control before anything is created. A negative offset means that no field is bound, which
// headers, steps and labels must have, buttons may have, and the value controls must not have.
std::string CheckRowField(const XPageRow& row, int lane) {
    const int32_t offset = row.OffsetFor(lane);
    switch (row.Kind) {
    case XRowKind::Step:
    case XRowKind::Section:
    case XRowKind::Label:
        return offset < 0 ? std::string() : std::string(row.Caption) + ": a header or step binds no field";
    case XRowKind::Button:
        return offset < 0 ? std::string() : checkOffset(row, offset, lane, false, true);
    case XRowKind::Slider:
    case XRowKind::Rounded:
    case XRowKind::Edit:
        if (offset < 0) return std::string(row.Caption) + ": a slider binds a field";
        if (row.SecondField >= 0) {
            // The derived rate lives in the record's derived block, lane by lane.
            const int32_t second = row.SecondOffsetFor(lane), base = int32_t(offsetof(XPatch, Derived));
            // The order matters: once second is known not to lie below base, the difference cannot
            // wrap when it is made unsigned. Place 6 folds to lane 2, so its cell must sit 4 bytes
            // into a 16-byte group.
            if (second < base || second % 4 != 0 || size_t(second - base) + 4 > sizeof(XPatchDerived) ||
                ((second & 15) >> 2) != (lane - 1) % 4)
                return std::string(row.Caption) + ": its second field is no lane cell of the derived block";
        }
        return checkOffset(row, offset, lane, true, false);
    case XRowKind::Integer:
    case XRowKind::Combo:
        if (offset < 0) return std::string(row.Caption) + ": binds no field";
        return checkOffset(row, offset, lane, false, false);
    }
    return {};
}

// The pointer refers to text owned by the given lists, not to a copy. Null stands for a list that
// has no text here, which control turns into an exception.
const std::string* OptionListText(const EditorOptionLists& l, const EditorOptionTexts& t, XOptionList list) {
    switch (list) {
    case XOptionList::Waveform:
        return &l.WaveformItems;
    case XOptionList::Spectrum:
        return &l.SpectrumItems;
    case XOptionList::SyncMaster:
        return &l.SyncMasterItems;
    case XOptionList::SuperType:
        return &l.SuperTypeItems;
    case XOptionList::SuperShape:
        return &l.SuperShapeItems;
    case XOptionList::Window:
        return &l.WindowItems;
    case XOptionList::OscMode:
        return &l.OscModeItems;
    case XOptionList::AuxOscMode:
        return &l.AuxOscModeItems;
    case XOptionList::QfmMode:
        return &l.QfmModeItems;
    case XOptionList::QfmAlgorithm:
        return &l.QfmAlgorithmItems;
    case XOptionList::OversampleMode:
        return &l.OversampleModeItems;
    case XOptionList::InputSource:
        return &l.InputSourceItems;
    case XOptionList::OperatorSource:
        return &l.OperatorSourceItems;
    case XOptionList::EnvStage:
        return &t.EnvStageItems;
    case XOptionList::ScaleCurve:
        return &t.ScaleCurveItems;
    case XOptionList::FOperator:
        return &l.FOperatorItems;
    case XOptionList::Curve:
        return &l.CurveItems;
    case XOptionList::PathChannel:
        return &kPathChannelItems;
    case XOptionList::LfoShape:
    case XOptionList::None:
        break;
    }
    return nullptr;
}

TPageBuilder::TPageBuilder(TEditorForm& form) : form_(form) {}

// Adds up multiples of the current control sizes, so tables hold no pixel widths that depend on
// the settings. A measure of W 1 and Half -1 is a control's width less a half width. The fifth is
// rounded down before it is multiplied: a width of 102 gives 20 for each fifth, so five of them
// make 100.
int32_t TPageBuilder::measure(const XMeasure& m, int32_t own) const {
    const XEditorSettings& s = EditorSettings();
    return m.W * s.ControlWidth + m.Half * s.HalfWidth + m.Third * s.ThirdWidth + m.Quarter * s.QuarterWidth +
           m.Fifth * (s.ControlWidth / 5) + m.EditH * s.EditHeight + m.SliderH * s.SliderHeight +
           m.ComboH * s.ComboHeight + m.ButtonH * s.ButtonHeight + m.Own * own + m.Px;
}

// Columns count from 1 with a gap of 4 between them: at a control width of 100, column 1 starts at
// 4 and column 2 at 108.
int32_t TPageBuilder::columnLeft(int32_t column) const {
    return (column - 1) * (EditorSettings().ControlWidth + 4) + 4;
}

// Clears everything an earlier page left behind, above all the shared combo slots and column
// headers, which would otherwise point at controls of that page. The page's container must exist
// already, since it becomes the parent of what is added.
void TPageBuilder::Build(TPage page, std::span<const XPageRow> rows) {
    form_.BuildPage = page;
    form_.BuildParent = form_.PageContainers[size_t(page)];
    form_.CursorX = columnLeft(1);
    form_.CursorY = groupTop_ = headerTop_ = afterHeader_ = 2;
    form_.MaxY = 0;
    column_ = 0;
    columnSection_ = {};
    marks_ = {};
    shared_.clear();
    WalkRows(rows, [this](const XPageRow& row, int lane) {
        if (row.Kind == XRowKind::Step)
            step(row, lane);
        else
            control(row, lane);
    });
    // A table may end with its randomizer rows still off; without this the next page would be
    // built with the setting at 0.
    if (randomRowsOff_) form_.RandomizerRows = savedRandomRows_;
    randomRowsOff_ = false;
    form_.MergePendingParams();
}

void WalkRows(std::span<const XPageRow> rows, const std::function<void(const XPageRow&, int)>& visit,
              int lane) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const XPageRow& row = rows[i];
        // Only Repeat is handled here; the other rows go to the visitor with the lane of the
        // innermost Repeat around them.
        if (row.Kind != XRowKind::Step || row.Step != XRowStep::Repeat) {
            visit(row, lane);
            continue;
        }
        size_t end = i + 1;
        // Finds the EndRepeat that belongs to this Repeat by counting the nested ones. When there
        // is none, end stops at the table's end and the body is the whole rest.
        for (int depth = 1; end < rows.size(); ++end) {
            if (rows[end].Kind != XRowKind::Step) continue;
            if (rows[end].Step == XRowStep::Repeat) ++depth;
            if (rows[end].Step == XRowStep::EndRepeat && --depth == 0) break;
        }
        const int lanes = row.Arg > 0 ? row.Arg : 4;
        // Top shifts the lanes by fours: Arg 4 with Top 1 visits 5 to 8. An inner Repeat sets its
        // own lanes and the outer lane does not reach its body.
        for (int n = 1; n <= lanes; ++n) WalkRows(rows.subspan(i + 1, end - i - 1), visit, n + 4 * row.Top);
        i = end;
    }
}

void TPageBuilder::step(const XPageRow& row, int /*lane*/) {
    switch (row.Step) {
    case XRowStep::Columns:
        // One less than the wanted column, because the Column step counts up before it places the
        // cursor: Arg 5 leaves 4 here and the next Column starts column 5.
        column_ = row.Arg - 1;
        groupTop_ = row.Below ? form_.MaxY + ScaleHeight(row.Top) : row.Top;
        break;
    case XRowStep::Column:
        ++column_;
        form_.CursorX = columnLeft(column_);
        // The header tops start at the group's top too, so AtHeader and AfterHeader have a valid
        // place in a column without a header. Forgetting the column's old headers below keeps a
        // second group from reaching those of the first.
        form_.CursorY = headerTop_ = afterHeader_ = groupTop_;
        form_.KnobRow = column_;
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
        // Goes back up to the header's row, so that buttons can stand beside the caption; the
        // AfterHeader step then brings the cursor below the header again.
        form_.CursorY = headerTop_;
        break;
    case XRowStep::AfterHeader:
        form_.CursorX = columnLeft(column_);
        form_.CursorY = afterHeader_;
        break;
    case XRowStep::Merge:
        form_.MergePendingParams();
        break;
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
    case XRowStep::None:
    case XRowStep::Repeat:
    case XRowStep::EndRepeat:
        break;
    }
}

void TPageBuilder::control(const XPageRow& row, int lane) {
    if (std::string error = CheckRowField(row, lane); !error.empty()) throw std::logic_error(error);
    const std::string caption = ExpandLane(row.Caption, lane);
    // The name given to the control falls back to the caption, so a row needs its own name only
    // where the two differ.
    const std::string name = row.Name ? ExpandLane(row.Name, lane) : caption;
    const ParamField field = ParamField::AtOffset(row.OffsetFor(lane));
    // Plain rows are made directly, outside any view variant; that is why variantOf is never asked
    // for Plain here.
    auto add = [&](auto make) {
        if (row.View == XRowView::Plain) return make();
        return form_.InVariant(variantOf(row.View), make);
    };
    auto defaultValue = [&]() -> double {
        if (row.DefaultKind == XRowDefault::Fixed) return row.Default;
        if (row.DefaultKind != XRowDefault::Initial || row.OffsetFor(lane) < 0) return 0.0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&DefaultsPatch());
        float v = 0;
        int32_t i = 0;
        // The defaults patch is read at the very cell the row edits, and its four bytes are copied
        // into an int or a float by the row's kind. Read as the wrong one, a stored integer 1
        // would come out as a tiny float near zero.
        std::memcpy(row.Kind == XRowKind::Integer || row.Kind == XRowKind::Combo ? static_cast<void*>(&i)
                                                                                 : static_cast<void*>(&v),
                    bytes + row.OffsetFor(lane), 4);
        return row.Kind == XRowKind::Integer || row.Kind == XRowKind::Combo ? double(i) : double(v);
    };
    ++Controls;
    switch (row.Kind) {
    case XRowKind::Section: {
        // Taken before the header is added, since adding it can move the cursor.
        headerTop_ = form_.CursorY;
        XSection* h = add([&] { return form_.AddSection(caption, row.Arg); });
        afterHeader_ = h->top() + h->height(); // also when the variant keeps the row
        if (!row.Width.Empty()) {
            h->setWidth(measure(row.Width, h->width()));
            if (h->Twin) h->Twin->setWidth(h->width());
        }
        columnSection_[size_t(std::clamp(column_, 0, 9))][size_t(viewNumber(row.View))] = h;
        if (XHookFn fn = FindHook(row.ClickHook))
            h->onClick = [&form = form_, fn, h, lane] {
                XHookCall call{form, nullptr, h, nullptr, lane};
                fn(call);
            };
        // The lane itself is the index, so lane 1 fills entry 1, and a lane past the end is left
        // out.
        if (row.Slot == XFormSlot::OscHeader && lane < int(form_.OscHeaders.size()))
            form_.OscHeaders[size_t(lane)] = h;
        if (row.Slot == XFormSlot::ModulesHeader) form_.ModulesHeader = h;
        break;
    }
    case XRowKind::Slider:
    case XRowKind::Rounded:
    case XRowKind::Integer: {
        // For an Integer row a limit of 1e9 counts as not given and the range's own end takes its
        // place below; the float kinds pass their limits on as they are.
        const double limitHi = row.MaxWindowLimit ? double(form_.Synth.Values.MaxWindow) : row.LimitHi;
        XParamSlider* s = add([&]() -> XParamSlider* {
            if (row.Kind == XRowKind::Integer)
                return form_.AddParamSliderInteger(field, name, int32_t(row.Lo), int32_t(row.Hi),
                                                   int32_t(row.LimitLo == 1e9 ? row.Lo : row.LimitLo),
                                                   int32_t(limitHi == 1e9 ? row.Hi : limitHi), caption,
                                                   row.Hex);
            const ParamField second = ParamField::AtOffset(row.SecondOffsetFor(lane));
            if (row.Kind == XRowKind::Rounded)
                return form_.AddParamSliderRounded(field, name, row.Lo, row.Hi, row.LimitLo, limitHi, caption,
                                                   second);
            return form_.AddParamSlider(field, name, row.Lo, row.Hi, row.LimitLo, limitHi, caption, second);
        });
        // Places 5 to 8 fold back to lanes 1 to 4 for the control, while its hooks still get the
        // full place in the call: place 6 has Lane 2 here and lane 6 there.
        s->Lane = (lane - 1) % 4 + 1;
        s->Default = float(defaultValue());
        s->Taper = row.Taper;
        s->ControllerTaper = row.ControllerTaper;
        s->Symmetric = row.Symmetric;
        s->ValueScale = row.Scale;
        if (s->Edit) {
            if (row.Format) s->Edit->DisplayFormat = row.Format;
            s->Edit->NoteEntry = row.NoteEntry;
        }
        if (row.Bold) s->BoldLabel();
        switch (row.Stored) {
        case XStoredForm::Quantize:
            s->StoredScale = -1, s->StoredBias = 8191, s->KeepBits = 0x2000;
            break;
        case XStoredForm::Derater:
            s->StoredBias = -1;
            break;
        case XStoredForm::Plain:
        case XStoredForm::EnvStep:
            break;
        }
        // The hook may change the value in place before it goes back to the slider.
        // ClampStartPhase relies on this: the slider's lowest position, just below zero, comes
        // back as -1.
        if (XHookFn fn = FindHook(row.ValueHook))
            s->OnChange = [&form = form_, fn, lane](XParamSlider& self, float& value) {
                double v = value;
                XHookCall call{form, &self, nullptr, &v, lane};
                fn(call);
                value = float(v);
            };
        if (XHookFn fn = FindHook(row.ChangeHook2))
            s->OnWrite2 = [&form = form_, fn, lane](XParamSlider& self) {
                XHookCall call{form, &self, nullptr, nullptr, lane};
                fn(call);
            };
        attachHooks(form_, *s, row, lane);
        break;
    }
    case XRowKind::Combo: {
        const std::string* items = OptionListText(form_.OptionLists, form_.Options, row.List);
        if (items == nullptr) throw std::logic_error(caption + ": its option list is not built");
        XParamCombo** shared = nullptr;
        // The slot for a list starts out null and is kept until the next Build, so combos with the
        // same list on one page are all handed the same slot.
        if (row.ListFlags & kListShared) shared = &shared_[row.List];
        XParamCombo* c = add([&] {
            return form_.AddParamCombo(field, name, *items, (row.ListFlags & kListNoCaption) != 0, caption,
                                       measure(row.Width, 0), shared, (row.ListFlags & kListHideTilde) != 0);
        });
        c->Lane = (lane - 1) % 4 + 1;
        c->Default = int32_t(defaultValue());
        if (row.Stored == XStoredForm::EnvStep) c->StoredScale = 16, c->StoredBias = -16 * row.Arg;
        // The column's main header then works as the combo's caption: mouse down and double click
        // on it are passed on. The header's row must come before the combo's, or nothing is found
        // and nothing is wired.
        if (row.ListFlags & kListHeaderCaption)
            if (XSection* h = columnSection_[size_t(std::clamp(column_, 0, 9))][0]) {
                h->onMouseDown = [c](const ui::MouseEvent& e) { c->ResetMouseDown(e); };
                h->onDblClick = [c] { c->Undo(); };
            }
        if (row.Bold) c->BoldLabel();
        if (XHookFn fn = FindHook(row.ValueHook))
            c->OnChange = [&form = form_, fn, lane](XParamCombo& self, int32_t& value) {
                double v = value;
                XHookCall call{form, &self, nullptr, &v, lane};
                fn(call);
                // A 32-bit integer passes through the double unchanged; a fraction that a hook
                // leaves is cut off toward zero, 2.9 to 2.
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
        b->Lane = (lane - 1) % 4 + 1;
        b->Indent = row.Indent;
        b->OnValue = row.OnValue;
        b->OffValue = row.OffValue;
        attachHooks(form_, *b, row, lane);
        break;
    }
    case XRowKind::Edit:
        // Takes only the field, name, range and caption from the row; its hooks, default and lane
        // settings have no effect for this kind.
        form_.AddParamEdit(field, name, row.Lo, row.Hi, caption);
        break;
    case XRowKind::Label:
        form_.AddLabel(caption);
        break;
    case XRowKind::Step:
        break;
    }
}

} // namespace mv
