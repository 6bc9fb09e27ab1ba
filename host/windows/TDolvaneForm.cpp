// The main window: its controls and their layout at the window's scale, the slots' editor parents,
// the refresh of captions, buttons and the live box from the host's state, and the overhead display
// and meter painting. The buttons' and keys' commands are in TDolvaneFormCommands.cpp.
#include "host/windows/TDolvaneForm.h"

#include "host/windows/THostParametersForm.h"
#include "host/windows/TMidiMonitor.h"
#include "host/windows/TParameterList.h"
#include "host/windows/TSlotForm.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace dv {

namespace {

// Builds the window's controls once, wires them to the commands, and from then on copies the
// host's model into them. A click or a timer tick runs a host call, and Refresh then reads the
// main, live and slot models back into the controls. Refresh ends in ButtonPanelResize, which lays
// out the bar from its present width and writes the meter width and the sequencer display's
// visibility back into the model. The two paint routines read the host's state while painting, so
// showing new values there takes only an invalidate.
constexpr ui::Color kAlertColour = 0x0000FF;
constexpr ui::Color kStatusOverMeterColour = ui::colors::White;

} // namespace

TDolvaneForm::TDolvaneForm(ui::Application* app, DolvaneHost& host) : ui::Form(app), host_(host) {
    name = "DolvaneForm";
    setCaption("Dolvane");
    setBorderStyle(ui::BorderStyle::Single);
    font.height = -kFontHeight;
    // The form's key handlers run even while a control has the focus, which is why they test
    // whether the tempo field is focused.
    keyPreview = true;
    setBounds(0, 0, 800, 424);

    ButtonPanel = &add<ui::Panel>();
    ButtonPanel->setBounds(0, 0, 800, DolvaneHost::kButtonBarHeight);
    ButtonPanel->setAlign(ui::Align::Top);
    LoadButton = addButton("Load", 0, kButtonWidth);
    SaveButton = addButton("Save", 48, kButtonWidth);
    SlotButton = addButton("Slot", 96, kButtonWidth);
    PluginButton = addButton("Plugin", 144, kButtonWidth);
    AudioButton = addButton("Audio", 192, kButtonWidth);
    MidiButton = addButton("MIDI", 240, kButtonWidth);
    SekvoButton = addButton("RUN", 288, kRunWidth);
    SekvoButton->hide();
    ExitButton = addButton("Exit", 800 - kButtonWidth, kButtonWidth);

    TempoEdit = &ButtonPanel->add<TTempoEdit>();
    TempoEdit->setBounds(289, 1, kButtonWidth, 20);
    TempoEdit->font.height = -kBoldFontHeight;
    TempoEdit->font.bold = true;
    TempoEdit->Show("125");
    TempoEdit->OnEnter = [this] { TempoEditExit(); };
    // TempoEditExit takes the focus away itself, which brings this handler up again; leavingTempo_
    // keeps that second round from running the exit twice.
    TempoEdit->onExit = [this] {
        if (!leavingTempo_) TempoEditExit();
    };

    OverheadDisplay = &ButtonPanel->add<ui::PaintBox>();
    OverheadDisplay->setColor(ui::colors::Black);
    OverheadDisplay->font.height = -12;
    OverheadDisplay->hide();
    OverheadDisplay->onPaint = [this](ui::Canvas& c) { OverheadDisplayPaint(c); };
    OverheadDisplay->onMouseUp = [this](const ui::MouseEvent& e) {
        command([&] {
            host_.OverheadDisplayMouseUp(e.pos.x, OverheadDisplay->width(), (e.shift & ui::shift::Ctrl) != 0);
        });
        // Refresh sets only the bounds and the visibility of this display, so a changed song
        // position has to be repainted explicitly.
        OverheadDisplay->invalidate();
    };

    UsageShape = &ButtonPanel->add<ui::Shape>();
    UsageShape->brush.color = ui::colors::Black;
    UsageLabel = &ButtonPanel->add<ui::Label>();
    UsageLabel->setColor(ui::colors::Black);
    UsageLabel->font.color = ui::colors::Lime;
    UsageLabel->font.height = -kBoldFontHeight;
    UsageLabel->font.bold = true;
    UsageLabel->alignment = ui::Alignment::Center;
    UsageLabel->centerVertically = true;
    UsageLabel->setBounds(0, 1, kUsageWidth, 20);
    MeterShape = &ButtonPanel->add<ui::Shape>();
    MeterShape->brush.color = ui::colors::Black;
    MeterBox = &ButtonPanel->add<ui::PaintBox>();
    MeterBox->setColor(ui::colors::Black);
    MeterBox->onPaint = [this](ui::Canvas& c) { MeterPaint(c); };

    StatusBar = &add<ui::StatusBar>();
    StatusBar->setBounds(0, 424 - DolvaneHost::kStatusBarHeight, 800, DolvaneHost::kStatusBarHeight);
    StatusBar->setAlign(ui::Align::Bottom);

    LiveBox = &add<ui::ScrollBox>();
    LiveBox->setBounds(0, DolvaneHost::kButtonBarHeight, DolvaneHost::kLiveBoxWidth, 424 - 41);
    LiveBox->setAlign(ui::Align::Left);
    LiveBox->autoScroll = true;
    LiveBox->hide();

    EditorPanel = &add<ui::NativeHost>();
    EditorPanel->setBounds(0, DolvaneHost::kButtonBarHeight, 640, 400);
    EditorPanel->hide();

    LoadButton->onClick = [this] {
        LoadClick(LoadButton->RightClick || altHeld(*LoadButton), ctrlHeld(*LoadButton));
    };
    // The flag is the reverse of the other buttons': true stands for a plain left click, false for
    // a right click or Alt.
    SaveButton->onClick = [this] { SaveClick(!SaveButton->RightClick && !altHeld(*SaveButton)); };
    SlotButton->onClick = [this] { SlotClick(SlotButton->RightClick || altHeld(*SlotButton)); };
    PluginButton->onClick = [this] { PluginClick(ctrlHeld(*PluginButton)); };
    AudioButton->onClick = [this] { AudioClick(); };
    MidiButton->onClick = [this] {
        MidiClick(ctrlHeld(*MidiButton), altHeld(*MidiButton) || MidiButton->RightClick);
    };
    SekvoButton->onClick = [this] { SekvoClick(); };
    ExitButton->onClick = [this] { ExitClick(ctrlHeld(*ExitButton)); };
    // Connected only after the bar's controls exist: ButtonPanelResize uses them from the MIDI
    // button to the meter box, and a resize before that would follow null pointers.
    ButtonPanel->onResize = [this] { ButtonPanelResize(); };

    // OverheadDisplayPaint fills its background with this colour, so the display shows by its
    // ground whether the window is active.
    onActivate = [this] {
        host_.DisplayAlertColor = 0;
        OverheadDisplay->invalidate();
    };
    onDeactivate = [this] {
        host_.DisplayAlertColor = kAlertColour;
        OverheadDisplay->invalidate();
    };

    IdleTimer.setInterval(100);
    IdleTimer.onTimer = [this] {
        if (host_.Core().Waiting()) return; // a plug-in opens: no plug-in is called meanwhile
        // Going through command() also refreshes the window on each tick, so model changes that no
        // click caused appear within about 100 ms.
        command([this] { host_.IdleTimerTick(); });
        // The host's tick idles the editors only while audio renders; without audio they must
        // not freeze.
        if (!host_.Core().Path.EngineRunning.load())
            for (int32_t s = 0; s < DolvaneHost::kSlots; ++s)
                if (TVstPlugin& plugin = host_.Core().Vst.VstPlugins(s);
                    plugin.Active() && plugin.EditVisible())
                    plugin.EditIdle();
        // Refresh does not repaint the meters or the parameter lists, so their moving values are
        // redrawn here.
        MeterBox->invalidate();
        if (GenericPanel && GenericPanel->visible()) GenericPanel->invalidate();
        for (const std::unique_ptr<TSlotForm>& f : slotForms_)
            if (f && f->Generic && f->Generic->showing()) f->Generic->invalidate();
        if (OverheadDisplay->visible() && host_.Sequencer().SongLoaded()) OverheadDisplay->invalidate();
    };
    IdleTimer.setEnabled(true);
    CommandTimer.setInterval(10);
    // Polled every 10 ms, but the window is refreshed only when at least one posted command ran,
    // so empty polls cost no layout work.
    CommandTimer.onTimer = [this] {
        if (host_.ProcessCommands() > 0) Refresh();
    };
    CommandTimer.setEnabled(true);
    // Comes last because it and ButtonPanelResize use the controls made above. It also records the
    // density that Refresh compares with later.
    applyScale();
}

