// Control and modulation values: LFO and stage rates, the interpolation masks of curve and shape
// limits, the part's effect matrix, direct modulation, the matrices' group flags and counts, the
// activity flags the renderers skip stages by, and the part-wide values copied into lanes.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/ModulationRates.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/patch/IdSpaces.h"

namespace mv {

// Derives the rates, masks, flags and counts of a part's modulation from its XPatch, mostly into
// Derived, with some copies in Render. PrepareControlLane gathers the work of one lane, while the
// activity flags and group counts look across all lanes. In PrepareRouteGroups the counts must
// precede DeriveMatrixExtents, which limits its results by them. The envelope, lag and
// sample-and-hold rates go through StageRate, the reciprocal of a time: 0.5 gives 2, times below
// 0.0001 give about 10000, and negative times or NaN give 0.
float StageRate(float time) {
    constexpr float kShortestTime = 0.0001f;
    if (!(time >= 0.0f)) return 0.0f;
    return 1.0f / std::max(time, kShortestTime);
}

// An unclocked setting is already a rate and passes unchanged, while a clocked one is a duration
// and is inverted, so 4 becomes 0.25. When clocked, 0, NaN and values so small that the reciprocal
// overflows give 0.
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
    // A row is itself a plain array, so the inner call picks the one-dimensional overload.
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
        // One lane is enough to set a flag for the group. A curve or shape alone does not make the
        // group count as in use.
        if (curve[l] != 0) u.Curve = 1;
        if (dest2[l] != 0) u.Dest2 = 1;
        if (shape[l] != 0) u.Shape = 1;
    }
    return u;
}

// Returns a count, not an index, and gaps below the last used group are included: use in the first
// and fifth groups gives 5. With nothing in use it is still 1, so callers never get 0 groups.
template <size_t R>
int32_t LastGroupInUse(const XRouteGroupUse (&groups)[R]) {
    for (int32_t g = int32_t(R); g >= 1; --g)
        if (groups[g - 1].InUse) return g;
    return 1;
}

} // namespace

namespace {

// Takes the limit by reference so that the relaxed load reads the shared cell itself; passing it
// by value would read it plainly at the call.
void StoreMask(int32_t& mask, const float& limit) {
    StoreRelaxed(mask, NonNegativeMask(LoadRelaxed(limit)));
}

int32_t AnyNonZeroRelaxed(const int32_t (&lanes)[4]) {
    // The loop variable is a reference for the same reason: a copy would already be an ordinary
    // read.
    for (const int32_t& x : lanes)
        if (LoadRelaxed(x) != 0) return 1;
    return 0;
}

// The rate of a stage from its time; the terminal stage has none.
float StageRateAt(int stage, float time) {
    // The last stage gets 0 whatever time is stored for it.
    return stage == kStages - 1 ? 0.0f : StageRate(time);
}

} // namespace

void DeriveLfoRates(XPatch& p, int l) {
    StoreRelaxed(p.Derived.LfoRateValue[l], LfoRate(LoadRelaxed(p.LfoRate[l]), LoadRelaxed(p.LfoClocked[l])));
    StoreRelaxed(p.Derived.AuxLfoRateValue[l],
                 LfoRate(LoadRelaxed(p.AuxLfoRate[l]), LoadRelaxed(p.AuxLfoClocked[l])));
}

void DeriveEnvelopeRates(XPatch& p, int l) {
    for (int s = 0; s < kStages; ++s) {
        StoreRelaxed(p.Derived.EnvRate[s][l], StageRateAt(s, LoadRelaxed(p.EnvTime[s][l])));
        StoreRelaxed(p.Derived.AuxEnvRate[s][l], StageRateAt(s, LoadRelaxed(p.AuxEnvTime[s][l])));
    }
}

void DeriveLagRate(XPatch& p, int l) {
    StoreRelaxed(p.Derived.LagRate[l], StageRate(LoadRelaxed(p.LagTime[l])));
}

// Any lane with a time other than 0 switches the lag on for the part. DeriveLagRate does not touch
// this flag, so a changed lag time needs both. The result is gathered in a local, so a reader
// never sees a passing 0.
void DeriveLagActive(XPatch& p) {
    int32_t active = 0;
    for (const float& t : p.LagTime)
        if (LoadRelaxed(t) != 0.0f) active = 1;
    StoreRelaxed(p.Derived.LagActive, active);
}

