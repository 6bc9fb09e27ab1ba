#pragma once
// TInterfaceForm: the base window of every editor window. It carries what they share: the page
// views (each page shows a main, an alternate or an extra set of controls), the rule that names and
// registers every parameter control and numbers its section, the section headers that fold groups
// of controls, the bindings it owns, and the hooks subclasses override.
//
// Views: a control put into a page's groups is shown or hidden by ApplyView:
//   MainGroup     shown in view 0, hidden in views 1 and 2
//   AltGroup      shown in views 1 and 2, hidden in view 0
//   NoExtraGroup  hidden in view 2
//   ExtraGroup    shown in view 2, hidden in view 0
// A binding inside a folded section changes only its hidden mark and stays invisible.
//
// Names: a control registers as its view's prefix (or its current section's name) + "." + its
// sanitised name; a section as "*" + its sanitised name. View-0 names enter the registry at once;
// view-1 and view-2 names are staged and appended by MergePendingParams after each build pass.
#include "gui/GuiEventRing.h"
#include "gui/IToolkitEngine.h"
#include "gui/IToolkitForm.h"
#include "gui/ParamRegistry.h"
#include "gui/TParamKind.h"
#include "gui/XOwned.h"

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/StdControls.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {
class KeyValueStore;
}

namespace mv {

class IParamView;
class XInterface;
struct XBindingState;
class XLabel;
class XParam;
class XParamButton;
class XParamCombo;
class XParamEdit;
class XParamSlider;
class XRandomEdit;
class XSection;
class TSliderForm;

// The field a bound control reads and writes: an address inside the template record (the builder's
// TemplateBase gives the offset), or a byte offset the caller took with offsetof and checked
// against the record's field table. Neither: the control is unbound.
struct ParamField {
    ParamField(const void* address) : Address(address) {}
    static ParamField AtOffset(int32_t offset) {
        ParamField f(nullptr);
        f.Offset = offset;
        return f;
    }
    // -1 when unbound (no address, no template, no offset).
    int32_t OffsetFrom(const void* templateBase) const {
        if (Address == nullptr) return Offset;
        if (templateBase == nullptr) return -1;
        return int32_t(static_cast<const char*>(Address) - static_cast<const char*>(templateBase));
    }
    const void* Address = nullptr;
    int32_t Offset = -1;
};

class TInterfaceForm : public ui::Form, public IToolkitForm {
public:
    enum Group { MainGroup, AltGroup, NoExtraGroup, ExtraGroup };
    static constexpr unsigned kMain = 1u << MainGroup, kAlt = 1u << AltGroup, kNoExtra = 1u << NoExtraGroup,
                              kExtra = 1u << ExtraGroup;

    // A member of a view group: a binding or section (through its view interface) or a plain control.
    struct ViewMember {
        IParamView* View = nullptr;
        ui::Control* Control = nullptr;
    };
    using GroupLists = std::array<std::vector<ViewMember>, 4>;

    TInterfaceForm(ui::Application* app, XInterface* editor, IToolkitEngine* synthesizer);
    ~TInterfaceForm() override;

    XInterface* Interface;
    IToolkitEngine* Synthesizer;
    uint8_t Opened = 0;
    uint8_t ChildWindow = 1;
    uint8_t RegisterNames = 1;
    uint8_t KeepSize = 0;
    std::string CloseQuestion;
    uint8_t PageView = 0;
    uint8_t CreationView = 0;
    int32_t BuildPage = 0;
    std::vector<uint8_t> AppliedView;
    std::vector<GroupLists> ViewGroups;
    int32_t SectionCount = 0;
    int32_t MainSection = 0;
    int32_t AltSection = 0;
    std::array<XSection*, 3> CurrentSection{};
    std::array<std::string, 3> NamePrefix;
    uint8_t RandomizerRows = 0;
    uint8_t RandomView = 0;
    ui::Panel* PagePanel = nullptr;  // the bar of page buttons
    ui::Panel* PagesPanel = nullptr; // holds the page containers