// The timers are declared before slotForms_ and so are destroyed after it. Stopping them first
// keeps a late tick from walking slot windows that are already gone.
TDolvaneForm::~TDolvaneForm() {
    IdleTimer.setEnabled(false);
    CommandTimer.setEnabled(false);
}

THostSpeedButton* TDolvaneForm::addButton(const char* caption, int32_t x, int32_t width) {
    auto* b = &ButtonPanel->add<THostSpeedButton>(caption);
    b->setBounds(x, 0, width, DolvaneHost::kButtonBarHeight);
    return b;
}

int32_t TDolvaneForm::scaled(int32_t n) const {
    return host_.Scaled(n);
}

void TDolvaneForm::applyScale() {
    // Remembered so that Refresh repeats this work only when the host's density has changed.
    scaledPpi_ = host_.PixelsPerInch();
    const int32_t bar = scaled(DolvaneHost::kButtonBarHeight);
    // The minus sign asks for the height of the em rather than of the whole text cell, as in
    // Windows font heights.
    font.height = -scaled(kFontHeight);
    ButtonPanel->setBounds(0, 0, width(), bar);
    THostSpeedButton* const row[] = {LoadButton,   SaveButton,  SlotButton,
                                     PluginButton, AudioButton, MidiButton};
    for (int32_t i = 0; i < 6; ++i) {
        row[i]->font.height = font.height;
        // The product is scaled, not the single width, so rounding does not add up along the row.
        // At 144 ppi the fourth button, i = 3, starts at 144 * 1.5 = 216 and is 72 wide.
        row[i]->setBounds(scaled(i * kButtonWidth), 0, scaled(kButtonWidth), bar);
    }
    SekvoButton->font.height = ExitButton->font.height = font.height;
    SekvoButton->setBounds(scaled(6 * kButtonWidth), 0, scaled(kRunWidth), bar);
    // Exit and the tempo field keep their old left edge for now; ButtonPanelResize below places
    // them once the new widths are set.
    ExitButton->setBounds(ExitButton->left(), 0, scaled(kButtonWidth), bar);
    TempoEdit->font.height = UsageLabel->font.height = -scaled(kBoldFontHeight);
    TempoEdit->setBounds(TempoEdit->left(), scaled(1), scaled(kButtonWidth), scaled(kTempoHeight));
    StatusBar->font.height = font.height;
    StatusBar->setBounds(0, height() - scaled(DolvaneHost::kStatusBarHeight), width(),
                         scaled(DolvaneHost::kStatusBarHeight));
    LiveBox->font.height = font.height;
    LiveBox->setBounds(0, bar, scaled(DolvaneHost::kLiveBoxWidth), LiveBox->height());
    for (TLiveButtonControl* b : LiveButtons) b->font.height = font.height;
    ButtonPanelResize();
    invalidate();
}

