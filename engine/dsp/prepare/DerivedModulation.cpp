// Control and modulation values: LFO and stage rates, the interpolation masks of curve and shape
// limits, the part's effect matrix, direct modulation, the matrices' group flags and counts, the
// activity flags the renderers skip stages by, and the part-wide values copied into lanes.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/ModulationRates.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/patch/IdSpaces.h"

namespace mv {

float StageRate(float time) {
    constexpr float kShortestTime = 0.0001f;
    if (!(time >= 0.0f)) return 0.0f;
    return 1.0f / std::max(time, kShortestTime);
}

float LfoRate(float rate, int32_t clocked) {
    if (clocked == 0) return rate;
    return rate != 0.0f && std::isfinite(1.0f / rate) ? 1.0f / rate : 0.0f;
}

namespace {

template <size_t N>
bool AnyNonZero(const int32_t (&lanes)[N]) {
    for (int32_t x : lanes)
        if (x != 0) return true;
    return false;
}
template <size_t R, size_t N>
bool AnyNonZero(const int32_t (&rows)[R][N]) {
    for (const auto& row : rows)
        if (AnyNonZero(row)) return true;
    return false;
}

// Flags of one row group; routes are "in use" when they have a source or a destination.
XRouteGroupUse GroupUse(const int32_t (&source)[4], const int32_t (&dest)[4], const int32_t (&dest2)[4],
                        const int32_t (&curve)[4], const int32_t (&shape)[4]) {
    XRouteGroupUse u{};
    for (int l = 0; l < 4; ++l) {
        if (source[l] != 0 || dest[l] != 0 || dest2[l] != 0) u.InUse = 1;
        if (curve[l] != 0) u.Curve = 1;
        if (dest2[l] != 0) u.Dest2 = 1;
        if (shape[l] != 0) u.Shape = 1;
    }
    return u;
}

template <size_t R>
int32_t LastGroupInUse(const XRouteGroupUse (&groups)[R]) {
    for (int32_t g = int32_t(R); g >= 1; --g)
        if (groups[g - 1].InUse) return g;
    return 1;
}

} // namespace

void PrepareControlLane(XPatch& p, int l) {
    XPatchDerived& d = p.Derived;
    d.LfoRateValue[l] = LfoRate(p.LfoRate[l], p.LfoClocked[l]);
    d.AuxLfoRateValue[l] = LfoRate(p.AuxLfoRate[l], p.AuxLfoClocked[l]);
    d.PhaserLfoRate[l] = LfoRate(p.PhaserRate[l], p.PhaserClocked[l]);
    for (int s = 0; s < kStages; ++s) {
        const bool terminal = s == kStages - 1;
        d.EnvRate[s][l] = terminal ? 0.0f : StageRate(p.EnvTime[s][l]);
        d.AuxEnvRate[s][l] = terminal ? 0.0f : StageRate(p.AuxEnvTime[s][l]);
        for (int g = 0; g < 2; ++g) {
            d.OpEnvRate[g][s][l] = terminal ? 0.0f : StageRate(p.OPEnvTime[g][s][l]);
            d.OpEnvCurveMask[g][s][l] = NonNegativeMask(p.OPEnvCurveLimit[g][s][l]);
        }
        d.EnvCurveMask[s][l] = NonNegativeMask(p.EnvCurveLimit[s][l]);
        d.AuxEnvCurveMask[s][l] = NonNegativeMask(p.AuxEnvCurveLimit[s][l]);
    }
    d.LagRate[l] = StageRate(p.LagTime[l]);
    d.SampleHoldRate[l] = p.SampleHoldTime[l] == 0.0f ? 0.0f : StageRate(p.SampleHoldTime[l]);

    for (int g = 0; g < 2; ++g) {
        d.OpLevelCurveMask[g][l] = NonNegativeMask(p.OPXCurveLimit[g][l]);
        d.ChorusShapeMask1[g][l] = NonNegativeMask(p.ChorusShapeLimit1[g][l]);
        d.ChorusShapeMask2[g][l] = NonNegativeMask(p.ChorusShapeLimit2[g][l]);
    }
    d.LagCurveMask[l] = NonNegativeMask(p.LagCurveLimit[l]);
    d.LfoShapeMask[l] = NonNegativeMask(p.LfoShapeLimit[l]);
    d.AuxLfoShapeMask[l] = NonNegativeMask(p.AuxLfoShapeLimit[l]);
    d.PhaserShapeMask[l] = NonNegativeMask(p.PhaserShapeLimit[l]);
    d.AuxFilterFeedback12CurveMask[l] = NonNegativeMask(p.AuxFilterFeedback12CurveLimit[l]);
    d.AuxFilterFeedback24CurveMask[l] = NonNegativeMask(p.AuxFilterFeedback24CurveLimit[l]);
    d.FilterFeedbackCurveMask[l] = NonNegativeMask(p.FilterFeedbackCurveLimit[l]);
    d.CombFeedbackCurveMask[l] = NonNegativeMask(p.CombFeedbackCurveLimit[l]);
    d.DriverCurveMask[l] = NonNegativeMask(p.DriverCurveLimit[l]);
    d.ShaperCurveMask[l] = NonNegativeMask(p.ShaperCurveLimit[l]);
    d.CompressorCurveMask[l] = NonNegativeMask(p.CompressorCurveLimit[l]);
    for (int r = 0; r < 8; ++r) d.ModCurveMask[r][l] = NonNegativeMask(p.ModCurveLimit[r][l]);
    for (int r = 0; r < 4; ++r) {
        d.MidiModCurveMask[r][l] = NonNegativeMask(p.MidiModCurveLimit[r][l]);
        d.NoteModCurveMask[r][l] = NonNegativeMask(p.NoteModCurveLimit[r][l]);
    }
    d.OffModCurveMask[l] = NonNegativeMask(p.OffModCurveLimit[l]);
    d.FXModCurveMask[l] = NonNegativeMask(p.FXModCurveLimit[l]);

    p.SyncModBias[l] = SyncModSourceBias(p.SyncModSource[l]);
    d.FX2CrossFadeComplement[l] = 1.0f - p.FX2CrossFade[l];
    d.FX3CrossFadeComplement[l] = 1.0f - p.FX3CrossFade[l];
    d.AltSignMask[l] = p.AltSign < 0 ? 0 : -1;
    // The part's pan offset moves every lane.
    d.PanValue[l] = p.AmplifierPan[l] + p.PartPan;

    // The effect stage's cross-balance after slots 2 and 3.
    XPartRender& r = p.Render;
    r.CrossA1[l] = p.FX2CrossFade[l];
    r.CrossB1[l] = d.FX2CrossFadeComplement[l];
    r.CrossA2[l] = p.FX3CrossFade[l];
    r.CrossB2[l] = d.FX3CrossFadeComplement[l];
}

void PrepareEffectMatrix(XPatch& p, int l) {
    XPatchDerived& d = p.Derived;
    XRouteGroup& g = d.FxRoute;
    g.Source[l] = ResolvePartModSource(p, p.FXModSource[l]);
    WithdrawModRoute(g, l);
    g.Dest[l] = ResolveFXModDest(p, p.FXModDest[l]);
    g.Dest2[l] = ResolveFXModDest(p, p.FXModDest2[l]);
    BindPartModCurve(p, g, l, p.FXModCurve[l], p.FXModCurveLimit[l]);
    g.Shape[l] = p.FXModShape[l] == 0 ? UnityCell() : ResolvePartModSource(p, p.FXModShape[l]);
    const XCurveBinding shape = BindPartLfoShape(p, p.PhaserShape[l], p.PhaserShapeLimit[l]);
    d.PhaserShapeBase[l] = shape.Base;
    d.PhaserShapeSize[l] = shape.Scale;
}

void PrepareDirectModulation(XPatch& p) {
    XPatchDerived& d = p.Derived;
    const int32_t targets[6] = {p.OscDirectMod,       p.AuxOscDirectMod, p.FilterDirectMod,
                                p.AuxFilterDirectMod, p.CombDirectMod,   p.AmplifierDirectMod};
    const ParameterOffsetTables& ids = PreparationIds();
    d.DirectModInUse = 0;
    for (int i = 0; i < 6; ++i) {
        d.DirectModInUse |= targets[i];
        d.DirectModOffset[i] = ids.DirectModTargetOffset(targets[i]);
    }
}

void PrepareRouteGroups(XPatch& p) {
    XPatchDerived& d = p.Derived;
    for (int r = 0; r < 8; ++r)
        d.ModGroups[r] = GroupUse(p.ModSource[r], p.ModDest[r], p.ModDest2[r], p.ModCurve[r], p.ModShape[r]);
    for (int r = 0; r < 4; ++r) {
        d.MidiModGroups[r] = GroupUse(p.MidiModSource[r], p.MidiModDest[r], p.MidiModDest2[r],
                                      p.MidiModCurve[r], p.MidiModShape[r]);
        d.NoteModGroups[r] = GroupUse(p.NoteModSource[r], p.NoteModDest[r], p.NoteModDest2[r],
                                      p.NoteModCurve[r], p.NoteModShape[r]);
    }
    d.OffModGroup = GroupUse(p.OffModSource, p.OffModDest, p.OffModDest2, p.OffModCurve, p.OffModShape);
    d.ModGroupCount = LastGroupInUse(d.ModGroups);
    d.MidiModGroupCount = LastGroupInUse(d.MidiModGroups);
    d.NoteModGroupCount = LastGroupInUse(d.NoteModGroups);
    d.ModAudioGroups = std::min(p.AudioModMatrix & 0x7F, d.ModGroupCount);
    d.ModFastGroups = std::clamp(p.FastModMatrix, 0, d.ModGroupCount);
    d.EnvModActive = AnyNonZero(p.EnvModSource) ? 1 : 0;
    d.AuxEnvModActive = AnyNonZero(p.AuxEnvModSource) ? 1 : 0;
}

void PrepareActivityFlags(XPatch& p) {
    XPatchDerived& d = p.Derived;
    d.LagActive = 0;
    for (float t : p.LagTime)
        if (t != 0.0f) d.LagActive = 1;
    d.SampleHoldActive = AnyNonZero(p.SampleHoldSource);
    d.PostFilterInputActive = AnyNonZero(p.PostFilterInput);
    d.SyncModActive = AnyNonZero(p.SyncModDest);
    d.TransModActive = AnyNonZero(p.TransModSource);
    d.AveragerActive = AnyNonZero(p.AveragerSource);
    d.AuxAveragerActive = AnyNonZero(p.AuxAveragerSource);
    d.FxModActive = 0;
    for (int l = 0; l < 4; ++l)
        if (p.FXModSource[l] != 0 && (p.FXModDest[l] != 0 || p.FXModDest2[l] != 0)) d.FxModActive = 1;
    d.LimiterActive = 0;
    for (float ratio : p.Ratio)
        if (ratio != 0.0f) d.LimiterActive = 1;

    XPartRender& r = p.Render;
    r.FxModOn = d.FxModActive;
    r.LimiterOn = d.LimiterActive;
    for (int l = 0; l < 4; ++l) {
        r.LimiterThreshold[l] = p.Threshold[l];
        r.LimiterSlope[l] = p.Ratio[l];
    }
}

void PreparePartValues(XPatch& p) {
    XPatchDerived& d = p.Derived;
    // The chorus reads both floats of each half; the right one takes the left one's value.
    for (float* pair :
         {p.ChorusWet, p.ChorusDry, p.ChorusPan, p.ChorusStereoWidth, p.ChorusMix1, p.ChorusMix2}) {
        pair[1] = pair[0];
        pair[3] = pair[2];
    }
    d.VoiceLfoCount = d.VoiceAuxLfoCount = 0;
    for (int l = 0; l < 4; ++l) {
        if (p.VoiceLfo[l] != 0) ++d.VoiceLfoCount;
        if (p.VoiceAuxLfo[l] != 0) ++d.VoiceAuxLfoCount;
        d.PartLevelLanes[l] = p.PartLevel;
        d.ExtInputMixLanes[l] = p.ExtInputMix;
    }
    d.TransposeAbs = p.Transpose == INT32_MIN ? INT32_MAX : std::abs(p.Transpose);
    d.PartModSourceCell = ResolvePartController(p, p.PartModSource);
    const int32_t length = p.StepSeqLength == INT32_MIN ? INT32_MAX : std::abs(p.StepSeqLength);
    d.StepSeqLastStep = p.StepSequencers > 0 ? std::min(length, 32) : 0;
}

} // namespace mv
