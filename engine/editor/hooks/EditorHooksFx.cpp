// Effect hooks of the Chorus/FX, Reverb/FX and Patch/FX pages and of the vocoder.
//
// The effect routines read many settings as four-lane loads of a pair block (main, its mirror,
// aux, its mirror), so a control that stores the first cell of a half copies it into the mirror.
// Mirrors and single derived cells are relaxed stores that the next effect control tick picks up;
// whatever replaces a buffer, a network, a shape binding or the chain's stages runs under the
// part lock.
#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/editor/form/TEditorForm.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorHooksLock.h"
#include "engine/patch/XPatch.h"
#include "gui/XParamSlider.h"

#include "common/RelaxedCells.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace mv {

namespace {

using H = XHookId;

template <class T>
void Mirror(T (&pair)[4]) {
    MirrorHalves(pair);
}

static_assert(kEffectEditStages == kFxStages && kEffectEditSlots == kMaxFxEdits);

const XFxEdit* EditOfSlot(int slot) {
    return EffectEdit(slot / kEffectEditSlots, slot % kEffectEditSlots);
}

// An effect's own edit as its row describes it.
void RunEffectEdit(XHookCall& call, int slot) {
    const XFxEdit* edit = EditOfSlot(slot);
    if (edit == nullptr) return;
    auto run = [edit](XPatch& p) {
        if (edit->Mirror) edit->Mirror(p);
        if (edit->Apply) edit->Apply(p);
    };
    if (edit->Locked)
        PrepareUnderPartLock(call.Form, run);
    else if (XPatch* p = call.Form.CurrentPatch())
        run(*p);
    if (edit->Chain) UpdateEffectChain(call.Form);
}

template <int Slot>
void EditHookAt(XHookCall& call) {
    RunEffectEdit(call, Slot);
}

constexpr int kEffectEditIds = kEffectEditStages * kEffectEditSlots;
constexpr auto kEffectEditHooks = []<int... Slot>(std::integer_sequence<int, Slot...>) {
    return std::array<XHookFn, sizeof...(Slot)>{&EditHookAt<Slot>...};
}
(std::make_integer_sequence<int, kEffectEditIds>());

// The effects' edits whose hooks are set, by stage and index.
template <class F>
void EachSetEdit(const XHookSet& h, F&& f) {
    for (const XEffectRow* row : EffectRows())
        for (size_t k = 0; k < row->Edits.size(); ++k)
            if (h[size_t(EffectEditHook(row->Stage, int(k)))]) f(row->Edits[k]);
}

} // namespace

XHookFn EffectEditHookFn(int slot) {
    return slot >= 0 && slot < kEffectEditIds && EditOfSlot(slot) ? kEffectEditHooks[size_t(slot)] : nullptr;
}

// The chain FXConfig and the wet levels ask for, composed aside; the lock is taken only to install
// a chain that differs from the installed one, so a Wet drag that crosses no zero locks nothing.
bool UpdateEffectChain(TEditorForm& form) {
    XPatch* p = form.CurrentPatch();
    if (p == nullptr) return false;
    // An effect switched on takes its lines under the same lock that installs its stage.
    if (EffectLinesTaken(*p) && EffectChainInstalled(*p, ComposeEffectChain(*p))) return false;
    RunLocked(form, [&form] {
        if (XPatch* q = form.CurrentPatch()) SelectEffectChain(*q);
    });
    return true;
}

// Both sliders bound to ChorusWet show the same value. The other one only shows it: the field is
// not written again, so its hooks do not run and the two never call each other back.
void ChorusWetChanged(XHookCall& call) {
    // The hook sits on sliders only.
    auto* self = static_cast<XParamSlider*>(call.Binding);
    if (XPatch* patch = call.Form.CurrentPatch()) Mirror(patch->ChorusWet);
    UpdateEffectChain(call.Form);
    XParamSlider* other =
        self == call.Form.ChorusWetSlider ? call.Form.PatchChorusWetSlider : call.Form.ChorusWetSlider;
    if (other != nullptr && other != self && self != nullptr) other->SetValue(false, true, self->Value, 0);
}

void ChorusLevelsChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    Mirror(p->ChorusDry);
    Mirror(p->ChorusPan);
    Mirror(p->ChorusStereoWidth);
    Mirror(p->ChorusMix1);
    Mirror(p->ChorusMix2);
}

void ChorusBuffersReset(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch(); p && p->Chorus) p->Chorus->AllocBuffers();
    });
}

// The chorus process reads its shapes through bound tables: rebound under the lock.
void ChorusShapeChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        XPatch* p = form.CurrentPatch();
        if (p == nullptr) return;
        for (int l = 0; l < 4; ++l) DeriveCurveMasks(*p, l);
        if (p->Chorus) p->Chorus->UpdateShapes();
    });
}

// The Wet the effect pages share: a stage whose levels all are 0 leaves the chain.
void FxWetChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch())
        for (const XEffectRow* row : EffectRows())
            if (row->MirrorWet) row->MirrorWet(*p);
    UpdateEffectChain(call.Form);
}

// The delay's matrix buttons and the reverb's matrix choose other process routines.
void FxChainChanged(XHookCall& call) {
    UpdateEffectChain(call.Form);
}

void FxDriveChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) {
        Mirror(p->Overdrive);
        Mirror(p->Distortion);
    }
}

// Threshold and Ratio: the limiter runs while a ratio is not 0 (NaN counts as not 0); the part
// frame reads its threshold and slope lanes from the render block.
void FxCompressorChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    Mirror(p->Threshold);
    Mirror(p->Ratio);
    DeriveLimiter(*p);
}

void FxBalanceChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) {
        StoreRelaxed(p->FXBalance1[1], LoadRelaxed(p->FXBalance1[0]));
        StoreRelaxed(p->FXBalance2[1], LoadRelaxed(p->FXBalance2[0]));
    }
}

// The cross-fades after effect slots 2 and 3: lane 1 into every lane, then each lane's rests.
void FxCrossFadeChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    const float a = LoadRelaxed(p->FX2CrossFade[0]), b = LoadRelaxed(p->FX3CrossFade[0]);
    for (int l = 0; l < 4; ++l) {
        StoreRelaxed(p->FX2CrossFade[l], a);
        StoreRelaxed(p->FX3CrossFade[l], b);
        DeriveCrossFades(*p, l);
    }
}

void DelayBuffersReset(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch(); p && p->Delay) p->Delay->AllocBuffers();
    });
}

void DelayClockedChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    Mirror(p->DelayClocked);
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* q = form.CurrentPatch(); q && q->Delay) q->Delay->UpdateParams();
    });
}

void DelayInterpolateChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) Mirror(p->DelayInterpolate);
}

void ReverbNetworkReset(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch(); p && p->Reverb) {
            p->Reverb->BuildNetwork(); // keeps the lines that are long enough
        }
    });
}

// A structure key (line counts, bases, densities, spreads, reflections): the network anew.
void ReverbNetworkChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch(); p && p->Reverb) {
            p->Reverb->BuildNetwork(); // keeps the lines that are long enough
            p->Reverb->UpdateParams();
            p->Reverb->UpdateTimeverb();
        }
    });
}

void ReverbModulationChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    Mirror(p->ReverbInterpolate);
    Mirror(p->ReverbMod);
    Mirror(p->ReverbRate);
    Mirror(p->ReverbRandom);
    Mirror(p->ReverbSmooth);
}

// The Timeverb's gains: the main reverb's pair (cells 1 and 2) takes the shown first cell.
void TimeverbLevelsChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    for (float* gains : {p->TimeverbWet, p->TimeverbThru, p->TimeverbWetInput, p->TimeverbDryInput,
                         p->TimeverbPass, p->TimeverbOutput})
        StoreRelaxed(gains[1], LoadRelaxed(gains[0]));
}

void TimeverbBandsChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch(); p && p->Reverb) p->Reverb->UpdateTimeverb();
    });
}

