/*
 * Builds one column of controls per part, four to a row, and carries edits between them, the parts
 * interface and the patch records. The constructor runs buildPart for each shown part, which
 * creates the headers, selectors and sliders and files the bindings into the column lists that the
 * controller rows are assigned from. Later traffic enters through ControllerMessage, which turns
 * button presses into posted events, and DispatchGuiEvent, which clicks a name, moves a row,
 * switches the bank or applies a parameter message. The per-part arrays are indexed from 1, and
 * the sliders stay bound to the record they were built with. Embedding moves the finished panel to
 * another window and back without rebuilding it.
 */
#include "engine/auxeditors/windows/TMultiEditorForm.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "common/RelaxedCells.h"
#include "engine/patch/XPatch.h"
#include "gui/EditorSettings.h"
#include "gui/IParamView.h"
#include "gui/ParamRegistry.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XScrollBox.h"
#include "gui/XSection.h"

namespace mv {
namespace {

// Items are "text#code" joined by carriage returns. The text counts from 1 and the code from 0, so
// channel 10 is "10#9"; Off has the code $ff, outside the sixteen channel codes.
std::string channelItems() {
    std::string s;
    for (int c = 1; c <= 16; ++c) s += std::to_string(c) + "#" + std::to_string(c - 1) + "\r";
    return s + "Off#$ff";
}

// Here text and code are equal, 0 to 16. The separator goes before each item but the first, so the
// list has no empty item at its end.
std::string polyphonyItems() {
    std::string s;
    for (int v = 0; v <= 16; ++v) s += (v ? "\r" : "") + std::to_string(v) + "#" + std::to_string(v);
    return s;
}

} // namespace

TMultiEditorForm::TMultiEditorForm(ui::Application* app, IToolkitEngine* synthesizer,
                                   IMultiEditorParts& parts)
    : TInterfaceForm(app, nullptr, synthesizer), parts_(parts) {
    name = "MultiEditorForm";
    setCaption("Multi/Parts");
    ChildWindow = 0; // a window of its own: its close box closes it
    setToolWindow(true);
    RegisterNames = 0;
    SetPageCount(1);
    PagePanel->hide();
    box_ = new XScrollBox(PagesPanel);
    box_->setAlign(ui::Align::Client);
    box_->setColor(color());
    const XEditorSettings& s = EditorSettings();
    const int w = s.ControlWidth;
    // The part arrays have kMaxShownParts + 1 entries with part 1 at index 1, so a larger count
    // from the engine has to be cut to 8 here before anything indexes by it.
    ShownParts = std::clamp(parts_.PartCount(), 0, kMaxShownParts);
    // Parts 1..4 in the top row, 5..8 under them.
    int bottom = ScaleMetric(2);
    // The second row starts at the lowest edge the first row reached. With 6 parts, the first pass
    // builds 1 to 4 and the second 5 and 6; part 6 gets the offset 6 - 1 - 4 = 1, one column in
    // from the left.
    for (int32_t row = 0; row < 2; ++row) {
        const int y = bottom;
        for (int32_t i = row * 4 + 1; i <= std::min(row * 4 + 4, ShownParts); ++i) {
            buildPart(i, ScaleMetric(4) + (i - 1 - row * 4) * (w + 4), y);
            bottom = std::max(bottom, MaxY);
        }
    }
    // With no parts at all the window still gets the width of one column.
    const int columns = std::min(ShownParts, 4);
    setBounds(left(), top(), std::max(columns, 1) * (w + 4) + 8, bottom + ScaleMetric(9));
    if (!parts_.PerformanceMode()) CenterOnScreen();
    AssignKnobRows(false);
    ClearKnobRows();
    AssignKnobRows(true);
    RefreshPartNames(-1);
}

TMultiEditorForm::~TMultiEditorForm() {
    // The content goes with its window, not with the window that showed it.
    Unembed();
    SavePosition();
}

// The controls are moved with their panel, so the bindings and pointers to them stay valid. Only
// one host is remembered: call Unembed before embedding into another, or the first one's pages
// stay hidden. The host has to live until Unembed has run.
void TMultiEditorForm::EmbedInto(TInterfaceForm& host) {
    host_ = &host;
    if (host.PagePanel) host.PagePanel->hide();
    if (host.PagesPanel) host.PagesPanel->hide();
    PagesPanel->setParent(&host);
    PagesPanel->setAlign(ui::Align::Client);
    PagesPanel->show();
    host.realign();
}

// Clearing host_ first makes a second call do nothing, so the destructor can call this whether or
// not the content was embedded. Both windows are realigned because both have gained or lost a
// panel.
void TMultiEditorForm::Unembed() {
    TInterfaceForm* host = std::exchange(host_, nullptr);
    if (host == nullptr) return;
    PagesPanel->setParent(this);
    if (host->PagePanel) host->PagePanel->show();
    if (host->PagesPanel) host->PagesPanel->show();
    host->realign();
    realign();
}

// Parts count from 1 and sliders from 0; anything outside the shown parts or the seven sliders
// gives null.
XParamSlider* TMultiEditorForm::Slider(int32_t part, int32_t index) const {
    if (part < 1 || part > ShownParts || index < 0 || index >= kSliders) return nullptr;
    return sliders_[size_t(part)][size_t(index)];
}

// Parts 1..4 and 5..8 share column lists 1..4: controller row r reaches parts r and r + 4.
void TMultiEditorForm::fileInColumn(int32_t part, IParamView* binding) {
    // Part 6 gives (6 - 1) % 4 + 1 = 2, the list of part 2. Parts are built in rising order and
    // file nine bindings each, so in that list 0 to 8 belong to part 2 and 9 to 17 to part 6. The
    // lists borrow the pointers; they do not own the controls.
    const int32_t column = (part - 1) % 4 + 1;
    if (binding != nullptr && column < kControllerRows) RowLists[0][size_t(column)].push_back(binding);
}

// r is the row in view and row the column list behind it: at a RowOffset of 4, r = 1 takes list 5.
// A reset clears the list position and the remembered start together, since the position is
// derived from the start, and takes the top of the list's first control as minTop. An empty list
// keeps its old values.
void TMultiEditorForm::AssignKnobRows(bool reset) {
    if (!EditorSettings().ExternalControl) return;
    for (int32_t r = 1; r <= VisibleColumns; ++r) {
        int32_t minTop = 0;
        const int32_t row = RowOffset + r;
        if (row >= kControllerRows) break;
        const std::vector<IParamView*>& list = RowLists[0][size_t(row)];
        if (reset && !list.empty() && list.front() != nullptr) {
            RowPosition[0][size_t(row)] = 0;
            rowStart_[size_t(row)] = 0;
            minTop = list.front()->GetTop();
        }
        AssignKnobRow(0, r, minTop);
    }
}

void TMultiEditorForm::ClearKnobRows() {
    if (!EditorSettings().ExternalControl) return;
    for (int32_t r = 1; r <= VisibleColumns; ++r) ClearKnobRow(0, r);
}

int32_t TMultiEditorForm::RowStart(int32_t row) const {
    return row >= 0 && row < kControllerRows ? rowStart_[size_t(row)] : 0;
}

// The rows are cleared while RowOffset still names the old bank, then assigned from the new one.
// The view follows by whole columns: at a ControlWidth of 150 and an offset of 4 it scrolls to
// (150 + 4) * 4 = 616, with the vertical position kept.
void TMultiEditorForm::switchBank(int32_t offset) {
    ClearKnobRows();
    RowOffset = offset;
    AssignKnobRows(true);
    const XEditorSettings& s = EditorSettings();
    box_->setScrollPos({(s.ControlWidth + 4) * offset, box_->scrollOffset().y});
    if (box_->canFocus()) box_->setFocus();
}

// The modifier keys are latched into the form's flags for the length of this call, so that code
// called from here can read them; the guard clears them on every way out.
void TMultiEditorForm::ControllerMessage(const uint8_t bytes[4]) {
    const ui::ShiftState keys = application().shiftState();
    AltKey = (keys & ui::shift::Alt) != 0;
    CtrlKey = (keys & ui::shift::Ctrl) != 0;
    ShiftKey = (keys & ui::shift::Shift) != 0;
    struct Clear {
        TMultiEditorForm& f;
        ~Clear() { f.AltKey = f.CtrlKey = f.ShiftKey = false; }
    } clear{*this};
    const int32_t c = bytes[1] & 127;
    // Only control changes 40 to 59, on whatever MIDI channel, are handled here, and only without
    // keyboard mode or Shift. The rest goes to the base form.
    if (KeyboardMode || ShiftHeld || ShiftKey || (bytes[0] & 0xF0) != 0xB0 || c < 40 || c > 59) {
        TInterfaceForm::ControllerMessage(bytes);
        return;
    }
    // The buttons act when they go down.
    if ((bytes[2] & 127) == 0) return;
    // Controllers 40 to 55 become the values 1 to 16, and 56 to 59 become 0 to 3.
    if (c <= 55)
        PostGuiEvent(TGuiEventKind::SelectPage, c - 39);
    else
        PostGuiEvent(TGuiEventKind::MultiTable, c - 56);
}

// The form acts first and then hands the event on to the base form, whether or not it took it.
// SelectPage has two meanings: outside Performance mode it clicks a part's name, in Performance
// mode it moves the knobs of a row.
void TMultiEditorForm::DispatchGuiEvent(const TGuiEvent& e) {
    const bool performance = parts_.PerformanceMode();
    if (e.Kind == TGuiEventKind::SelectPage && !performance) {
        if (e.Value >= 1 && e.Value <= std::min(ShownParts, 16))
            if (XSection* h = NameHeaders[size_t(e.Value)]) h->Click();
    } else if (e.Kind == TGuiEventKind::SelectPage && e.Value >= 1 && e.Value <= 16) {
        // Buttons 1 to 8 and 9 to 16 address the same eight rows: button 11 gives r = 3, and with
        // a RowOffset of 4 the list is 7. The start is kept as it comes, and only RowPosition is
        // fitted to the list's length n.
        const int32_t r = e.Value <= 8 ? e.Value : e.Value - 8;
        const int32_t row = RowOffset + r;
        if (row < kControllerRows) {
            int32_t& start = rowStart_[size_t(row)];
            start = RowStartAfterPartButton(e.Value, start, PageView != 0);
            const auto n = int32_t(RowLists[0][size_t(row)].size());
            RowPosition[0][size_t(row)] = RowPositionOfStart(start, n);
            SendGuiEvent(TGuiEventKind::RefreshKnobRow, r);
        }
    } else if (e.Kind == TGuiEventKind::MultiTable && performance) {
        switchBank(BankOffset(e.Value, Columns));
    } else if (e.Kind == TGuiEventKind::ParameterMessage && performance) {
        ApplyParameterMessage(e.Value, e.Length, e.Payload);
    }
    TInterfaceForm::DispatchGuiEvent(e);
}

// MessagePart is set before the message is decoded, so one that cannot be read still changes it,
// while one for a part that is not shown or has no patch does not. A decoded message takes one of
// three ways: a numeric address, the arpeggiator mode, or another name; an empty name is dropped.
void TMultiEditorForm::ApplyParameterMessage(int32_t part, int32_t length, const uint8_t* payload) {
    if (part < 1 || part > ShownParts) return; // a part this window does not show
    XPatch* patch = parts_.PartPatch(part);
    if (patch == nullptr) return;
    MessagePart = part;
    const std::optional<ParameterMessage> m = DecodeParameterMessage(payload, length);
    if (!m) return;
    if (m->Numeric) {
        ApplyVoiceParameter(*patch, *m);
    } else if (SameParamName(m->Name, kArpModeParameter)) {
        // A mode no list offers is left out: the arpeggiator would take it as it comes.
        if (ArpModeCode(m->Integer)) parts_.SetArpMode(part, m->Integer);
    } else if (!m->Name.empty()) {
        parts_.ApplyNamedParameter(part, *m);
    }
}

// Places the controls from top to bottom through the cursor fields of the base form. The order of
// the fileInColumn calls is the order in which the knobs reach the controls. The patch pointer is
// fetched once and kept by the sliders and their callbacks, so it must not be null and the record
// has to stay at its address while the window lives.
void TMultiEditorForm::buildPart(int32_t i, int x, int y) {
    const XEditorSettings& s = EditorSettings();
    const int w = s.ControlWidth, half = w / 2;
    XPatch* patch = parts_.PartPatch(i);
    BuildParent = box_;
    TemplateBase = patch;
    CursorX = x;
    CursorY = y + ScaleMetric(2);
    XSection* label = AddSection(parts_.PartLabel(i), 1);
    label->setWidth(half);
    LabelHeaders[size_t(i)] = label;
    CursorY = label->top() + label->height() + ScaleMetric(2);
    XSection* name = AddSection("", 1);
    name->setBounds(x, CursorY, w, ScaleHeight(18));
    name->Alignment = 2;
    name->Framed = parts_.PerformanceMode();
    // The mode is asked at the click, not when the column is built, so the same header serves both
    // modes.
    name->onClick = [this, i, name] {
        const ui::ShiftState shift = application().shiftState();
        if (parts_.PerformanceMode())
            TogglePartState(i, shift, name->RightButtonClick());
        else
            PartNameClick(i, shift);
    };
    NameHeaders[size_t(i)] = name;
    CursorY = name->top() + name->height() + ScaleMetric(2);

    // Channel and Polyphony side by side, without fields of their own.
    auto& channel = channels_[size_t(i)];
    channel = std::make_unique<XParamCombo>(box_, "Channel", x, CursorY, channelItems());
    channel->Combo->setWidth(half);
    channel->Label->setWidth(half);
    channel->OnRead = [this, i](XParamCombo& c) { c.Value = parts_.PartChannel(i); };
    channel->OnChange = [this, i](XParamCombo&, int32_t& v) { parts_.SetPartChannel(i, v); };
    auto& poly = polyphony_[size_t(i)];
    // The halves fill the column exactly, with a gap of one pixel: for w = 151, half is 75,
    // Polyphony starts at 76 and is 75 wide.
    poly = std::make_unique<XParamCombo>(box_, "Polyphony", x + half + 1, CursorY, polyphonyItems());
    poly->Combo->setWidth(w - half - 1);
    poly->Label->setWidth(w - half - 1);
    poly->OnRead = [this, i](XParamCombo& c) { c.Value = parts_.PartPolyphony(i); };
    poly->OnChange = [this, i](XParamCombo&, int32_t& v) {
        parts_.SetPartPolyphony(i, v);
        v = parts_.PartPolyphony(i); // the engine may keep another count
        RefreshPartNames(-1);
    };
    channel->ReadFromData();
    poly->ReadFromData();
    fileInColumn(i, channel.get());
    fileInColumn(i, poly.get());
    CursorY += channel->BlockHeight;

    // lo and hi bound the slider's travel, llo and lhi the typed values: Transpose slides over -48
    // to 48 but takes -120 to 120 from the keyboard.
    auto integer = [&](int32_t* field, const char* caption, int32_t lo, int32_t hi, int32_t llo,
                       int32_t lhi) {
        XParamSlider* sl = AddParamSliderInteger(field, caption, lo, hi, llo, lhi);
        sl->BindRecord(patch, patch);
        sl->ReadFromData();
        fileInColumn(i, sl);
        return sl;
    };
    auto& row = sliders_[size_t(i)];
    row[0] = integer(&patch->PartNoteLow, "NoteLow", 0, 127, -1000000000, 1000000000);
    row[1] = integer(&patch->PartNoteHigh, "NoteHigh", 0, 127, -1000000000, 1000000000);
    row[2] = integer(&patch->PartVelLow, "VelocityLow", 0, 127, -1000000000, 1000000000);
    row[3] = integer(&patch->PartVelHigh, "VelocityHigh", 0, 127, -1000000000, 1000000000);
    row[4] = integer(&patch->PartTranspose, "Transpose", -48, 48, -120, 120);
    // Typed pans are not held to -1..1 (a lane's own pan may pull it back).
    XParamSlider* pan = AddParamSlider(&patch->PartPan, "Pan", -1.0, 1.0, -1e6, 1e6);
    pan->BindRecord(patch, patch);
    // The sum is made anew from the lane's own pan at each write, so repeated moves do not add up:
    // a lane at 0.2 with a part pan of 0.5 gets 0.7. The lanes are stored one by one, and a reader
    // may meet new and old ones together.
    pan->OnWrite = [patch](XParamSlider&) {
        const float v = LoadRelaxed(patch->PartPan);
        for (int l = 0; l < 4; ++l)
            StoreRelaxed(patch->Derived.PanValue[l], LoadRelaxed(patch->AmplifierPan[l]) + v);
    };
    pan->ReadFromData();
    fileInColumn(i, pan);
    row[5] = pan;
    XParamSlider* level = AddParamSlider(&patch->PartLevel, "Level", 0.0, 1.0, -2.0, 2.0);
    level->BindRecord(patch, patch);
    level->Default = 1.0f;
    // The four derived lanes hold copies of the part level and have to be rewritten whenever it
    // changes.
    level->OnWrite = [patch](XParamSlider&) {
        const float v = LoadRelaxed(patch->PartLevel);
        for (int l = 0; l < 4; ++l) StoreRelaxed(patch->Derived.PartLevelLanes[l], v);
    };
    level->ReadFromData();
    fileInColumn(i, level);
    row[6] = level;
}

// -1 refreshes all shown parts; a number that matches none does nothing. The name header's colour
// is left alone, because TogglePartState shows the play state with it.
void TMultiEditorForm::RefreshPartNames(int32_t part) {
    const XEditorSettings& s = EditorSettings();
    for (int32_t i = 1; i <= ShownParts; ++i) {
        if (part != -1 && part != i) continue;
        if (XSection* h = NameHeaders[size_t(i)]) {
            h->SetCaption(parts_.PartName(i));
            h->invalidate();
        }
        if (XSection* l = LabelHeaders[size_t(i)]) {
            l->setColor(s.SectionColor);
            l->invalidate();
        }
    }
}

void TMultiEditorForm::RefreshControls() {
    for (int32_t i = 1; i <= ShownParts; ++i) {
        channels_[size_t(i)]->ReadFromData();
        polyphony_[size_t(i)]->ReadFromData();
        for (XParamSlider* sl : sliders_[size_t(i)])
            if (sl) sl->ReadFromData();
    }
    RefreshPartNames(-1);
}

// The held touch pad key wins over loading. Keyboard mode spans both the load and the re-reading
// of the controls, and the guard ends it even on an exception. The sliders are not bound again, so
// the load has to fill the same record in place.
void TMultiEditorForm::PartNameClick(int32_t part, ui::ShiftState) {
    if (parts_.TouchPadKeyHeld()) {
        parts_.ShowTouchPad(part);
        return;
    }
    EnterKeyboardMode();
    struct Leave {
        TMultiEditorForm& f;
        ~Leave() { f.LeaveKeyboardMode(); }
    } leave{*this};
    parts_.LoadPatch(part);
    RefreshControls();
}

void TMultiEditorForm::TogglePartState(int32_t part, ui::ShiftState shift, bool rightButton) {
    if (parts_.TouchPadKeyHeld()) {
        parts_.ShowTouchPad(part);
        return;
    }
    // The side chain state is offered only to a left click without Alt on a part that is a side
    // chain source. Alt may come from the keyboard or from the flag a controller message latched.
    const bool sideChain =
        !rightButton && !(shift & ui::shift::Alt) && !AltKey && parts_.SideChainSource(part);
    const int32_t state = NextRequestedState(parts_.RequestedState(part), sideChain);
    parts_.RequestState(part, state, (shift & ui::shift::Ctrl) != 0 || CtrlKey);
    const XEditorSettings& s = EditorSettings();
    XSection* h = NameHeaders[size_t(part)];
    // The states are read again after the request, so the colour shows what the part reports and
    // not what was asked for.
    const auto colour = ui::Color(PartStateColor(parts_.RequestedState(part), parts_.AppliedState(part),
                                                 parts_.Sounding(part), s.SectionColor, s.WindowColor));
    h->setColor(colour);
    // A header in the window's own colour needs a frame and the normal font colour to be seen; on
    // another colour the text takes the window colour instead.
    h->Framed = colour == s.WindowColor;
    h->font.color = colour == s.WindowColor ? s.FontColor : s.WindowColor;
    h->invalidate();
}

} // namespace mv
