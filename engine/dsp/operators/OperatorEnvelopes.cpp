// The operator envelopes: a multi-stage envelope per operator, four operators per group at the
// voice's control rate, with their note starts and release.
#include <algorithm>

#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/voice/ControlLanes.h"
#include "engine/dsp/voice/VoiceGather.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"

namespace mv {
namespace {

using control::Flag;
using control::kLimit;
using control::L;
using osc::StoreSignal;

constexpr int kReleaseStage = 8;
constexpr int kEndStage = 10;

// Puts lane l of group g at the start of stage s, moving from level `from`.
void EnterStage(XVoice& v, const XPatch& p, int g, int l, int s, float from) {
    XOpGroup& o = v.Op.Group[g];
    const XCurveLanes& curve = v.Bind.OpEnvCurve[g][s];
    o.EnvStageRate[l] = p.Derived.OpEnvRate[g][s][l];
    o.EnvCurve[l] = curve.Base[l];
    o.EnvStageScale[l] = curve.Scale[l];
    o.EnvStageSize[l] = curve.Size[l];
    o.EnvFrom[l] = from;
    o.EnvDelta[l] = control::BoundScalar(LoadRelaxed(p.OPEnvLevel[g][s][l]) - from);
    o.EnvPhase[l] = 0.0f;
    o.EnvStage[l] = s * kEnvStageUnit;
}

void Tick(XVoice& v, const XPatch& p, int g) {
    const XPatchDerived& d = p.Derived;
    XOpGroup& o = v.Op.Group[g];
    // The engine form of the quantize mask keeps the curve's end point reachable.
    const I4 quantize = LoadLanesRelaxed(p.OPEnvQuantize[g]) | I4(0x2000);
    const F4 t = L(o.EnvPhase);
    const F4 c = ReadCurve(LaneTables(o.EnvCurve), t * L(o.EnvStageScale), L(o.EnvStageSize), quantize,
                           M4::Load(d.OpEnvCurveMask[g][0]));
    const F4 e = Bound(L(o.EnvFrom) + c * L(o.EnvDelta), kLimit);

    const F4 y = L(o.Env.Lanes);
    const F4 step = (e - y) * L(d.ControlSmoothing);
    (step & Flag(p.ControlModSlicer)).Store(o.EnvSliceIncrement);
    StoreSignal(o.Env, Bound(y + step, kLimit));

    // A rate input below -1 / ControlModFactor stops the stage; a step is never negative.
    const F4 m = Max(F4(1.0f) + L(o.EnvRateMod) * L(p.ControlModFactor), F4(0.0f));
    const F4 advance =
        Max(Min(L(o.EnvStageRate) * L(o.RateFactor) * m, Max(F4(1.0f) - t, F4(0.00001f))), F4(0.0f));
    const F4 next = t + advance;
    const M4 ended = next > F4(1.0f);
    Clamp(next, 0.0f, 1.0f).Store(o.EnvPhase);
    if (!ended.Any()) return;

    alignas(16) float reached[4];
    e.Store(reached);
    const int lanes = ended.Lanes();
    for (int l = 0; l < 4; ++l) {
        if (!(lanes & (1 << l))) continue;
        // Any stage word or jump a patch holds stays inside the stage list.
        const int s = std::clamp(o.EnvStage[l] >> 4, 0, kEndStage);
        const int64_t word = int64_t(s) * kEnvStageUnit + int64_t(LoadRelaxed(p.OPEnvStep[g][s][l]));
        const int next = int(std::clamp<int64_t>(word, 0, int64_t(kEndStage) * kEnvStageUnit) >> 4);
        EnterStage(v, p, g, l, next, reached[l]);
    }
}

void NoteStart(XVoice& v, const XPatch& p, bool declick) {
    for (float* sum : {v.Op.Operators, v.Op.SumLow, v.Op.SumHigh}) F4::Zero().Store(sum);
    for (int g = 0; g < 2; ++g) {
        XOpGroup& o = v.Op.Group[g];
        // A negative start phase keeps the running phase; whole cycles give phase 0.
        const F4 sp = L(p.OPStartPhase[g]) + L(o.StartPhaseMod);
        const I4 phase = TruncToInt(sp * F4(2147483648.0f)) << 1;
        Select(sp < F4(0.0f), I4::Load(o.Phase), phase).Store(o.Phase);
        I4::Zero().Store(o.FopModPhase);
        I4::Zero().Store(o.FopSyncPhase);
        if (!declick) F4::Zero().Store(o.PrevInput2);
        StoreSignal(o.FM, F4::Zero());
        StoreSignal(o.Output, F4::Zero());
    }
    for (int l = 3; l >= 0; --l)
        for (int g = 0; g < 2; ++g) {
            XOpGroup& o = v.Op.Group[g];
            if ((LoadRelaxed(p.OPEnvRetrigger[g][l]) & v.Legato) != 0) continue;
            const float start = declick && LoadRelaxed(p.OPEnvDeclick[g][l]) != 0
                                    ? o.Env.Lanes[l]
                                    : LoadRelaxed(p.OPEnvStart[g][l]);
            EnterStage(v, p, g, l, 0, start);
            o.Env.Lanes[l] = start;
            if (l == 0) o.Env.Lane1 = start;
        }
}

} // namespace

void Op4Envelopes(XVoice* v, XPatch* p, XSynthGlobals*) {
    Tick(*v, *p, 0);
}

void Op8Envelopes(XVoice* v, XPatch* p, XSynthGlobals*) {
    Tick(*v, *p, 0);
    Tick(*v, *p, 1);
}

void OpEnvNoteOn(XVoice* v, XPatch* p, XSynthGlobals*) {
    NoteStart(*v, *p, false);
}

void OpEnvNoteOnDeclick(XVoice* v, XPatch* p, XSynthGlobals*) {
    NoteStart(*v, *p, true);
}

void OpNoteOff(XVoice* v, XPatch* p, XSynthGlobals*) {
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) EnterStage(*v, *p, g, l, kReleaseStage, v->Op.Group[g].Env.Lanes[l]);
}

} // namespace mv
