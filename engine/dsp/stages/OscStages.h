#pragma once
// The stages the oscillator routines share: the note-on pitch, the control step (drift, pitch
// curve, frequency, increments, band-limit level), the phase step with hard sync, the band-limited
// table read and the shaping stage. The main and the aux oscillator run the same stages on their
// own keys and voice fields, which OscSide gathers once per call; the routines of each mode are
// compositions of these stages (OscWave.cpp, AuxOscSaw.cpp).
//
// Nothing here branches per lane. Every float that becomes an index is converted first and then
// clamped as an integer, so NaN, infinities and huge modulation land on a table's edge instead
// of outside it.
#include <cstdint>
#include <cstring>

#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/LaneNoise.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/GatherOrigin.h"
#include "engine/patch/XPatch.h"
#include "platform/simd/Lanes.h"

namespace mv::osc {

inline constexpr float kTwoPow31 = 2147483648.0f;

// A key's effective value: the patch's lane value (a control or the host may store it as the voice
// reads it) plus the voice's modulation input.
inline F4 Effective(const float* key, const float* mod) {
    return LoadLanesRelaxed(key) + F4::Load(mod);
}

inline void StoreSignal(XSignal& s, F4 x) {
    x.Store(s.Lanes);
    s.Lane1 = x.Lane0();
}

// Truncation toward zero that leaves values too large to have a fraction (and NaN) as they are.
inline F4 TruncFloat(F4 x) {
    return Select(Abs(x) < F4(8388608.0f), ToFloat(TruncToInt(x)), x);
}

// 2^i for whole i, built in the float's exponent and held to 2^-126 .. 2^127, so a huge pitch
// saturates instead of wrapping the exponent.
inline F4 Pow2Whole(I4 i) {
    return AsFloat((ClampIndex(i, -126, 127) + I4(127)) << 23);
}

// The PitchExp key as a float: the integer 1 means 1.0, any other value holds the float's bits
// (0.70710677 for the exponential response).
inline F4 PitchExponent(const int32_t* raw) {
    const I4 bits = LoadLanesRelaxed(raw);
    return Select(bits == I4(1), F4(1.0f), AsFloat(bits));
}

// e = P - 1 of the pitch curve: linear in x for the exponent 1.0; below it a quadratic per octave
// times 2^i, i the whole octaves of x.
// Where no lane has octaves (the linear response most patches keep) the octave is 0 and its
// factor exactly 1: the same value without the octave split.
[[gnu::always_inline]] inline F4 PitchCurve(F4 x, F4 exponent, F4 correction) {
    const M4 octaves = exponent < F4(1.0f);
    if (!octaves.Any()) return (F4(1.0f) + x * (exponent + correction * x)) - F4(1.0f);
    const F4 held = Clamp(x, -126.0f, 126.0f);
    const I4 i = TruncToInt(held) & octaves;
    const F4 f = Select(octaves, held - ToFloat(i), x);
    return (F4(1.0f) + f * (exponent + correction * f)) * Pow2Whole(i) - F4(1.0f);
}

// 1/x, 0 where x is 0.
inline F4 ReciprocalOrZero(F4 x) {
    return (F4(1.0f) / x) & (x != F4::Zero());
}

// An increment from a frequency: trunc(f x phase per Hz), 0 in locked lanes.
inline I4 IncrementOf(F4 f, const float* phasePerHz, const int32_t* running) {
    return TruncToInt(f * LoadLanesRelaxed(phasePerHz)) & LoadMaskRelaxed(running);
}

// How a lane's table is read: the top 13 bits of the phase scaled to the table's size and masked
// by the quantize mask, the rest of the phase as the interpolation fraction.
struct WaveReader {
    const float* Origin;
    F4 IndexScale;
    I4 Quantize;
    I4 FractionMask;
    F4 FractionScale;

