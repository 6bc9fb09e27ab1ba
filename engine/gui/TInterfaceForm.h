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
#include "engine/gui/IToolkitEngine.h"
#include "engine/gui/IToolkitForm.h"
#include "engine/gui/ParamRegistry.h"

#include "platform/ui/Form.h"
#include "platform/ui/StdControls.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mv {

class IParamView;
class XInterface;
class XParam;
class XSection;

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
    void AddToGroups(const ViewMember& member, unsigned groups);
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
    void MergePendingParams();
    void SectionClick(XSection& section, bool toggle);
    void CenterOnScreen();

    // The form owns the bindings made for it; they go before its controls.
    template <class T>
    T& Own(std::unique_ptr<T> binding) {
        T& b = *binding;
        bindings_.push_back(std::move(binding));
        return b;
    }

    // Hooks of the subclasses.
    virtual void ControlAdded(ui::Control*) {}
    virtual void ClearPage(int32_t) {}
    virtual int32_t CurrentPage() const { return 0; }
    virtual bool HandleKeyDown(int32_t /*key*/) { return false; }
    virtual bool HandleKeyUp(int32_t /*key*/) { return false; }
    virtual void ModifiedChanged(bool) {}
    virtual void LoadSettings() {}
    virtual void SaveSettings() {}

    // IToolkitForm.
    void SetStickySlider(XSlider* slider) override;
    XSlider* StickySlider() const override;
    void ShowValuePopup(XSlider& slider, ui::Point screen, const std::string& text) override;
    void HideValuePopup() override;
    void ControlTouched(IParamView& binding) override;
    bool ControllerShift() const override { return controllerShift_; }

protected:
    void visibilityChanged() override;
    bool controllerShift_ = false;

private:
    void setMember(const ViewMember& m, bool hidden);
    std::vector<std::unique_ptr<XParam>> bindings_;
    ui::WeakRef<XSlider> sticky_;
};

} // namespace mv