// The tanks' four-lane gains are a store the renderer could read half done: under the lock.
void TimeverbFeedbackChanged(XHookCall& call) {
    PrepareUnderPartLock(call.Form, [](XPatch& p) {
        if (p.Reverb) p.Reverb->SetTimeverbFeedback(p.TimeverbFeedback);
    });
}

// FXBrightness and the FX chain's DC filter: both scale with the effect rate.
void FxRateScalingChanged(XHookCall& call) {
    PrepareUnderPartLock(call.Form, [](XPatch& p) { PrepareRateScaling(p); });
}

// FXConfig: the effects set up again in the new order (the chain last).
void FxConfigChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch()) CreatePatchEffects(*p, false);
    });
}

// FXModRate: the stored form is the table's (shown - 1); the part frame's effect tick follows.
void FxControlRateChanged(XHookCall& call) {
    if (XPatch* p = call.Form.CurrentPatch()) DeriveFxControlPeriod(*p);
}

// The band sliders carry the filters they redesign as their lane: 1 the modulator band-passes,
// 2 the carrier's, 3 both. The voices read the designs at their control ticks: redesigned under
// the lock.
void VocoderBandChanged(XHookCall& call) {
    const int32_t lane = call.Binding ? call.Binding->Lane & 3 : 3;
    const int32_t mask = lane ? lane : 3;
    TEditorForm& form = call.Form;
    RunLocked(form, [&form, mask] {
        if (XPatch* p = form.CurrentPatch()) PrepareVocoder(*p, mask);
    });
}

// Bands and distributions: the spans and both filter sets.
void VocoderLayoutChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch()) {
            PrepareVocoderSpans(*p);
            PrepareVocoder(*p, 3);
        }
    });
}

// FastMod and PostFilter move the bands' span between the slow and fast, pre and post halves.
void VocoderRoutingChanged(XHookCall& call) {
    TEditorForm& form = call.Form;
    RunLocked(form, [&form] {
        if (XPatch* p = form.CurrentPatch()) PrepareVocoderSpans(*p);
    });
}

// Without a window: what the effect hooks above do to the cells their controls write, to the
// effect objects and to the chain.
void CopyWrittenFxCells(XPatch& p, const XHookSet& h) {
    if (h[size_t(H::ChorusWetChanged)]) Mirror(p.ChorusWet);
    if (h[size_t(H::FxWetChanged)])
        for (const XEffectRow* row : EffectRows())
            if (row->MirrorWet) row->MirrorWet(p);
    EachSetEdit(h, [&p](const XFxEdit& e) {
        if (e.Mirror) e.Mirror(p);
    });
    if (h[size_t(H::FxDriveChanged)]) {
        Mirror(p.Overdrive);
        Mirror(p.Distortion);
    }
    if (h[size_t(H::FxCompressorChanged)]) {
        Mirror(p.Threshold);
        Mirror(p.Ratio);
    }
    if (h[size_t(H::FxBalanceChanged)]) {
        StoreRelaxed(p.FXBalance1[1], LoadRelaxed(p.FXBalance1[0]));
        StoreRelaxed(p.FXBalance2[1], LoadRelaxed(p.FXBalance2[0]));
    }
    if (h[size_t(H::FxCrossFadeChanged)])
        for (int l = 1; l < 4; ++l) {
            StoreRelaxed(p.FX2CrossFade[l], LoadRelaxed(p.FX2CrossFade[0]));
            StoreRelaxed(p.FX3CrossFade[l], LoadRelaxed(p.FX3CrossFade[0]));
        }
    if (h[size_t(H::DelayClockedChanged)]) Mirror(p.DelayClocked);
    if (h[size_t(H::DelayInterpolateChanged)]) Mirror(p.DelayInterpolate);
    if (h[size_t(H::ReverbModulationChanged)]) {
        Mirror(p.ReverbInterpolate);
        Mirror(p.ReverbMod);
        Mirror(p.ReverbRate);
        Mirror(p.ReverbRandom);
        Mirror(p.ReverbSmooth);
    }
    if (h[size_t(H::TimeverbLevelsChanged)])
        for (float* gains : {p.TimeverbWet, p.TimeverbThru, p.TimeverbWetInput, p.TimeverbDryInput,
                             p.TimeverbPass, p.TimeverbOutput})
            StoreRelaxed(gains[1], LoadRelaxed(gains[0]));
}

