// The three slots: choosing and loading a plug-in file, the checks before it runs, unloading, and
// the windows that show the slots' editors.
#include "host/app/DolvaneHost.h"

#include "common/CommonUnit.h"
#include "host/audio/VstHostError.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Desktop.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

#include <algorithm>
#include <tuple>

namespace dv {

namespace {

bool isRelative(const std::string& path) {
    return !path.empty() && path[0] != '/' && !(path.size() >= 2 && path[1] == ':');
}

} // namespace

std::string DolvaneHost::projectFolder() const {
    const std::string folder = mv::ExtractFilePath(projectFileName_);
    return folder.empty() ? env_.ProgramFolder : folder;
}

bool DolvaneHost::LoadSlotPlugin(int32_t slot, std::string name, bool keepName) {
    TVstPlugin& plugin = core_->Vst.VstPlugins(slot);
    // Names without a folder are the program folder's; the process's current folder never changes.
    if (slot == 0 && name.empty()) name = env_.ProgramFolder + EngineFileName();
    name = os::toNativePath(name);
    if (isRelative(name)) name = env_.ProgramFolder + name;
    if (!name.empty() && !keepName && !MapEngineFileName(name, "Mervalunda"))
        MapEngineFileName(name, "Vormik");

    if (settings_.FastLoad && slot == 0 && !name.empty() && plugin.Loaded() &&
        os::equalsNoCase(name, plugin.DLLFileName())) {
        core_->Vst.SetProjectFolder(projectFolder());
        return true;
    }
    UnloadSlot(slot);
    if (os::fileExists(name)) {
        if (keepName) {
            trust_.TrustFile(name); // the user chose it
        } else if (!trust_.IsTrusted(name)) {
            const std::string question =
                "The plug-in " + name +
                " is not in a trusted plug-in folder. Do you want to load it and run "
                "its code?";
            if (env_.Dialogs->Ask(question, DialogButtons::YesNo) != DialogAnswer::Yes) {
                // The slot stays empty, so the project is not whole: said, and Save asks for a name.
                ShowHostError("Not loaded: the plug-in " + name + " of " + SlotName(slot, true) +
                              " is not in a trusted plug-in folder (--allow-plugin allows it).");
                return false;
            }
            trust_.TrustFile(name);
        }
        core_->Vst.SetProjectFolder(projectFolder());
        plugin.LoadPluginDll(name);
    } else if (!name.empty() && !LoadSlotDialog(slot, name)) {
        ShowHostError("Plug-in not found: " + name + " (" + SlotName(slot, true) + " stays empty)");
    }
    return false;
}

bool DolvaneHost::OpenSlot(int32_t slot) {
    // While the plug-in opens the window answers (when it waits by pumping its events) but starts
    // no command: it shows what it waits for, its commands disabled.
    struct WaitView {
        MainWindowModel& m;
        MainWindowModel before;
        ~WaitView() {
            m.StatusText = before.StatusText;
            m.ButtonBarEnabled = before.ButtonBarEnabled;
            m.LiveBoxEnabled = before.LiveBoxEnabled;
        }
    } view{Main, Main};
    const std::string& file = core_->Vst.VstPlugins(slot).DLLFileName();
    Main.StatusText = " Opening " + mv::ExtractFileName(file) + " in " + SlotName(slot, true) + "... ";
    Main.ButtonBarEnabled = false;
    Main.LiveBoxEnabled = false;
    try {
        core_->OpenSlot(slot);
        return true;
    } catch (const std::exception& e) {
        ShowHostError(e.what());
        return false;
    }
}

void DolvaneHost::UnloadSlot(int32_t slot) {
    const bool hangSaid = hangSaid_ && hangSlot_ == slot;
    const bool givenUpSaid = givenUpSaid_[static_cast<size_t>(slot)];
    std::string error;
    // A hang already said (no block for seconds), in this slot or another, is not waited for
    // another second: the window answers meanwhile.
    if (!core_->DropSlot(slot, error, hangSaid_ ? 250 : 1000)) {
        ShowHostError(error);
        return;
    }
    // The hang that was said is mended: the path runs again without the plug-in.
    if (hangSaid) {
        hangSaid_ = false;
        ++mendedErrors_;
    }
    // A slot given up during a change is empty already: the drop is the user's answer to it.
    if (givenUpSaid) {
        givenUpSaid_[static_cast<size_t>(slot)] = false;
        ++mendedErrors_;
    }
    if (slot == 0)
        Main.EditorPanelVisible = false;
    else
        SlotForms[static_cast<size_t>(slot)] = SlotWindowModel();
}

bool DolvaneHost::CloseQuerySlots() {
    for (int32_t s = 0; s < kSlots; ++s) {
        TVstPlugin& plugin = core_->Vst.VstPlugins(s);
        // A plug-in hung in its processing is not asked: the question could hang the window too.
        if (hangSaid_ && hangSlot_ == s) continue;
        if (plugin.Active() && plugin.IsEngine.load() && plugin.CanDo("Close") != 0) return false;
    }
    return true;
}

void DolvaneHost::PlaceSlotWindow(SlotWindowModel& window) {
    const os::ScreenRect area = os::desktop().primaryWorkArea();
    const int32_t screenWidth = area.right - area.left;
    const int32_t screenHeight = area.bottom - area.top;
    window.Left = area.left + screenWidth / 2 - window.ClientWidth / 2;
    window.Top = settings_.Bottom ? area.bottom - window.ClientHeight
                                  : area.top + screenHeight / 2 - window.ClientHeight / 2;
}

void DolvaneHost::ShrinkMainWindow() {
    UpdateCaptions(0);
    Main.Window.ClientWidth = Scaled(kShrunkWidth);
    Main.Window.ClientHeight =
        Scaled(kButtonBarHeight) + (Main.StatusBarVisible ? Scaled(kStatusBarHeight) : 0);
}

void DolvaneHost::ShowSlotEditor(int32_t slot) {
    if (LiveLoadBusy.load()) return;
    TVstPlugin& plugin = core_->Vst.VstPlugins(slot);
    if (!plugin.Active()) {
        if (slot == 0) ShrinkMainWindow();
        return;
    }
    SlotWindowModel& window = slot == 0 ? Main.Window : SlotForms[static_cast<size_t>(slot)];
    bool created = false;
    if (slot == 0) {
        if (Main.EditorPanelVisible) return; // only brought to the front
    } else if (!window.Exists) {
        window = SlotWindowModel();
        window.Exists = true;
        window.ClientWidth = Scaled(kSlotFormWidth);
        window.ClientHeight = Scaled(kSlotFormHeight);
        created = true;
    } else if (window.Visible) {
        return;
    }
    // Without a window (headless) the editor is neither opened nor asked for its size: some
    // plug-ins build their whole interface to answer that.
    int32_t h = 0, w = 0;
    if (void* parent = env_.EditorParent ? env_.EditorParent(slot) : nullptr) {
        if ((plugin.EffectOptions() & vst::effFlagsHasEditor) != 0) {
            if (!plugin.EditVisible()) plugin.EditOpen(parent);
            vst::ERect rect{};
            if (plugin.EditGetRect(rect)) {
                h = std::max(0, rect.bottom - rect.top);
                w = std::max(0, rect.right - rect.left);
            }
        } else if (env_.GenericEditor) {
            std::tie(w, h) = env_.GenericEditor(slot);
        }
    }
    sizeEditorWindow(slot, w, h);
    window.Visible = plugin.WindowVisible < 0 || plugin.WindowVisible != 0;
    plugin.WindowVisible = -1;
    if (slot == 0) Main.EditorPanelVisible = true;
    UpdateCaptions(slot);
    if (created || slot == 0) {
        PlaceSlotWindow(window);
        if (plugin.WindowLeft >= 0) window.Left = plugin.WindowLeft;
        if (plugin.WindowTop >= 0) window.Top = plugin.WindowTop;
        plugin.WindowLeft = plugin.WindowTop = -1;
    }
}

void DolvaneHost::sizeEditorWindow(int32_t slot, int32_t w, int32_t h) {
    SlotWindowModel& window = slot == 0 ? Main.Window : SlotForms[static_cast<size_t>(slot)];
    window.ClientHeight =
        slot == 0 ? Scaled(kButtonBarHeight) + h + (Main.StatusBarVisible ? Scaled(kStatusBarHeight) : 0) : h;
    window.ParentHeight = h;
    if (slot == 0 && Main.LiveBoxVisible) w += Scaled(kLiveBoxWidth);
    window.ParentWidth = w;
    const int32_t least = Scaled(kMinSlotWidth);
    window.ClientWidth = std::max(w, least);
    window.ParentLeft = w < least ? (least - w) / 2 : 0;
}

bool DolvaneHost::SizeSlotEditor(int32_t slot, int32_t width, int32_t height) {
    if (slot < 0 || slot >= kSlots || !env_.EditorParent) return false;
    const bool shown = slot == 0 ? Main.EditorPanelVisible : SlotForms[static_cast<size_t>(slot)].Exists;
    if (!shown || width <= 0 || height <= 0) return false;
    sizeEditorWindow(slot, width, height);
    if (env_.EditorResized) env_.EditorResized();
    return true;
}

void DolvaneHost::SlotMenuClick(int32_t tag) {
    const int32_t index = SlotMenu.IndexOfTag(tag);
    if (index < 0) return;
    SlotMenu.Check(index);
    ActiveSlot = tag;
    ShowSlotEditor(ActiveSlot);
}

void DolvaneHost::PluginClick(bool ctrlHeld) {
    if (ctrlHeld) {
        if (!CloseQuerySlots()) return;
        UnloadSlot(ActiveSlot);
        MarkProjectModified();
        if (ActiveSlot == 0) ShrinkMainWindow();
        return;
    }
    LoadSlotDialog(ActiveSlot, core_->Vst.VstPlugins(ActiveSlot).DLLFileName());
}

bool DolvaneHost::LoadSlotDialog(int32_t slot, const std::string& fileName) {
    FileDialogRequest request;
    request.Title = "Load Slot";
    request.Filter = "VST Plugins (*" + EngineFileName("") + ")|*" + EngineFileName("");
    request.MustExist = true;
    request.InitialDir = pluginFolder_;
    request.FileName = fileName;
    std::string chosen;
    if (!env_.Dialogs->ChooseFile(request, chosen) || !os::fileExists(chosen)) return false;
    TVstPlugin& plugin = core_->Vst.VstPlugins(slot);
    plugin.WindowVisible = 1;
    pluginFolder_ = WithSeparator(mv::ExtractFilePath(chosen));
    core_->Vst.SetPluginDir(pluginFolder_);
    try {
        LoadSlotPlugin(slot, chosen, true);
    } catch (const std::exception& e) {
        ShowHostError(e.what());
        return true;
    }
    OpenSlot(slot);
    MarkProjectModified();
    ShowSlotEditor(ActiveSlot);
    return true;
}

} // namespace dv
