// The main oscillator's note-on pitch and start, and its table members: the control steps with the
// wave position and the table base, and the renders of the Wave, *Wave (new table at the cycle
// start), [Wave] (blend of neighbouring frames) and Sine/Wave modes as instances of one template
// over the crossfade, the shaping and the frames read.
#include <type_traits>

#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/PackedTicks.h"
#include "engine/dsp/oscillators/VoicePack.h"
#include "engine/dsp/oscillators/WaveRuns.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/stages/WaveSteps.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {
namespace {

using namespace osc;

// The band-limit level at frequency f: the levels that fit below the limit, held to the lane's
// undertone and overtone levels (1/f counts as 0 at 0 Hz).
I4 LevelAt(const XPatchDerived& d, F4 f) {
    const I4 low = I4::Load(d.OscLowLevel);
    const I4 high = I4::Load(d.OscHighLevel);
    const F4 fit = Abs(F4::Load(d.OscHarmonicLimit) * ReciprocalOrZero(f));
    const F4 held = Min(Max(fit, ToFloat(low)), ToFloat(high));
    return Min(Max(TruncToInt(held), low), high);
}

// The control step shared by the wave members up to the table base: sync masters, drift (or none),
// increments; returns the frequency the band limit is taken from.
[[gnu::always_inline]] inline F4 WaveControlFrequency(XVoice& v, XPatch& p, bool drift) {
    const OscSide side = MainSide(v, p);
    CopySyncMasters(side);
    const F4 f = ControlFrequency(side, v, drift ? DriftOffset(side) : F4::Zero());
    StoreIncrements(side, v, p, f);
    return f;
}

// Any change of the table (a new frame or a new band-limit level) starts a crossfade from the
// table in use; a crossfade still running restarts from the most recent table. Returns the lanes
// that changed.
M4 NewTableBase(XVoice& v, const XPatchDerived& d, I4 base) {
    const I4 current = I4::Load(v.Bind.OscTableBase);
    const M4 changed = ~(base == current);
    Select(changed, current, I4::Load(v.Bind.OscPreviousBase)).Store(v.Bind.OscPreviousBase);
    Select(changed, F4::Load(d.CrossfadeRestart), F4::Load(v.Osc.CrossfadePosition))
        .Store(v.Osc.CrossfadePosition);
    base.Store(v.Bind.OscTableBase);
    return changed;
}

// The wave position: the key (and, at control rate, the voice inputs and the fold) scaled to the
// table's frames, clamped or wrapped as WaveOver asks.
// The result may still be any float; FrameOf clamps the frame as an integer.
[[gnu::always_inline]] inline F4 PositionOf(const XPatch& p, const XVoice& v, bool modulated) {
    const XPatchDerived& d = p.Derived;
    F4 x = LoadLanesRelaxed(p.OscWavePos);
    F4 index = F4::Load(d.OscFrame);
    if (modulated) {
        x = x + F4::Load(v.Osc.WavePosMod);
        const M4 fold = ~M4::Load(d.OscFoldMask) & (Abs(x) >= F4(1.0f));
        x = Select(fold, TruncFloat(x) - x + OrSign(F4(1.0f), x), x);
        index = index + F4::Load(v.Osc.WaveIndexMod);
    }
    const F4 frames = ToFloat(I4::Load(d.OscFrameCount));
    F4 pos = x * (frames - F4(1.0f)) + index;
    pos = Min(Abs(Max(pos, F4::Load(d.OscFrameMin))), F4::Load(d.OscFrameMax));
    return pos - TruncFloat(pos * F4::Load(d.OscFrameInverse)) * frames;
}

// origin + L x level stride + w x frame stride per lane; 0 (the origin's zero block) while there is
// no table set, when every table reads as silence.
[[gnu::always_inline]] inline I4 BaseOf(const XVoice& v, const XPatchDerived& d, I4 level, I4 frame) {
    if (!TablesPresent()) return I4::Zero();
    alignas(16) int32_t l[4], w[4], base[4];
    level.Store(l);
    frame.Store(w);
    for (int k = 0; k < 4; ++k)
        base[k] = int32_t(int64_t(v.Bind.OscTableOrigin[k]) + int64_t(l[k]) * d.OscLevelStride[k] +
                          int64_t(w[k]) * d.OscFrameStride[k]);
    return I4::Load(base);
}

} // namespace

