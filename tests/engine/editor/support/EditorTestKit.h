#pragma once
// An engine opened under a minimal host with the sound editor installed, and its editor window
// made offscreen on the test's thread: clicks, keys and the clock are injected.
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/form/XEditor.h"
#include "engine/editor/form/XPageButton.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/XPatch.h"
#include "engine/plugin/ToolkitServices.h"
#include "gui/XParamSlider.h"
#include "gui/XScrollBox.h"
#include "gui/XSection.h"
#include "tests/gui/GuiTestKit.h"
#include "tests/platform/ui/UiTestKit.h"
#include "tests/support/EngineTestKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <new>
#include <string>

namespace edtest {

// Installs the sound editor's maker for the engines made while it lives.
struct SoundEditorInstalled {
    SoundEditorInstalled() {
        mv::InstallToolkitServices();
        mv::SoundEditorMaker.store(&mv::MakeSoundEditor);
    }
    ~SoundEditorInstalled() { mv::SoundEditorMaker.store(nullptr); }
};

class EditorEnv : public uitest::OffscreenApp {
public:
    // While set, the windows the kit opens build their pages only as they show them (the shipped
    // way); otherwise every page is built right after the first open.
    static inline bool BuildPagesWhenShown = false;
    struct PagesWhenShown {
        PagesWhenShown() { BuildPagesWhenShown = true; }
        ~PagesWhenShown() { BuildPagesWhenShown = false; }
    };

    // engine: the engine settings text; editorKeys: [Editor] keys in force for the window.
    // parent: the host's window handed to the first open (none: a window of its own).
    // ppi: the display's pixel density, as the backend reports it and the settings read it (a
    // screen screenWidth wide above 96). customPage: the lines of the custom page file beside the
    // engine's settings file.
    EditorEnv(const std::string& engine, const std::string& editorKeys, void* parent,
              const std::string& customPage)
        : EditorEnv(engine, editorKeys, parent, 96, customPage) {}
    explicit EditorEnv(const std::string& engine = {}, const std::string& editorKeys = {},
                       void* parent = nullptr, int ppi = 96, const std::string& customPage = {},
                       int screenWidth = 3840) {
        mv::EditorSettingsContext context;
        context.Ppi = ppi;
        if (ppi != 96) {
            backend->setScreen({0, 0, screenWidth, 2160}, {0, 0, screenWidth, 2120}, ppi);
            context.ScreenWidth = screenWidth;
        }
        // The process reads its settings once, at its first engine: done before the case sets its
        // own, so a case that comes first in the process keeps them too (any order of cases).
        mv::LoadEditorSettings(mv::XIniFile("settings.ini"), context);
        // In force when the engine makes its editor object, as the settings a plug-in reads at
        // its start are (and again after, should the engine's start have read the file).
        guitest::UseSettings(editorKeys, context);
        kit_ = std::make_unique<mvtest::EngineKit>(engine);
        guitest::UseSettings(editorKeys, context);
        if (!customPage.empty())
            std::ofstream(mv::TInterfaceForm::CustomPageFileName(mv::CurrentPluginPaths().SettingsFilePath),
                          std::ios::binary)
                << customPage;
        editor = dynamic_cast<mv::XEditor*>(kit_->synth->Interface);
        if (editor == nullptr) return;
        vst::ERect* rect = nullptr;
        editor->getRect(&rect);
        if (rect) RectBeforeOpen = *rect;
        editor->open(parent);
        form = editor->EditorForm();
        // The window builds a page when it first shows it; cases that reach controls of any page
        // without showing it have them all built, as a whole build would.
        if (form && !BuildPagesWhenShown) form->BuildAllPages();
        pump();
    }
    ~EditorEnv() {
        if (editor) editor->close();
        kit_.reset();
        guitest::UseSettings();
    }

    mv::XSynthCore& synth() { return *kit_->synth; }
    mvtest::EngineKit& kit() { return *kit_; }
    void pump() {
        while (app->pump()) {}
    }
    void advance(uint32_t ms) {
        backend->advanceClock(ms);
        pump();
    }
    mv::XPageButton& button(int index) { return *form->PageButtons[size_t(index)]; }
    // A click in the middle of page button `index`, or released at (dx, dy) from its corner.
    void clickButton(int index, ui::MouseButton b = ui::MouseButton::Left, ui::ShiftState s = 0) {
        const ui::Point p = button(index).toForm({button(index).width() / 2, button(index).height() / 2});
        backend->click(*form, p, b, s);
        pump();
        advance(150);
    }
    void pressAndReleaseAt(int index, ui::Point release) {
        backend->mouseDown(*form, button(index).toForm({4, 4}));
        pump();
        backend->mouseUp(*form, button(index).toForm(release));
        pump();
        advance(150);
    }
    // The one page container shown (-1: none or several).
    int shownContainer() const {
        int shown = -1;
        for (int p = 0; p < mv::kEditorPages; ++p)
            if (form->PageContainers[size_t(p)] && form->PageContainers[size_t(p)]->visible()) {
                if (shown >= 0) return -1;
                shown = p;
            }
        return shown;
    }

    mv::XEditor* editor = nullptr;
    mv::TEditorForm* form = nullptr;
    // What a host read before the first open.
    vst::ERect RectBeforeOpen{};

private:
    SoundEditorInstalled installed_;
    std::unique_ptr<mvtest::EngineKit> kit_;
};

// A slider "Test.Level" (0..100) on the Osc/Main page, bound to the patch's Volume.
struct SliderPage {
    explicit SliderPage(EditorEnv& env) : form(*env.form) {
        templ = static_cast<mv::XPatch*>(::operator new(sizeof(mv::XPatch), std::align_val_t(16)));
        form.BuildPage = mv::OscPage;
        form.BuildParent = form.PageContainers[mv::OscPage];
        form.TemplateBase = templ;
        form.CursorX = 4;
        form.CursorY = 2;
        // The build leaves names off; this page registers as a pass before the Voice column would.
        form.RegisterNames = 1;
        form.AddSection("Test");
        slider = form.AddParamSlider(&templ->Volume, "Level", 0.0, 100.0, 1e9, 1e9);
        form.MergePendingParams();
        form.TemplateBase = nullptr;
        env.editor->Registry.Publish();
        form.RefreshPages(false, form.CurrentPatch(), mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
        index = env.editor->GetParamIndex("Test.Level");
    }
    ~SliderPage() { ::operator delete(templ, std::align_val_t(16)); }
    mv::TEditorForm& form;
    mv::XPatch* templ;
    mv::XParamSlider* slider = nullptr;
    int32_t index = -1;
};

inline const std::string kMultiEngine = "[Engine]\r\nDAWThreading=1\r\n";

// One editor for all the cases of a suite (multi: the engine in kMultiEngine's mode, else the
// defaults), made before its first case and closed after its last: an engine, its editor and the
// window cost seconds under the sanitizers. Only for cases that read what the first open built and
// leave the editor, its patches and the engine's values as they found them; a case that edits,
// clicks or needs other settings makes its own EditorEnv in a suite of its own.
template <bool Multi>
class SharedEditor : public ::testing::Test {
protected:
    static void SetUpTestSuite() { env_ = new EditorEnv(Multi ? kMultiEngine : std::string()); }
    static void TearDownTestSuite() {
        delete env_;
        env_ = nullptr;
    }
    static EditorEnv& shared() { return *env_; }

private:
    static inline EditorEnv* env_ = nullptr;
};

} // namespace edtest
