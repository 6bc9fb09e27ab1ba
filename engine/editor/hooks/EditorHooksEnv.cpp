// Hooks of the LFOs, envelopes, lag and sample-and-hold: rates as reciprocals, the curve and shape
// masks, the realtime-sync masks, the envelope steps held to the stages, the aux envelope's
// release mode and the held values. Rates are relaxed stores the renderer takes at its next
// control step; shape and curve tables and voice state change with the part locked.
#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorHookSupport.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"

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
    for (int l = 0; l < 4; ++l) DeriveLfoRates(*p, l);
}

void LfoShapeChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        DeriveCurveMasks(p, l);
        RebindVoices(p);
    });
}

void AuxLfoShapeChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        DeriveCurveMasks(p, l);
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
    for (int l = 0; l < 4; ++l) DeriveEnvelopeRates(*p, l);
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

namespace {

// Seconds of the rate numbers 0..99 typed after "#" into an envelope time, falling with the
// number; the negative numbers -1..-99 read the slower table (its entry 0 is never reached).
constexpr float kRateTimesUp[100] = {
    39.638f,   37.013f,   34.388f,    31.763f,    27.2105f,  22.658f,   20.408f,   18.158f,   15.908f,
    14.557f,   13.206f,   12.108333f, 11.010667f, 9.913f,    8.921f,    7.929f,    7.171333f, 6.413667f,
    5.656f,    5.307f,    4.958f,     4.405667f,  3.853333f, 3.301f,    2.889f,    2.477f,    2.313f,
    2.149f,    1.985f,    1.7005f,    1.416f,     1.274333f, 1.132667f, 0.991f,    0.909f,    0.827f,
    0.758f,    0.689f,    0.62f,      0.558f,     0.496f,    0.448667f, 0.401333f, 0.354f,    0.332f,
    0.31f,     0.275667f, 0.241333f,  0.207f,     0.18095f,  0.1549f,   0.144567f, 0.134233f, 0.1239f,
    0.1062f,   0.0885f,   0.079667f,  0.070833f,  0.062f,    0.0568f,   0.0516f,   0.0473f,   0.043f,
    0.0387f,   0.0348f,   0.0309f,    0.028f,     0.0251f,   0.0222f,   0.020815f, 0.01943f,  0.017237f,
    0.015043f, 0.01285f,  0.01123f,   0.00961f,   0.009077f, 0.008543f, 0.00801f,  0.00696f,  0.00591f,
    0.005357f, 0.004803f, 0.00425f,   0.00396f,   0.00367f,  0.00331f,  0.00295f,  0.00259f,  0.00242f,
    0.00225f,  0.002f,    0.001749f,  0.001499f,  0.001443f, 0.001387f, 0.001242f, 0.001096f, 0.001f,
    0.001f,
};
constexpr float kRateTimesDown[100] = {
    317.487f,   285.7645f,  254.042f,   229.857f,  205.672f,   181.487f,   170.154f,   158.821f,  141.15067f,
    123.48033f, 105.81f,    98.3825f,   90.955f,   81.804665f, 72.654335f, 63.504f,    58.217f,   52.93f,
    48.512333f, 44.094666f, 39.677f,    33.089f,   26.501f,    24.283333f, 22.065666f, 19.848f,   17.8815f,
    15.915f,    14.389667f, 12.864333f, 11.339f,   10.641f,    9.943f,     8.833333f,  7.723667f, 6.614f,
    6.1495f,    5.685f,     5.112667f,  4.540333f, 3.968f,     3.639f,     3.31f,      3.033667f, 2.757333f,
    2.481f,     2.0695f,    1.658f,     1.518667f, 1.379333f,  1.24f,      1.1165f,    0.993f,    0.898333f,
    0.803667f,  0.709f,     0.6655f,    0.622f,    0.552667f,  0.483333f,  0.414f,     0.3845f,   0.355f,
    0.319333f,  0.283667f,  0.248f,     0.228f,    0.208f,     0.1906f,    0.1732f,    0.1558f,   0.1299f,
    0.104f,     0.0954f,    0.0868f,    0.0782f,   0.07035f,   0.0625f,    0.0566f,    0.0507f,   0.0448f,
    0.042f,     0.0392f,    0.034833f,  0.030467f, 0.0261f,    0.02425f,   0.0224f,    0.020147f, 0.017893f,
    0.01564f,   0.014305f,  0.01297f,   0.011973f, 0.010977f,  0.00998f,   0.00831f,   0.00664f,  0.00619f,
    0.00574f,
};

} // namespace

// The number is truncated toward zero; numbers past 99 either way read the tables' last entry.
void EnvRateToTime(XHookCall& call) {
    if (call.Value == nullptr) return;
    const double n = std::isnan(*call.Value) ? 0.0 : std::clamp(std::trunc(*call.Value), -99.0, 99.0);
    const int k = int(n);
    *call.Value = k >= 0 ? kRateTimesUp[k] : kRateTimesDown[-k];
}

// The combo shows the stage the envelope goes to, not the stored word: a word from a file or
// automation that leads outside the stages shows the stage the envelope holds it to (the stored
// form alone would show no item, or overflow on the extreme words).
void ReadEnvStep(XHookCall& call) {
    auto* c = static_cast<XParamCombo*>(call.Binding);
    if (c == nullptr || !c->Bound()) return;
    float shown = 0.0f;
    if (EnvShown(XHookId::ReadEnvStep, *static_cast<const XPatch*>(c->Data), c->Offset, shown))
        c->Value = int32_t(shown);
}

bool EnvShown(XHookId id, const XPatch& p, int32_t offset, float& shown) {
    switch (id) {
    case XHookId::ReadEnvStep: {
        const int own = offset >= 0 ? StepStage(p, offset) : -1;
        if (own < 0) return false;
        shown = float(int32_t(StepTarget(own, LoadCell<int32_t>(&p, offset))));
        return true;
    }
    case XHookId::ReadAuxEnv1Release:
        shown = LoadRelaxed(p.AuxEnvRelease[0]) != 0 ? 1.0f : 0.0f;
        return true;
    default:
        return false;
    }
}

void EnvCurveChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        DeriveCurveMasks(p, l);
        RebindVoices(p);
    });
}

void AuxEnvCurveChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        DeriveCurveMasks(p, l);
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
    float shown = 0.0f;
    EnvShown(XHookId::ReadAuxEnv1Release, *p, -1, shown);
    b->State = shown != 0.0f;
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
    for (int l = 0; l < 4; ++l) DeriveLagRate(*p, l);
    DeriveLagActive(*p);
}

void LagCurveChanged(XHookCall& call) {
    const int l = LaneIndex(call);
    EditShownPart(call.Form, [l](XPatch& p) {
        DeriveCurveMasks(p, l);
        RebindVoices(p);
    });
}

// The rates of all four lanes; the voices' held values start again.
void SampleHoldTimeChanged(XHookCall& call) {
    EditShownPart(call.Form, [](XPatch& p) {
        for (int l = 0; l < 4; ++l) DeriveSampleHoldRate(p, l);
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
        DeriveSourceFlags(p);
    });
}

} // namespace mv
