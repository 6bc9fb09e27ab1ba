// The super members of both oscillators: up to 16 detuned sub-voices per lane, each with its own
// phase, increment and hard sync, weighted by the level curve and partly crossed into the
// neighbouring lane, summed and shaped. SuperSaw reads a band-limited saw (a polynomial step
// correction whose width the control step prepares), SuperWave the lane's table at the level
// chosen for the undetuned pitch. The renders are instances of one step over the read and the
// shaping.
#include <algorithm>
#include <cmath>

#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/VoicePack.h"
#include "engine/dsp/stages/OscStages.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {
namespace {

using namespace osc;

// The sub-voice arrays and super keys of one oscillator.
struct SuperSide {
    uint32_t (*Phase)[4];
    int32_t (*Increment)[4];
    uint32_t (*SyncPhase)[4];
    int32_t (*SyncIncrement)[4];
    float (*Norm)[4];
    float (*NormRcp)[4];
    const float (*Detune)[4];
    const float (*Level)[4];
    const float (*Cross)[4];
    const float* FilterScale;
    int32_t Count; // sub-voices run in every lane, 1..16
    const float* Tune;
    const float* TuneMod;
    const float* CrossKey;
    const float* CrossMod;
    float* CrossAmount;
};

int32_t SubVoices(int32_t count) {
    return std::clamp(count, 1, kSuperVoices);
}

SuperSide MainSuper(XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    return {v.SuperPhase,       v.SuperIncrement,   v.SuperSyncPhase,       v.SuperSyncIncrement,
            v.SuperNorm,        v.SuperNormRcp,     d.SuperDetune,          d.SuperLevel,
            d.SuperCrossWeight, d.SuperFilterScale, SubVoices(d.SuperSaws), p.SuperOscTune,
            o.SuperTuneMod,     p.SuperOscCross,    o.SuperCrossMod,        o.SuperCross};
}

SuperSide AuxSuper(XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XAuxOscBlock& a = v.AuxOsc;
    return {v.AuxSuperPhase,       v.AuxSuperIncrement,   v.AuxSuperSyncPhase,       v.AuxSuperSyncIncrement,
            v.AuxSuperNorm,        v.AuxSuperNormRcp,     d.AuxSuperDetune,          d.AuxSuperLevel,
            d.AuxSuperCrossWeight, d.AuxSuperFilterScale, SubVoices(d.AuxSuperSaws), p.AuxSuperOscTune,
            a.SuperTuneMod,        p.AuxSuperOscCross,    a.SuperCrossMod,           a.SuperCross};
}

// Sub-voices `from` .. S - 1: detune d_k = 1 + s_k x k x tune step, the frequency from the base
// (with drift) and the pitch curve, the increment and the sync increment, and for the saws the
// correction width and its reciprocal. Then the tick's cross amount.
template <bool Saw>
void SubVoiceControl(const OscSide& s, const SuperSide& u, const XVoice& v, const XPatch& p, F4 drift,
                     int from) {
    const XPatchDerived& d = p.Derived;
    const F4 x = F4::Load(s.PitchMod) + F4::Load(v.PitchOffset);
    const F4 e = PitchCurve(x, PitchExponent(s.PitchExp), F4::Load(s.PitchCorrection));
    const F4 b = F4::Load(s.BaseFrequency) + drift;
    const F4 t = Effective(u.Tune, u.TuneMod) * F4(0.001f);
    const F4 rel = F4::Load(s.RangeRel), abs = F4::Load(s.RangeAbs);
    const F4 ratio = F4::Load(v.DetuneRatio);
    const F4 perHz = F4::Load(d.PhasePerHz);
    const M4 running = LoadMaskRelaxed(s.PhaseLocked);
    const F4 sync = Max(Effective(s.Sync, s.SyncMod), F4::Zero());
    const F4 syncStep =
        F4::Load(s.TrackedFrequency) * (F4(1.0f) + F4::Load(v.PitchOffset)) * ratio * perHz * sync;
    const I4 master = I4::Load(s.SyncMasterIncrement);
    for (int k = from; k < u.Count; ++k) {
        const F4 dk = F4(1.0f) + F4::Load(u.Detune[k]) * F4(float(k)) * t;
        const F4 bd = b * dk;
        const F4 f = (bd + (bd * rel + abs) * e) * ratio;
        (TruncToInt(f * perHz) & running).Store(u.Increment[k]);
        ShiftRightLogical(TruncToInt(syncStep * dk) + master, 1).Store(u.SyncIncrement[k]);
        if constexpr (Saw) {
            // Held to [0, 0.5]: below 0 Hz (and for NaN) the saw is the naive one.
            const F4 n = Min(Max(f * F4::Load(u.FilterScale), F4::Zero()), F4(0.5f));
            n.Store(u.Norm[k]);
            ReciprocalOrZero(n).Store(u.NormRcp[k]);
        }
    }
    Effective(u.CrossKey, u.CrossMod).Store(u.CrossAmount);
}

// The saw at read phase p with the two-sample polynomial correction of width n (r = 1/n).
F4 PolySaw(I4 phase, F4 n, F4 r) {
    const F4 u = ToFloat(ShiftRightLogical(phase, 1)) * F4(1.0f / kTwoPow31);
    const F4 rise = u * r - F4(1.0f);
    const F4 fall = u * r - r + F4(1.0f);
    // The upper zone needs a width: u may round up to 1.0 at the very end of a cycle.
    const M4 low = u < n;
    const M4 high = (u >= F4(1.0f) - n) & (n > F4::Zero());
    const F4 correction = Select(low, F4::Zero() - rise * rise, Select(high, fall * fall, F4::Zero()));
    return u + u - F4(1.0f) - correction;
}

enum class Read { Saw, Wave, BracketWave };

// The sum of the sub-voices' reads at the phase (a) and at the pulse-width phase (b): each
// sub-voice steps with its own sync, is weighted by its level and crosses c = x_k x the cross
// amount into the neighbouring lane. Returns the lanes where sub-voice 0 started a cycle.
template <Read R, bool TwoReads>
M4 SuperSum(const SuperSide& u, I4 fm, I4 pm, I4 width, const WaveReader& reader, I4 base,
            const XOscBlock* frames, F4& a, F4& b) {
    const F4 amount = F4::Load(u.CrossAmount);
    a = F4::Zero();
    b = F4::Zero();
    M4 wrapped = M4::None();
    for (int k = 0; k < u.Count; ++k) {
        I4 sync = I4::Load(u.SyncPhase[k]) + I4::Load(u.SyncIncrement[k]);
        const M4 keep = ~(sync < I4::Zero());
        sync = sync & keep;
        sync.Store(u.SyncPhase[k]);
        const I4 old = I4::Load(u.Phase[k]);
        const I4 phase = (old + I4::Load(u.Increment[k]) + fm) & keep;
        phase.Store(u.Phase[k]);
        if (k == 0) wrapped = (old < I4::Zero()) & ~(phase < I4::Zero());
        const I4 at = phase + pm;
        const auto read = [&](I4 q) {
            if constexpr (R == Read::Saw)
                return PolySaw(q, F4::Load(u.Norm[k]), F4::Load(u.NormRcp[k]));
            else if constexpr (R == Read::Wave)
                return reader.Read(base, q);
            else
                return F4::Load(frames->FrameWeight) * reader.Read(base, q) +
                       F4::Load(frames->NextFrameWeight) *
                           reader.Read(base + I4::Load(frames->NextFrameOffset), q);
        };
        const F4 level = F4::Load(u.Level[k]);
        const F4 c = F4::Load(u.Cross[k]) * amount;
        const F4 keepShare = F4(1.0f) - c;
        const F4 sa = read(at) * level;
        a = a + sa * keepShare + Shuffle<1, 0, 3, 2>(sa * c);
        if constexpr (TwoReads) {
            const F4 sb = read(at + width) * level;
            b = b + sb * keepShare + Shuffle<1, 0, 3, 2>(sb * c);
        }
    }
    return wrapped;
}

// One generator step of a main super member.
template <Read R, Shaping S>
void MainSuperStep(XVoice& v, XPatch& p) {
    XOscBlock& o = v.Osc;
    const SuperSide u = MainSuper(v, p);
    constexpr bool twoReads = S != Shaping::OneRead;
    const I4 width = twoReads ? TruncToInt(Effective(p.OscPW, o.PWMod) * F4(kTwoPow31)) : I4::Zero();
    F4 a, b;
    const M4 wrapped = SuperSum<R, twoReads>(u, I4::Load(o.FmIncrement), I4::Load(o.PmOffset), width,
                                             MainReader(p), I4::Load(v.Bind.OscTableBase), &o, a, b);
    I4::Load(u.SyncPhase[0]).Store(o.SyncPhase);
    if constexpr (R != Read::Saw) (F4::Load(o.Sequence) + (F4(1.0f) & wrapped)).Store(o.Sequence);
    const F4 out = Shape<S>(WaveShapeKeys(p, o), o.WaveState, o.PulseState, o.RampState, a, b);
    out.Store(o.Output);
    (F4::Load(v.OscSum) + out * Effective(p.OscLevel, o.LevelMod)).Store(v.OscSum);
}

// One generator step of an aux super member: no DC filter, no cycle counter.
template <Read R, Shaping S>
void AuxSuperStep(XVoice& v, XPatch& p) {
    XAuxOscBlock& a = v.AuxOsc;
    const SuperSide u = AuxSuper(v, p);
    constexpr bool twoReads = S != Shaping::OneRead;
    const I4 width = twoReads ? TruncToInt(Effective(p.AuxOscPW, a.PWMod) * F4(kTwoPow31)) : I4::Zero();
    F4 sa, sb;
    SuperSum<R, twoReads>(u, I4::Load(a.FmIncrement), I4::Load(a.PmOffset), width, AuxReader(p),
                          I4::Load(a.TableBase), nullptr, sa, sb);
    I4::Load(u.SyncPhase[0]).Store(a.SyncPhase);
    const F4 out = Shape<S>(SawShapeKeys(p, a), a.SawState, a.PulseState, a.RampState, sa, sb);
    StoreSignal(a.Signal, out * Effective(p.AuxOscLevel, a.LevelMod));
}

// Sub-voice 0 as the family control left it (the increment a sync slave sees), then the others.
template <bool Saw>
void FromSubVoiceZero(const OscSide& s, const SuperSide& u, const XVoice& v, const XPatch& p) {
    I4::Load(s.Increment).Store(u.Increment[0]);
    I4::Load(s.SyncIncrement).Store(u.SyncIncrement[0]);
    SubVoiceControl<Saw>(s, u, v, p, F4::Load(s.Drift) * LoadLanesRelaxed(s.DriftDepth), 1);
}

// The saws' control: every sub-voice from the super formula; sub-voice 0's increments are also
// the oscillator's, which a sync slave and the sync phase read.
void SawControl(const OscSide& s, const SuperSide& u, const XVoice& v, const XPatch& p) {
    CopySyncMasters(s);
    SubVoiceControl<true>(s, u, v, p, DriftOffset(s), 0);
    I4::Load(u.Increment[0]).Store(s.Increment);
    I4::Load(u.SyncIncrement[0]).Store(s.SyncIncrement);
}

// Every sub-voice starts in phase at the start phase (unless it is negative) with its sync cleared.
void StartSubVoices(const OscSide& s, const SuperSide& u) {
    const F4 start = Effective(s.StartPhase, s.StartPhaseMod);
    const I4 phase = TruncToInt(start * F4(kTwoPow31)) << 1;
    const M4 runOn = start < F4::Zero();
    for (int k = 0; k < kSuperVoices; ++k) {
        Select(runOn, I4::Load(u.Phase[k]), phase).Store(u.Phase[k]);
        I4::Zero().Store(u.SyncPhase[k]);
    }
}

// The keys and states of the saws' run: one voice's four lanes, or the first lanes of a pack.
struct SuperSawRun {
    struct Sub {
        I4 Phase, Sync, Increment, SyncIncrement;
        F4 Norm, NormRcp, Level, Cross, Keep;
    };
    Sub sub[kSuperVoices];
    int count;
    I4 fm, pm, width;
    F4 skew, sigma1, sigma2, cw, restore, level;
    F4 w, y;
};

// The saws' run form of MainSuperStep<Read::Saw, Shaping::Plain>: the sub-voices' phases, sync
// phases and read terms and the shaping's keys and state held in locals across the steps; each
// operation is the step's own in its order, so each step gives the step's samples. Where the
// shaping weighs no pulse-width read the read is left out (its weight is 0: the samples differ at
// most by the sign of an exact zero). Unsynced: no sub-voice's sync phase moves or stands past its
// reset, so the phases alone step. Crossed: a sub-voice crosses into the neighbouring lane; a pack
// takes none (OscSuperSawPackedRun).
template <bool Unsynced, bool TwoReads, bool Crossed>
[[gnu::always_inline]] inline void SuperSawSteps(SuperSawRun& r, float (*out)[4], int32_t steps) {
    const int count = r.count;
    const I4 fm = r.fm, pm = r.pm, width = r.width;
    const F4 cw = r.cw, restore = r.restore, level = r.level;
    F4 w = r.w, y = r.y;
    for (int32_t i = 0; i < steps; ++i) {
        F4 a = F4::Zero(), b = F4::Zero();
        for (int k = 0; k < count; ++k) {
            SuperSawRun::Sub& s = r.sub[k];
            I4 phase;
            if constexpr (Unsynced) {
                phase = s.Phase + s.Increment + fm;
            } else {
                I4 sync = s.Sync + s.SyncIncrement;
                const M4 keep = ~(sync < I4::Zero());
                s.Sync = sync & keep;
                phase = (s.Phase + s.Increment + fm) & keep;
            }
            s.Phase = phase;
            const I4 at = phase + pm;
            const F4 sa = PolySaw(at, s.Norm, s.NormRcp) * s.Level;
            a = a + sa * s.Keep;
            if constexpr (Crossed) a = a + Shuffle<1, 0, 3, 2>(sa * s.Cross);
            if constexpr (TwoReads) {
                const F4 sb = PolySaw(at + width, s.Norm, s.NormRcp) * s.Level;
                b = b + sb * s.Keep;
                if constexpr (Crossed) b = b + Shuffle<1, 0, 3, 2>(sb * s.Cross);
            }
        }
        const F4 skew = r.skew * a * b;
        w = cw * w + r.sigma1 * a + r.sigma2 * b;
        y = restore * w + skew;
        (F4::Zero() + y * level).Store(out[i]);
    }
    r.w = w;
    r.y = y;
}

template <bool Unsynced, bool TwoReads>
void MainSuperSawRun(XVoice& v, XPatch& p, float (*out)[4], int32_t steps) {
    XOscBlock& o = v.Osc;
    const SuperSide u = MainSuper(v, p);
    SuperSawRun r;
    r.count = u.Count;
    r.fm = I4::Load(o.FmIncrement);
    r.pm = I4::Load(o.PmOffset);
    r.width = TwoReads ? TruncToInt(Effective(p.OscPW, o.PWMod) * F4(kTwoPow31)) : I4::Zero();
    const F4 amount = F4::Load(u.CrossAmount);
    for (int k = 0; k < r.count; ++k) {
        SuperSawRun::Sub& s = r.sub[k];
        s.Phase = I4::Load(u.Phase[k]);
        s.Sync = I4::Load(u.SyncPhase[k]);
        s.Increment = I4::Load(u.Increment[k]);
        s.SyncIncrement = I4::Load(u.SyncIncrement[k]);
        s.Norm = F4::Load(u.Norm[k]);
        s.NormRcp = F4::Load(u.NormRcp[k]);
        s.Level = F4::Load(u.Level[k]);
        s.Cross = F4::Load(u.Cross[k]) * amount;
        s.Keep = F4(1.0f) - s.Cross;
    }
    const ShapeKeys keys = WaveShapeKeys(p, o);
    r.skew = keys.Skew;
    r.sigma1 = keys.Sigma1;
    r.sigma2 = keys.Sigma2;
    r.cw = Min(Abs(keys.Shape), F4(0.9999f));
    r.restore = F4(1.0f) - Min(r.cw, F4(0.99f));
    r.level = Effective(p.OscLevel, o.LevelMod);
    r.w = F4::Load(o.WaveState);
    r.y = F4::Load(o.Output);
    SuperSawSteps<Unsynced, TwoReads, true>(r, out, steps);
    for (int k = 0; k < r.count; ++k) {
        r.sub[k].Phase.Store(u.Phase[k]);
        r.sub[k].Sync.Store(u.SyncPhase[k]);
    }
    I4::Load(u.SyncPhase[0]).Store(o.SyncPhase);
    r.w.Store(o.WaveState);
    r.y.Store(o.Output);
}

void OscSuperSawRampRender(XVoice* v, XPatch* p, XSynthGlobals*);

void OscSuperSawRun(XVoice* vp, XPatch* pp, float (*out)[4], int32_t steps) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    if (!(LoadRelaxed(p.OscMode) & 1)) return MainStepsRun<OscSuperSawRampRender>(v, p, out, steps);
    const SuperSide u = MainSuper(v, p);
    I4 syncs = I4::Zero(), syncPhases = I4::Zero();
    for (int k = 0; k < u.Count; ++k) {
        syncs = syncs | I4::Load(u.SyncIncrement[k]);
        syncPhases = syncPhases | I4::Load(u.SyncPhase[k]);
    }
    const bool unsynced = ((syncs == I4::Zero()) & ~(syncPhases < I4::Zero())).Lanes() == 0xF;
    const ShapeKeys keys = WaveShapeKeys(p, v.Osc);
    const bool twoReads = ((keys.Sigma2 != F4::Zero()) | (keys.Skew != F4::Zero())).Any();
    if (unsynced)
        return twoReads ? MainSuperSawRun<true, true>(v, p, out, steps)
                        : MainSuperSawRun<true, false>(v, p, out, steps);
    return twoReads ? MainSuperSawRun<false, true>(v, p, out, steps)
                    : MainSuperSawRun<false, false>(v, p, out, steps);
}