bool TDolvaneForm::altHeld(const THostSpeedButton& button) const {
    return (button.ClickShift(application().shiftState()) & ui::shift::Alt) != 0;
}

bool TDolvaneForm::ctrlHeld(const THostSpeedButton& button) const {
    return (button.ClickShift(application().shiftState()) & ui::shift::Ctrl) != 0;
}

// The key handlers ask this before they offer a key to slot 0's editor; an active plug-in that is
// not flagged as an engine gets none.
bool TDolvaneForm::engineInSlot0() {
    TVstPlugin& plugin = host_.Core().Vst.VstPlugins(0);
    return plugin.Active() && plugin.IsEngine.load();
}

// Slot 0 opens in this window's own panel. The others, up to kSlots - 1, get a TSlotForm that is
// made at the first call and reused until Refresh finds the slot gone; a number out of range gives
// nullptr. The window is shown before its handle is read, so the editor's parent is on screen when
// the editor opens.
void* TDolvaneForm::EditorParent(int32_t slot) {
    if (slot == 0) {
        if (!visible()) showForm();
        EditorPanel->show();
        return reinterpret_cast<void*>(EditorPanel->nativeHandle());
    }
    if (slot < 1 || slot >= DolvaneHost::kSlots) return nullptr;
    std::unique_ptr<TSlotForm>& form = slotForms_[static_cast<size_t>(slot)];
    if (!form) form = std::make_unique<TSlotForm>(&application(), slot);
    if (!form->visible()) form->showForm();
    return reinterpret_cast<void*>(form->Panel->nativeHandle());
}