// A time of 0 holds nothing: no rate (a tiny time would sample at the shortest step).
void DeriveSampleHoldRate(XPatch& p, int l) {
    const float t = LoadRelaxed(p.SampleHoldTime[l]);
    // StageRate alone would turn a time of 0 into its highest rate, about 10000.
    StoreRelaxed(p.Derived.SampleHoldRate[l], t == 0.0f ? 0.0f : StageRate(t));
}

// Refreshes one lane of the masks that follow the curve and shape limits. A mask depends on its
// limit alone, so this can run again after any limit changes, without regard to the other derived
// values.
void DeriveCurveMasks(XPatch& p, int l) {
    XPatchDerived& d = p.Derived;
    for (int s = 0; s < kStages; ++s) {
        for (int g = 0; g < 2; ++g) StoreMask(d.OpEnvCurveMask[g][s][l], p.OPEnvCurveLimit[g][s][l]);
        StoreMask(d.EnvCurveMask[s][l], p.EnvCurveLimit[s][l]);
        StoreMask(d.AuxEnvCurveMask[s][l], p.AuxEnvCurveLimit[s][l]);
    }
    for (int g = 0; g < 2; ++g) {
        StoreMask(d.OpLevelCurveMask[g][l], p.OPXCurveLimit[g][l]);
// The included list expands to one store per effect field and uses the g and l of the surrounding
// loops, so the include has to stay inside this loop.
#define MV_FX_ROW_MASK(mask, limit) StoreMask(d.mask[g][l], p.limit[g][l]);
#define MV_FX_DERIVED_MASKS
#include "engine/patch/EffectFields.inc"
#undef MV_FX_ROW_MASK
    }
    StoreMask(d.LagCurveMask[l], p.LagCurveLimit[l]);
    StoreMask(d.LfoShapeMask[l], p.LfoShapeLimit[l]);
    StoreMask(d.AuxLfoShapeMask[l], p.AuxLfoShapeLimit[l]);
    StoreMask(d.AuxFilterFeedback12CurveMask[l], p.AuxFilterFeedback12CurveLimit[l]);
    StoreMask(d.AuxFilterFeedback24CurveMask[l], p.AuxFilterFeedback24CurveLimit[l]);
    StoreMask(d.FilterFeedbackCurveMask[l], p.FilterFeedbackCurveLimit[l]);
    StoreMask(d.CombFeedbackCurveMask[l], p.CombFeedbackCurveLimit[l]);
    StoreMask(d.DriverCurveMask[l], p.DriverCurveLimit[l]);
    StoreMask(d.ShaperCurveMask[l], p.ShaperCurveLimit[l]);
    StoreMask(d.CompressorCurveMask[l], p.CompressorCurveLimit[l]);
    for (int r = 0; r < 8; ++r) StoreMask(d.ModCurveMask[r][l], p.ModCurveLimit[r][l]);
    for (int r = 0; r < 4; ++r) {
        StoreMask(d.MidiModCurveMask[r][l], p.MidiModCurveLimit[r][l]);
        StoreMask(d.NoteModCurveMask[r][l], p.NoteModCurveLimit[r][l]);
    }
    StoreMask(d.OffModCurveMask[l], p.OffModCurveLimit[l]);
    StoreMask(d.FXModCurveMask[l], p.FXModCurveLimit[l]);
}

// Each flag is 1 when at least one of the four lanes has a selection. Sync modulation is judged by
// its destinations, not by its sources.
void DeriveSourceFlags(XPatch& p) {
    XPatchDerived& d = p.Derived;
    StoreRelaxed(d.SampleHoldActive, AnyNonZeroRelaxed(p.SampleHoldSource));
    StoreRelaxed(d.PostFilterInputActive, AnyNonZeroRelaxed(p.PostFilterInput));
    StoreRelaxed(d.SyncModActive, AnyNonZeroRelaxed(p.SyncModDest));
    StoreRelaxed(d.TransModActive, AnyNonZeroRelaxed(p.TransModSource));
    StoreRelaxed(d.AveragerActive, AnyNonZeroRelaxed(p.AveragerSource));
    StoreRelaxed(d.AuxAveragerActive, AnyNonZeroRelaxed(p.AuxAveragerSource));
}