// The saws' run on the first lanes of up to four voices (VoicePack), one voice a lane, where no
// voice's second lane crosses into its first (its cross amount is 0 there): then a voice's first
// lane takes nothing from another lane, and each lane of the pack gets the samples its voice's own
// run gives its first lane (the crossing into the unheard second lane left out, and the pulse-width
// read where it weighs nothing, differ at most by the sign of an exact zero).
template <bool TwoReads>
[[gnu::flatten]] void SuperSawPackedRunOf(const VoicePack& pack, XPatch& p, float (*out)[4], int32_t steps,
                                          int count) {
    const auto osc = [](auto field) { return [field](XVoice& v) { return field(v.Osc); }; };
    SuperSawRun r;
    r.count = count;
    r.fm = pack.IntLanes(osc([](XOscBlock& o) { return o.FmIncrement; }));
    r.pm = pack.IntLanes(osc([](XOscBlock& o) { return o.PmOffset; }));
    r.width = TwoReads
                  ? TruncToInt(PackedEffective(pack, p.OscPW, osc([](XOscBlock& o) { return o.PWMod; })) *
                               F4(kTwoPow31))
                  : I4::Zero();
    const F4 amount = pack.Lanes(osc([](XOscBlock& o) { return o.SuperCross; }));
    const XPatchDerived& d = p.Derived;
    I4 syncs = I4::Zero(), syncPhases = I4::Zero();
    for (int k = 0; k < count; ++k) {
        SuperSawRun::Sub& s = r.sub[k];
        s.Phase = pack.IntLanes([k](XVoice& v) { return v.SuperPhase[k]; });
        s.Sync = pack.IntLanes([k](XVoice& v) { return v.SuperSyncPhase[k]; });
        s.Increment = pack.IntLanes([k](XVoice& v) { return v.SuperIncrement[k]; });
        s.SyncIncrement = pack.IntLanes([k](XVoice& v) { return v.SuperSyncIncrement[k]; });
        s.Norm = pack.Lanes([k](XVoice& v) { return v.SuperNorm[k]; });
        s.NormRcp = pack.Lanes([k](XVoice& v) { return v.SuperNormRcp[k]; });
        s.Level = F4(d.SuperLevel[k][0]);
        s.Cross = F4(d.SuperCrossWeight[k][0]) * amount;
        s.Keep = F4(1.0f) - s.Cross;
        syncs = syncs | s.SyncIncrement;
        syncPhases = syncPhases | s.Sync;
    }
    r.skew = PackedEffective(pack, p.OscSkew, osc([](XOscBlock& o) { return o.SkewMod; }));
    r.sigma1 = PackedEffective(pack, p.OscWaveSigma1, osc([](XOscBlock& o) { return o.WaveSigma1Mod; }));
    r.sigma2 = PackedEffective(pack, p.OscWaveSigma2, osc([](XOscBlock& o) { return o.WaveSigma2Mod; }));
    r.cw = Min(Abs(PackedEffective(pack, p.OscWaveShape, osc([](XOscBlock& o) { return o.WaveShapeMod; }))),
               F4(0.9999f));
    r.restore = F4(1.0f) - Min(r.cw, F4(0.99f));
    r.level = PackedEffective(pack, p.OscLevel, osc([](XOscBlock& o) { return o.LevelMod; }));
    r.w = pack.Lanes(osc([](XOscBlock& o) { return o.WaveState; }));
    r.y = pack.Lanes(osc([](XOscBlock& o) { return o.Output; }));
    if (((syncs == I4::Zero()) & ~(syncPhases < I4::Zero())).Lanes() == 0xF)
        SuperSawSteps<true, TwoReads, false>(r, out, steps);
    else
        SuperSawSteps<false, TwoReads, false>(r, out, steps);
    for (int k = 0; k < count; ++k) {
        pack.PutInt(r.sub[k].Phase, [k](XVoice& v) { return v.SuperPhase[k]; });
        pack.PutInt(r.sub[k].Sync, [k](XVoice& v) { return v.SuperSyncPhase[k]; });
    }
    pack.PutInt(r.sub[0].Sync, osc([](XOscBlock& o) { return o.SyncPhase; }));
    pack.Put(r.w, osc([](XOscBlock& o) { return o.WaveState; }));
    pack.Put(r.y, osc([](XOscBlock& o) { return o.Output; }));
}