    // Pages and views.
    void SetPageCount(int32_t n);
    int32_t PageCount() const { return int32_t(AppliedView.size()); }
    // Puts a control into the groups (a mask of kMain ...) of the page being built.
    void AddToGroups(const ViewMember& member, unsigned groups) { AddToGroups(member, groups, BuildPage); }
    void AddToGroups(const ViewMember& member, unsigned groups, int32_t page);
    void ApplyView(int32_t page);
    void ShowMainView(int32_t page);
    void ShowAltView(int32_t page);

    // Names and sections.
    static std::string SanitizeParamName(const std::string& name);
    void SetNamePrefix(const std::string& p0, const std::string& p1, const std::string& p2);
    // Makes a section header the current section of its view and every higher view.
    void MakeCurrentSection(XSection& section, int32_t view);
    // The naming rule and the registration: a section when section is given, else the binding.
    virtual void BuildParamName(int32_t view, const std::string& name, std::string& full, XSection* section,
                                const ParamBinding& binding);
    // The registration itself: view-0 names enter the registry, the others are staged.
    virtual void EnterParam(int32_t view, const std::string& full, const ParamBinding& entry);
    void MergePendingParams();
    void SectionClick(XSection& section, bool toggle);
    // SectionClick(s, false) for each of `sections` (a later header with the same number wins), in
    // one pass over the registry: a full refresh re-applies hundreds of headers' folds.
    void ApplySectionFolds(const std::vector<XSection*>& sections);
    void CenterOnScreen();

    // ---- Placement (TInterfaceFormPlacement.cpp) ----
    // A window's place, size and state, and its own settings, live in the per-user store under
    // "\Software\Ostrobelkin\" + the engine's product key name, as values named after the window
    // (name) + ".Left", ".Top" and so on. Read once at the first placed or modal show, written when
    // the window goes; child and embedded windows never touch the store. A window with settings of
    // its own calls SavePosition in its destructor: by the base's, its SaveSettings is gone.
    uint8_t PositionLoaded = 0;
    int32_t DefaultLeft = 0, DefaultTop = 0, DefaultWidth = 0, DefaultHeight = 0;
    // Centred on the screen at DefaultWidth x DefaultHeight before the stored place is read.
    bool CenteredPosition = false;
    // The store open during LoadPosition and SavePosition (null otherwise).
    os::KeyValueStore* PlacementKey = nullptr;
    virtual bool LoadPosition();
    virtual void SavePosition();
    // From the open store; default when missing, 0 when no store is open.
    int32_t ReadSetting(const std::string& name, int32_t defaultValue) const;
    void WriteSetting(const std::string& name, int32_t value);
    virtual void ShowPlaced();
    // Enters the window in (or takes it out of) the windows PostDspMessage may reach.
    static void enlistForMessages(TInterfaceForm* form, bool open);
    // The modal loop with the engine's modal-dialog flag and Opened on (both cleared after).
    int ShowModal();

    // ---- GUI events (TInterfaceFormEvents.cpp) ----
    // The ring other threads post into; the event timer drains it every "ModMatrix" ms (none
    // below 1: then nothing drains it).
    GuiEventRing GuiEvents;
    ui::Timer EventTimerClock;
    // Any thread; never waits or allocates. False when refused or dropped.
    bool PostGuiEvent(TGuiEventKind kind, int32_t value, const void* payload = nullptr, int32_t length = 0,
                      void* sender = nullptr);
    // GUI thread: dispatches at once.
    void SendGuiEvent(TGuiEventKind kind, int32_t value, const void* payload = nullptr, int32_t length = 0,
                      void* sender = nullptr);
    // The audio thread's way in for the control surface's messages (four MIDI bytes).
    virtual bool PostControllerMessage(const uint8_t bytes[4]);
    virtual void EventTimer();
    virtual void DrainGuiEvents();
    // The base handles the list kinds (sender: an XParamCombo) and controller messages.
    virtual void DispatchGuiEvent(const TGuiEvent& event);
    // The control surface: CC status, number, value (and port).
    virtual void ControllerMessage(const uint8_t bytes[4]);
    // An error of the wave and sample builders (any thread but the audio thread): the newest open
    // window shows it from its event drain; false when no window is open.
    static bool PostDspMessage(const std::string& text);
    // GUI thread: the error box; a test window records instead.
    virtual void ShowDspMessage(const std::string& text);
    // The poster the engine's parts use: the window is a TInterfaceForm.
    static void PostFromEngine(void* window, int32_t kind, int32_t value, const void* payload, int32_t length,
                               void* sender);