void DeriveSyncModBias(XPatch& p, int l) {
    // The result goes into the patch's own SyncModBias, not into the derived block.
    StoreRelaxed(p.SyncModBias[l], SyncModSourceBias(LoadRelaxed(p.SyncModSource[l])));
}

// The limiter runs while a ratio is not 0 (NaN counts as not 0).
void DeriveLimiter(XPatch& p) {
    XPartRender& r = p.Render;
    int32_t active = 0;
    for (int l = 0; l < 4; ++l) {
        const float ratio = LoadRelaxed(p.Ratio[l]);
        if (ratio != 0.0f) active = 1;
        // Threshold and slope are copied for every lane, even while the limiter is off. Once one
        // lane has a ratio, the lanes without one run with a slope of 0.
        StoreRelaxed(r.LimiterThreshold[l], LoadRelaxed(p.Threshold[l]));
        StoreRelaxed(r.LimiterSlope[l], ratio);
    }
    StoreRelaxed(p.Derived.LimiterActive, active);
    StoreRelaxed(r.LimiterOn, active);
}

void DeriveCrossFades(XPatch& p, int l) {
    // Each setting is read once, so a value and its complement always belong together even if the
    // setting changes meanwhile. A fade of 0.25 gives the pair 0.25 and 0.75; nothing is clamped,
    // so 1.5 gives -0.5.
    const float a = LoadRelaxed(p.FX2CrossFade[l]), b = LoadRelaxed(p.FX3CrossFade[l]);
    StoreRelaxed(p.Derived.FX2CrossFadeComplement[l], 1.0f - a);
    StoreRelaxed(p.Derived.FX3CrossFadeComplement[l], 1.0f - b);
    XPartRender& r = p.Render;
    StoreRelaxed(r.CrossA1[l], a);
    StoreRelaxed(r.CrossB1[l], 1.0f - a);
    StoreRelaxed(r.CrossA2[l], b);
    StoreRelaxed(r.CrossB2[l], 1.0f - b);
}

void DeriveAltSign(XPatch& p, int l) {
    // The sign is one setting for the whole part, repeated in each lane: negative clears the mask,
    // while zero and above set all bits.
    StoreRelaxed(p.Derived.AltSignMask[l], LoadRelaxed(p.AltSign) < 0 ? 0 : -1);
}

// Reads ModGroupCount, which must be current. That count is at least 1, so the bounds of the clamp
// below stay in order.
void DeriveMatrixExtents(XPatch& p) {
    XPatchDerived& d = p.Derived;
    const int32_t groups = LoadRelaxed(d.ModGroupCount);
    // Only the low seven bits hold the number of groups: 0x85 reads as 5 and is cut to 3 when
    // three groups are in use. The mask also rules out a negative result.
    StoreRelaxed(d.ModAudioGroups, std::min(LoadRelaxed(p.AudioModMatrix) & 0x7F, groups));
    StoreRelaxed(d.ModFastGroups, std::clamp(LoadRelaxed(p.FastModMatrix), 0, groups));
}

void DeriveStepSeqLastStep(XPatch& p) {
    const int32_t stored = LoadRelaxed(p.StepSeqLength);
    // The sign of the length is dropped, so -12 counts as 12. The lowest integer has no positive
    // counterpart and std::abs would be undefined for it, so it is replaced first.
    const int32_t length = stored == INT32_MIN ? INT32_MAX : std::abs(stored);
    // Lengths above 32 are cut to 32, and without any step sequencer the value is 0.
    StoreRelaxed(p.Derived.StepSeqLastStep, LoadRelaxed(p.StepSequencers) > 0 ? std::min(length, 32) : 0);
}

// Brings the control values of one lane up to date and needs a call for each of the four. Flags
// that depend on all lanes are left to PrepareActivityFlags.
void PrepareControlLane(XPatch& p, int l) {
    XPatchDerived& d = p.Derived;
    DeriveLfoRates(p, l);
    DeriveEnvelopeRates(p, l);
    // The operator envelopes are derived right here, with the same rule as the others: the last
    // stage gets a rate of 0.
    for (int s = 0; s < kStages; ++s)
        for (int g = 0; g < 2; ++g) d.OpEnvRate[g][s][l] = StageRateAt(s, p.OPEnvTime[g][s][l]);
    DeriveLagRate(p, l);
    DeriveSampleHoldRate(p, l);
    DeriveCurveMasks(p, l);
    DeriveSyncModBias(p, l);
    DeriveCrossFades(p, l);
    DeriveAltSign(p, l);
    DerivePan(p, l);
}