    // The position never exceeds size - 1 (a 13-bit value times size / 8192), masking only clears
    // bits, so index and index + 1 stay inside the level and its guard point.
    F4 Read(I4 base, I4 phase) const {
        const I4 index = TruncToInt(ToFloat(ShiftRightLogical(phase, 19)) * IndexScale) & Quantize;
        const F4 fraction = ToFloat(phase & FractionMask) * FractionScale;
        const float* points[4];
        GatherPointers(Origin, base + index, points);
        F4 a, b;
        GatherPairsRelaxed(points, a, b); // contour points are drawn while voices play them
        return a + (b - a) * fraction;
    }
};

// The phase step: phase + increment (FM included), the sync phase + its increment; where the sync
// phase sets bit 31 both restart from 0 (hard sync).
struct PhaseStep {
    I4 Old;
    I4 Phase;
    M4 Reset;
};

inline PhaseStep AdvancePhase(uint32_t* phase, uint32_t* syncPhase, I4 increment, I4 syncIncrement) {
    const I4 old = I4::Load(phase);
    I4 next = old + increment;
    I4 sync = I4::Load(syncPhase) + syncIncrement;
    const M4 reset = sync < I4::Zero();
    next = Select(reset, I4::Zero(), next);
    sync = Select(reset, I4::Zero(), sync);
    next.Store(phase);
    sync.Store(syncPhase);
    return {old, next, reset};
}

// Lanes whose phase left the upper half of the cycle for the lower half (a new cycle).
inline M4 NewCycle(const PhaseStep& s) {
    return (s.Old < I4::Zero()) & ~(s.Phase < I4::Zero());
}

// A phase step without the sync phase (the link members): phase + increment, never reset.
inline PhaseStep AdvanceFree(uint32_t* phase, I4 increment) {
    const I4 old = I4::Load(phase);
    const I4 next = old + increment;
    next.Store(phase);
    return {old, next, M4::None()};
}

// The triangle: the difference of a parabolic wave at the phase, fed into a leaky integrator.
// The first step of a note (gain 0) and a sync reset give no jump. Returns the integrator's
// output before the normalising gain.
inline F4 TriangleStep(I4 phase, M4 reset, float* previous, float* gain, float* state, F4 shape) {
    const F4 s = ToFloat(ShiftRightLogical(phase, 1)) * F4(2.0f / kTwoPow31) - F4(1.0f);
    const F4 parabola = s * (F4(1.0f) - Abs(s));
    const F4 difference = parabola * F4::Load(gain) - (F4::Load(previous) & ~reset);
    parabola.Store(previous);
    F4(1.0f).Store(gain);
    const F4 cw = Min(Abs(shape), F4(0.9999f));
    const F4 w = cw * F4::Load(state) + difference;
    w.Store(state);
    return w * (F4(1.0f) - Min(cw, F4(0.99f)));
}

// A parabolic sine of peak 0.25 from a phase read as a signed fraction of a cycle.
inline F4 Parabola(I4 phase) {
    const F4 s = ToFloat(phase) * F4(1.0f / kTwoPow31);
    return s - s * Abs(s);
}

// Ultrasine: two half steps per generator step (the increment is already halved), both read.
inline F4 UltrasineStep(uint32_t* phase, uint32_t* syncPhase, I4 increment, I4 fm, I4 syncIncrement, I4 pm) {
    const PhaseStep step = AdvancePhase(phase, syncPhase, increment + fm, syncIncrement);
    const I4 second = step.Phase + increment;
    second.Store(phase);
    return F4(2.0f) * (Parabola(step.Phase + pm) + Parabola(second + pm));
}

// The keys, derived values and voice fields one oscillator module reads and writes. The main
// and the aux oscillator fill it from their own fields (MainSide, AuxSide).
struct OscSide {
    // Pitch (derived per lane by the preparation).
    const float* NoteOffset;
    const float* DetuneSum;
    const float* TrackingScale;
    const float* TunedRatio;
    const int32_t* KeyMask;
    const float* FixedFreq;
    const int32_t* PitchExp;
    const float* PitchCorrection;
    const float* RangeRel;
    const float* RangeAbs;
    const int32_t* PhaseLocked;
    const float* Sync;
    const int32_t* SyncMaster; // the patch's SyncMaster keys
    int32_t SyncUsed;
    const float* const* SyncMasterCells;
    const float* DriftDepth;
    const float* ThermalShape;
    const float* DriftShape;
    const float* StartPhase;
    const float* WaveStartLevel;
    const float* PulseStartLevel;
    const float* RampStartLevel;
    // Voice fields.
    uint32_t* Phase;
    int32_t* Increment;
    int32_t* SyncIncrement;
    int32_t* SyncMasterIncrement;
    uint32_t* SyncPhase;
    int32_t* FmIncrement;
    int32_t* PmOffset;
    float* BaseFrequency;
    float* TrackedFrequency;
    float* PitchMod;
    float* Track;
    float* TrackLow;
    float* TrackHigh;
    float* SyncMod;
    float* StartPhaseMod;
    uint32_t* DriftState;
    float* Thermal;
    float* Drift;
    float* WaveState;
    float* PulseState;
    float* RampState;
    float* PrevFMInput2;
    XSignal* FM;
};

// Inline with the control stages below: a control step that inlines them keeps no OscSide.
inline OscSide MainSide(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    return {d.OscNoteOffset,
            d.OscDetuneSum,
            d.OscTrackingScale,
            d.OscTunedRatio,
            d.OscKeyMask,
            p.OscFixedFreq,
            p.OscPitchExp,
            d.OscPitchExpCorrection,
            d.OscRangeRel,
            d.OscRangeAbs,
            p.OscPhaseLocked,
            p.OscSync,
            p.OscSyncMaster,
            d.OscSyncUsed,
            v.Bind.OscSyncMaster,
            p.OscDrift,
            p.OscThermalShape,
            p.OscDriftShape,
            p.OscStartPhase,
            p.OscWaveStartLevel,
            p.OscPulseStartLevel,
            p.OscRampStartLevel,
            v.OscPhase,
            v.OscIncrement,
            o.SyncIncrement,
            o.SyncMasterIncrement,
            o.SyncPhase,
            o.FmIncrement,
            o.PmOffset,
            o.BaseFrequency,
            o.TrackedFrequency,
            o.PitchMod,
            o.Track,
            o.TrackLow,
            o.TrackHigh,
            o.SyncMod,
            o.StartPhaseMod,
            v.Bind.DriftState[0],
            o.Thermal,
            o.Drift,
            o.WaveState,
            o.PulseState,
            o.RampState,
            o.PrevFMInput2,
            &o.FM};
}

inline OscSide AuxSide(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XAuxOscBlock& a = v.AuxOsc;
    return {d.AuxOscNoteOffset,
            d.AuxOscDetuneSum,
            d.AuxOscTrackingScale,
            d.AuxOscTunedRatio,
            d.AuxOscKeyMask,
            p.AuxOscFixedFreq,
            p.AuxOscPitchExp,
            d.AuxOscPitchExpCorrection,
            d.AuxOscRangeRel,
            d.AuxOscRangeAbs,
            p.AuxOscPhaseLocked,
            p.AuxOscSync,
            p.AuxOscSyncMaster,
            d.AuxOscSyncUsed,
            v.Bind.AuxOscSyncMaster,
            p.AuxOscDrift,
            p.AuxOscThermalShape,
            p.AuxOscDriftShape,
            p.AuxOscStartPhase,
            p.AuxOscSawStartLevel,
            p.AuxOscPulseStartLevel,
            p.AuxOscRampStartLevel,
            v.AuxOscPhase,
            v.AuxOscIncrement,
            a.SyncIncrement,
            a.SyncMasterIncrement,
            a.SyncPhase,
            a.FmIncrement,
            a.PmOffset,
            a.BaseFrequency,
            a.TrackedFrequency,
            a.PitchMod,
            a.Track,
            a.TrackLow,
            a.TrackHigh,
            a.SyncMod,
            a.StartPhaseMod,
            v.Bind.DriftState[1],
            a.Thermal,
            a.Drift,
            a.SawState,
            a.PulseState,
            a.RampState,
            a.PrevFMInput2,
            &a.FM};
}

// The note-on pitch: base and tracked frequency and the three track sources from the voice's note.
void NotePitch(const OscSide& s, const XVoice& v, const XPatch& p);

// Copies each lane's master increment (the cell its SyncMaster names) into the sync-master input.
[[gnu::always_inline]] inline void CopySyncMasters(const OscSide& s) {
    if (!s.SyncUsed) return;
    for (int l = 0; l < 4; ++l) std::memcpy(&s.SyncMasterIncrement[l], s.SyncMasterCells[l], sizeof(int32_t));
}

// One step of the lanes' drift generators; returns the drift offset in Hz (0 without drift).
[[gnu::always_inline]] inline F4 DriftOffset(const OscSide& s) {
    const I4 state = XorShiftLanes(I4::Load(s.DriftState));
    state.Store(s.DriftState);
    F4 thermal = F4::Load(s.Thermal);
    // Both one-poles held where they stay stable (a shape past them, or NaN, would run the pitch
    // to infinity): the smoothing to [0, 1], the drift's feedback below 1 in magnitude.
    thermal =
        thermal + (UniformOfState(state) - thermal) * Clamp(LoadLanesRelaxed(s.ThermalShape), 0.0f, 1.0f);
    thermal.Store(s.Thermal);
    const F4 drift =
        F4::Load(s.Drift) * Clamp(LoadLanesRelaxed(s.DriftShape), -0.9999999f, 0.9999999f) + thermal;
    drift.Store(s.Drift);
    return drift * LoadLanesRelaxed(s.DriftDepth);
}

// The frequency of the control step: ((base x rel + abs) x e + base + drift) x the detune ratio,
// and with it the increment and the sync increment.
// The same before the voice's detune ratio (the sine members take their band limit from it).
[[gnu::always_inline]] inline F4 UndetunedFrequency(const OscSide& s, const XVoice& v, F4 drift) {
    const F4 x = F4::Load(s.PitchMod) + F4::Load(v.PitchOffset);
    const F4 e = PitchCurve(x, PitchExponent(s.PitchExp), F4::Load(s.PitchCorrection));
    const F4 base = F4::Load(s.BaseFrequency);
    return (base * F4::Load(s.RangeRel) + F4::Load(s.RangeAbs)) * e + base + drift;
}

[[gnu::always_inline]] inline F4 ControlFrequency(const OscSide& s, const XVoice& v, F4 drift) {
    return UndetunedFrequency(s, v, drift) * F4::Load(v.DetuneRatio);
}

// The same at another phase scale (phase per Hz) than the generator rate's.
[[gnu::always_inline]] inline void StoreIncrementsAt(const OscSide& s, const XVoice& v, F4 frequency,
                                                     const float* phasePerHz) {
    IncrementOf(frequency, phasePerHz, s.PhaseLocked).Store(s.Increment);
    const F4 sync = Max(Effective(s.Sync, s.SyncMod), F4::Zero());
    const F4 step = F4::Load(s.TrackedFrequency) * (F4(1.0f) + F4::Load(v.PitchOffset)) *
                    F4::Load(v.DetuneRatio) * F4::Load(phasePerHz) * sync;
    ShiftRightLogical(TruncToInt(step) + I4::Load(s.SyncMasterIncrement), 1).Store(s.SyncIncrement);
}

[[gnu::always_inline]] inline void StoreIncrements(const OscSide& s, const XVoice& v, const XPatch& p,
                                                   F4 frequency) {
    StoreIncrementsAt(s, v, frequency, p.Derived.PhasePerHz);
}

// The control step of the members without drift and table: sync masters, frequency and
// increments; returns the frequency.
F4 PlainControl(const OscSide& s, const XVoice& v, const XPatch& p);

// The start of a note: phase (unless the start phase is negative), the shaping states' start
// levels, and the FM and sync state cleared.
void StartPhaseAndStates(const OscSide& s);

// The effective shaping keys of one step (the main oscillator's Wave keys or the aux's Saw keys).
struct ShapeKeys {
    F4 Skew, Shape, Sigma1, Sigma2, Level, PulseShape, PulseSigma1, PulseSigma2, PulseLevel, RampShape,
        RampLevel;
};

enum class Shaping {
    Plain,     // skew and the wave state with its sigma weights
    PulseRamp, // the same plus the pulse and ramp integrators
    OneRead    // one read into the wave state, no weights and no skew
};

// The shaping stage on a (the read at the phase) and b (the read at the pulse-width phase).
template <Shaping S>
inline F4 Shape(const ShapeKeys& k, float* waveState, float* pulseState, float* rampState, F4 a, F4 b) {
    const F4 cw = Min(Abs(k.Shape), F4(0.9999f));
    const F4 restore = F4(1.0f) - Min(cw, F4(0.99f));
    F4 w = F4::Load(waveState);
    if constexpr (S == Shaping::OneRead) {
        w = cw * w + a;
        w.Store(waveState);
        return restore * w;
    } else {
        const F4 skew = k.Skew * a * b;
        w = cw * w + k.Sigma1 * a + k.Sigma2 * b;
        w.Store(waveState);
        if constexpr (S == Shaping::Plain) {
            return restore * w + skew;
        } else {
            const F4 q = k.PulseSigma1 * a - k.PulseSigma2 * b;
            const F4 cr = Min(Abs(k.RampShape), F4(0.9999f));
            const F4 cp = Min(Abs(k.PulseShape), F4(0.9999f));
            const F4 r = cr * F4::Load(rampState) + q;
            const F4 pu = cp * F4::Load(pulseState) + q;
            r.Store(rampState);
            pu.Store(pulseState);
            return k.PulseLevel * (Min(cp, F4(0.99f)) - F4(1.0f)) * pu + skew +
                   k.RampLevel * (Min(cr, F4(0.99f)) - F4(1.0f)) * r + k.Level * restore * w;
        }
    }
}

// A main oscillator's render routine step by step as a generator run (XGeneratorRun), for the
// members its run form leaves out: each step's share of the oscillators' sum.
template <void (*Render)(XVoice*, XPatch*, XSynthGlobals*)>
void MainStepsRun(XVoice& v, XPatch& p, float (*out)[4], int32_t steps) {
    for (int32_t i = 0; i < steps; ++i) {
        F4::Zero().Store(v.OscSum);
        Render(&v, &p, nullptr);
        F4::Load(v.OscSum).Store(out[i]);
    }
}

// The gather origin the bases count from (the preparation's table set hands it over).
inline const float* TableOrigin() {
    return KernelTables().Origin;
}

// The table readers and the effective shaping keys of the main and the aux oscillator, read on
// every step, inline. The twins differ only in their fields' prefix (P: Osc or AuxOsc) and the
// name of the wave the shaping integrates (W: Wave or Saw); b is the twin's voice block.
#define MV_OSC_READER(P)                                                                                     \
    WaveReader {                                                                                             \
        TableOrigin(), F4::Load(p.Derived.P##IndexScale), LoadLanesRelaxed(p.P##Quantize),                   \
            I4::Load(p.Derived.P##PhaseMask), F4::Load(p.Derived.P##InterpScale)                             \
    }
#define MV_OSC_SHAPE_KEYS(P, W, b)                                                                           \
    ShapeKeys {                                                                                              \
        Effective(p.P##Skew, b.SkewMod), Effective(p.P##W##Shape, b.W##ShapeMod),                            \
            Effective(p.P##W##Sigma1, b.W##Sigma1Mod), Effective(p.P##W##Sigma2, b.W##Sigma2Mod),            \
            Effective(p.P##W##Level, b.W##LevelMod), Effective(p.P##PulseShape, b.PulseShapeMod),            \
            Effective(p.P##PulseSigma1, b.PulseSigma1Mod), Effective(p.P##PulseSigma2, b.PulseSigma2Mod),    \
            Effective(p.P##PulseLevel, b.PulseLevelMod), Effective(p.P##RampShape, b.RampShapeMod),          \
            Effective(p.P##RampLevel, b.RampLevelMod)                                                        \
    }

inline WaveReader MainReader(const XPatch& p) {
    return MV_OSC_READER(Osc);
}

inline ShapeKeys WaveShapeKeys(const XPatch& p, const XOscBlock& o) {
    return MV_OSC_SHAPE_KEYS(Osc, Wave, o);
}

inline WaveReader AuxReader(const XPatch& p) {
    return MV_OSC_READER(AuxOsc);
}

inline ShapeKeys SawShapeKeys(const XPatch& p, const XAuxOscBlock& a) {
    return MV_OSC_SHAPE_KEYS(AuxOsc, Saw, a);
}

#undef MV_OSC_READER
#undef MV_OSC_SHAPE_KEYS

// The aux table's band-limit level at frequency f: the main oscillator's band-limit ratio counts
// the harmonics that fit; a one-frame table's level index k holds k + 1 harmonics, so the level in
// use is the count less one, held to 0..the top level (a top of -1, from an overtone of 0, reads 0).
inline I4 AuxLevelAt(const XVoice& v, const XPatchDerived& d, F4 f) {
    const I4 top = Max(I4::Load(v.Bind.AuxOscHighLevel), I4::Zero());
    const F4 fit = Abs(F4::Load(d.OscHarmonicLimit) * ReciprocalOrZero(f));
    const I4 count = TruncToInt(Min(fit, ToFloat(top + I4(1))));
    return Min(Max(count - I4(1), I4::Zero()), top);
}

// Whether a table set is there at all: without one every base is 0, which reads the origin's zero
// block.
inline bool TablesPresent() {
    return PreparationTables() != nullptr;
}

// The table base of a level.
inline I4 AuxTableBase(const XVoice& v, const XPatchDerived& d, I4 level) {
    if (!TablesPresent()) return I4::Zero();
    alignas(16) int32_t l[4], base[4];
    level.Store(l);
    for (int k = 0; k < 4; ++k)
        base[k] = int32_t(int64_t(v.Bind.AuxOscTableBase[k]) + int64_t(l[k]) * d.AuxOscLevelStride[k]);
    return I4::Load(base);
}

// The main oscillator's wave position (with the voice's inputs and fold when `modulated`), its
// frame held to the table, and the table base of a level and frame (0 while there is no table set).
F4 WavePosition(const XPatch& p, const XVoice& v, bool modulated);
I4 FrameOf(F4 position, const XPatchDerived& d);
I4 TableBase(const XVoice& v, const XPatchDerived& d, I4 level, I4 frame);
// The table offset from a frame to the next (the last frame's next is the first).
I4 NextFrameOffset(const XPatchDerived& d, I4 frame);

// The link members of the aux oscillator: the frequency at AuxOscTracking (plus the aux pitch
// input) times the main oscillator's, and the output level, the main level times the aux level.
F4 AuxLinkFrequency(const XVoice& v, const XPatch& p);
F4 AuxLinkLevel(const XVoice& v, const XPatch& p);

// A link member's output joins the oscillator sum and the oscillator signal the mixer reads.
inline void AddToOscillators(XVoice& v, F4 y) {
    const F4 sum = F4::Load(v.OscSum) + y;
    sum.Store(v.OscSum);
    sum.Store(v.OscOutput);
    v.OscOutputScalar = sum.Lane0();
}

} // namespace mv::osc
