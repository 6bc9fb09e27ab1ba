#include "engine/auxeditors/windows/TMultiEditorForm.h"

#include <algorithm>
#include <cstddef>

#include "common/RelaxedCells.h"
#include "engine/gui/EditorSettings.h"
#include "engine/gui/XParamCombo.h"
#include "engine/gui/XParamSlider.h"
#include "engine/gui/XScrollBox.h"
#include "engine/gui/XSection.h"
#include "engine/patch/XPatch.h"

namespace mv {
namespace {

std::string channelItems() {
    std::string s;
    for (int c = 1; c <= 16; ++c) s += std::to_string(c) + "#" + std::to_string(c - 1) + "\r";
    return s + "Off#$ff";
}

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
    setToolWindow(true);
    RegisterNames = 0;
    SetPageCount(1);
    PagePanel->hide();
    box_ = new XScrollBox(PagesPanel);
    box_->setAlign(ui::Align::Client);
    box_->setColor(color());
    const XEditorSettings& s = EditorSettings();
    const int w = s.ControlWidth;
    ShownParts = std::clamp(parts_.PartCount(), 0, kMaxShownParts);
    // Parts 1..4 in the top row, 5..8 under them.
    int bottom = ScaleMetric(2);
    for (int32_t row = 0; row < 2; ++row) {
        const int y = bottom;
        for (int32_t i = row * 4 + 1; i <= std::min(row * 4 + 4, ShownParts); ++i) {
            buildPart(i, ScaleMetric(4) + (i - 1 - row * 4) * (w + 4), y);
            bottom = std::max(bottom, MaxY);
        }
    }
    const int columns = std::min(ShownParts, 4);
    setBounds(left(), top(), std::max(columns, 1) * (w + 4) + 8, bottom + ScaleMetric(9));
    RefreshPartNames(-1);
    CenterOnScreen();
}

TMultiEditorForm::~TMultiEditorForm() {
    SavePosition();
}

XParamSlider* TMultiEditorForm::Slider(int32_t part, int32_t index) const {
    if (part < 1 || part > ShownParts || index < 0 || index >= 6) return nullptr;
    return sliders_[size_t(part)][size_t(index)];
}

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
    CursorY += channel->BlockHeight;

    auto integer = [&](int32_t* field, const char* caption, int32_t lo, int32_t hi, int32_t llo,
                       int32_t lhi) {
        XParamSlider* sl = AddParamSliderInteger(field, caption, lo, hi, llo, lhi);
        sl->BindRecord(patch, patch);
        sl->ReadFromData();
        return sl;
    };
    auto& row = sliders_[size_t(i)];
    row[0] = integer(&patch->PartNoteLow, "NoteLow", 0, 127, -1000000000, 1000000000);
    row[1] = integer(&patch->PartNoteHigh, "NoteHigh", 0, 127, -1000000000, 1000000000);
    row[2] = integer(&patch->PartVelLow, "VelocityLow", 0, 127, -1000000000, 1000000000);
    row[3] = integer(&patch->PartVelHigh, "VelocityHigh", 0, 127, -1000000000, 1000000000);
    row[4] = integer(&patch->PartTranspose, "Transpose", -48, 48, -120, 120);
    XParamSlider* level = AddParamSlider(&patch->PartLevel, "Level", 0.0, 1.0, -2.0, 2.0);
    level->BindRecord(patch, patch);
    level->Default = 1.0f;
    level->OnWrite = [patch](XParamSlider&) {
        const float v = LoadRelaxed(patch->PartLevel);
        for (int l = 0; l < 4; ++l) StoreRelaxed(patch->Derived.PartLevelLanes[l], v);
    };
    level->ReadFromData();
    row[5] = level;
}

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
    const bool sideChain =
        !rightButton && !(shift & ui::shift::Alt) && !AltKey && parts_.SideChainSource(part);
    const int32_t state = NextRequestedState(parts_.RequestedState(part), sideChain);
    parts_.RequestState(part, state, (shift & ui::shift::Ctrl) != 0 || CtrlKey);
    const XEditorSettings& s = EditorSettings();
    XSection* h = NameHeaders[size_t(part)];
    const auto colour = ui::Color(PartStateColor(parts_.RequestedState(part), parts_.AppliedState(part),
                                                 parts_.Sounding(part), s.SectionColor, s.WindowColor));
    h->setColor(colour);
    h->Framed = colour == s.WindowColor;
    h->font.color = colour == s.WindowColor ? s.FontColor : s.WindowColor;
    h->invalidate();
}

} // namespace mv