F4 osc::WavePosition(const XPatch& p, const XVoice& v, bool modulated) {
    return PositionOf(p, v, modulated);
}

I4 osc::FrameOf(F4 position, const XPatchDerived& d) {
    return Min(Max(TruncToInt(position), I4::Zero()), I4::Load(d.OscLastFrame));
}

I4 osc::TableBase(const XVoice& v, const XPatchDerived& d, I4 level, I4 frame) {
    return BaseOf(v, d, level, frame);
}

// The table offset from a frame to the next, the last frame's next being the first.
I4 osc::NextFrameOffset(const XPatchDerived& d, I4 frame) {
    if (!TablesPresent()) return I4::Zero();
    const I4 next = frame + I4(1);
    const I4 wrapped = Select(next > I4::Load(d.OscLastFrame), I4::Zero(), next);
    alignas(16) int32_t w[4], n[4], offset[4];
    frame.Store(w);
    wrapped.Store(n);
    for (int l = 0; l < 4; ++l) offset[l] = int32_t((int64_t(n[l]) - w[l]) * d.OscFrameStride[l]);
    return I4::Load(offset);
}

void OscNoteOn(XVoice* v, XPatch* p, XSynthGlobals*) {
    NotePitch(MainSide(*v, *p), *v, *p);
}

void OscBasicStart(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    F4(1.0f).Store(o.CrossfadePosition);
    const I4 frame = FrameOf(WavePosition(p, v, false), d);
    const I4 base = TableBase(v, d, Min(I4::Load(d.OscLowLevel), I4::Load(d.OscHighLevel)), frame);
    base.Store(v.Bind.OscTableBase);
    base.Store(v.Bind.OscLatchedBase);
    base.Store(v.Bind.OscPreviousBase);
    StartPhaseAndStates(MainSide(v, p));
    I4::Zero().Store(o.NextFrameOffset);
    I4::Zero().Store(o.PrevNextFrameOffset);
    F4(1.0f).Store(o.FrameWeight);
    F4::Zero().Store(o.NextFrameWeight);
    F4(1.0f).Store(o.PrevFrameWeight);
    F4::Zero().Store(o.PrevNextFrameWeight);
    F4::Zero().Store(o.Output);
    F4::Zero().Store(o.Sequence);
    F4::Zero().Store(o.TrianglePrevious);
    F4::Zero().Store(o.TriangleGain);
    F4::Zero().Store(v.OscOutput);
    v.OscOutputScalar = 0.0f;
}

void OscWaveControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    const XPatchDerived& d = pp->Derived;
    const F4 f = WaveControlFrequency(v, *pp, true);
    NewTableBase(v, d, BaseOf(v, d, LevelAt(d, f), FrameOf(PositionOf(*pp, v, true), d)));
}

void OscStarWaveControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    const XPatchDerived& d = pp->Derived;
    const F4 f = WaveControlFrequency(v, *pp, true);
    TableBase(v, d, LevelAt(d, f), FrameOf(WavePosition(*pp, v, true), d)).Store(v.Bind.OscTableBase);
}

void OscBracketWaveControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    const F4 f = WaveControlFrequency(v, p, true);
    const F4 pos = WavePosition(p, v, true);
    const I4 frame = FrameOf(pos, d);
    // NaN and positions held at the table's edge give a fraction of 0.
    const F4 fraction = Clamp(pos - ToFloat(frame), 0.0f, 1.0f);
    const M4 changed = NewTableBase(v, d, TableBase(v, d, LevelAt(d, f), frame));
    Select(changed, F4::Load(o.NextFrameWeight), F4::Load(o.PrevNextFrameWeight))
        .Store(o.PrevNextFrameWeight);
    Select(changed, I4::Load(o.NextFrameOffset), I4::Load(o.PrevNextFrameOffset))
        .Store(o.PrevNextFrameOffset);
    NextFrameOffset(d, frame).Store(o.NextFrameOffset);
    // The weights stay finite whatever OscCrosswave holds, so a read never turns into NaN.
    const F4 nextWeight = Bound(fraction * LoadLanesRelaxed(p.OscCrosswave), 1e6f);
    nextWeight.Store(o.NextFrameWeight);
    (F4(1.0f) - nextWeight).Store(o.FrameWeight);
    (F4(1.0f) - F4::Load(o.PrevNextFrameWeight)).Store(o.PrevFrameWeight);
}

void OscSineWaveControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    const OscSide side = MainSide(v, p);
    CopySyncMasters(side);
    // The band limit follows the note's frequency before the detune ratio.
    const F4 f = UndetunedFrequency(side, v, F4::Zero());
    StoreIncrements(side, v, p, f * F4::Load(v.DetuneRatio));
    TableBase(v, d, LevelAt(d, f), FrameOf(WavePosition(p, v, true), d)).Store(v.Bind.OscTableBase);
}

void OscWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    WaveRenderStep(*v, *p);
}

namespace {

// Modes 1-4: the plain shaping, or from mode 3 on the pulse and ramp outputs; even modes crossfade.
void OscWaveRun(XVoice* vp, XPatch* pp, float (*out)[4], int32_t steps) {
    const int32_t mode = LoadRelaxed(pp->OscMode);
    if (mode >= 3) return WavePulseRampRun(*vp, *pp, out, steps);
    RunWave<Shaping::Plain, WaveFrames::Current>(OwnLanes{*vp, *pp}, out, steps, (mode & 1) == 0);
}

void OscWavePwRun(XVoice* vp, XPatch* pp, float (*out)[4], int32_t steps) {
    RunWave<Shaping::OneRead, WaveFrames::Current>(OwnLanes{*vp, *pp}, out, steps,
                                                   (LoadRelaxed(pp->OscMode) & 1) == 0);
}

// The wave run on the first lanes of up to four voices (VoicePack), one voice a lane: the keys
// and states of each lane are those its voice's own run takes in lane 0, so each voice's lane 0
// gets the samples its own run gives it.
bool OscWavePackedRun(XVoice* const* voices, int32_t n, XPatch* pp, float (*out)[4], int32_t steps) {
    const int32_t mode = LoadRelaxed(pp->OscMode);
    if (mode >= 3) return WavePulseRampPackedRun(voices, n, *pp, out, steps);
    RunWave<Shaping::Plain, WaveFrames::Current>(PackLanes{VoicePack{voices, n}, *pp}, out, steps,
                                                 (mode & 1) == 0);
    return true;
}

bool OscWavePwPackedRun(XVoice* const* voices, int32_t n, XPatch* pp, float (*out)[4], int32_t steps) {
    RunWave<Shaping::OneRead, WaveFrames::Current>(PackLanes{VoicePack{voices, n}, *pp}, out, steps,
                                                   (LoadRelaxed(pp->OscMode) & 1) == 0);
    return true;
}

} // namespace

void InstallWaveRuns() {
    InstallGroupControl(XRoutine::OscWaveControl, OscWaveControlGroup);
    InstallGeneratorRun(XRoutine::OscWaveRender, OscWaveRun);
    InstallGeneratorRun(XRoutine::OscWavePwRender, OscWavePwRun);
    InstallGeneratorPackedRun(XRoutine::OscWaveRender, OscWavePackedRun);
    InstallGeneratorPackedRun(XRoutine::OscWavePwRender, OscWavePwPackedRun);
    InstallBracketWaveRuns();
    InstallStarWaveRuns();
    InstallSineWaveRuns();
    InstallTriangleRuns();
    InstallSyncOscRuns();
}

void OscWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    OneReadWaveStep<WaveFrames::Current>(*v, *p);
}

void OscStarWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    TwoReadWaveStep<WaveFrames::Latched>(*v, *p, 14);
}

void OscStarWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    WaveStep<false, Shaping::OneRead, WaveFrames::Latched>(*v, *p);
}

void OscBracketWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    TwoReadWaveStep<WaveFrames::Bracket>(*v, *p, 7);
}

void OscBracketWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    OneReadWaveStep<WaveFrames::Bracket>(*v, *p);
}

void OscSineWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    WaveStep<false, Shaping::OneRead, WaveFrames::Current>(*v, *p);
}

void OscStarSineWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    WaveStep<false, Shaping::OneRead, WaveFrames::Latched>(*v, *p);
}

} // namespace mv