    // ---- External controller (TInterfaceFormController.cpp) ----
    // 32 relative knobs act, per page, on rows 1..8 of four controls (rows are filled by the
    // subclasses as they add controls); buttons hold modes and step sizes and, in keyboard mode,
    // type keys into the focused control.
    static constexpr int32_t kControllerPages = 27, kControllerRows = 24, kKnobs = 32;
    using KnobSlots = std::array<IParamView*, 4>;
    std::array<std::array<std::vector<IParamView*>, kControllerRows>, kControllerPages> RowLists;
    std::array<std::array<int32_t, kControllerRows>, kControllerPages> RowPosition{};
    std::array<std::array<KnobSlots, kControllerRows>, kControllerPages> KnobGrid{};
    int32_t RowOffset = 0;
    std::array<uint32_t, kKnobs> KnobTimes{};
    std::array<bool, kKnobs> KnobTouched{};
    bool SelectHeld = false, ResetHeld = false, FineHeld = false, ShiftHeld = false;
    bool KeyboardMode = false, SavedKeyboardMode = false, ExtendedRange = false;
    bool NavHeld = false, NavUsed = false;
    bool AltKey = false, CtrlKey = false, ShiftKey = false; // recorded by the subclasses
    double FineStep = 0.0, StepFactor = 1.0;
    // Knob smoothing (0, 0.2, 0.5, 0.8) and acceleration (1..4): each window keeps its own, so
    // that one instance never writes what another reads.
    double KnobSmoothing = 0.0, KnobAcceleration = 1.0;
    // The combo whose list the controller opened (its combo control, weakly).
    XParamCombo* OpenListCombo() const;

    void AssignKnobRow(int32_t page, int32_t row, int32_t minTop);
    void ClearKnobRow(int32_t page, int32_t row);
    void CycleKnobRow(int32_t page, int32_t row, int32_t direction);
    void FindKnobRowOfControl(IParamView& control);
    void EnterKeyboardMode() { KeyboardMode = SavedKeyboardMode = true; }
    void LeaveKeyboardMode() { KeyboardMode = SavedKeyboardMode = false; }
    // A key down and up into the focused control of our window (never into other programs).
    void EmulateKey(int virtualKey, ui::ShiftState shift = 0);

    // ---- Custom page (TInterfaceFormCustomPage.cpp) ----
    // The lines of the custom page file (the settings file with the extension ".cp"); empty: none.
    std::vector<std::string> CustomPage;
    int32_t CustomPageIndex = -1; // the page whose view groups the line prefixes fill
    int32_t KnobRow = 1;          // the controller's knob row new controls are filed into
    static std::string CustomPageFileName(const std::string& settingsFile);
    void LoadCustomPage(const std::string& settingsFile);
    // Rebuilds the current page (ClearPage first) from the lines.
    void BuildCustomPage(const std::vector<std::string>& lines);
    // At the cursor, a linked copy of the registered control named in text ("name" or
    // "name*caption"); a section header when the name is unknown or a section. Null for no name.
    IParamView* CloneParam(const std::string& text);

    // ---- Layout builder (TInterfaceFormLayout.cpp) ----
    // Builders set the cursor, the parent and the template; the Add operations read them, create one
    // control (or binding) at the cursor, bind it by its field's offset from TemplateBase (null
    // field: unbound), name it, add its randomizer companion and move the cursor down. MaxY keeps the
    // lowest cursor reached. While a build runs the form only paints: no timers, no input.
    int32_t CursorX = 0, CursorY = 0, MaxY = 0;
    ui::Control* BuildParent = nullptr;
    const void* TemplateBase = nullptr;
    XParamSlider* LastSlider = nullptr;
    XParamButton* LastButton = nullptr;
    XParamCombo* LastCombo = nullptr;