// The VST flag says whether the plug-in brings its own window content; without it the slot shows a
// parameter list instead.
bool TDolvaneForm::hasOwnEditor(int32_t slot) {
    return (host_.Core().Vst.VstPlugins(slot).EffectOptions() & vst::effFlagsHasEditor) != 0;
}

std::pair<int32_t, int32_t> TDolvaneForm::GenericEditor(int32_t slot) {
    TVstPlugin& plugin = host_.Core().Vst.VstPlugins(slot);
    TParameterList* list = nullptr;
    if (slot == 0) {
        if (!GenericPanel) GenericPanel = &add<TParameterList>(plugin);
        list = GenericPanel;
    } else if (slot < DolvaneHost::kSlots) {
        // Called for its side effect: it makes the slot's form, which the next line dereferences.
        EditorParent(slot);
        list = &slotForms_[static_cast<size_t>(slot)]->MakeGeneric(plugin);
    }
    if (list == nullptr) return {0, 0};
    // Only the first edit after a save runs the command. Dragging a parameter would otherwise
    // refresh the whole window at each step.
    list->OnEdit = [this] {
        if (!host_.ProjectModified()) command([this] { host_.MarkProjectModified(); });
    };
    const ui::Size size = list->PreferredSize();
    return {size.width, size.height};
}

