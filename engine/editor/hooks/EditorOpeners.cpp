// The openers of the auxiliary windows on the shown part, the LFO headers' phase reset and the
// settings-file command.
#include "engine/editor/hooks/EditorOpeners.h"

#include "common/CommonUnit.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/pages/EditorPages.h"
#include "engine/patch/XPatch.h"
#include "gui/MsgBoxUnit.h"
#include "gui/XSection.h"

#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace mv {

namespace {

// One slot per window, null until InstallAuxEditor fills it. Relaxed access is enough, as a slot
// carries a plain function pointer and no other data is published through it.
std::array<std::atomic<XOpenerFn>, size_t(XAuxEditor::Count)> openers{};

constexpr int32_t kContourShapeFirst = 744; // LFO shapes 744..843 are contours 0..99
constexpr int32_t kContourShapeLast = 843;

XOpenRequest requestFor(TEditorForm& f) {
    return XOpenRequest{f, f.Synth, f.ShownPart, f.CurrentPatch(), 0, 0, {}};
}

// Runs the window's opener; one that has not landed says so and nothing opens.
bool open(TEditorForm& f, XAuxEditor window, XOpenRequest& r) {
    XOpenerFn fn = FindAuxEditor(window);
    if (fn == nullptr) {
        // ShowError is tested only after ConnectCommands has run; if it is still unset the message
        // is dropped, yet the caller gets false all the same.
        f.ConnectCommands();
        if (f.Commands.Ui.ShowError)
            f.Commands.Ui.ShowError(PartLabel(f.ShownPart) + ": The " + AuxEditorName(window) +
                                    " is not available in this version.");
        return false;
    }
    // An opener returns once its window has closed, so true tells the caller that edits may have
    // been made and the pages can be refreshed.
    fn(r);
    return true;
}

} // namespace

void InstallAuxEditor(XAuxEditor window, XOpenerFn fn) {
    if (window < XAuxEditor::Count) openers[size_t(window)].store(fn, std::memory_order_relaxed);
}

// Null stands both for an id out of range and for an empty slot, so open needs a single test.
XOpenerFn FindAuxEditor(XAuxEditor window) {
    return window < XAuxEditor::Count ? openers[size_t(window)].load(std::memory_order_relaxed) : nullptr;
}

const char* AuxEditorName(XAuxEditor window) {
    switch (window) {
    case XAuxEditor::Contours:
        return "contour editor";
    case XAuxEditor::Envelope:
        return "envelope editor";
    case XAuxEditor::Multi:
        return "multi editor";
    case XAuxEditor::Tuning:
        return "tuning editor";
    case XAuxEditor::TouchPad:
        return "touch pad";
    case XAuxEditor::Count:
        break;
    }
    return "window";
}

std::string EnsureSettingsFile(const std::string& path) {
    if (path.empty()) return "The engine's settings file has no place.";
    if (os::fileExists(path)) return {};
    const std::string folder = os::folderOf(path);
    // The folder text is taken to end in a separator, which is cut off before the folders are
    // created; an empty folder text skips the step.
    if (!folder.empty() && !os::createDirs(folder.substr(0, folder.size() - 1)))
        return "Cannot create the folder " + folder;
    if (os::dirExists(path)) return "Cannot create file " + path + ": a folder has its name";
    // Append mode creates a missing file but never truncates, so content written by someone else
    // since the check above survives. The second fileExists call, not fopen, decides the result.
    if (std::FILE* file = std::fopen(path.c_str(), "ab")) std::fclose(file);
    return os::fileExists(path) ? std::string() : "Cannot create file " + path;
}

void OpenContourEditor(TEditorForm& f, int32_t generator) {
    XOpenRequest r = requestFor(f);
    r.Generator = generator;
    open(f, XAuxEditor::Contours, r);
}

void LfoHeaderClick(TEditorForm& f, int32_t n) {
    XPatch* p = f.CurrentPatch();
    if (p == nullptr || n < 1 || n > 8) return;
    const bool ctrl = (f.application().shiftState() & ui::shift::Ctrl) != 0 || f.CtrlKey || f.FineHeld;
    if (ctrl) {
        // The phases are read by the renderer inside a block: restart them between blocks.
        if (!f.LockPart(f.ShownPart)) return;
        // LastVoice is an inclusive index, capped at kMaxPartVoices - 1; a negative one runs no
        // pass, and unbound slots are skipped.
        for (int32_t i = 0; i <= std::min(p->LastVoice, kMaxPartVoices - 1); ++i)
            if (XVoice* v = p->BoundVoices[i])
                for (int32_t l = 0; l < kLanes; ++l) v->LfoPhase[l] = v->AuxLfoPhase[l] = 0.0f;
        f.UnlockPart(f.ShownPart);
        return;
    }
    const int32_t shape = n <= 4 ? p->LfoShape[n - 1] : p->AuxLfoShape[n - 5];
    if (shape < kContourShapeFirst || shape > kContourShapeLast) return;
    // Shape 750 selects contour 6. It is stored before opening because generator 0 means the
    // contour held in EditedContour.
    p->EditedContour = shape - kContourShapeFirst;
    OpenContourEditor(f, 0);
}

