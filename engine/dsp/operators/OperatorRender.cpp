// The operator groups' note-on pitch and level set-up, control ticks and render steps, plain and
// formant. Every per-lane choice (true FM, rectified input, key tracking, mute, phase lock,
// modulator routing, centre mode) is a mask ANDed into the data; the routines of the modes are
// instances of one group step.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "common/RelaxedCells.h"
#include "engine/dsp/operators/OperatorRuns.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/voice/ControlLanes.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/VoiceGather.h"
#include "engine/patch/TuningTables.h"

namespace mv {
namespace {

using namespace osc;
using control::L;
using oprun::kTwoPow28;
using oprun::ReadInputs;

constexpr float kNeutralVelocity = 0.787401556968689f; // 100 / 127

// N1..N4 for one group: base frequency, envelope rate factor, keyboard scaling, velocity factor.
void NoteSetup(XVoice& v, const XPatch& p, int g) {
    const XPatchDerived& d = p.Derived;
    XOpGroup& o = v.Op.Group[g];
    const float* lookup = CurrentPitchLookup(p);
    if (!lookup) lookup = DefaultPitchLookup();
    const float n = v.NoteVector[0];
    const float velocity = v.VelocityFactor[0];
    for (int l = 0; l < 4; ++l) {
        // The lookup holds its position inside the 2^x table, whatever tracking and transpose say.
        const float r = PitchLookupRatio(lookup, (n + d.OpNoteOffset[g][l]) * d.OpTrackingScale[g][l]);
        const float tracked = d.OpKeyTrackMask[g][l] != 0 ? r * d.OpBaseFactor[g][l] : 0.0f;
        o.BaseFreq[l] = tracked + LoadRelaxed(p.OPFixedFreq[g][l]);
        // A rate scaling that would run the envelope backwards stops it instead.
        o.RateFactor[l] = std::max((n - 24.0f) * d.OpRateScale[g][l] + 1.0f, 0.0f) * d.ControlTick[l];
        const float breakpoint = std::clamp(LoadRelaxed(p.OPBreakpoint[g][l]), 0.0f, 127.0f);
        const float dist = (n - (breakpoint == breakpoint ? breakpoint : 0.0f)) * 0.5f;
        const float left = std::fabs(std::min(dist, 0.0f)) * d.OpKeyScaleLeft[g][l];
        const float right = std::max(dist, 0.0f) * d.OpKeyScaleRight[g][l];
        o.KeyLeft[l] = left * std::max(left, d.OpKeyCurveLeft[g][l]);
        o.KeyRight[l] = right * std::max(right, d.OpKeyCurveRight[g][l]);
        o.VelocityFactor[l] = 1.0f + (velocity - kNeutralVelocity) * LoadRelaxed(p.OPVelocitySense[g][l]);
    }
}

// What a control tick sets of the formant operators: nothing, the modulator's increment, or the
// modulator's, the carrier's and the sync phase's increments of the window routines.
enum class Fop { None, Modulator, Window };

// C1..C8 for one group at pitch p (octaves, all lanes equal).
template <Fop Kind>
void ControlGroup(XVoice& v, const XPatch& p, int g, F4 pitch) {
    const XPatchDerived& d = p.Derived;
    XOpGroup& o = v.Op.Group[g];
    const F4 x = L(o.PitchMod) + pitch + F4(v.OperatorsPitchMod) * L(p.OPPitchModSense[g]);
    const F4 e = PitchCurve(x, PitchExponent(p.OPPitchExp[g]), L(d.OpPitchExpCorrection[g]));
    const F4 base = L(o.BaseFreq);
    const F4 freq = base + e * (base * L(d.OpRangeRel[g]) + L(d.OpRangeAbs[g]));
    const F4 perHz = L(d.PhasePerHz);
    if constexpr (Kind == Fop::Window) {
        // In centre mode the carrier sounds at FOPCenter and the operator's own pitch restarts it;
        // otherwise the carrier runs at the pitch and is hard-synced at FOPCenter.
        const I4 fi = TruncToInt(freq * perHz);
        const I4 ci = TruncToInt(perHz * (F4(1.0f) + L(o.CenterMod)) * L(p.FOPCenter[g]));
        const M4 centre = LoadMaskRelaxed(d.FopMaskB[g]);
        (Select(centre, ci, fi) & LoadMaskRelaxed(p.OPPhaseLocked[g])).Store(o.Increment);
        ShiftRightLogical(Select(centre, fi, ci), 1).Store(o.FopSyncIncrement);
    } else {
        IncrementOf(freq, d.PhasePerHz, p.OPPhaseLocked[g]).Store(o.Increment);
    }
    if constexpr (Kind != Fop::None)
        TruncToInt(freq * perHz * (L(p.FOPWidth[g]) + L(o.WidthMod))).Store(o.FopModIncrement);

    // The band-limited frame: the count of harmonics that fit, less one (frame k holds k + 1),
    // held to 0..the highest frame the overtone key allows.
    const I4 top = Max(I4::Load(v.Bind.OpHighLevel[g]), I4::Zero());
    const F4 fit = Abs(F4::Load(d.OscHarmonicLimit) * ReciprocalOrZero(freq));
    const I4 count = TruncToInt(Min(fit, ToFloat(top + I4(1))));
    alignas(16) int32_t frame[4];
    Min(Max(count - I4(1), I4::Zero()), top).Store(frame);
    // Asked once: the stores below might move what the lanes' asks would read again.
    const bool tables = TablesPresent();
    for (int l = 0; l < 4; ++l)
        o.FrameBase[l] =
            tables ? int32_t(int64_t(v.Bind.OpTableBase[g][l]) + int64_t(frame[l]) * (d.OpWaveSize[g][l] + 1))
                   : 0;

    // The level: envelope-scaled level through the level curve, then velocity, amplitude
    // modulation, keyboard scaling, gain and the two clamps.
    const XCurveLanes& curve = v.Bind.OpLevelCurve[g];
    const F4 level = Clamp((L(p.OPLevel[g]) + L(o.LevelMod)) * L(o.Env.Lanes), 0.0f, 1.0f);
    const F4 c = ReadCurve(LaneTables(curve.Base), level * L(curve.Scale), L(curve.Size), I4(-1),
                           LoadMaskRelaxed(d.OpLevelCurveMask[g]));
    const F4 u = L(o.VelocityFactor) + F4(v.OperatorsAmpMod) * L(p.OPAmpModSense[g]) +
                 L(o.KeyLeft) * L(p.OPDepthL[g]) + L(o.KeyRight) * L(p.OPDepthR[g]);
    F4 a = c * u * (L(p.OPGain[g]) + L(o.GainMod));
    a = Min(Max(a, L(p.OPLoweler[g])), L(p.OPLeveler[g]));
    (a & LoadMaskRelaxed(p.OPMute[g])).Store(o.Amp);
    (L(p.OPCarrier[g]) + L(o.CarrierMod)).Store(o.CarrierMix);
}

const float* const kSine = ProcessSineTable();

// sin(2 pi phase / 2^32) from the 8192-point sine table.
F4 SineOfPhase(I4 phase) {
    alignas(16) int32_t at[4];
    ShiftRightLogical(phase, 19).Store(at);
    const float* const points[4] = {kSine + at[0], kSine + at[1], kSine + at[2], kSine + at[3]};
    F4 a, b;
    GatherPairs(points, a, b);
    return a + (b - a) * (ToFloat(phase & I4(0x7FFFF)) * F4(1.0f / 524288.0f));
}

// The lane's formant window at the sync phase, never below its floor. The position stays in
// 0..2^31 (half a cycle: the window's last point) whatever the bandwidth, NaN included.
F4 WindowAt(const XOpGroup& o, const XPatch& p, int g, I4 sync) {
    const XPatchDerived& d = p.Derived;
    const F4 speed = L(p.FOPBandwidth[g]) + L(o.BandwidthMod);
    const F4 pos = Min(Max(ToFloat(sync) * speed, F4::Zero()), F4(2147483648.0f));
    const I4 at = TruncToInt(pos); // 2^31 converts to the top bit alone: index 4096
    alignas(16) int32_t index[4];
    (I4::Load(d.FopWave[g]) + ShiftRightLogical(at, 19)).Store(index);
    const float* origin = TableOrigin();
    const float* const points[4] = {GatherAddress(origin, index[0]), GatherAddress(origin, index[1]),
                                    GatherAddress(origin, index[2]), GatherAddress(origin, index[3])};
    F4 a, b;
    GatherPairs(points, a, b);
    const F4 w = a + (b - a) * (ToFloat(at & I4(0x7FFFF)) * F4(1.0f / 524288.0f));
    return Max(w, L(d.FopLevelC[g]));
}

// R1..R10 for one group; returns the carrier-weighted sum in all four lanes. Modulator adds the
// formant operator's sine modulator, Window its window and sync.
template <bool Matrix, bool Modulator = false, bool Window = false>
F4 RenderGroup(XVoice& v, const XPatch& p, int g) {
    const XPatchDerived& d = p.Derived;
    XOpGroup& o = v.Op.Group[g];
    const F4 s1 = ReadInputs(v.Bind.OpFMInput1[g]);
    const F4 s2 = ReadInputs(v.Bind.OpFMInput2[g]);
    const F4 t2 = AsFloat(AsInt(s2 + L(o.PrevInput2) * L(p.OPFMDelay2[g])) & I4::Load(d.OpInput2Mask[g]));
    s2.Store(o.PrevInput2);
    F4 m = s1 * (L(p.OPFMLevel1[g]) + L(o.FMLevel1Mod)) + L(o.FMExtra) +
           t2 * (L(p.OPFMLevel2[g]) + L(o.FMLevel2Mod));
    if constexpr (Matrix) {
        // Operator s feeds lane d by OPFMRoute<d> of its own section plus the route's input.
        const float(&out)[4] = o.Output.Lanes;
        for (int s = 0; s < 4; ++s) {
            const F4 route(LoadRelaxed(p.OPFMRoute1[g][s]) + o.FMRouteMod[0][s],
                           LoadRelaxed(p.OPFMRoute2[g][s]) + o.FMRouteMod[1][s],
                           LoadRelaxed(p.OPFMRoute3[g][s]) + o.FMRouteMod[2][s],
                           LoadRelaxed(p.OPFMRoute4[g][s]) + o.FMRouteMod[3][s]);
            m = m + route * F4(out[s]);
        }
    }
    StoreSignal(o.FM, m);

    const F4 scaled = m * F4(kTwoPow28);
    const M4 trueFM = LoadMaskRelaxed(d.OpTrueFMMask[g]);
    I4 pm = (TruncToInt(scaled) << 3) & ~trueFM;
    I4 fm = TruncToInt(scaled * L(d.OversampleFactor)) & trueFM;

    // The sync phase wraps at 2^31: carrier, modulator and sync restart together.
    M4 keep = M4::All();
    I4 sync = I4::Zero();
    if constexpr (Window) {
        sync = I4::Load(o.FopSyncPhase) + I4::Load(o.FopSyncIncrement);
        keep = ~(sync < I4::Zero());
        sync = sync & keep;
        sync.Store(o.FopSyncPhase);
    }
    I4 formant = I4::Zero();
    if constexpr (Modulator) {
        // Where the FM input drives the modulator, the carrier keeps only its own increment.
        const M4 toModulator = LoadMaskRelaxed(d.FopMaskA[g]);
        const I4 modPm = pm & toModulator, modFm = fm & toModulator;
        pm = pm & ~toModulator;
        fm = fm & ~toModulator;
        I4 modPhase = I4::Load(o.FopModPhase);
        const F4 skirt = F4(1.0f) + ToFloat(ShiftRightLogical(modPhase, 1)) * L(d.FopSkirtScale[g]);
        const F4 depth = (L(p.FOPStrength[g]) + L(o.StrengthMod)) * F4(kTwoPow28) * skirt;
        modPhase = (modPhase + I4::Load(o.FopModIncrement) + modFm) & keep;
        modPhase.Store(o.FopModPhase);
        formant = TruncToInt(SineOfPhase(modPhase + modPm) * depth);
    } else if constexpr (Window) {
        (I4::Load(o.FopModPhase) & keep).Store(o.FopModPhase);
    }
    const I4 phase = (I4::Load(o.Phase) + I4::Load(o.Increment) + fm) & keep;
    phase.Store(o.Phase);
    const WaveReader reader{TableOrigin(), L(d.OpIndexScale[g]), LoadLanesRelaxed(p.OPQuantize[g]),
                            I4::Load(d.OpFracMask[g]), L(d.OpFracScale[g])};
    F4 out = reader.Read(I4::Load(o.FrameBase), phase + pm + formant) * L(o.Amp);
    if constexpr (Window) out = out * WindowAt(o, p, g, sync);
    StoreSignal(o.Output, out);
    return F4(SumLanes(out * L(o.CarrierMix)));
}

template <bool Matrix, bool Modulator = false, bool Window = false>
void RenderFour(XVoice& v, const XPatch& p) {
    RenderGroup<Matrix, Modulator, Window>(v, p, 0).Store(v.Op.Operators);
}

// One group of an eight-operator formant routine: the modulator only where OperatorMode sets the
// group's bit (0x10 for operators 1..4, 0x20 for 5..8).
template <bool Matrix, bool Window>
F4 FormantGroup(XVoice& v, const XPatch& p, int g) {
    if (LoadRelaxed(p.OperatorMode) & (0x10 << g)) return RenderGroup<Matrix, true, Window>(v, p, g);
    return RenderGroup<Matrix, false, Window>(v, p, g);
}

// The second group first: an input of the first group that reads a second-group operator hears
// this step's output.
template <bool Matrix, bool Formant = false, bool Window = false>
void RenderEight(XVoice& v, const XPatch& p) {
    F4 high, low;
    if constexpr (Formant) {
        high = FormantGroup<Matrix, Window>(v, p, 1);
        high.Store(v.Op.SumHigh);
        low = FormantGroup<Matrix, Window>(v, p, 0);
    } else {
        high = RenderGroup<Matrix>(v, p, 1);
        high.Store(v.Op.SumHigh);
        low = RenderGroup<Matrix>(v, p, 0);
    }
    low.Store(v.Op.SumLow);
    (low + high).Store(v.Op.Operators);
}

} // namespace

void OpNoteOn(XVoice* v, XPatch* p, XSynthGlobals*) {
    NoteSetup(*v, *p, 0);
    NoteSetup(*v, *p, 1);
}

void OpRetune(XVoice* v, XPatch* p, XSynthGlobals* g) {
    OpNoteOn(v, p, g);
}

void Op4Control(XVoice* v, XPatch* p, XSynthGlobals*) {
    ControlGroup<Fop::None>(*v, *p, 0, L(v->PitchOffset));
}
void Op8Control(XVoice* v, XPatch* p, XSynthGlobals*) {
    ControlGroup<Fop::None>(*v, *p, 0, L(v->PitchOffset));
    ControlGroup<Fop::None>(*v, *p, 1, L(v->PitchOffset));
}
void Fop4Control(XVoice* v, XPatch* p, XSynthGlobals*) {
    ControlGroup<Fop::Modulator>(*v, *p, 0, L(v->PitchOffset));
}
void Fop8Control(XVoice* v, XPatch* p, XSynthGlobals*) {
    ControlGroup<Fop::Modulator>(*v, *p, 0, L(v->PitchOffset));
    ControlGroup<Fop::Modulator>(*v, *p, 1, L(v->PitchOffset));
}
void Fop4WaveControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    ControlGroup<Fop::Window>(*v, *p, 0, L(v->PitchOffset));
}
void Fop8WaveControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    ControlGroup<Fop::Window>(*v, *p, 0, L(v->PitchOffset));
    ControlGroup<Fop::Window>(*v, *p, 1, L(v->PitchOffset));
}