// Runs on each idle tick as well as after commands, so button captions, the status text and the
// editors' bounds are compared first and written only when they differ, which spares needless
// repaints.
void TDolvaneForm::Refresh() {
    const MainWindowModel& m = host_.Main;
    // Comes first because the sizes below are computed with the new density, while the fonts and
    // buttons would still have the old one.
    if (host_.PixelsPerInch() != scaledPpi_) applyScale();
    setCaption(m.Window.Caption.empty() ? std::string("Dolvane") : m.Window.Caption);
    // A window wider than the screen would put Exit and the meters out of reach: it keeps to the
    // work area, and the editor is cut at its right edge.
    const int32_t w = std::min(m.Window.ClientWidth > 0 ? m.Window.ClientWidth : width(),
                               std::max(1, application().workArea().width()));
    // A model size of 0 or less means that the window keeps its present size. The height, unlike
    // the width, is not held to the work area.
    const int32_t h = m.Window.ClientHeight > 0 ? m.Window.ClientHeight : height();
    // Compared with the size last applied here, not with the window's own. Both start at -1, so
    // the first refresh sets the bounds; later ones leave a window the user has moved where it is
    // until the wanted size changes.
    if (w != shownWidth_ || h != shownHeight_) {
        // The model's position counts only while the editor panel is shown; otherwise the window
        // changes size in place.
        const bool placed = m.EditorPanelVisible;
        setBounds(placed ? m.Window.Left : left(), placed ? m.Window.Top : top(), w, h);
        shownWidth_ = w, shownHeight_ = h;
        KeepMainWindowOnScreen();
    }
    StatusBar->setVisible(m.StatusBarVisible);
    if (StatusBar->simpleText() != m.StatusText) StatusBar->setSimpleText(m.StatusText);
    ButtonPanel->setEnabled(m.ButtonBarEnabled);
    SlotButton->setEnabled(m.SlotButtonEnabled);
    PluginButton->setEnabled(m.PluginButtonEnabled);
    TempoEdit->setEnabled(m.TempoEnabled);
    if (LoadButton->caption != m.LoadCaption ||
        (LoadButton->font.color == ui::colors::Red) != m.LoadCaptionRed) {
        LoadButton->caption = m.LoadCaption;
        LoadButton->font.color = m.LoadCaptionRed ? ui::colors::Red : ui::colors::Black;
        LoadButton->invalidate();
    }
    if (SekvoButton->caption != m.RunCaption) {
        SekvoButton->caption = m.RunCaption;
        SekvoButton->invalidate();
    }
    SekvoButton->setVisible(m.RunVisible);
    // Focus alone does not hold the field: only a typed change does.
    if (!TempoEdit->Edited() && TempoEdit->text() != m.TempoText) TempoEdit->Show(m.TempoText);
    if (UsageLabel->caption() != m.UsageText || UsageLabel->font.color != ui::Color(m.UsageColour)) {
        UsageLabel->font.color = ui::Color(m.UsageColour);
        UsageLabel->setCaption(m.UsageText);
    }

    const bool live = m.LiveBoxVisible;
    // Before the editor is placed, since a visible live box takes its width from the editor's left
    // side.
    refreshLiveBox();
    const bool editor = m.EditorPanelVisible && m.Window.ParentWidth > 0 && m.Window.ParentHeight > 0;
    // The parameter list stands in only for an active plug-in without an editor of its own.
    const bool generic = editor && host_.Core().Vst.VstPlugins(0).Active() && !hasOwnEditor(0);
    if (editor) {
        // The live box shifts the editor right and narrows it by the same amount, so the right
        // edge stays put. If the box took 100 pixels, a parent at 0 with width 640 would give an
        // editor at 100 with width 540. The width never falls below 1.
        const int32_t box = live ? scaled(DolvaneHost::kLiveBoxWidth) : 0;
        const int32_t x = m.Window.ParentLeft + box;
        const int32_t pw = m.Window.ParentWidth - box;
        const ui::Rect r = ui::Rect::ofSize(x, scaled(DolvaneHost::kButtonBarHeight), std::max(1, pw),
                                            m.Window.ParentHeight);
        if (EditorPanel->bounds() != r) EditorPanel->setBounds(r);
        if (GenericPanel && GenericPanel->bounds() != r) GenericPanel->setBounds(r);
    }
    // The two share one rectangle and at most one is visible. Neither shows while a list is called
    // for but GenericEditor has not made it yet.
    EditorPanel->setVisible(editor && !generic);
    if (GenericPanel) GenericPanel->setVisible(generic);

    for (int32_t s = 1; s < DolvaneHost::kSlots; ++s) {
        std::unique_ptr<TSlotForm>& form = slotForms_[static_cast<size_t>(s)];
        const SlotWindowModel& model = host_.SlotForms[static_cast<size_t>(s)];
        if (!model.Exists) {
            form.reset(); // the slot was unloaded: its editor is closed
            continue;
        }
        // EditorParent may have made this form already. Both keep it in the same place, so an open
        // editor does not lose its parent window.
        if (!form) form = std::make_unique<TSlotForm>(&application(), s);
        TVstPlugin& plugin = host_.Core().Vst.VstPlugins(s);
        form->Apply(model, plugin.Active() && !hasOwnEditor(s) && form->Generic != nullptr);
    }
    // Needed even when the bar kept its width: RUN may have appeared or gone, and the tempo field
    // stands right after the last visible button.
    ButtonPanelResize();
}

