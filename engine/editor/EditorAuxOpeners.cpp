#include "engine/editor/EditorAuxOpeners.h"

#include <algorithm>

#include "engine/auxeditors/windows/TContoursForm.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/editor/EditorHooks.h"
#include "engine/editor/TEditorForm.h"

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
    if (form_.CurrentPatch() == nullptr) return false;
    form_.ApplyPatchEdit(refresh, edit, firstPage, lastPage);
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
    if (name == "Generators") return OpenContourEditor(form_, std::clamp(form_.CurrentWavetable, 1, 4)), true;
    return false;
}

void EditorAuxSession::RebuildGenerator(int32_t, bool refresh) {
    // The preparation synthesises every generator whose amplitudes or settings changed.
    form_.ApplyPatchEdit(refresh, nullptr, 22, 25);
}

void EditorAuxSession::RebuildCurrentWavetables() {
    form_.Synth.UpdatePart(form_.ShownPart, 1, true);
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

void OpenContourEditor(TEditorForm& form, int32_t generator) {
    XPatch* patch = form.CurrentPatch();
    if (patch == nullptr) return;
    EditorAuxSession session(form);
    auto window = std::make_unique<TContoursForm>(&form.application(), form.Interface, form.Synthesizer,
                                                  session, *patch, generator);
    window->BuildHeader();
    window->ShowModal();
}

void ContoursClick(XHookCall& call) {
    OpenContourEditor(call.Form, 0);
}

} // namespace mv