    // kind 0 section, 1 plain header, 2 hidden section.
    XSection* AddSection(const std::string& caption, int kind = 0);
    XParamButton* AddParamButton(ParamField field, const std::string& caption, int width = 0, int height = 0);
    XLabel* AddLabel(const std::string& caption);
    // The caption in the single-byte code page (Latin-1).
    XLabel* AddAnsiLabel(const std::string& caption);
    XParamCombo* AddParamCombo(ParamField field, const std::string& name, std::string_view items,
                               bool withoutCaption = false, const std::string& caption = {}, int width = 0,
                               XParamCombo** sharedList = nullptr, bool hideTilde = false);
    // Limits of 1e9 mean the normal bounds. secondField: the field that receives a derived rate.
    XParamSlider* AddParamSlider(ParamField field, const std::string& name, double minimum, double maximum,
                                 double limitMinimum, double limitMaximum, const std::string& caption = {},
                                 ParamField secondField = nullptr);
    XParamSlider* AddParamSliderRounded(ParamField field, const std::string& name, double minimum,
                                        double maximum, double limitMinimum, double limitMaximum,
                                        const std::string& caption = {}, ParamField secondField = nullptr);
    XParamSlider* AddParamSliderInteger(ParamField field, const std::string& name, int32_t minimum,
                                        int32_t maximum, int32_t limitMinimum, int32_t limitMaximum,
                                        const std::string& caption = {}, bool hex = false);
    // On the companion page of BuildParent; unnamed, without randomizer row (null without a page).
    XParamSlider* AddRandomPageSlider(ParamField field, const std::string& name, double minimum,
                                      double maximum, double limitMinimum, double limitMaximum,
                                      const std::string& caption = {}, ParamField secondField = nullptr);
    XParamEdit* AddParamEdit(ParamField field, const std::string& name, double minimum, double maximum,
                             const std::string& caption = {});
    // The randomizer row of a binding on its companion page; nothing unless the setting and the
    // form keep randomizer rows and a page and a source control are given.
    void AddRandomRow(XOwned<XRandomEdit>& minEdit, XOwned<XRandomEdit>& maxEdit, XOwned<XLabel>& caption,
                      ui::Control* page, bool hex, TParamKind entryMode, double minimum, double maximum,
                      double limitMinimum, double limitMaximum, XLabel* sourceLabel,
                      ui::Control* sourceControl);
    // The companion page of the build parent when randomizer companions are made, else null.
    ui::Control* RandomCompanionPage() const;

    // The view variants: the view that names the control, the groups of BuildPage it joins,
    // whether it starts hidden and whether the next control stays on its row.
    struct ViewVariant {
        uint8_t View;
        unsigned Groups;
        bool Hidden;
        bool KeepsRow;
    };
    static constexpr ViewVariant kMainVariant{0, kMain, false, true};
    static constexpr ViewVariant kAltVariant{1, kAlt, true, false};
    static constexpr ViewVariant kAltOnlyVariant{1, kAlt | kNoExtra, true, true};
    static constexpr ViewVariant kMainAltVariant{0, kMain | kAlt | kNoExtra, false, true};
    static constexpr ViewVariant kExtraVariant{2, kExtra, true, false};

#define MV_VIEW_VARIANT(Base, Suffix)                                                                        \
    template <class... A>                                                                                    \
    auto Base##Suffix(A&&... a) {                                                                            \
        return InVariant(k##Suffix##Variant, [&] { return Base(std::forward<A>(a)...); });                   \
    }
#define MV_VIEW_VARIANTS(Base)                                                                               \
    MV_VIEW_VARIANT(Base, Main)                                                                              \
    MV_VIEW_VARIANT(Base, Alt)                                                                               \
    MV_VIEW_VARIANT(Base, AltOnly)                                                                           \
    MV_VIEW_VARIANT(Base, MainAlt)                                                                           \
    MV_VIEW_VARIANT(Base, Extra)
    MV_VIEW_VARIANTS(AddSection)
    MV_VIEW_VARIANTS(AddParamButton)
    MV_VIEW_VARIANTS(AddParamCombo)
    MV_VIEW_VARIANTS(AddParamSlider)
    MV_VIEW_VARIANTS(AddParamSliderInteger)
    MV_VIEW_VARIANT(AddParamSliderRounded, Main)
    MV_VIEW_VARIANT(AddParamSliderRounded, Alt)
    MV_VIEW_VARIANT(AddParamSliderRounded, AltOnly)
    MV_VIEW_VARIANT(AddParamSliderRounded, Extra)
#undef MV_VIEW_VARIANTS
#undef MV_VIEW_VARIANT

