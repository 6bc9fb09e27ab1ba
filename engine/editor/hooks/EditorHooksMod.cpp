// Hooks of the matrix and special-modulation pages.
#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/RoutineSelection.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHookSupport.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/IdSpaces.h"
#include "gui/XInterface.h"
#include "gui/XParamCombo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace mv {

// The ends of a Min or Max slider beyond +-8 stand for an open range.
void ClampOpenEnds(XHookCall& call) {
    if (!call.Value) return;
    if (*call.Value < -8.0) *call.Value = -9999999.0;
    if (*call.Value > 8.0) *call.Value = 9999999.0;
}

// A route's source, destination, curve or shape, or a direct-modulation target changed: the part's
// derived route state (groups in use, curve masks, direct-modulation offsets) is prepared again
// and every voice bound to the part rebinds its routes, as after a patch load, under the part's lock.
void PreparePartRoutes(XHookCall& call) {
    call.Form.ApplyPatchEdit(false, {}, 0, 0);
}

// ---- Special modulation: sync, trans modulation, modifiers, matrix extents, MIDI rate ---------

namespace {

void RebindVoices(XPatch& p) {
    ForEachBoundVoice(p, [&p](XVoice& v) { BindVoiceModulation(&v, &p, p.Globals); });
}

} // namespace

void SyncModDestChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        RebindVoices(p);
        DeriveSourceFlags(p);
    });
}

void SyncModSourceChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        RebindVoices(p);
        DeriveSyncModBias(p, l);
    });
}

void TransModSourceChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        RebindVoices(p);
        DeriveSourceFlags(p);
    });
}

// The voices' volume follows the new source at once: every bound voice binds it under the lock.
void VolumeSourceChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) { RebindVoices(p); });
}

// A destination of the editor matrix: the row's name follows its target (a registry index + 1,
// so a saved or copied patch names what it drives), and the drain walks the rows up to the
// last one with a target.
void EditModRowsChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    if (auto* c = static_cast<XParamCombo*>(call.Binding); c && c->Bound() && c->Data == p) {
        const auto at = [&](const int32_t(&targets)[kEditModRows]) {
            const auto first =
                int32_t(reinterpret_cast<const char*>(&targets) - reinterpret_cast<const char*>(p));
            const int32_t r = (c->Offset - first) / int32_t(sizeof(int32_t));
            return c->Offset >= first && r < kEditModRows ? r : -1;
        };
        const int32_t r1 = at(p->EditModTarget), r2 = at(p->EditModTarget2);
        if (const int32_t r = r1 >= 0 ? r1 : r2; r >= 0 && call.Form.Interface) {
            const int32_t target = r1 >= 0 ? p->EditModTarget[r] : p->EditModTarget2[r];
            const ParamTable entries = call.Form.Interface->Registry.Entries();
            const std::string_view name = target >= 1 && size_t(target) <= entries.size()
                                              ? std::string_view(entries[size_t(target - 1)].Name)
                                              : std::string_view();
            SetText(r1 >= 0 ? p->EditModDest[r] : p->EditModDest2[r], name);
        }
    }
    StoreRelaxed(p->Derived.EditModRows, EditModRowsInUse(*p));
}

// The trans-modulation smoothing of the lane.
void TransModFilterChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveTransModSmoothing(*p, LaneIndex(call));
}

// The operation routines and the chain of the highest modifier in use.
void ModifierOperationChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) { SelectModifierRoutines(p); });
}

// The matrix groups the audio-rate and fast stages run, held to the groups in use.
void AudioMatrixChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveMatrixExtents(*p);
}

void FastMatrixChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveMatrixExtents(*p);
}

void MidiModRateChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveMidiModRate(*p);
}

} // namespace mv
