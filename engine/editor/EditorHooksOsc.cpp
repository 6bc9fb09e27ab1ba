// Hooks of the oscillator, aux-oscillator and operator pages: each keeps the derived fields its
// control feeds in step by the preparation's own rule for that lane, so an edit sounds as the
// reloaded patch does.
//
// Pitch edits do not touch the voices: the hook writes the derived terms and raises the part's
// retune request, which the renderer serves for every voice sounding at its next frame (a voice
// started meanwhile took the new terms at its note-on and is retuned once more, harmlessly).
// Edits that replace what the voices point at (waves, sync sources) run as a patch edit under the
// part lock, which prepares the patch and rebinds every bound voice.
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/editor/EditorHooks.h"
#include "engine/editor/TEditorForm.h"
#include "engine/gui/XParam.h"
#include "engine/patch/XPatch.h"

namespace mv {

namespace {

// The control's lane 0..3: its binding's lane where it has one, else the row's.
int LaneOf(const XHookCall& call) {
    const int32_t lane =
        call.Binding && call.Binding->Lane >= 1 && call.Binding->Lane <= 4 ? call.Binding->Lane : call.Lane;
    return int((lane - 1) & 3);
}

void RequestRetune(XPatch& patch, uint32_t bits) {
    RequestVoiceWork(patch.Render, bits);
}

void OperatorLanes(XHookCall& call, bool retune) {
    XPatch* p = call.Form.CurrentPatch();
    if (!p) return;
    const int lane = LaneOf(call);
    // Operator l and l + 4 share the lane's controls.
    for (int g = 0; g < 2; ++g) PrepareOperatorPitch(*p, g, lane);
    if (retune) RequestRetune(*p, kRetuneOperators);
}

void SuperOscillators(XHookCall& call, bool aux) {
    XPatch* p = call.Form.CurrentPatch();
    if (!p) return;
    PrepareSuperCounts(*p);
    for (int l = 0; l < 4; ++l) {
        if (aux)
            PrepareAuxSuperOscillator(*p, l);
        else
            PrepareSuperOscillator(*p, l);
    }
}

} // namespace

// A start phase below zero means "free running": any negative value is stored as -1.
void ClampStartPhase(XHookCall& call) {
    if (call.Value && *call.Value < 0.0) *call.Value = -1.0;
}

// Semitone, Transpose, Detune, Tracking, FixedFreq and OscRange of a main oscillator.
void OscPitchChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (!p) return;
    PrepareMainOscPitch(*p, LaneOf(call));
    RequestRetune(*p, kRetuneOscillators);
}

// Center and Ratio: the tuned ratio and, for the sample oscillator of the lane, its loop and rate
// (the sample slot is rebound under the lock).
void OscCenterChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (!p) return;
    const int lane = LaneOf(call);
    PrepareMainOscPitch(*p, lane);
    RequestRetune(*p, kRetuneOscillators);
    const int32_t part = call.Form.ShownPart;
    if (!call.Form.LockPart(part)) return;
    struct Unlock {
        TEditorForm& form;
        int32_t part;
        ~Unlock() { form.UnlockPart(part); }
    } unlock{call.Form, part};
    UpdateSampleOscLoop(*p, lane + 1);
}

void AuxOscPitchChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (!p) return;
    PrepareAuxOscPitch(*p, LaneOf(call));
    RequestRetune(*p, kRetuneAuxOscillators);
}

// Coarse, Fine, Detune, Transpose, Tracking, Center, FixedFreq and OscRange of an operator.
void OperatorPitchChanged(XHookCall& call) {
    OperatorLanes(call, true);
}

// Breakpoint, ScaleL/ScaleR, RateScaling and FSkirt: read at the next note-on.
void OperatorScalingChanged(XHookCall& call) {
    OperatorLanes(call, false);
}

void PitchExpChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) PreparePitchExpCorrection(*p);
}

// Saws, level, type, shape and spread: the sub-voice span and every lane's partial levels.
void SuperOscChanged(XHookCall& call) {
    SuperOscillators(call, false);
}

void AuxSuperOscChanged(XHookCall& call) {
    SuperOscillators(call, true);
}

// Both filter steps of every lane, by the preparation's rule (the generator rate divides).
void SuperFilterChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (!p) return;
    for (int l = 0; l < 4; ++l) {
        PrepareSuperOscillator(*p, l);
        PrepareAuxSuperOscillator(*p, l);
    }
}

// Waveform, spectrum, overtone and sync master: the voices' wave and sync pointers change.
void OscRebindVoices(XHookCall& call) {
    call.Form.ApplyPatchEdit(false, {}, 0, 0);
}

} // namespace mv