void OpenEnvelopeEditor(TEditorForm& f, int32_t tag, const std::string& caption) {
    // Tag 0 is what envelopeTag yields for a caption that names no envelope, so such a header does
    // nothing.
    if (tag == 0 || tag < -8 || tag > 8) return;
    XOpenRequest r = requestFor(f);
    r.Envelope = tag;
    r.Caption = caption;
    if (!open(f, XAuxEditor::Envelope, r)) return;
    if (f.ShownPage == 0)
        f.RefreshPages(false, f.CurrentPatch(), 0, 1);
    else
        f.RefreshPages(false, f.CurrentPatch(), f.ShownPage, TEditorForm::kAllPages);
}

void OpenMultiEditor(TEditorForm& f) {
    if (f.Synth.SingleEngine()) return;
    XOpenRequest r = requestFor(f);
    if (!open(f, XAuxEditor::Multi, r)) return;
    f.RefreshPages(false, f.CurrentPatch(), PatchPage, TEditorForm::kAllPages);
}

void TuningClick(TEditorForm& f) {
    XOpenRequest r = requestFor(f);
    open(f, XAuxEditor::Tuning, r);
}

void OpenTouchPad(TEditorForm& f) {
    XOpenRequest r = requestFor(f);
    open(f, XAuxEditor::TouchPad, r);
}

void MervalundaIniClick(TEditorForm& f) {
    const std::string path = CurrentPluginPaths().SettingsFilePath;
    if (const std::string error = EnsureSettingsFile(path); !error.empty()) {
        f.ConnectCommands();
        if (f.Commands.Ui.ShowError) f.Commands.Ui.ShowError(error);
        return;
    }
    // Counts ModalDialog up while the text viewer runs; the destructor takes it back on each way
    // out, an exception included. A counter lets several dialogs overlap.
    struct Modal {
        XSynthCore& synth;
        explicit Modal(XSynthCore& s) : synth(s) { synth.ModalDialog.fetch_add(1); }
        ~Modal() { synth.ModalDialog.fetch_sub(1); }
    } modal{f.Synth};
    ShowTextFile(path);
}

} // namespace mv

// ---- Hooks ------------------------------------------------------------------------------------

namespace mv {

namespace {

// "Env #n" (n), "Env #4 Amp" (4), "AuxEnv #n" (n + 4), "OP #n" (-n); 0 for any other caption.
int32_t envelopeTag(const std::string& caption) {
    const size_t hash = caption.find('#');
    if (hash == std::string::npos) return 0;
    // atoi stops at the first non-digit, so "Env #4 Amp" gives 4; text without a number gives 0
    // and is refused below.
    const int32_t n = std::atoi(caption.c_str() + hash + 1);
    if (n < 1 || n > 8) return 0;
    // rfind at position 0 is a prefix test, so "AuxEnv #2" never passes for "Env" and becomes 6,
    // while "AuxEnv #5" gives 0.
    if (caption.rfind("AuxEnv", 0) == 0) return n <= 4 ? n + 4 : 0;
    if (caption.rfind("Env", 0) == 0) return n <= 4 ? n : 0;
    if (caption.rfind("OP", 0) == 0) return -n;
    return 0;
}

} // namespace

void EnvelopeHeaderClick(XHookCall& call) {
    if (call.Section == nullptr) return;
    // envelopeTag compares from the first character, so with the blank left in place no prefix
    // would match and the tag would be 0.
    const std::string caption = Trim(call.Section->Caption); // headers show a blank in front
    OpenEnvelopeEditor(call.Form, envelopeTag(caption), caption);
}

void LfoHeaderClick(XHookCall& call) {
    LfoHeaderClick(call.Form, call.Lane);
}

// Lane counts from 1 here: lane 1 becomes header 5, the first aux LFO.
void AuxLfoHeaderClick(XHookCall& call) {
    LfoHeaderClick(call.Form, call.Lane + 4);
}

} // namespace mv
