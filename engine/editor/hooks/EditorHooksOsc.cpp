// Hooks of the oscillator, aux-oscillator and operator pages: each keeps the derived fields its
// control feeds in step by the preparation's own rule for that lane, so an edit sounds as the
// reloaded patch does.
//
// Pitch edits do not touch the voices: the hook writes the derived terms and raises the part's
// retune request, which the renderer serves for every voice sounding at its next frame (a voice
// started meanwhile took the new terms at its note-on and is retuned once more, harmlessly).
// Edits that replace what the voices point at (waves, sync sources) run as a patch edit under the
// part lock, which prepares the patch and rebinds every bound voice.
#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHookSupport.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorHooksLock.h"
#include "engine/patch/XPatch.h"
#include "gui/XParam.h"
#include "gui/XParamButton.h"

#include "common/RelaxedCells.h"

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
    // Operator l and l + 4 share the lane's controls; the pitch cells of a lane go together, so
    // they are prepared with the renderer held.
    PrepareUnderPartLock(call.Form, [lane](XPatch& q) {
        for (int g = 0; g < 2; ++g) PrepareOperatorPitch(q, g, lane);
    });
    if (retune) RequestRetune(*p, kRetuneOperators);
}

void SuperOscillators(XHookCall& call, bool aux) {
    XPatch* p = call.Form.CurrentPatch();
    if (!p) return;
    PrepareUnderPartLock(call.Form, [aux](XPatch& q) {
        PrepareSuperCounts(q);
        for (int l = 0; l < 4; ++l) {
            if (aux)
                PrepareAuxSuperOscillator(q, l);
            else
                PrepareSuperOscillator(q, l);
        }
    });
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
    const int lane = LaneOf(call);
    PrepareUnderPartLock(call.Form, [lane](XPatch& q) { PrepareMainOscPitch(q, lane); });
    RequestRetune(*p, kRetuneOscillators);
}

// Center and Ratio: the tuned ratio and, for the sample oscillator of the lane, its loop and rate
// (the sample slot is rebound under the lock).
void OscCenterChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (!p) return;
    const int lane = LaneOf(call);
    PrepareUnderPartLock(call.Form, [lane](XPatch& q) {
        PrepareMainOscPitch(q, lane);
        UpdateSampleOscLoop(q, lane + 1);
    });
    RequestRetune(*p, kRetuneOscillators);
}

void AuxOscPitchChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (!p) return;
    const int lane = LaneOf(call);
    PrepareUnderPartLock(call.Form, [lane](XPatch& q) { PrepareAuxOscPitch(q, lane); });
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
    PrepareUnderPartLock(call.Form, [](XPatch& p) { PreparePitchExpCorrection(p); });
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
    PrepareUnderPartLock(call.Form, [](XPatch& p) {
        for (int l = 0; l < 4; ++l) {
            PrepareSuperOscillator(p, l);
            PrepareAuxSuperOscillator(p, l);
        }
    });
}

// Waveform, spectrum, overtone and sync master: the voices' wave and sync pointers change.
void OscRebindVoices(XHookCall& call) {
    call.Form.ApplyPatchEdit(false, {}, 0, 0);
}

// ---- Wave lanes, cycling buttons ------------------------------------------------------------------

namespace {

// The four-state TrueFM cycle: a left click counts up, a right click down, both modulo 4.
int32_t NextTrueFM(int32_t value, bool right) {
    if (!right) return (value + 1) & 3;
    return value == 0 ? 3 : (value - 1) & 3;
}

bool trueFMDown(int32_t value) {
    return value != 0;
}

void ShowTrueFM(XParamButton& button, int32_t value) {
    button.State = trueFMDown(value);
    button.SetCaption(value == 2 ? "|FM2|" : value == 3 ? "True|FM2|" : "TrueFM");
}

} // namespace

// WaveIndex, Overtone, Undertone, Interpolate and Bandlimit of a main oscillator: the lane's wave
// frame, levels, steps and band limit.
void OscWaveLaneChanged(XHookCall& call) {
    const int lane = LaneOf(call);
    PrepareUnderPartLock(call.Form, [lane](XPatch& p) { PrepareOscillatorWave(p, lane); });
}

void AuxOscWaveLaneChanged(XHookCall& call) {
    const int lane = LaneOf(call);
    PrepareUnderPartLock(call.Form, [lane](XPatch& p) {
        PrepareAuxOscillatorWave(p, lane);
        PrepareFormants(p, lane); // the formant read follows the lane's interpolation
    });
}

void OperatorWaveLaneChanged(XHookCall& call) {
    const int lane = LaneOf(call);
    PrepareUnderPartLock(call.Form, [lane](XPatch& p) {
        for (int g = 0; g < 2; ++g) PrepareOperatorWave(p, g, lane);
    });
}

// Formants and FormantFeed: the lane's formant table, mask and feed step.
void FormantsChanged(XHookCall& call) {
    const int lane = LaneOf(call);
    PrepareUnderPartLock(call.Form, [lane](XPatch& p) { PrepareFormants(p, lane); });
}

