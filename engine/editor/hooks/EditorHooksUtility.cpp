// The patch utility commands in the window: the block copies and optimize run as ApplyPatchEdit's
// edit step, so the renderer never sees a half-copied block or the routes before their preparation.
#include "engine/core/XMulti.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorOpeners.h"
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
    // Pages are searched in order and the first match wins. The cast drops null views and controls
    // of another class, so a control of a different kind bound to the same cell is passed over.
    for (const auto& page : f.PageControls)
        for (const TInterfaceForm::ViewMember& m : page)
            if (auto* c = dynamic_cast<C*>(m.View); c && c->Offset == int32_t(offset)) return c;
    return nullptr;
}

// The synth is marked even when there is no current part; the part's own flag is set only when one
// exists.
void markModified(TEditorForm& f) {
    if (XMulti* part = f.CurrentPart()) part->Modified = true;
    f.Synth.SetModified();
}

} // namespace

void OptimizePatchClick(TEditorForm& f) {
    XPatch* p = f.CurrentPatch();
    XMulti* part = f.CurrentPart();
    if (p == nullptr || part == nullptr) return;
    // The voices are reset in the same edit step that changes the routes, after the optimizer has
    // finished with the patch.
    f.ApplyPatchEdit(
        true,
        [p, part] {
            OptimizePatch(*p);
            part->ResetPartVoices();
        },
        TEditorForm::kAllPages, TEditorForm::kAllPages);
    // The flags are set before ModifiedChanged, so the form is told only once the part already
    // counts as modified.
    markModified(f);
    f.ModifiedChanged(false);
}

void Osc2AuxOscClick(TEditorForm& f) {
    XPatch* p = f.CurrentPatch();
    if (p == nullptr) return;
    // This comes after the null check, so a click with no current patch marks nothing.
    markModified(f);
    f.ApplyPatchEdit(
        true, [p] { CopyOscillatorsToAux(*p); }, TEditorForm::kAllPages, TEditorForm::kAllPages);
    f.ModifiedChanged(false);
}

void AuxOsc2OscClick(TEditorForm& f) {
    XPatch* p = f.CurrentPatch();
    if (p == nullptr) return;
    markModified(f);
    f.ApplyPatchEdit(
        true, [p] { CopyAuxToOscillators(*p); }, TEditorForm::kAllPages, TEditorForm::kAllPages);
    f.ModifiedChanged(false);
}

void FilterA2BClick(TEditorForm& f) {
    XPatch* p = f.CurrentPatch();
    if (p == nullptr) return;
    markModified(f);
    f.ApplyPatchEdit(
        true,
        [&f, p] {
            CopyFilterAToB(*p);
            // Filter B's type selectors set the poles of their new types.
            for (int l = 0; l < kLanes; ++l)
                if (auto* c = boundAt<XParamCombo>(f, offsetof(XPatch, FilterType) + 4 * size_t(l));
                    c && c->OnWrite) {
                    // The copy wrote the patch cells directly, so the combo must reread its cell
                    // before its write hook runs; otherwise the hook would work from the old
                    // selection. Lane l's cell lies 4 * l bytes past the first, so l = 1 looks for
                    // the control at offset + 4.
                    c->ReadFromData();
                    c->OnWrite(*c);
                }
            // Only mode 0 is changed; another mode stays as chosen. The switch goes through the
            // button when one is bound, and straight into the cell as 1 when none is.
            if (p->FilterMode == 0) {
                if (auto* b = boundAt<XParamButton>(f, offsetof(XPatch, FilterMode)))
                    b->SetState(true);
                else
                    p->FilterMode = 1;
            }
            // Runs last, so it prepares from the copied types and the mode settled above.
            PrepareFilterModes(*p);
        },
        TEditorForm::kAllPages, TEditorForm::kAllPages);
    f.ModifiedChanged(false);
}

void FilterB2AClick(TEditorForm& f) {
    XPatch* p = f.CurrentPatch();
    if (p == nullptr) return;
    markModified(f);
    // Unlike the A to B copy, this step runs no selector hooks and does not switch FilterMode
    // itself.
    f.ApplyPatchEdit(
        true,
        [p] {
            CopyFilterBToA(*p);
            PrepareFilterModes(*p);
        },
        TEditorForm::kAllPages, TEditorForm::kAllPages);
    f.ModifiedChanged(false);
}

void ShowUtilityMenu(TEditorForm& f, ui::Control* at) {
    ui::PopupMenu menu;
    menu.items.add("Copy Oscillators &Main>Aux", [&f] { Osc2AuxOscClick(f); });
    menu.items.add("Copy Oscillators Au&x>Main", [&f] { AuxOsc2OscClick(f); });
    menu.items.addSeparator();
    menu.items.add("Copy Filters &A>B", [&f] { FilterA2BClick(f); });
    menu.items.add("Copy Filters &B>A", [&f] { FilterB2AClick(f); });
    menu.items.addSeparator();
    menu.items.add("&Optimize Patch", [&f] { OptimizePatchClick(f); });
    menu.items.addSeparator();
    menu.items.add("&Tuning Editor", [&f] { TuningClick(f); });
    menu.items.addSeparator();
    menu.items.add("Edit &Mervalunda.ini", [&f] { MervalundaIniClick(f); });
    // The menu opens at the control's lower left corner: a header 20 high gives the point 20 below
    // its top. Without a control it opens at 0, 0.
    const ui::Point where = at ? at->toScreen({0, at->height()}) : ui::Point{0, 0};
    menu.popup(f.application(), where);
}

// The "Control" header: the multi editor, or with the right button the utility menu.
void ControlHeaderClick(XHookCall& call) {
    // A call without a section counts as a plain click and opens the multi editor.
    if (call.Section && call.Section->RightClicked())
        ShowUtilityMenu(call.Form, call.Section);
    else
        OpenMultiEditor(call.Form);
}

} // namespace mv