namespace mv {

using namespace osc;

// The main oscillator's control step up to the table base for lane 0 of up to four voices at once,
// lane n of each vector the first lane of voice n: the same operations in the same order, so each
// voice's first lane gets the bits its own control step gives it.
template <bool Drift, bool Table, bool UndetunedLevel>
PackedWaveTick osc::PackedWaveTickOf(XVoice* const* voices, int n, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    const VoicePack v{voices, n};
    PackedWaveTick t;

    // Drift (DriftOffset), or none.
    F4 driftOffset = F4::Zero();
    if constexpr (Drift) {
        t.DriftState = XorShiftLanes(v.IntLanes([](XVoice& x) { return x.Bind.DriftState[0]; }));
        F4 thermal = v.Lanes([](XVoice& x) { return x.Osc.Thermal; });
        t.Thermal = thermal + (UniformOfState(t.DriftState) - thermal) *
                                  Clamp(LaneZeroCell(p.OscThermalShape), 0.0f, 1.0f);
        t.Drift = v.Lanes([](XVoice& x) { return x.Osc.Drift; }) *
                      Clamp(LaneZeroCell(p.OscDriftShape), -0.9999999f, 0.9999999f) +
                  t.Thermal;
        driftOffset = t.Drift * LaneZeroCell(p.OscDrift);
    }

    // The frequency (ControlFrequency).
    const F4 pitchOffset = v.Lanes([](XVoice& x) { return x.PitchOffset; });
    const F4 detune = v.Lanes([](XVoice& x) { return x.DetuneRatio; });
    const F4 x = v.Lanes([](XVoice& y) { return y.Osc.PitchMod; }) + pitchOffset;
    const I4 expBits = LaneZeroIntCell(p.OscPitchExp);
    const F4 exponent = Select(expBits == I4(1), F4(1.0f), AsFloat(expBits));
    const F4 e = PitchCurve(x, exponent, Derived0(d.OscPitchExpCorrection));
    const F4 base = v.Lanes([](XVoice& y) { return y.Osc.BaseFrequency; });
    const F4 undetuned = (base * Derived0(d.OscRangeRel) + Derived0(d.OscRangeAbs)) * e + base + driftOffset;
    const F4 f = undetuned * detune;
    t.Frequency = f;

    // The increments (StoreIncrementsAt).
    const F4 phasePerHz = Derived0(d.PhasePerHz);
    t.Increment = TruncToInt(f * phasePerHz) & LaneZeroIntCell(p.OscPhaseLocked);
    const F4 sync =
        Max(LaneZeroCell(p.OscSync) + v.Lanes([](XVoice& y) { return y.Osc.SyncMod; }), F4::Zero());
    const F4 step = v.Lanes([](XVoice& y) { return y.Osc.TrackedFrequency; }) * (F4(1.0f) + pitchOffset) *
                    detune * phasePerHz * sync;
    t.SyncIncrement = ShiftRightLogical(
        TruncToInt(step) + v.IntLanes([](XVoice& y) { return y.Osc.SyncMasterIncrement; }), 1);

    t.Position = F4::Zero();
    t.Frame = t.TableBase = I4::Zero();
    if constexpr (!Table) return t;

    // The band-limit level (LevelAt), at the frequency before the detune ratio for the sine members.
    const I4 low = IntDerived0(d.OscLowLevel);
    const I4 high = IntDerived0(d.OscHighLevel);
    const F4 fit = Abs(Derived0(d.OscHarmonicLimit) * ReciprocalOrZero(UndetunedLevel ? undetuned : f));
    const F4 held = Min(Max(fit, ToFloat(low)), ToFloat(high));
    const I4 level = Min(Max(TruncToInt(held), low), high);

    // The wave position (PositionOf, modulated) and its frame (FrameOf).
    F4 wx = LaneZeroCell(p.OscWavePos) + v.Lanes([](XVoice& y) { return y.Osc.WavePosMod; });
    const M4 fold = ~M4(IntDerived0(d.OscFoldMask)) & (Abs(wx) >= F4(1.0f));
    wx = Select(fold, TruncFloat(wx) - wx + OrSign(F4(1.0f), wx), wx);
    const F4 index = Derived0(d.OscFrame) + v.Lanes([](XVoice& y) { return y.Osc.WaveIndexMod; });
    const F4 frames = ToFloat(IntDerived0(d.OscFrameCount));
    F4 pos = wx * (frames - F4(1.0f)) + index;
    pos = Min(Abs(Max(pos, Derived0(d.OscFrameMin))), Derived0(d.OscFrameMax));
    t.Position = pos - TruncFloat(pos * Derived0(d.OscFrameInverse)) * frames;
    t.Frame = Min(Max(TruncToInt(t.Position), I4::Zero()), IntDerived0(d.OscLastFrame));

    // The table base (BaseOf).
    if (TablesPresent()) {
        alignas(16) int32_t l[4], w[4], b[4];
        level.Store(l);
        t.Frame.Store(w);
        for (int k = 0; k < 4; ++k) {
            const XVoice& y = v[k];
            b[k] = int32_t(int64_t(y.Bind.OscTableOrigin[0]) + int64_t(l[k]) * d.OscLevelStride[0] +
                           int64_t(w[k]) * d.OscFrameStride[0]);
        }
        t.TableBase = I4::Load(b);
    }
    return t;
}

template PackedWaveTick osc::PackedWaveTickOf<true, true, false>(XVoice* const*, int, const XPatch&);
template PackedWaveTick osc::PackedWaveTickOf<false, true, true>(XVoice* const*, int, const XPatch&);
template PackedWaveTick osc::PackedWaveTickOf<false, false, false>(XVoice* const*, int, const XPatch&);

void osc::PutPackedWaveTick(XVoice* const* voices, int n, const PackedWaveTick& t, bool drift) {
    const VoicePack v{voices, n};
    if (drift) {
        v.PutInt(t.DriftState, [](XVoice& y) { return y.Bind.DriftState[0]; });
        v.Put(t.Thermal, [](XVoice& y) { return y.Osc.Thermal; });
        v.Put(t.Drift, [](XVoice& y) { return y.Osc.Drift; });
    }
    v.PutInt(t.Increment, [](XVoice& y) { return y.OscIncrement; });
    v.PutInt(t.SyncIncrement, [](XVoice& y) { return y.Osc.SyncIncrement; });
}

M4 osc::PutNewTableBase(XVoice* const* voices, int n, const XPatch& p, I4 tableBase) {
    const VoicePack v{voices, n};
    const I4 current = v.IntLanes([](XVoice& y) { return y.Bind.OscTableBase; });
    const M4 changed = ~(tableBase == current);
    const I4 previous =
        Select(changed, current, v.IntLanes([](XVoice& y) { return y.Bind.OscPreviousBase; }));
    const F4 crossfade = Select(changed, Derived0(p.Derived.CrossfadeRestart),
                                v.Lanes([](XVoice& y) { return y.Osc.CrossfadePosition; }));
    v.PutInt(previous, [](XVoice& y) { return y.Bind.OscPreviousBase; });
    v.Put(crossfade, [](XVoice& y) { return y.Osc.CrossfadePosition; });
    v.PutInt(tableBase, [](XVoice& y) { return y.Bind.OscTableBase; });
    return changed;
}

// OscWaveControl's lane 0 for up to four voices at once. Lanes past the first are left as they
// were: the caller runs this only where nothing hears them (OscWavePackedFits).
void OscWaveControlPacked(XVoice* const* voices, int n, XPatch* pp) {
    const PackedWaveTick t = PackedWaveTickOf<true, true, false>(voices, n, *pp);
    PutPackedWaveTick(voices, n, t, true);
    PutNewTableBase(voices, n, *pp, t.TableBase);
}

// Whether nothing hears the oscillator's lanes past the first whatever their control step leaves
// there: the mixer mutes them and no other stage takes them (ring modulation, operators, mixer
// modes, sync to or from them); nor does a source read the generators' states.
bool OscWavePackedFits(const XVoice& v, const XPatch& p) {
    return PatchLeavesLaterLanesUnheard(p, p.OscMute) &&
           VoiceLeavesLaterLanesUnheard(v, OperatorsRendered(p));
}

// OscWaveControl on each voice, those that OscWavePackedFits packed.
void OscWaveControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals) {
    GroupTick<OscWaveControl, OscWaveControlPacked>(voices, count, patch, globals, patch->OscMute);
}

} // namespace mv
