/*
 * Connects the engine's service calls to the toolkit: message boxes, the editor settings, and the
 * editor object with its parameters and queues. InstallToolkitServices registers one shared
 * object, which the engine then reaches through EngineServices(). The object has no fields;
 * whatever state a call needs lives in the toolkit or in the editor passed in. Editor calls take
 * that editor by reference, so the caller first checks that the engine has one, as XSynthesizer
 * does with Interface.
 */
#include "engine/plugin/ToolkitServices.h"

#include "common/IniFiles.h"
#include "common/InstallNotes.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XSynthCore.h"
#include "gui/EditorSettings.h"
#include "gui/MsgBoxUnit.h"
#include "gui/TInterfaceForm.h"
#include "gui/XInterface.h"

#include "platform/os/Desktop.h"
#include "platform/ui/Application.h"

#include <bit>

namespace mv {

namespace {

class ToolkitEngineServices final : public IEngineServices {
public:
    bool ShowErrorBox(const std::string& text) override {
        // Without an application object there is nothing to show a box on; false tells the caller
        // that no box appeared.
        if (ui::Application::current() == nullptr) return false;
        mv::ShowErrorBox(text);
        return true;
    }
    bool HasDisplay() const override { return ui::Application::current() != nullptr; }
    void PostDspMessage(const std::string& text) override { TInterfaceForm::PostDspMessage(text); }
    // The mv:: prefix matters here: inside the class the plain name finds this method first, and
    // the call would recurse without end.
    bool Confirm(const std::string& question) override { return mv::Confirm(question); }
    // Names only: a process without the sound editor (the engine's own tests) gets the toolkit's
    // plain editor on purpose, so a missing maker is not noted on use; the library's first open
    // must have it.
    void ListMissingInstalls(std::vector<std::string>& missing) const override {
        static constinit XInstallNote editorMakerNote{"SoundEditorMaker", "Make"};
        ListIfMissing(SoundEditorMaker.load() != nullptr, editorMakerNote, missing);
    }

    void LoadEditorSettings(bool ownHost, bool performanceMode) override {
        EditorSettingsContext editor;
        editor.OwnHost = ownHost;
        editor.PerformanceMode = performanceMode;
        // Inside a host the library has no window of its own yet, and so no desktop: the display
        // itself tells its width.
        const os::ScreenRect screen = os::desktop().primaryWorkArea();
        // 0 stands for "use the work area instead": it is chosen when an application exists, and a
        // display that reports no width ends the same way. A work area from 0 to 1920 then gives a
        // ScreenWidth of 1920.
        const int32_t displayWidth = ui::Application::current() ? 0 : ui::Application::displayWidth();
        editor.ScreenWidth = displayWidth > 0 ? displayWidth : screen.right - screen.left;
        editor.Ppi = 0; // the display's, asked once when the settings are read
        mv::LoadEditorSettings(XIniFile(CurrentPluginPaths().SettingsFilePath), editor);
    }
    EngineEditorSettings EditorSettings() const override {
        const XEditorSettings& s = mv::EditorSettings();
        EngineEditorSettings e;
        e.AutoPatchSave = s.AutoPatchSave;
        e.ModMatrix = s.ModMatrix;
        e.ExternalStatus = s.ExternalStatus;
        e.ExternalPort = s.ExternalPort;
        e.Automation = s.Automation;
        return e;
    }

    // Repeated calls for one engine are harmless, since CreateEditorObject returns at once when
    // the engine already has its editor.
    void CreateEditor(XSynthCore& synth) override { CreateEditorObject(synth); }
    float EditorParameter(XInterface& editor, int32_t entry) override { return editor.GetParameter(entry); }
    std::string EditorParameterDisplay(XInterface& editor, int32_t entry) override {
        return editor.GetParameterDisplay(entry);
    }
    std::string EditorParameterLabel(XInterface& editor, int32_t entry) override {
        return editor.GetParameterLabel(entry);
    }
    std::string EditorParameterName(XInterface& editor, int32_t entry) override {
        return editor.GetParameterName(entry);
    }
    void EditorQueueCommand(XInterface& editor, int32_t code) override { editor.QueueCommand(code); }
    void EditorQueueParameter(XInterface& editor, int32_t code, float value) override {
        // The queue carries 32-bit words, so the float's bits travel unchanged: 0.5 goes in as
        // 0x3F000000. A numeric conversion would turn it into 0.
        editor.QueueParameter(code, std::bit_cast<uint32_t>(value));
    }
    void EditorApplyQueued(XInterface& editor, int64_t blockStart) override {
        editor.ApplyQueued(blockStart);
    }
    bool EditorTakeSilencedPartReset(XInterface& editor) override { return editor.TakeSilencedPartReset(); }
    void EditorHoldDrain(XInterface& editor) override { editor.HoldDrain(); }
    void EditorReleaseDrain(XInterface& editor) override { editor.ReleaseDrain(); }
    void EditorPostControllerMessage(XInterface& editor, const uint8_t bytes[4]) override {
        editor.PostControllerMessage(bytes);
    }
    // Clears the modified mark only if the part on display lies in the saved range, both ends
    // included: with part 3 shown, saving 1 to 4 clears it and saving 4 to 8 leaves it. An editor
    // without a form has nothing to update.
    void EditorPartsSaved(XInterface& editor, int first, int last) override {
        TInterfaceForm* form = editor.Form();
        if (form && editor.ShownPart >= first && editor.ShownPart <= last) form->ModifiedChanged(false);
    }
    void EditorPartWavetablesRebuilt(XInterface& editor, int n) override {
        TInterfaceForm* form = editor.Form();
        if (form && editor.ShownPart == n) form->PartWavetablesRebuilt(n);
    }
};

// Static storage keeps the pointer given to SetEngineServices valid until the process shuts down.
ToolkitEngineServices toolkitServices;

} // namespace

void* CreateSplash() {
    return nullptr;
}

IEngineServices* InstallToolkitServices() {
    return SetEngineServices(&toolkitServices);
}

} // namespace mv
