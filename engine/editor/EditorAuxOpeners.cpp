#include "engine/editor/EditorAuxOpeners.h"

#include <algorithm>

#include "common/RelaxedCells.h"
#include "engine/auxeditors/windows/TContoursForm.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/EditorHooks.h"
#include "engine/editor/TEditorForm.h"
#include "engine/gui/XSection.h"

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

void LfoHeaderClick(XHookCall& call) {
    TEditorForm& form = call.Form;
    XPatch* patch = form.CurrentPatch();
    if (patch == nullptr || call.Section == nullptr) return;
    if ((form.application().shiftState() & ui::shift::Ctrl) || form.CtrlKey) {
        // Without the lock: the renderer takes the zero phases at its next control step.
        for (int32_t i = 0; i <= std::min(patch->LastVoice, kMaxPartVoices - 1); ++i)
            if (XVoice* v = patch->BoundVoices[i])
                for (int l = 0; l < 4; ++l) {
                    StoreRelaxed(v->LfoPhase[l], 0.0f);
                    StoreRelaxed(v->AuxLfoPhase[l], 0.0f);
                }
        return;
    }
    const bool aux = call.Section->Caption.find("AuxLFO") != std::string::npos;
    const int lane = std::clamp(call.Lane, 1, 4) - 1;
    const int32_t shape = aux ? patch->AuxLfoShape[lane] : patch->LfoShape[lane];
    if (shape < 744 || shape > 843) return;
    patch->EditedContour = shape - 744;
    OpenContourEditor(form, 0);
}

} // namespace mv
