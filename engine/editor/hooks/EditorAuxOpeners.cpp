/*
 * Gives the auxiliary editors access to the part the sound editor shows. The session keeps only a
 * reference to the form and asks it for the part and patch at each call, so it follows a change of
 * part. An edit goes through ApplyEdit, which locks the part, runs the edit, prepares the patch,
 * rebinds its voices and refreshes the requested pages. The contour window borrows a session from
 * its opener's stack, which holds because ShowModal returns only once the window has closed.
 */
#include "engine/editor/hooks/EditorAuxOpeners.h"

#include <algorithm>

#include "engine/auxeditors/windows/TContoursForm.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorOpeners.h"

namespace mv {

int32_t EditorAuxSession::ShownPartNumber() const {
    return form_.ShownPart;
}

XMulti* EditorAuxSession::ShownPart() const {
    return form_.CurrentPart();
}

XPatch* EditorAuxSession::ShownPatch() const {
    return form_.CurrentPatch();
}

std::string EditorAuxSession::PartLabel() const {
    return mv::PartLabel(form_.ShownPart);
}

bool EditorAuxSession::ApplyEdit(bool refresh, const std::function<void()>& edit, int32_t firstPage,
                                 int32_t lastPage) {
    // Not through ApplyPatchEdit: an edit it defers runs after the window's stack is gone.
    XPatch* patch = form_.CurrentPatch();
    // Kept in a local so that the unlock names the part that was locked, even if ShownPart changes
    // meanwhile.
    const int32_t part = form_.ShownPart;
    // On false the edit has not run: either no patch is shown or the part's lock was not obtained.
    if (patch == nullptr || !form_.LockPart(part)) return false;
    struct Unlock {
        TEditorForm& form;
        int32_t part;
        ~Unlock() { form.UnlockPart(part); }
    } unlock{form_, part};
    // An empty function is allowed; RebuildGenerator passes nullptr to get just the preparation
    // and rebinding.
    if (edit) edit();
    PreparePatch(*patch);
    // LastVoice is an inclusive index: 3 rebinds voices 0 to 3, and -1 rebinds none.
    for (int32_t i = 0; i <= std::min(patch->LastVoice, kMaxPartVoices - 1); ++i)
        if (XVoice* voice = patch->BoundVoices[i]) BindVoiceModulation(voice, patch, patch->Globals);
    if (refresh) form_.RefreshPages(false, patch, firstPage, lastPage);
    return true;
}

void EditorAuxSession::RefreshPages(int32_t firstPage, int32_t lastPage) {
    form_.RefreshPages(false, form_.CurrentPatch(), firstPage, lastPage);
}

void EditorAuxSession::SetModified() {
    if (form_.Synthesizer == nullptr) return;
    form_.Synthesizer->SetPartModified(form_.CurrentPart());
    form_.Synthesizer->SetModified();
    form_.ModifiedChanged(false);
}

bool EditorAuxSession::OpenWindow(std::string_view name) {
    if (name == "Contours") return OpenContourEditor(form_, 0), true;
    // Clamped to at least 1, because generator 0 would open the window in contour mode.
    if (name == "Generators") return OpenContourEditor(form_, std::clamp(form_.CurrentWavetable, 1, 4)), true;
    return false;
}

// The generator number is ignored, and pages 22 to 25 are refreshed whichever generator changed.
void EditorAuxSession::RebuildGenerator(int32_t, bool refresh) {
    // The preparation synthesises every generator whose amplitudes or settings changed.
    ApplyEdit(refresh, nullptr, 22, 25);
}

void EditorAuxSession::RebuildCurrentWavetables() {
    form_.UpdatePart(form_.ShownPart, 1, true);
}

int32_t EditorAuxSession::MaxWindowSetting() const {
    return form_.Synth.Values.MaxWindow;
}

int32_t EditorAuxSession::CurrentGenerator() const {
    return std::clamp(form_.CurrentWavetable, 1, 4);
}

XDspTables* EditorAuxSession::WaveTables() const {
    return PreparationTables();
}

std::string EditorAuxSession::ModuleFolder() const {
    return CurrentPluginPaths().ModuleFolder;
}

void ShowContoursWindow(XOpenRequest& r) {
    if (r.Patch == nullptr) return;
    EditorAuxSession session(r.Form);
    auto window = std::make_unique<TContoursForm>(&r.Form.application(), r.Form.Interface, r.Form.Synthesizer,
                                                  session, *r.Patch, std::clamp(r.Generator, 0, 4));
    window->BuildHeader();
    window->ShowModal();
}

void ContoursClick(XHookCall& call) {
    OpenContourEditor(call.Form, 0);
}

} // namespace mv