// XFade of a sample oscillator: the part's rates and what hangs on them.
void CrossfadeChanged(XHookCall& call) {
    PrepareUnderPartLock(call.Form, [](XPatch& p) { PrepareSampleRates(p); });
}

// WaveOver: bit 0 lets the wave index run free, bit 1 mirrors it ("WaveMirror").
void ReadWaveOver(XHookCall& call) {
    XParamButton* b = ButtonOf(call);
    XPatch* p = call.Form.CurrentPatch();
    if (!b || !p) return;
    const int32_t v = p->OscWaveOver[LaneOf(call)];
    OscButtonShown(XHookId::ReadWaveOver, *p, LaneOf(call) + 1, b->State);
    b->SetCaption((v & 2) ? "WaveMirror" : "WaveOver");
}

bool OscButtonShown(XHookId id, const XPatch& p, int32_t lane, bool& down) {
    const auto l = size_t((lane - 1) & 3);
    int32_t v = 0;
    switch (id) {
    case XHookId::ReadWaveOver:
        down = (LoadRelaxed(p.OscWaveOver[l]) & 1) != 0;
        return true;
    case XHookId::ReadTrueFM:
        v = LoadRelaxed(p.OscTrueFM[l]);
        break;
    case XHookId::ReadAuxTrueFM:
        v = LoadRelaxed(p.AuxOscTrueFM[l]);
        break;
    case XHookId::ReadOperatorTrueFM:
        v = LoadRelaxed(p.OPTrueFM[0][l]);
        break;
    case XHookId::ReadOperatorTrueFM2:
        v = LoadRelaxed(p.OPTrueFM[1][l]);
        break;
    default:
        return false;
    }
    down = trueFMDown(v);
    return true;
}

// A left click steps 0, 1, 3, 2; a right click 0, 2, 3, 1 (other values start at 1 and 0).
void WaveOverChanged(XHookCall& call) {
    XParamButton* b = ButtonOf(call);
    XPatch* p = call.Form.CurrentPatch();
    if (!b || !p) return;
    int32_t& v = p->OscWaveOver[LaneOf(call)];
    static constexpr int32_t kLeft[4] = {1, 3, 0, 2}, kRight[4] = {2, 0, 3, 1};
    const bool known = v >= 0 && v <= 3;
    v = b->RightClicked() ? (known ? kRight[v] : 0) : (known ? kLeft[v] : 1);
    ReadWaveOver(call);
    OscWaveLaneChanged(call);
}

void ReadTrueFM(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (XParamButton* b = ButtonOf(call); b && p) ShowTrueFM(*b, p->OscTrueFM[LaneOf(call)]);
}

void TrueFMChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    XParamButton* b = ButtonOf(call);
    if (!b || !p) return;
    const int lane = LaneOf(call);
    const int32_t mode = NextTrueFM(LoadRelaxed(p->OscTrueFM[lane]), b->RightClicked());
    StoreRelaxed(p->OscTrueFM[lane], mode);
    PrepareUnderPartLock(call.Form, [lane](XPatch& q) { PrepareMainOscPitch(q, lane); });
    ShowTrueFM(*b, mode);
}

void ReadAuxTrueFM(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (XParamButton* b = ButtonOf(call); b && p) ShowTrueFM(*b, p->AuxOscTrueFM[LaneOf(call)]);
}

void AuxTrueFMChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    XParamButton* b = ButtonOf(call);
    if (!b || !p) return;
    const int lane = LaneOf(call);
    const int32_t mode = NextTrueFM(LoadRelaxed(p->AuxOscTrueFM[lane]), b->RightClicked());
    StoreRelaxed(p->AuxOscTrueFM[lane], mode);
    PrepareUnderPartLock(call.Form, [lane](XPatch& q) { PrepareAuxOscPitch(q, lane); });
    ShowTrueFM(*b, mode);
}

// The operator groups' buttons work on their own group only.
template <int G>
void ReadOperatorTrueFMOf(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (XParamButton* b = ButtonOf(call); b && p) ShowTrueFM(*b, p->OPTrueFM[G][LaneOf(call)]);
}

template <int G>
void OperatorTrueFMOfChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    XParamButton* b = ButtonOf(call);
    if (!b || !p) return;
    const int lane = LaneOf(call);
    const int32_t mode = NextTrueFM(LoadRelaxed(p->OPTrueFM[G][lane]), b->RightClicked());
    StoreRelaxed(p->OPTrueFM[G][lane], mode);
    PrepareUnderPartLock(call.Form, [lane](XPatch& q) { PrepareOperatorPitch(q, G, lane); });
    ShowTrueFM(*b, mode);
}

void ReadOperatorTrueFM(XHookCall& call) {
    ReadOperatorTrueFMOf<0>(call);
}
void OperatorTrueFMChanged(XHookCall& call) {
    OperatorTrueFMOfChanged<0>(call);
}
void ReadOperatorTrueFM2(XHookCall& call) {
    ReadOperatorTrueFMOf<1>(call);
}
void OperatorTrueFM2Changed(XHookCall& call) {
    OperatorTrueFMOfChanged<1>(call);
}

} // namespace mv