    template <class F>
    auto InVariant(const ViewVariant& variant, F&& add) {
        const int32_t row = CursorY;
        CreationView = variant.View;
        auto* made = add();
        CreationView = 0;
        if (made) placeInVariant(*made, variant);
        if (variant.KeepsRow) CursorY = row;
        return made;
    }

    // The form owns the bindings made for it; they go before its controls.
    template <class T>
    T& Own(std::unique_ptr<T> binding) {
        T& b = *binding;
        bindings_.push_back(std::move(binding));
        return b;
    }

    // Hooks of the subclasses.
    // Every control the builder adds: its view interface (bindings and headers) and its control.
    virtual void ControlAdded(const ViewMember& /*added*/) {}
    virtual void ClearPage(int32_t) {}
    virtual int32_t CurrentPage() const {
        return 0;
    }
    virtual bool HandleKeyDown(int32_t /*key*/) {
        return false;
    }
    virtual bool HandleKeyUp(int32_t /*key*/) {
        return false;
    }
    virtual void ModifiedChanged(bool) {}
    // The engine rebuilt part `part`'s wavetables (an embedding program's PartUpdate): a window
    // that shows the part adapts its wave ranges and captions.
    virtual void PartWavetablesRebuilt(int32_t /*part*/) {}
    virtual void LoadSettings() {}
    virtual void SaveSettings() {}

    // ---- Value pop-up, hover mark, controller focus ----
    std::unique_ptr<TSliderForm> ValuePopup; // made on first use
    // The window whose knob rows a touched control moves (none: this one).
    ui::WeakRef<TInterfaceForm> ControllerForm;
    // The control under the mouse that carries the hover mark (bit 1), or none.
    ui::Control* HoverControl() const {
        return hover_.get();
    }
    // The hover logic for the control under the mouse (any control; null: none).
    void MouseOver(ui::Control* under);

    // IToolkitForm.
    void SetStickySlider(XSlider* slider) override;
    XSlider* StickySlider() const override;
    void ShowValuePopup(XSlider& slider, ui::Point screen, const std::string& text) override;
    void HideValuePopup() override;
    void ControlTouched(IParamView& binding) override;
    bool ControllerShift() const override {
        return controllerShift_;
    }

protected:
    void visibilityChanged() override;
    bool controllerShift_ = false;

private:
    void knobAction(int32_t knob, int32_t delta);
    void knobOnCombo(XParamCombo& combo, int32_t delta, bool touched);
    void knobOnSlider(XParamSlider& slider, int32_t delta, bool touched);
    void keyboardModeKey(int32_t code, int32_t value, bool shift);
    void commitOpenList();
    std::vector<IParamView*>* rowList(int32_t page, int32_t row);
    ui::WeakRef<ui::Control> openList_;
    void placeInVariant(XSection& s, const ViewVariant& v);
    void placeInVariant(XParamButton& b, const ViewVariant& v);
    void placeInVariant(XParamCombo& c, const ViewVariant& v);
    void placeInVariant(XParamSlider& s, const ViewVariant& v);
    // Offset, lane and engine of a binding made for field.
    void bindField(XBindingState& b, ParamField field);
    void rowDone(XBindingState& b, int32_t height);
    IParamView* cloneSlider(XParamSlider& src, const std::string& caption, const std::string& name);
    IParamView* cloneCombo(XParamCombo& src, const std::string& caption, const std::string& name);
    IParamView* cloneButton(XParamButton& src, const std::string& caption, const std::string& name);
    template <class P>
    IParamView* cloneDone(P& copy, ui::Control* control);
    int32_t previousWidth_ = 0, previousHeight_ = 0;
    void raiseMaxY() {
        MaxY = std::max(MaxY, CursorY);
    }
    void setMember(const ViewMember& m, bool hidden);
    // The store key of the placement; empty when this window keeps none.
    std::string placementKeyPath() const;
    void pullOntoScreen();
    std::vector<std::unique_ptr<XParam>> bindings_;
    ui::WeakRef<XSlider> sticky_;
    ui::WeakRef<ui::Control> hover_;
    IParamView* hoverView_ = nullptr; // the view interface of hover_ (null for a plain button)
    bool destroying_ = false;
    void setHoverMark(bool on);
};

} // namespace mv
