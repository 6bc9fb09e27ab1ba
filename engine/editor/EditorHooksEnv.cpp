// Hooks of the LFOs, envelopes, lag and sample-and-hold: rates as reciprocals, the curve and shape
// masks, the realtime-sync masks, the envelope steps held to the stages, the aux envelope's
// release mode and the held values. Rates are relaxed stores the renderer takes at its next
// control step; shape and curve tables and voice state change with the part locked.
#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/ModulationRates.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/EditorHookSupport.h"
#include "engine/gui/XParamButton.h"
#include "engine/gui/XParamCombo.h"
#include "engine/gui/XParamSlider.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace mv {

namespace {

void RebindVoices(XPatch& p) {
    ForEachBoundVoice(p, [&p](XVoice& v) { BindVoiceModulation(&v, &p, p.Globals); });
}

// The stage of a cell of a stage table (rows of four lanes), or -1 outside the table.
template <size_t S>
int StageOf(const XPatch& p, const int32_t (&table)[S][4], int32_t offset) {
    const auto begin = int32_t(reinterpret_cast<const char*>(&table) - reinterpret_cast<const char*>(&p));
    if (offset < begin || offset >= begin + int32_t(sizeof table)) return -1;
    return (offset - begin) / 16 % int(kStages);
}

} // namespace

// ---- LFOs --------------------------------------------------------------------------------------

// Rate or Clocked of either LFO kind: both kinds' rate steps of all four lanes.
void LfoRateChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    for (int l = 0; l < 4; ++l) {
        StoreRelaxed(p->Derived.LfoRateValue[l],
                     LfoRate(LoadRelaxed(p->LfoRate[l]), LoadRelaxed(p->LfoClocked[l])));
        StoreRelaxed(p->Derived.AuxLfoRateValue[l],
                     LfoRate(LoadRelaxed(p->AuxLfoRate[l]), LoadRelaxed(p->AuxLfoClocked[l])));
    }
}

void LfoShapeChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        p.Derived.LfoShapeMask[l] = NonNegativeMask(p.LfoShapeLimit[l]);
        RebindVoices(p);
    });
}

void AuxLfoShapeChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        p.Derived.AuxLfoShapeMask[l] = NonNegativeMask(p.AuxLfoShapeLimit[l]);
        RebindVoices(p);
    });
}

// The realtime-sync masks of every lane (the part's voicing values).
void LfoSyncChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) { PrepareVoicing(p); });
}

// ---- Envelopes ---------------------------------------------------------------------------------

// A negative time becomes exactly -1 (a skipped stage); then every stage rate of both envelopes.
void EnvTimeChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    if (auto* s = static_cast<XParamSlider*>(call.Binding); s && s->Bound() && s->Data == p) {
        const float t = LoadCell<float>(p, s->Offset);
        if (t < 0.0f && t != -1.0f) {
            StoreCell<float>(p, s->Offset, -1.0f);
            s->NotifyModified();
            s->ReadFromData();
        }
    }
    for (int st = 0; st < kStages; ++st)
        for (int l = 0; l < 4; ++l) {
            const bool terminal = st == kStages - 1;
            StoreRelaxed(p->Derived.EnvRate[st][l],
                         terminal ? 0.0f : StageRate(LoadRelaxed(p->EnvTime[st][l])));
            StoreRelaxed(p->Derived.AuxEnvRate[st][l],
                         terminal ? 0.0f : StageRate(LoadRelaxed(p->AuxEnvTime[st][l])));
        }
}

namespace {

// The stage a step combo's cell belongs to, or -1 when the cell is no step of an envelope.
int StepStage(const XPatch& p, int32_t offset) {
    int own = StageOf(p, p.EnvStep, offset);
    if (own < 0) own = StageOf(p, p.AuxEnvStep, offset);
    if (own < 0) own = StageOf(p, p.OPEnvStep[0], offset);
    if (own < 0) own = StageOf(p, p.OPEnvStep[1], offset);
    return own;
}

// The stage a stored step leads to from stage own, held to the stages as the envelopes hold it.
int64_t StepTarget(int own, int32_t stored) {
    return std::clamp<int64_t>(int64_t(own) + (int64_t(stored) >> 4), 0, kStages - 1);
}

} // namespace