void ApplyFxHooksWithoutWindow(XPatch& p, const XHookSet& h) {
    if (h[size_t(H::FxConfigChanged)]) CreatePatchEffects(p, false);
    if (XChorus* chorus = p.Chorus) {
        if (h[size_t(H::ChorusBuffersReset)]) chorus->AllocBuffers();
        if (h[size_t(H::ChorusShapeChanged)]) chorus->UpdateShapes();
        if (h[size_t(H::ChorusStartPhaseChanged)]) chorus->RestartLfoPhases();
    }
    if (XDelay* delay = p.Delay) {
        if (h[size_t(H::DelayBuffersReset)] || h[size_t(H::DelayLengthChanged)]) delay->AllocBuffers();
        if (h[size_t(H::DelayClockedChanged)]) delay->UpdateParams();
    }
    EachSetEdit(h, [&p](const XFxEdit& e) {
        if (e.Apply) e.Apply(p);
    });
    if (XReverb* reverb = p.Reverb) {
        if (h[size_t(H::ReverbNetworkReset)]) reverb->BuildNetwork();
        if (h[size_t(H::ReverbNetworkChanged)] || h[size_t(H::ReverbTapLevelsChanged)]) {
            reverb->BuildNetwork();
            reverb->UpdateParams();
            reverb->UpdateTimeverb();
        }
        if (h[size_t(H::TimeverbBandsChanged)]) reverb->UpdateTimeverb();
        if (h[size_t(H::TimeverbFeedbackChanged)]) reverb->SetTimeverbFeedback(p.TimeverbFeedback);
    }
    if (h[size_t(H::FxBrightnessChanged)] || h[size_t(H::FxDcFilterChanged)] || h[size_t(H::DcFilterChanged)])
        PrepareRateScaling(p);
    if (h[size_t(H::ControlRateChanged)]) DeriveFxControlPeriod(p);
    if (h[size_t(H::VocoderBandChanged)] || h[size_t(H::VocoderLayoutChanged)]) PrepareVocoder(p, 3);
    TakeEffectLines(p);
    if (const XFxChainChoice chain = ComposeEffectChain(p); !EffectChainInstalled(p, chain))
        InstallEffectChain(p, chain);
}

bool FxHookKeepsBindings(XHookFn fn) {
    static constexpr XHookFn kKeep[] = {
        &ChorusWetChanged,
        &ChorusLevelsChanged,
        &ChorusBuffersReset,
        &ChorusShapeChanged,
        &FxWetChanged,
        &FxChainChanged,
        &FxDriveChanged,
        &FxCompressorChanged,
        &FxBalanceChanged,
        &FxCrossFadeChanged,
        &DelayBuffersReset,
        &DelayClockedChanged,
        &DelayInterpolateChanged,
        &ReverbNetworkReset,
        &ReverbNetworkChanged,
        &ReverbModulationChanged,
        &TimeverbLevelsChanged,
        &TimeverbBandsChanged,
        &TimeverbFeedbackChanged,
        &FxRateScalingChanged,
        &FxControlRateChanged,
        &VocoderBandChanged,
        &VocoderLayoutChanged,
        &VocoderRoutingChanged,
        &ReverbTapLevelsChanged,
        &ChorusStartPhaseChanged,
    };
    if (std::find(std::begin(kKeep), std::end(kKeep), fn) != std::end(kKeep)) return true;
    const auto* hook = std::find(kEffectEditHooks.begin(), kEffectEditHooks.end(), fn);
    if (hook == kEffectEditHooks.end()) return false;
    const XFxEdit* edit = EditOfSlot(int(hook - kEffectEditHooks.begin()));
    return edit && edit->KeepsBindings;
}

} // namespace mv