void PrepareEffectMatrix(XPatch& p, int l) {
    XPatchDerived& d = p.Derived;
    XRouteGroup& g = d.FxRoute;
    g.Source[l] = ResolvePartModSource(p, p.FXModSource[l]);
    WithdrawModRoute(g, l);
    g.Dest[l] = ResolveFXModDest(p, p.FXModDest[l]);
    g.Dest2[l] = ResolveFXModDest(p, p.FXModDest2[l]);
    BindPartModCurve(p, g, l, p.FXModCurve[l], p.FXModCurveLimit[l]);
    // Shape 0 means that none is chosen. It is not looked up as a source but bound to the unity
    // cell, so the lane has a shape binding in either case.
    g.Shape[l] = p.FXModShape[l] == 0 ? UnityCell() : ResolvePartModSource(p, p.FXModShape[l]);
}

void PrepareDirectModulation(XPatch& p) {
    XPatchDerived& d = p.Derived;
    // The order of this list fixes the meaning of each index in DirectModOffset, from the
    // oscillator at 0 to the amplifier at 5.
    const int32_t targets[6] = {p.OscDirectMod,       p.AuxOscDirectMod, p.FilterDirectMod,
                                p.AuxFilterDirectMod, p.CombDirectMod,   p.AmplifierDirectMod};
    const ParameterOffsetTables& ids = PreparationIds();
    d.DirectModInUse = 0;
    for (int i = 0; i < 6; ++i) {
        // Gathers the raw target numbers, so the result is other than 0 when any target is set but
        // is not limited to 1: targets 4 and 8 give 12. It has to start from 0, or targets since
        // removed would remain.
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
    // Has to follow the count of the main matrix above, or the extents would be limited by the
    // previous number of groups.
    DeriveMatrixExtents(p);
    d.EnvModActive = AnyNonZero(p.EnvModSource) ? 1 : 0;
    d.AuxEnvModActive = AnyNonZero(p.AuxEnvModSource) ? 1 : 0;
}

void PrepareActivityFlags(XPatch& p) {
    XPatchDerived& d = p.Derived;
    DeriveLagActive(p);
    DeriveSourceFlags(p);
    d.FxModActive = 0;
    for (int l = 0; l < 4; ++l)
        if (p.FXModSource[l] != 0 && (p.FXModDest[l] != 0 || p.FXModDest2[l] != 0)) d.FxModActive = 1;
    p.Render.FxModOn = d.FxModActive;
    DeriveLimiter(p);
}

// First overwrites the right value of each listed effect pair in the patch itself, so 5, 7, 2, 9
// becomes 5, 5, 2, 2. The remaining values go to the derived block.
void PreparePartValues(XPatch& p) {
    XPatchDerived& d = p.Derived;
    // Pairs an effect reads by their left values: the right ones take them.
#define MV_FX_LEFT_PAIR(field)                                                                               \
    p.field[1] = p.field[0];                                                                                 \
    p.field[3] = p.field[2];
#define MV_FX_LEFT_PAIRS
#include "engine/patch/EffectFields.inc"
#undef MV_FX_LEFT_PAIR
    // The counters are raised in the loop, so they must restart at 0 on each run. They count
    // lanes, not the stored values: 1, 0, 2, 0 gives 2.
    d.VoiceLfoCount = d.VoiceAuxLfoCount = 0;
    for (int l = 0; l < 4; ++l) {
        if (p.VoiceLfo[l] != 0) ++d.VoiceLfoCount;
        if (p.VoiceAuxLfo[l] != 0) ++d.VoiceAuxLfoCount;
        d.PartLevelLanes[l] = p.PartLevel;
        d.ExtInputMixLanes[l] = p.ExtInputMix;
    }
    // The lowest integer is caught before std::abs, which cannot represent its positive value, and
    // becomes the highest one.
    d.TransposeAbs = p.Transpose == INT32_MIN ? INT32_MAX : std::abs(p.Transpose);
    d.PartModSourceCell = ResolvePartController(p, p.PartModSource);
    DeriveStepSeqLastStep(p);
}

} // namespace mv