// The step is stored as (target - own stage) x 16; a target outside the stages is held to them.
void EnvStepChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    auto* c = static_cast<XParamCombo*>(call.Binding);
    if (p == nullptr || c == nullptr || !c->Bound() || c->Data != p) return;
    const int own = StepStage(*p, c->Offset);
    if (own < 0) return;
    const int32_t stored = LoadCell<int32_t>(p, c->Offset);
    const int64_t target = StepTarget(own, stored);
    const auto held = int32_t((target - own) * 16);
    if (held != stored) {
        StoreCell<int32_t>(p, c->Offset, held);
        c->ReadFromData();
    }
}

// The combo shows the stage the envelope goes to, not the stored word: a word from a file or
// automation that leads outside the stages shows the stage the envelope holds it to (the stored
// form alone would show no item, or overflow on the extreme words).
void ReadEnvStep(XHookCall& call) {
    auto* c = static_cast<XParamCombo*>(call.Binding);
    if (c == nullptr || !c->Bound()) return;
    const auto* p = static_cast<const XPatch*>(c->Data);
    const int own = StepStage(*p, c->Offset);
    if (own >= 0) c->Value = int32_t(StepTarget(own, LoadCell<int32_t>(p, c->Offset)));
}

void EnvCurveChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        for (int st = 0; st < kStages; ++st)
            p.Derived.EnvCurveMask[st][l] = NonNegativeMask(p.EnvCurveLimit[st][l]);
        RebindVoices(p);
    });
}

void AuxEnvCurveChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        for (int st = 0; st < kStages; ++st)
            p.Derived.AuxEnvCurveMask[st][l] = NonNegativeMask(p.AuxEnvCurveLimit[st][l]);
        RebindVoices(p);
    });
}

// Aux envelope 1's release: 0 "Release" (up), -1 "Release" (down), 1 "Continue" (down).
void ReadAuxEnv1Release(XHookCall& call) {
    auto* b = static_cast<XParamButton*>(call.Binding);
    XPatch* p = call.Form.CurrentPatch();
    if (b == nullptr || p == nullptr) return;
    const int32_t v = LoadRelaxed(p->AuxEnvRelease[0]);
    b->Caption = v == 1 ? "Continue" : "Release";
    b->State = v != 0;
}

void AuxEnv1ReleaseChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    const int32_t v = LoadRelaxed(p->AuxEnvRelease[0]);
    StoreRelaxed(p->AuxEnvRelease[0], v == 0 ? -1 : v == -1 ? 1 : 0);
    ReadAuxEnv1Release(call);
}

// ---- Lag and sample-and-hold -------------------------------------------------------------------

void LagTimeChanged(XHookCall& call) {
    XPatch* p = call.Form.CurrentPatch();
    if (p == nullptr) return;
    int32_t active = 0;
    for (int l = 0; l < 4; ++l) {
        const float t = LoadRelaxed(p->LagTime[l]);
        StoreRelaxed(p->Derived.LagRate[l], StageRate(t));
        if (t != 0.0f) active = 1;
    }
    StoreRelaxed(p->Derived.LagActive, active);
}

void LagCurveChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        p.Derived.LagCurveMask[l] = NonNegativeMask(p.LagCurveLimit[l]);
        RebindVoices(p);
    });
}

// The rates of all four lanes; the voices' held values start again.
void SampleHoldTimeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        for (int l = 0; l < 4; ++l)
            p.Derived.SampleHoldRate[l] = p.SampleHoldTime[l] == 0.0f ? 0.0f : StageRate(p.SampleHoldTime[l]);
        ForEachBoundVoice(p, [](XVoice& v) {
            std::memset(v.SampleHold.Held, 0, sizeof v.SampleHold.Held);
            std::memset(v.SampleHold.Output, 0, sizeof v.SampleHold.Output);
        });
    });
}

// The source pointers of the voices, then whether any unit has a source.
void SampleHoldSourceChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        RebindVoices(p);
        p.Derived.SampleHoldActive = 0;
        for (int32_t id : p.SampleHoldSource)
            if (id != 0) p.Derived.SampleHoldActive = 1;
    });
}

} // namespace mv