void Op4Render(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderFour<false>(*v, *p);
}
void Op4x4Render(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderFour<true>(*v, *p);
}
void Op8Render(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderEight<false>(*v, *p);
}
void Op8x8Render(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderEight<true>(*v, *p);
}
void Fop4Render(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderFour<false, true>(*v, *p);
}
void Fop4x4Render(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderFour<true, true>(*v, *p);
}
void Fop4WaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderFour<false, true, true>(*v, *p);
}
void Fop4x4WaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderFour<true, true, true>(*v, *p);
}
void Fop8Render(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderEight<false, true>(*v, *p);
}
void Fop8x8Render(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderEight<true, true>(*v, *p);
}
void Fop8WaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderEight<false, true, true>(*v, *p);
}
void Fop8x8WaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    RenderEight<true, true, true>(*v, *p);
}

void InstallOperators() {
    VoiceModuleRoutines& m = VoiceModules();
    m.OpNoteOn = OpNoteOn;
    m.OpEnvNoteOn = OpEnvNoteOn;
    m.OpEnvNoteOnDeclick = OpEnvNoteOnDeclick;
    m.OpNoteOff = OpNoteOff;
    const struct {
        XRoutine Name;
        XVoiceRoutine Routine;
    } members[] = {
        {XRoutine::Op4Render, Op4Render},
        {XRoutine::Op8Render, Op8Render},
        {XRoutine::Op4x4Render, Op4x4Render},
        {XRoutine::Op8x8Render, Op8x8Render},
        {XRoutine::Op4Control, Op4Control},
        {XRoutine::Op8Control, Op8Control},
        {XRoutine::Op4Envelopes, Op4Envelopes},
        {XRoutine::Op8Envelopes, Op8Envelopes},
        {XRoutine::Fop4Render, Fop4Render},
        {XRoutine::Fop4x4Render, Fop4x4Render},
        {XRoutine::Fop4WaveRender, Fop4WaveRender},
        {XRoutine::Fop4x4WaveRender, Fop4x4WaveRender},
        {XRoutine::Fop8Render, Fop8Render},
        {XRoutine::Fop8x8Render, Fop8x8Render},
        {XRoutine::Fop8WaveRender, Fop8WaveRender},
        {XRoutine::Fop8x8WaveRender, Fop8x8WaveRender},
        {XRoutine::Fop4Control, Fop4Control},
        {XRoutine::Fop8Control, Fop8Control},
        {XRoutine::Fop4WaveControl, Fop4WaveControl},
        {XRoutine::Fop8WaveControl, Fop8WaveControl},
    };
    for (const auto& r : members) InstallRoutine(r.Name, r.Routine);
    InstallGeneratorRun(XRoutine::Op4Render, oprun::FourRun<false>, oprun::FourGroupRun);
    InstallGeneratorRun(XRoutine::Op4x4Render, oprun::FourRun<true>);
    InstallGeneratorRun(XRoutine::Op8Render, oprun::EightRun<false>);
    InstallGeneratorRun(XRoutine::Op8x8Render, oprun::EightRun<true>);
}

} // namespace mv
