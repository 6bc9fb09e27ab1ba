/*
 * Turns a played note and its modulation into the 32-bit phase increments that the oscillator
 * renders step by, for the main and the auxiliary oscillator alike. MainSide and AuxSide gather
 * one oscillator's keys and state into an OscSide, so the rest needs no knowledge of which one it
 * serves. NotePitch leaves the base and tracked frequencies in the voice; a control step then
 * copies the sync masters, forms the frequency and stores the increments, in that order.
 * StartPhaseAndStates resets the running state, and the last functions pick the auxiliary
 * oscillator's table.
 */
#include "engine/dsp/oscillators/OscStages.h"

#include <cstring>

#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/LaneNoise.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/TuningTables.h"

namespace mv::osc {

// The values reach OscSide's fields by position, so this list, AuxSide's and the struct must keep
// one order. Writes through the side land in the voice itself.
OscSide MainSide(XVoice& v, XPatch& p) {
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

// Same order as MainSide, with the saw's state and start level in the wave's places. It takes its
// own drift state, so the two oscillators' noise advances separately.
OscSide AuxSide(XVoice& v, XPatch& p) {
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

// The detune enters the base frequency only: with note 60, offset 12, detune 0.1 and scale 1, the
// base looks up 72.1 but the tracking 72.
void NotePitch(const OscSide& s, const XVoice& v, const XPatch& p) {
    const float* lookup = CurrentPitchLookup(p);
    if (!lookup) lookup = DefaultPitchLookup();
    const float note = v.NoteVector[0];
    for (int l = 0; l < 4; ++l) {
        const float t = note + s.NoteOffset[l];
        float base = PitchLookupRatio(lookup, (t + s.DetuneSum[l]) * s.TrackingScale[l]) * s.TunedRatio[l];
        // A masked lane keeps just its fixed frequency. TrackedFrequency below is not masked, so
        // the lane's sync increment still follows the note.
        if (s.KeyMask[l] == 0) base = 0.0f;
        s.BaseFrequency[l] = base + s.FixedFreq[l];
        const float track = t * s.TrackingScale[l];
        s.Track[l] = track;
        s.TrackLow[l] = track < 0.0f ? track : 0.0f;
        s.TrackHigh[l] = track > 0.0f ? track : 0.0f;
        s.TrackedFrequency[l] = PitchLookupRatio(lookup, track) * s.TunedRatio[l];
    }
}

// Must run before the increments are stored, since StoreIncrementsAt adds these copies. Each lane
// has its own master cell and gets what that cell holds at this moment.
void CopySyncMasters(const OscSide& s) {
    if (!s.SyncUsed) return;
    for (int l = 0; l < 4; ++l) std::memcpy(&s.SyncMasterIncrement[l], s.SyncMasterCells[l], sizeof(int32_t));
}

// Steps the noise state and both filters, so call it once per control step; a second call would
// move the drift on twice.
F4 DriftOffset(const OscSide& s) {
    const I4 state = XorShiftLanes(I4::Load(s.DriftState));
    state.Store(s.DriftState);
    F4 thermal = F4::Load(s.Thermal);
    // Both one-poles held where they stay stable (a shape past them, or NaN, would run the pitch
    // to infinity): the smoothing to [0, 1], the drift's feedback below 1 in magnitude.
    thermal = thermal + (UniformOfState(state) - thermal) * Clamp(F4::Load(s.ThermalShape), 0.0f, 1.0f);
    thermal.Store(s.Thermal);
    // A leaky sum: with a shape of 0.5 and the thermal value steady at 1, the drift goes 1, 1.5,
    // 1.75 towards 2. The depth scales only the result, not the stored state.
    const F4 drift = F4::Load(s.Drift) * Clamp(F4::Load(s.DriftShape), -0.9999999f, 0.9999999f) + thermal;
    drift.Store(s.Drift);
    return drift * F4::Load(s.DriftDepth);
}

F4 UndetunedFrequency(const OscSide& s, const XVoice& v, F4 drift) {
    const F4 x = F4::Load(s.PitchMod) + F4::Load(v.PitchOffset);
    const F4 e = PitchCurve(x, PitchExponent(s.PitchExp), F4::Load(s.PitchCorrection));
    const F4 base = F4::Load(s.BaseFrequency);
    // The curve value e scales the modulation range, not the base: 440 Hz with a relative range of
    // 1, an absolute range of 0 and e = 0.5 gives 660 Hz. Drift is added in Hz, outside the curve.
    return (base * F4::Load(s.RangeRel) + F4::Load(s.RangeAbs)) * e + base + drift;
}

F4 ControlFrequency(const OscSide& s, const XVoice& v, F4 drift) {
    return UndetunedFrequency(s, v, drift) * F4::Load(v.DetuneRatio);
}

void StoreIncrements(const OscSide& s, const XVoice& v, const XPatch& p, F4 frequency) {
    StoreIncrementsAt(s, v, frequency, p.Derived.PhasePerHz);
}

// Needs TrackedFrequency from NotePitch and fresh master copies. The caller's scale sets the step
// rate, which lets oversampled members pass their sub-step scale.
void StoreIncrementsAt(const OscSide& s, const XVoice& v, F4 frequency, const float* phasePerHz) {
    IncrementOf(frequency, phasePerHz, s.PhaseLocked).Store(s.Increment);
    const F4 sync = Max(Effective(s.Sync, s.SyncMod), F4::Zero());
    const F4 step = F4::Load(s.TrackedFrequency) * (F4(1.0f) + F4::Load(v.PitchOffset)) *
                    F4::Load(v.DetuneRatio) * F4::Load(phasePerHz) * sync;
    // The sync phase runs over 31 bits and leaves the sign bit to flag the master's wrap, hence
    // the halving. The shift must be logical: half a cycle, 0x80000000, has to become 0x40000000,
    // while a sign-keeping shift would give a negative step and a false reset.
    ShiftRightLogical(TruncToInt(step) + I4::Load(s.SyncMasterIncrement), 1).Store(s.SyncIncrement);
}

// Passes no drift, so the noise state and both drift filters stand still here.
F4 PlainControl(const OscSide& s, const XVoice& v, const XPatch& p) {
    CopySyncMasters(s);
    const F4 f = ControlFrequency(s, v, F4::Zero());
    StoreIncrements(s, v, p, f);
    return f;
}

void StartPhaseAndStates(const OscSide& s) {
    const F4 start = Effective(s.StartPhase, s.StartPhaseMod);
    // Scaling by 2^31 and then doubling keeps starts from 0.5 up to 1 inside the signed
    // conversion: 0.25 gives 0x20000000, then 0x40000000, a quarter cycle.
    const I4 phase = TruncToInt(start * F4(kTwoPow31)) << 1;
    // A negative start lets the phase run on from where it stood.
    Select(start < F4::Zero(), I4::Load(s.Phase), phase).Store(s.Phase);
    F4::Load(s.WaveStartLevel).Store(s.WaveState);
    F4::Load(s.PulseStartLevel).Store(s.PulseState);
    F4::Load(s.RampStartLevel).Store(s.RampState);
    // From here on, what the last note left in the FM, phase modulation and sync state is cleared,
    // so the first step takes nothing from it.
    StoreSignal(*s.FM, F4::Zero());
    I4::Zero().Store(s.FmIncrement);
    I4::Zero().Store(s.PmOffset);
    F4::Zero().Store(s.PrevFMInput2);
    I4::Zero().Store(s.SyncPhase);
}

// The level of the aux table at frequency f. The main oscillator's band-limit ratio counts the
// harmonics that fit; a one-frame table's level index k holds k + 1 harmonics, so the level in use
// is the count less one, held to 0..the top level (a top of -1, from an overtone of 0, reads 0).
I4 AuxLevelAt(const XVoice& v, const XPatchDerived& d, F4 f) {
    const I4 top = Max(I4::Load(v.Bind.AuxOscHighLevel), I4::Zero());
    // The magnitude makes a negative frequency choose the same level as its positive twin.
    const F4 fit = Abs(F4::Load(d.OscHarmonicLimit) * ReciprocalOrZero(f));
    // Capped before the conversion so that a very low frequency cannot overflow it. With a top of
    // 9, a fit of 4.7 counts 4 and reads level 3, 50 is held to 10 and reads 9, and 0.6 counts 0
    // and reads 0.
    const I4 count = TruncToInt(Min(fit, ToFloat(top + I4(1))));
    return Min(Max(count - I4(1), I4::Zero()), top);
}

I4 AuxTableBase(const XVoice& v, const XPatchDerived& d, I4 level) {
    if (!TablesPresent()) return I4::Zero();
    alignas(16) int32_t l[4], base[4];
    level.Store(l);
    // Offsets are formed in 64 bits and then cut to 32, so the product cannot overflow: base 1000,
    // level 3 and stride 2048 give 7144.
    for (int k = 0; k < 4; ++k)
        base[k] = int32_t(int64_t(v.Bind.AuxOscTableBase[k]) + int64_t(l[k]) * d.AuxOscLevelStride[k]);
    return I4::Load(base);
}

bool TablesPresent() {
    return PreparationTables() != nullptr;
}

} // namespace mv::osc
