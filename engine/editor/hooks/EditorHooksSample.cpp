// Sample oscillator hooks and the part's four sample slots: the "Osc #n" headers load or clear a
// slot's sample and show which slots hold one; the sample and grain controls prepare the slot.
#include "engine/core/XSynthCore.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorHooksLock.h"
#include "engine/patch/XPatch.h"
#include "gui/EditorSettings.h"
#include "gui/XSection.h"
#include "platform/ui/Dialogs.h"

#include <string>

namespace mv {

namespace {

std::string FilePart(std::string_view path) {
    const size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

} // namespace

void UpdateOscillatorCaptions(TEditorForm& form) {
    XPatch* p = form.CurrentPatch();
    if (p == nullptr) return;
    for (int n = 1; n <= 4; ++n) {
        XSection* h = form.OscHeaders[size_t(n)];
        if (h == nullptr) continue;
        const std::string name = FilePart(p->SampleOscFile[n - 1].View());
        h->hint = EditorSettings().ParamHints && name.empty() ? "*" + h->Name : name;
        h->Caption = std::string(" ") + (name.empty() ? "" : "*") + "Osc #" + std::to_string(n);
        h->invalidate();
    }
}

// The engine reads the file into its sample cache before it locks the part, and holds the lock
// only to bind the slot and clear the voices' play positions; an unreadable file leaves the slot
// empty and keeps its name.
bool SetPartSample(TEditorForm& form, int32_t part, int32_t slot, const std::string& file) {
    const bool done = form.Synth.SetPartSample(part, slot, file);
    UpdateOscillatorCaptions(form);
    return done;
}

// "Osc #n": Ctrl (or the controller's Ctrl) clears slot n; otherwise a file dialog loads it.
void OscSectionClick(XHookCall& call) {
    TEditorForm& form = call.Form;
    const int32_t slot = call.Lane;
    XPatch* p = form.CurrentPatch();
    if (p == nullptr || slot < 1 || slot > 4) return;
    if ((form.application().shiftState() & ui::shift::Ctrl) != 0 || form.CtrlKey) {
        SetPartSample(form, form.ShownPart, slot, "");
        return;
    }
    ui::FileDialogOptions o;
    o.title = "Load Sample #" + std::to_string(slot);
    o.defaultExt = "wav";
    o.filter = "WAV Files (*.wav)|*.wav|All Files (*.*)|*.*";
    o.fileName = std::string(p->SampleOscFile[slot - 1].View());
    bool chosen = false;
    form.EnterKeyboardMode();
    chosen = ui::openFileDialog(form.application(), o);
    form.LeaveKeyboardMode();
    if (chosen) SetPartSample(form, form.ShownPart, slot, o.fileName);
}

// "SampleLoop": the slot's guards and playback rate.
void SampleLoopChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) UpdateSampleOscLoop(*p, call.Lane);
}

// "SampleMod": the render and control routines; the voices' plan follows at the unlock.
void SampleModChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch()) SelectSampleOscRoutines(*p);
    });
}

// "Upsample" and "SampleFilter": the part's sample sections, rates and routines.
void SampleRatesChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch()) PrepareSampleRates(*p);
    });
}

// The grain controls: the slot's play set-up again. A new grain buffer is published and the old
// one freed under the lock, so no voice reads a freed block.
void GrainChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    const int32_t slot = call.Lane;
    RunLocked(form, [&form, slot] {
        if (XPatch* p = form.CurrentPatch()) PrepareSampleSlot(*p, slot);
    });
}

} // namespace mv