bool OscSuperSawPackedRun(XVoice* const* voices, int32_t n, XPatch* pp, float (*out)[4], int32_t steps) {
    XPatch& p = *pp;
    if (!(LoadRelaxed(p.OscMode) & 1)) return false;
    const VoicePack pack{voices, n};
    const int count = SubVoices(p.Derived.SuperSaws);
    // A voice's second lane crosses into its first where its amount and a weight are not 0 (or
    // NaN); what it crosses weighs exactly nothing only while its saws stay finite: a finite level
    // and a correction width that is 0 or wide enough for its reciprocal's squares.
    const XPatchDerived& d = p.Derived;
    for (int i = 0; i < n; ++i) {
        const XVoice& v = *voices[i];
        const float amount = v.Osc.SuperCross[1];
        for (int k = 0; k < count; ++k) {
            const float width = v.SuperNorm[k][1];
            if (!(d.SuperCrossWeight[k][1] * amount == 0.0f) || !std::isfinite(d.SuperLevel[k][1]) ||
                !(width == 0.0f || width >= 1e-19f))
                return false;
        }
    }
    const auto osc = [](auto field) { return [field](XVoice& v) { return field(v.Osc); }; };
    const F4 skew = PackedEffective(pack, p.OscSkew, osc([](XOscBlock& o) { return o.SkewMod; }));
    const F4 sigma2 =
        PackedEffective(pack, p.OscWaveSigma2, osc([](XOscBlock& o) { return o.WaveSigma2Mod; }));
    if (((sigma2 != F4::Zero()) | (skew != F4::Zero())).Any())
        SuperSawPackedRunOf<true>(pack, p, out, steps, count);
    else
        SuperSawPackedRunOf<false>(pack, p, out, steps, count);
    return true;
}

} // namespace

void OscSuperSawControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawControl(MainSide(*v, *p), MainSuper(*v, *p), *v, *p);
}

void OscSuperWaveControl(XVoice* v, XPatch* p, XSynthGlobals* g) {
    OscWaveControl(v, p, g);
    FromSubVoiceZero<false>(MainSide(*v, *p), MainSuper(*v, *p), *v, *p);
}

void OscBracketSuperWaveControl(XVoice* v, XPatch* p, XSynthGlobals* g) {
    OscBracketWaveControl(v, p, g);
    FromSubVoiceZero<false>(MainSide(*v, *p), MainSuper(*v, *p), *v, *p);
}

void OscSuperSawRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (LoadRelaxed(p->OscMode) & 1)
        MainSuperStep<Read::Saw, Shaping::Plain>(*v, *p);
    else
        MainSuperStep<Read::Saw, Shaping::PulseRamp>(*v, *p);
}

namespace {
void OscSuperSawRampRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    MainSuperStep<Read::Saw, Shaping::PulseRamp>(*v, *p);
}
} // namespace

void InstallSuperRuns() {
    InstallGeneratorRun(XRoutine::OscSuperSawRender, OscSuperSawRun);
    InstallGeneratorPackedRun(XRoutine::OscSuperSawRender, OscSuperSawPackedRun);
}

void OscSuperSawPwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    MainSuperStep<Read::Saw, Shaping::OneRead>(*v, *p);
}

void OscSuperWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (LoadRelaxed(p->OscMode) & 1)
        MainSuperStep<Read::Wave, Shaping::Plain>(*v, *p);
    else
        MainSuperStep<Read::Wave, Shaping::PulseRamp>(*v, *p);
}

void OscSuperWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    MainSuperStep<Read::Wave, Shaping::OneRead>(*v, *p);
}

void OscBracketSuperWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (LoadRelaxed(p->OscMode) & 1)
        MainSuperStep<Read::BracketWave, Shaping::Plain>(*v, *p);
    else
        MainSuperStep<Read::BracketWave, Shaping::PulseRamp>(*v, *p);
}

void OscBracketSuperWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    MainSuperStep<Read::BracketWave, Shaping::OneRead>(*v, *p);
}

void OscSuperSawStart(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    const OscSide s = MainSide(v, *pp);
    StartPhaseAndStates(s);
    StartSubVoices(s, MainSuper(v, *pp));
    F4::Zero().Store(v.Osc.Output);
    F4::Zero().Store(v.OscOutput);
    v.OscOutputScalar = 0.0f;
}

void OscSuperWaveStart(XVoice* v, XPatch* p, XSynthGlobals* g) {
    OscBasicStart(v, p, g);
    StartSubVoices(MainSide(*v, *p), MainSuper(*v, *p));
}

void AuxOscSuperSawControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    SawControl(AuxSide(*v, *p), AuxSuper(*v, *p), *v, *p);
}

void AuxOscSuperWaveControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const OscSide s = AuxSide(v, p);
    CopySyncMasters(s);
    const F4 f = ControlFrequency(s, v, DriftOffset(s));
    StoreIncrements(s, v, p, f);
    AuxTableBase(v, p.Derived, AuxLevelAt(v, p.Derived, f)).Store(v.AuxOsc.TableBase);
    FromSubVoiceZero<false>(s, AuxSuper(v, p), v, p);
}

void AuxOscSuperSawRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (LoadRelaxed(p->AuxOscMode) & 1)
        AuxSuperStep<Read::Saw, Shaping::Plain>(*v, *p);
    else
        AuxSuperStep<Read::Saw, Shaping::PulseRamp>(*v, *p);
}

void AuxOscSuperSawPwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    AuxSuperStep<Read::Saw, Shaping::OneRead>(*v, *p);
}

void AuxOscSuperWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (LoadRelaxed(p->AuxOscMode) & 1)
        AuxSuperStep<Read::Wave, Shaping::Plain>(*v, *p);
    else
        AuxSuperStep<Read::Wave, Shaping::PulseRamp>(*v, *p);
}

void AuxOscSuperWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    AuxSuperStep<Read::Wave, Shaping::OneRead>(*v, *p);
}

void AuxOscSuperStart(XVoice* v, XPatch* p, XSynthGlobals* g) {
    AuxOscBasicStart(v, p, g);
    StartSubVoices(AuxSide(*v, *p), AuxSuper(*v, *p));
}

} // namespace mv
