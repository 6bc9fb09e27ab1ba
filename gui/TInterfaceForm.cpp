/*
 * Runs an editor window made of pages whose controls can be swapped between three views and folded
 * away by section. A bound control shows only when its view does not hide it and its section is
 * open; the two states are stored separately so that either can change alone. BuildParamName
 * numbers each section header and stamps that number on the controls that follow, so a header must
 * be named before its controls, and the fold methods later find controls by it. Names from views 1
 * and 2 wait in pending lists until MergePendingParams moves them into the registry. The remaining
 * methods follow the sticky slider, the value pop-up and the control under the mouse.
 */
#include "gui/TInterfaceForm.h"

#include "gui/EditorSettings.h"
#include "gui/IParamView.h"
#include "gui/NameValueList.h"
#include "gui/TSliderForm.h"
#include "gui/XButton.h"
#include "gui/XCombo.h"
#include "gui/XEdit.h"
#include "gui/XInterface.h"
#include "gui/XLabel.h"
#include "gui/XParam.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "gui/XSlider.h"

#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdControls.h"

#include <algorithm>

namespace mv {

namespace {

constexpr int kPagePanelHeight = 19;

// Plain ASCII ranges, independent of the locale; bytes of accented or other non-ASCII letters are
// not kept.
bool keptInName(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

} // namespace

TInterfaceForm::TInterfaceForm(ui::Application* app, XInterface* editor, IToolkitEngine* synthesizer)
    : ui::Form(app), Interface(editor), Synthesizer(synthesizer), EventTimerClock(app) {
    enlistForMessages(this, true);
    const XEditorSettings& s = EditorSettings();
    // The setting doubles as the timer interval, and a value below 1 leaves the timer off.
    if (s.ModMatrix >= 1) {
        EventTimerClock.setInterval(s.ModMatrix);
        EventTimerClock.onTimer = [this] { EventTimer(); };
        EventTimerClock.setEnabled(true);
    }
    setBorderStyle(ui::BorderStyle::None);
    keyPreview = true;
    RandomizerRows = s.Randomizer ? 1 : 0;

    PagePanel = &add<ui::Panel>();
    PagePanel->setHeight(s.BottomButtons ? kPagePanelHeight + 1 : kPagePanelHeight);
    PagePanel->setAlign(s.BottomButtons ? ui::Align::Bottom : ui::Align::Top);
    PagesPanel = &add<ui::Panel>();
    PagesPanel->setAlign(ui::Align::Client);

    setColor(s.WindowColor);
    font.name = s.Font;
    font.size = s.FontSize;
    font.color = s.FontColor;
    for (ui::Panel* p : {PagePanel, PagesPanel}) {
        p->setColor(color());
        p->font = font;
    }

    if (Synthesizer) LoadCustomPage(Synthesizer->SettingsFilePath());

    onMouseOver = [this](ui::Control* under) { MouseOver(under); };
    onClose = [this](ui::CloseAction& action) {
        // Closing only hides the window, so its controls and bindings are still there when it is
        // shown again.
        action = ui::CloseAction::Hide;
        Opened = 0;
    };
    // An open child window refuses the close outright, without asking. Otherwise the question
    // appears only if one is set, and any answer but Yes keeps the window open.
    onCloseQuery = [this](bool& canClose) {
        canClose = ChildWindow == 0;
        if (canClose && !CloseQuestion.empty())
            canClose = ui::messageDialog(application(), CloseQuestion, ui::MessageType::Confirmation,
                                         ui::buttons::Yes | ui::buttons::No) == ui::modal::Yes;
    };
}

TInterfaceForm::~TInterfaceForm() {
    enlistForMessages(this, false);
    // Set before the bindings go, so that a ControlTouched call arriving during teardown is
    // ignored.
    destroying_ = true;
    SavePosition();
    // Bindings delete their controls; they go before the controls the form still holds.
    bindings_.clear();
}

void TInterfaceForm::visibilityChanged() {
    ui::Form::visibilityChanged();
    // Applies only to a window without a native parent. Each negative coordinate is raised to 0 on
    // its own: (-20, 50) becomes (0, 50).
    if (visible() && nativeParent() == 0 && (left() < 0 || top() < 0))
        setBounds(std::max(0, left()), std::max(0, top()), width(), height());
}

// ---- Pages and views --------------------------------------------------------------------------

void TInterfaceForm::SetPageCount(int32_t n) {
    n = std::max(0, n);
    // Existing groups are dropped, so members have to be added after this call. Pages start marked
    // as showing view 0, which makes ApplyView skip them until PageView is something else.
    AppliedView.assign(size_t(n), 0);
    ViewGroups.assign(size_t(n), GroupLists{});
}

// Bit g of the mask stands for group g, and a member may sit in several groups. A page out of
// range is ignored.
void TInterfaceForm::AddToGroups(const ViewMember& member, unsigned groups, int32_t page) {
    if (page < 0 || page >= PageCount()) return;
    for (int g = MainGroup; g <= ExtraGroup; ++g)
        if (groups & (1u << g)) ViewGroups[size_t(page)][size_t(g)].push_back(member);
}

// For a bound control the hidden flag is always stored, but visibility changes only while its
// section is open. In a folded section the flag waits for SectionClick to read it on opening.
void TInterfaceForm::setMember(const ViewMember& m, bool hidden) {
    if (m.View != nullptr) {
        m.View->SetHidden(hidden);
        if (m.View->GetOpen()) m.View->SetVisible(!hidden, RandomView != 0);
    } else if (m.Control != nullptr) {
        m.Control->setVisible(!hidden);
    }
}

void TInterfaceForm::ApplyView(int32_t page) {
    if (page < 0 || page >= PageCount() || AppliedView[size_t(page)] == PageView) return;
    if (PageView == 0)
        ShowMainView(page);
    else
        ShowAltView(page);
    AppliedView[size_t(page)] = PageView;
}

void TInterfaceForm::ShowAltView(int32_t page) {
    if (page < 0 || page >= PageCount()) return;
    auto lock = lockUpdates();
    const GroupLists& g = ViewGroups[size_t(page)];
    // Hiding comes before showing, so a member of both MainGroup and AltGroup ends up visible.
    // ShowMainView keeps the same order for the same reason.
    for (const ViewMember& m : g[MainGroup]) setMember(m, true);
    for (const ViewMember& m : g[AltGroup]) setMember(m, false);
    if (PageView == 2) {
        for (const ViewMember& m : g[NoExtraGroup]) setMember(m, true);
        for (const ViewMember& m : g[ExtraGroup]) setMember(m, false);
    } else {
        // A page last shown in view 2 comes back to view 1 without its extra controls.
        for (const ViewMember& m : g[ExtraGroup]) setMember(m, true);
        // Repeated because the loop above may just have hidden a control that belongs to AltGroup
        // too.
        for (const ViewMember& m : g[AltGroup]) setMember(m, false);
    }
}

void TInterfaceForm::ShowMainView(int32_t page) {
    if (page < 0 || page >= PageCount()) return;
    auto lock = lockUpdates();
    const GroupLists& g = ViewGroups[size_t(page)];
    for (const ViewMember& m : g[AltGroup]) setMember(m, true);
    for (const ViewMember& m : g[ExtraGroup]) setMember(m, true);
    for (const ViewMember& m : g[MainGroup]) setMember(m, false);
}

// ---- Names and sections -----------------------------------------------------------------------

std::string TInterfaceForm::SanitizeParamName(const std::string& name) {
    // Spaces and control bytes are trimmed from both ends, then unwanted characters are dropped
    // and "(" becomes "_". For example, " Cutoff (Hz) " gives "Cutoff_Hz".
    size_t first = 0, last = name.size();
    while (first < last && static_cast<unsigned char>(name[first]) < 0x21) ++first;
    while (last > first && static_cast<unsigned char>(name[last - 1]) < 0x21) --last;
    std::string out;
    for (size_t i = first; i < last; ++i) {
        const char c = name[i];
        if (keptInName(c))
            out += c;
        else if (c == '(')
            out += '_';
    }
    return out;
}

// An empty prefix inherits the one before it: "Osc", "", "Fx" gives Osc, Osc, Fx, and "Osc",
// "Alt", "" gives Osc, Alt, Alt. The test looks at the raw text, before sanitizing.
void TInterfaceForm::SetNamePrefix(const std::string& p0, const std::string& p1, const std::string& p2) {
    NamePrefix[0] = SanitizeParamName(p0);
    NamePrefix[1] = p1.empty() ? NamePrefix[0] : SanitizeParamName(p1);
    NamePrefix[2] = p2.empty() ? NamePrefix[1] : SanitizeParamName(p2);
}

// Sets the section for this view and the higher ones: view 1 fills slots 1 and 2 and leaves slot
// 0. Only the pointer is kept, so the section must outlive its use as a name prefix.
void TInterfaceForm::MakeCurrentSection(XSection& section, int32_t view) {
    for (int32_t v = std::clamp(view, 0, 2); v <= 2; ++v) CurrentSection[size_t(v)] = &section;
}

// With a section it names and numbers a header; without one it names a control. After a header
// "Filter" is made current, "Cutoff (Hz)" becomes "Filter.Cutoff_Hz", unless a NamePrefix for the
// view replaces "Filter". If names are not being registered, full still receives the sanitized
// name.
void TInterfaceForm::BuildParamName(int32_t view, const std::string& name, std::string& full,
                                    XSection* section, const ParamBinding& binding) {
    view = std::clamp(view, 0, 2);
    full = SanitizeParamName(name);
    if (full.empty() || Interface == nullptr || RegisterNames == 0) return;
    ParamBinding entry;
    if (section != nullptr) {
        section->Name = full;
        full = "*" + full;
        if (section->visible()) section->SetHint(full);
        ++SectionCount;
        section->Section = SectionCount;
        // A main header also clears AltSection, so controls of views 1 and 2 join the main section
        // until an alternate header appears. After main header 3 they get number 3; after
        // alternate header 4 they get 4, while view 0 controls keep 3.
        if (view == 0) {
            MainSection = SectionCount;
            AltSection = 0;
        } else {
            AltSection = SectionCount;
        }
    } else {
        IParamView* control = binding.View;
        const int32_t number = view == 0 || AltSection == 0 ? MainSection : AltSection;
        if (control) control->SetSection(number);
        std::string prefix = NamePrefix[size_t(view)];
        if (prefix.empty() && CurrentSection[size_t(view)]) prefix = CurrentSection[size_t(view)]->Name;
        full = prefix + "." + full;
        if (control) control->SetHint(full);
        entry = binding;
    }
    // Pages start in view 0, so controls of the other views begin hidden.
    if (view != 0 && entry.View) entry.View->SetHidden(true);
    EnterParam(view, full, entry);
}

// Uses Interface without a test; BuildParamName has already returned if it is null.
void TInterfaceForm::EnterParam(int32_t view, const std::string& full, const ParamBinding& entry) {
    if (view == 0) {
        Interface->Registry.Add(full, entry);
        return;
    }
    (view == 1 ? Interface->PendingAltParams : Interface->PendingExtraParams).push_back({full, entry});
}

// View 1 names enter before view 2 names. The lists are emptied, so a second call adds nothing
// twice, and Publish comes last to cover all the additions.
void TInterfaceForm::MergePendingParams() {
    if (Interface == nullptr) return;
    for (auto* list : {&Interface->PendingAltParams, &Interface->PendingExtraParams}) {
        for (const ParamEntry& e : *list) Interface->Registry.Add(e.Name, e.Binding);
        list->clear();
    }
    Interface->Registry.Publish();
}

// With toggle false it only reapplies the current open state. A section without a name is ignored,
// and without an Interface the click goes to the section's own handler.
void TInterfaceForm::SectionClick(XSection& section, bool toggle) {
    if (Interface == nullptr) {
        if (section.onClick) section.onClick();
        return;
    }
    if (section.Name.empty()) return;
    if (toggle) {
        section.Open = !section.Open;
        if (!section.Silent) {
            if (section.Patch && !section.SkipPartModified && Synthesizer)
                Synthesizer->SetPartModified(section.Patch);
            if (Synthesizer) Synthesizer->SetModified();
        }
        // The open state is stored even for a Silent section; Silent only suppresses the modified
        // marks.
        if (section.Data && Synthesizer)
            if (XNameValueList* list = Synthesizer->SectionList(section.Data))
                SetListValue(*list, section.Name, section.Open ? "1" : "0");
    }
    auto lock = lockUpdates();
    for (const ParamItem e : Interface->Registry.Entries()) {
        IParamView* v = e.Binding.View;
        if (v == nullptr || v->GetSection() != section.Section) continue;
        // Open is recorded for hidden controls too, so that a later view change can show them
        // through setMember.
        v->SetOpen(section.Open);
        v->SetVisible(v->GetHidden() ? false : section.Open, RandomView != 0);
    }
}

// Gives the same result as SectionClick without toggling for each header, but walks the registry
// once for all of them.
void TInterfaceForm::ApplySectionFolds(const std::vector<XSection*>& sections) {
    if (Interface == nullptr) {
        for (XSection* s : sections) SectionClick(*s, false);
        return;
    }
    // The open state by section number: -1 for a number no named header here carries.
    std::vector<int8_t> open;
    for (const XSection* s : sections) {
        if (s->Name.empty() || s->Section < 0) continue;
        // The table grows to the highest number seen. Header 2 open and header 4 closed give -1,
        // -1, 1, -1, 0.
        if (size_t(s->Section) >= open.size()) open.resize(size_t(s->Section) + 1, -1);
        open[size_t(s->Section)] = s->Open ? 1 : 0;
    }
    if (open.empty()) return;
    auto lock = lockUpdates();
    for (const ParamItem e : Interface->Registry.Entries()) {
        IParamView* v = e.Binding.View;
        if (v == nullptr) continue;
        const int32_t number = v->GetSection();
        if (number < 0 || size_t(number) >= open.size() || open[size_t(number)] < 0) continue;
        const bool shown = open[size_t(number)] != 0;
        v->SetOpen(shown);
        v->SetVisible(v->GetHidden() ? false : shown, RandomView != 0);
    }
}

void TInterfaceForm::CenterOnScreen() {
    const ui::Rect screen = application().screenRect();
    // The extra 6 shifts the window 3 pixels left of centre: 800 wide on a 1920 screen gives 557.
    const int x = std::max(0, (screen.width() - width() - 6) / 2);
    const int y = std::max(0, (screen.height() - height()) / 2);
    setBounds(x, y, width(), height());
    pullOntoScreen();
}

void TInterfaceForm::pullOntoScreen() {
    const ui::Rect work = application().workArea();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A window wider than the work area is aligned with its left edge.
    const int nx = std::clamp(left(), work.left, std::max(work.left, work.right - width()));
    const int ny = std::clamp(top(), work.top, std::max(work.top, work.bottom - height()));
    if (nx != left() || ny != top()) setBounds(nx, ny, width(), height());
}

// ---- What the controls ask of the form --------------------------------------------------------

void TInterfaceForm::SetStickySlider(XSlider* slider) {
    XSlider* old = sticky_.get();
    if (old && old != slider) {
        old->Highlighted = false;
        old->invalidate();
    }
    // Held weakly, so a destroyed slider reads back as null. Passing null just clears the old one.
    sticky_ = slider ? slider->weak<XSlider>() : ui::WeakRef<XSlider>();
    if (slider && (EditorSettings().FlatSliders & 7) == 0 && slider->ShowBar) slider->Highlighted = true;
}

XSlider* TInterfaceForm::StickySlider() const {
    return sticky_.get();
}

void TInterfaceForm::ShowValuePopup(XSlider& slider, ui::Point screen, const std::string& text) {
    // Created on first use and then reused; HideValuePopup does not create one just to hide it.
    if (!ValuePopup) ValuePopup = std::make_unique<TSliderForm>(&application());
    ValuePopup->ShowFor(slider, screen, text);
}

void TInterfaceForm::HideValuePopup() {
    if (ValuePopup) ValuePopup->HideAll();
}

void TInterfaceForm::ControlTouched(IParamView& binding) {
    if (destroying_ || binding.GetMarks() == 0) return;
    // The knob row is looked up in the controller form while that exists, otherwise in this one.
    TInterfaceForm* target = ControllerForm.get();
    (target ? target : this)->FindKnobRowOfControl(binding);
}

void TInterfaceForm::setHoverMark(bool on) {
    if (hoverView_) {
        if (on)
            hoverView_->AddMark(kHoverMark);
        else
            hoverView_->RemoveMark(kHoverMark);
    } else if (auto* button = dynamic_cast<XButton*>(hover_.get())) {
        // Only the bit of value 2 changes: Marks 5 becomes 7 and then 5 again.
        button->Marks = uint8_t(on ? button->Marks | 2u : button->Marks & ~2u);
        button->invalidate();
    }
}

void TInterfaceForm::MouseOver(ui::Control* under) {
    if (!EditorSettings().MouseAutoFocus || (ValuePopup && ValuePopup->visible())) return;
    // The control itself, or the binding that owns it, carries the mark; a plain button its own.
    IParamView* view = dynamic_cast<IParamView*>(under);
    if (view == nullptr) {
        if (auto* s = dynamic_cast<XSlider*>(under)) view = s->Owner;
        if (auto* c = dynamic_cast<XCombo*>(under)) view = c->Owner;
        if (auto* e = dynamic_cast<XEdit*>(under)) view = e->SliderOwner;
        if (auto* l = dynamic_cast<XLabel*>(under)) view = l->Owner;
    }
    const bool plainButton = view == nullptr && dynamic_cast<XButton*>(under) != nullptr;
    // A control with neither a binding nor a button of its own counts as nothing under the mouse,
    // which clears the previous mark.
    if (view == nullptr && !plainButton) under = nullptr;
    if (under == hover_.get() && view == hoverView_) return;
    // hoverView_ is a raw pointer, so it is used only while the weakly held control is alive. Both
    // must be replaced before the next setHoverMark call, which works on whatever they hold.
    if (hover_.get()) setHoverMark(false);
    hover_ = under ? under->weak<ui::Control>() : ui::WeakRef<ui::Control>();
    hoverView_ = view;
    if (under) setHoverMark(true);
}

} // namespace mv
