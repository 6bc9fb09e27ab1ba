// Hooks of the engine, voice and arpeggiator settings of the Patch/FX page (and the Slicer and
// ModFactor controls of the oscillator and special-modulation pages): processing and oversampling,
// control rates, the reductor, DC filters, the part's routing, the panic reset, the arpeggiator and
// step sequencer, chord memory and the play-note test.
//
// Whatever touches the voices, the part's MIDI handling, the decimators, the routine slots or the
// effect objects runs under the part lock; the lock also holds the part's MIDI intake off.
#include "engine/core/XArpeggiator.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/RoutineSelection.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorHooksLock.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/XPatch.h"

#include "common/RelaxedCells.h"

#include <algorithm>
#include <cmath>

namespace mv {

// "Engine": every change locks, since the decimators and the rates change under the renderer;
// only a change that moves the effect rate (or keeps effects oversampled) builds the effects anew.
void EngineModeChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    form.ApplyPatchEdit(
        false,
        [&form] {
            XPatch* p = form.CurrentPatch();
            if (p == nullptr) return;
            const float oldFxRate = p->Derived.FxRate[0];
            PrepareSampleRates(*p);
            PrepareRateScaling(*p);
            if (XMulti* part = form.CurrentPart()) part->InitHalfbandFilters();
            if ((p->Oversample & 8) != 0 || p->Derived.FxRate[0] != oldFxRate) CreatePatchEffects(*p, true);
        },
        0, 0);
}

// "HyperEngine": some oscillator modes choose their routine by it; the routine slots and the
// voices' plan change, so it runs as a whole edit cycle.
void HyperEngineChanged(XHookCall& call) {
    call.Form.ApplyPatchEdit(false, {}, 0, 0);
}

// "ModRate": the rates, every bound voice's control countdown, and the operators of the voices
// still sounding retuned to the new tick.
void ModRateChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        XPatch* p = form.CurrentPatch();
        if (p == nullptr) return;
        PrepareSampleRates(*p);
        for (int32_t k = 0; k <= std::min(p->LastVoice, kMaxPartVoices - 1); ++k)
            if (XVoice* v = p->BoundVoices[k]) v->ControlCountdown = std::max(p->ControlRate, 0);
        if (XMulti* part = form.CurrentPart()) part->RetuneSoundingOperators();
    });
}

// Slicer, ModFactor, AmpFilt and Reductor (stored as shown - 1 by its row): the rate values, which
// the control modules and the morph banks read as they run.
void RatePrepareChanged(XHookCall& call) {
    PrepareUnderPartLock(call.Form, [](XPatch& p) { PrepareSampleRates(p); });
}

// The part's DC filter: its coefficient in every lane.
void DcFilterChanged(XHookCall& call) {
    PrepareUnderPartLock(call.Form, [](XPatch& p) { PrepareRateScaling(p); });
}

void AltSignChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch())
        for (int l = 0; l < 4; ++l) DeriveAltSign(*p, l);
}

// "Oscillate": the idle routine; the voices' plan is rebuilt as the lock is released.
void OscillateChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch()) SelectIdleRoutine(*p);
    });
}

// "MainMix" and "PartOut": the mixer reads the masks as four lanes, all four from one setting.
void PartOutputChanged(XHookCall& call) {
    PrepareUnderPartLock(call.Form, [](XPatch& p) {
        for (int32_t* mask : {p.MainMask, p.SecondMask}) {
            const int32_t v = LoadRelaxed(mask[0]);
            for (int l = 1; l < 4; ++l) StoreRelaxed(mask[l], v);
        }
    });
}

// "PlayNote": the part plays its PlayNote key, or all notes off below 0. The part's MIDI handling
// runs under the lock, as it would on the rendering side.
void PlayNoteChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        XPatch* p = form.CurrentPatch();
        XMulti* part = form.CurrentPart();
        if (p == nullptr || part == nullptr) return;
        if (p->PlayNote < 0)
            part->PartAllNotesOff();
        else
            part->PartPlayNote();
    });
}

// The "Voice" header: the panic reset. Voices, the four effects and the arpeggiator start over.
void VoiceResetClick(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        XPatch* p = form.CurrentPatch();
        XMulti* part = form.CurrentPart();
        if (p == nullptr || part == nullptr) return;
        part->ResetPartVoices();
        ResetPatchEffects(*p);
        part->Arpeggiator.Reset();
    });
}

// The arpeggiator's keys: staged, taken at its next step (a newer staging replaces a pending one).
void ArpParamsChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    XMulti* part = call.Form.CurrentPart();
    if (p && part) part->Arpeggiator.SetParams(XArpSettings::Of(*p));
}

// "Steps" and "Sequencers": staged like the arpeggiator's keys. Without sequencers the step
// signal goes back to the zero vector a fresh patch starts from.
void StepSeqSizeChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    XPatch* p = form.CurrentPatch();
    XMulti* part = form.CurrentPart();
    if (p == nullptr || part == nullptr) return;
    part->Arpeggiator.SetStepSeq(p->StepSeqLength, p->StepSequencers);
    DeriveStepSeqLastStep(*p);
    if (p->StepSequencers == 0)
        RunLocked(form, [&form] {
            if (XPatch* q = form.CurrentPatch())
                q->StepValues = q->Cells.ZeroVector ? q->Cells.ZeroVector : FallbackCell();
        });
}

// A chord-memory note: the part's voices are released, so no chord keeps its old notes.
void ChordMemChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XMulti* part = form.CurrentPart()) part->PartReleaseAllVoices();
    });
}

} // namespace mv