void TDolvaneForm::refreshLiveBox() {
    const LiveSet& set = host_.Live;
    LiveBox->setVisible(host_.Main.LiveBoxVisible);
    LiveBox->setEnabled(host_.Main.LiveBoxEnabled);
    // Controls are rebuilt only when the number of entries changes. With an equal number they are
    // reused, and the loop below gives them the captions, tags and places of their new entries.
    if (LiveButtons.size() != set.Entries.size()) {
        for (TLiveButtonControl* b : LiveButtons) delete b;
        LiveButtons.clear();
        for (size_t i = 0; i < set.Entries.size(); ++i) {
            auto* b = &LiveBox->add<TLiveButtonControl>();
            b->font.height = font.height;
            // The tag is read at the time of the click, not captured here, because a reorder hands
            // the control to another entry.
            b->onClick = [this, b] {
                liveCommand([&] { host_.LoadLiveEntry(static_cast<int32_t>(b->tag)); });
            };
            b->OnDrop = [this](int32_t sourceTag, ui::Point boxPoint) {
                // A drop on empty space gives null and a drop on another kind of control fails the
                // cast, so both end without a command, as does a pair of tags that DragAccepted
                // turns down.
                ui::Control* target = LiveBox->controlAt(boxPoint);
                auto* button = dynamic_cast<TLiveButtonControl*>(target);
                if (button == nullptr || !LiveSet::DragAccepted(sourceTag, static_cast<int32_t>(button->tag)))
                    return;
                command([&] { host_.LiveButtonDrop(sourceTag, static_cast<int32_t>(button->tag)); });
            };
            LiveButtons.push_back(b);
        }
    }
    // Buttons follow their entries when the order changes (the ids stay with the entries).
    for (size_t i = 0; i < set.Entries.size(); ++i) {
        const TLiveButton& model = set.Entries[i].Button;
        TLiveButtonControl& b = *LiveButtons[i];
        const ui::Color colour = model.Colour == kDefaultColour ? ui::colors::Black : ui::Color(model.Colour);
        if (b.caption != model.Caption || b.font.color != colour) {
            b.caption = model.Caption;
            b.font.color = colour;
            b.invalidate();
        }
        b.tag = model.Tag;
        // An entry without a width of its own, 0 or less, fills the scaled width of the live box.
        // The vertical place comes from the entry, not from its index.
        const ui::Rect r =
            ui::Rect::ofSize(0, model.Top, model.Width > 0 ? model.Width : scaled(DolvaneHost::kLiveBoxWidth),
                             set.ButtonHeight);
        if (b.bounds() != r) b.setBounds(r);
    }
}

// Works inwards from both ends: Exit sits at the right edge, the tempo field after the last
// visible button, then meter and usage box leftwards from Exit, and the sequencer display gets
// what remains. At 96 ppi, 800 wide and without RUN, Exit starts at 752, the tempo field covers
// 289 to 337, the meter starts at 510 and the usage box at 460.
void TDolvaneForm::ButtonPanelResize() {
    const int32_t panelWidth = ButtonPanel->width();
    const int32_t bar = scaled(DolvaneHost::kButtonBarHeight), inset = scaled(1);
    const int32_t exitLeft = panelWidth - scaled(kButtonWidth);
    ExitButton->setBounds(exitLeft, 0, scaled(kButtonWidth), bar);
    const ui::Control& before = SekvoButton->visible() ? *SekvoButton : *MidiButton;
    const int32_t tempoLeft = before.left() + before.width() + inset;
    TempoEdit->setBounds(tempoLeft, inset, TempoEdit->width(), TempoEdit->height());
    const int32_t tempoRight = tempoLeft + TempoEdit->width();

    // The 2 extra pixels leave a margin of one inset on each side, where the black shape shows
    // around the label.
    const int32_t usageWidth = scaled(kUsageWidth + 2);
    // The meter gives up width first; the usage box never goes left of the tempo field.
    const int32_t meterWidth = std::clamp(exitLeft - tempoRight - usageWidth, 0, scaled(kMeterWidth + 2));
    const int32_t meterLeft = exitLeft - meterWidth;
    // In a panel of 600 without RUN, Exit starts at 552 and the meter shrinks to 552 - 337 - 50 =
    // 165, so the usage box lands at 337, right against the tempo field. Narrower still, the meter
    // reaches 0 and the max holds the box there.
    const int32_t usageLeft = std::max(meterLeft - usageWidth, tempoRight);
    UsageShape->setBounds(usageLeft, 0, usageWidth, bar);
    UsageLabel->setBounds(usageLeft + inset, inset, usageWidth - 2 * inset, bar - 2 * inset);
    MeterShape->setBounds(meterLeft, 0, meterWidth, bar);
    MeterBox->setBounds(meterLeft + inset, inset, std::max(0, meterWidth - 2 * inset), bar - 2 * inset);
    // The layout reports the inner width back to the model, at most 242 - 2 = 240 at 96 ppi.
    host_.Main.Meters.Width = std::max(0, meterWidth - 2 * inset);

    const int32_t overheadLeft = tempoRight + scaled(2);
    const int32_t overheadWidth = usageLeft - scaled(4) - overheadLeft;
    OverheadDisplay->setBounds(overheadLeft, 0, std::max(0, overheadWidth), bar);
    // The display needs 192 pixels at 96 ppi. Without RUN, a panel of 800 leaves 460 - 4 - 339 =
    // 117, so it is hidden; it appears from 875 on. During a live load the model's value is left
    // alone and only applied.
    if (!host_.LiveLoadBusy.load()) host_.Main.OverheadVisible = overheadWidth >= scaled(kMinOverheadWidth);
    OverheadDisplay->setVisible(host_.Main.OverheadVisible);
}

