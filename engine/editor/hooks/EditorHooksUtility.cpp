// The patch utility commands in the window: the block copies and optimize run as ApplyPatchEdit's
// edit step, so the renderer never sees a half-copied block or the routes before their preparation.
#include "engine/core/XMulti.h"
#include "engine/core/XSynthesizer.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorUtilities.h"
#include "engine/patch/PatchOptimizer.h"
#include "engine/patch/XPatch.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XSection.h"

#include "platform/ui/PopupMenu.h"

#include <cstddef>

namespace mv {

namespace {

// The bound control of a kind at a byte offset of the patch, on any page (or null).
template <class C>
C* boundAt(TEditorForm& f, size_t offset) {
    for (const auto& page : f.PageControls)
        for (const TInterfaceForm::ViewMember& m : page)
            if (auto* c = dynamic_cast<C*>(m.View); c && c->Offset == int32_t(offset)) return c;
    return nullptr;
}

void markModified(TEditorForm& f) {
    if (XMulti* part = f.CurrentPart()) part->Modified = true;
    f.Synth.SetModified();
}

} // namespace

void TEditorForm::OptimizePatchClick() {
    XPatch* p = CurrentPatch();
    XMulti* part = CurrentPart();
    if (p == nullptr || part == nullptr) return;
    ApplyPatchEdit(
        true,
        [p, part] {
            OptimizePatch(*p);
            part->ResetPartVoices();
        },
        kAllPages, kAllPages);
    markModified(*this);
    ModifiedChanged(false);
}

void TEditorForm::Osc2AuxOscClick() {
    XPatch* p = CurrentPatch();
    if (p == nullptr) return;
    markModified(*this);
    ApplyPatchEdit(
        true, [p] { CopyOscillatorsToAux(*p); }, kAllPages, kAllPages);
    ModifiedChanged(false);
}

void TEditorForm::AuxOsc2OscClick() {
    XPatch* p = CurrentPatch();
    if (p == nullptr) return;
    markModified(*this);
    ApplyPatchEdit(
        true, [p] { CopyAuxToOscillators(*p); }, kAllPages, kAllPages);
    ModifiedChanged(false);
}

void TEditorForm::FilterA2BClick() {
    XPatch* p = CurrentPatch();
    if (p == nullptr) return;
    markModified(*this);
    ApplyPatchEdit(
        true,
        [this, p] {
            CopyFilterAToB(*p);
            // Filter B's type selectors set the poles of their new types.
            for (int l = 0; l < kLanes; ++l)
                if (auto* c = boundAt<XParamCombo>(*this, offsetof(XPatch, FilterType) + 4 * size_t(l));
                    c && c->OnWrite) {
                    c->ReadFromData();
                    c->OnWrite(*c);
                }
            if (p->FilterMode == 0) {
                if (auto* b = boundAt<XParamButton>(*this, offsetof(XPatch, FilterMode)))
                    b->SetState(true);
                else
                    p->FilterMode = 1;
            }
            PrepareFilterModes(*p);
        },
        kAllPages, kAllPages);
    ModifiedChanged(false);
}

void TEditorForm::FilterB2AClick() {
    XPatch* p = CurrentPatch();
    if (p == nullptr) return;
    markModified(*this);
    ApplyPatchEdit(
        true,
        [p] {
            CopyFilterBToA(*p);
            PrepareFilterModes(*p);
        },
        kAllPages, kAllPages);
    ModifiedChanged(false);
}

void TEditorForm::ShowUtilityMenu(ui::Control* at) {
    ui::PopupMenu menu;
    menu.items.add("Copy Oscillators &Main>Aux", [this] { Osc2AuxOscClick(); });
    menu.items.add("Copy Oscillators Au&x>Main", [this] { AuxOsc2OscClick(); });
    menu.items.addSeparator();
    menu.items.add("Copy Filters &A>B", [this] { FilterA2BClick(); });
    menu.items.add("Copy Filters &B>A", [this] { FilterB2AClick(); });
    menu.items.addSeparator();
    menu.items.add("&Optimize Patch", [this] { OptimizePatchClick(); });
    menu.items.addSeparator();
    menu.items.add("&Tuning Editor", [this] { TuningClick(); });
    menu.items.addSeparator();
    menu.items.add("Edit &Mervalunda.ini", [this] { MervalundaIniClick(); });
    const ui::Point where = at ? at->toScreen({0, at->height()}) : ui::Point{0, 0};
    menu.popup(application(), where);
}

// The "Control" header: the multi editor, or with the right button the utility menu.
void ControlHeaderClick(XHookCall& call) {
    if (call.Section && call.Section->RightClicked())
        call.Form.ShowUtilityMenu(call.Section);
    else
        call.Form.OpenMultiEditor();
}

} // namespace mv