// The right and bottom edges are corrected first and the left and top last, so for a window larger
// than the area the top left corner wins. With an area from 0 to 1280, a window 1400 wide at 100
// goes to -120 and then to 0.
void TDolvaneForm::KeepMainWindowOnScreen() {
    const ui::Rect area = application().workArea();
    int32_t x = left(), y = top();
    if (x + width() > area.right) x = area.right - width();
    if (y + height() > area.bottom) y = area.bottom - height();
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
    if (x != left() || y != top()) setBounds(x, y, width(), height());
}

void TDolvaneForm::OverheadDisplayPaint(ui::Canvas& canvas) {
    // Without a song nothing is drawn, and the control keeps its plain background.
    if (host_.Sequencer().SongState() == kSongNone) return;
    canvas.brush.color = host_.DisplayAlertColor;
    canvas.fillRect(canvas.clipRect());
    // A clear brush lets the text be drawn over the fill without a box of its own behind it.
    canvas.brush.style = ui::BrushStyle::Clear;
    // In pixels of the window's own scale (9 and 12 points at 96 ppi), as the bar's other text: the
    // window may be held to a smaller scale than the display's density.
    ui::FontSpec regular;
    regular.name = "Arial";
    regular.height = -scaled(kDisplayFontHeight);
    ui::FontSpec countIn = regular;
    countIn.height = -scaled(kCountInFontHeight);
    countIn.bold = true;
    int32_t x = scaled(4);
    // x runs along the line as the segments are drawn. At 96 ppi the first starts at 4; with a
    // count-in its figure stands at 6 and its text at 18. The step after the figure is fixed, so
    // the text does not jump as the count changes.
    for (const DisplaySegment& s : host_.Sequencer().DisplayLine()) {
        if (s.CountIn > 0) {
            x += scaled(2);
            canvas.font = countIn;
            canvas.font.color = s.Colour;
            canvas.textOut(x, scaled(1), std::to_string(s.CountIn));
            x += scaled(12);
        }
        canvas.font = regular;
        canvas.font.color = s.Colour;
        canvas.textOut(x, scaled(3), s.Text);
        x += canvas.textWidth(s.Text) + scaled(4);
    }
}

void TDolvaneForm::MeterPaint(ui::Canvas& canvas) {
    const MeterModel& m = host_.Main.Meters;
    const int32_t w = MeterBox->width(), h = MeterBox->height(), half = h / 2;
    // Paints the coloured part and the black rest side by side, so a shrinking bar leaves no trace
    // of its old length. In a box 240 wide a length of 300 is cut to 240 and a negative one
    // becomes 0.
    auto bar = [&](int32_t top, int32_t bottom, int32_t length, int32_t colour) {
        const int32_t len = std::clamp(length, 0, w);
        canvas.brush.color = ui::Color(colour);
        canvas.fillRect({0, top, len, bottom});
        canvas.brush.color = ui::colors::Black;
        canvas.fillRect({len, top, w, bottom});
    };
    bar(0, half, m.LeftLength, m.LeftColour);
    bar(half, h, m.RightLength, m.RightColour);
    // When the bar has no room for the sequencer display, the status text is written over the
    // meters instead. It is drawn after the bars, which would otherwise cover it.
    if (!OverheadDisplay->visible() && !m.StatusText.empty()) {
        canvas.brush.style = ui::BrushStyle::Clear;
        canvas.font = MeterBox->font;
        canvas.font.height = -scaled(kFontHeight); // the bar's text, at the window's scale
        canvas.font.color = kStatusOverMeterColour;
        canvas.textOut(scaled(4), (h - canvas.textHeight(m.StatusText)) / 2, m.StatusText);
    }
}

} // namespace dv
