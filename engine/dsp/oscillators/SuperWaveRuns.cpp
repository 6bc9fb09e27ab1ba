// The run forms of the main oscillator's super wave (SuperWave, SuperWave-PW): the sub-voices'
// phases, sync phases and read terms and the shaping's state in registers over a chunk of steps,
// for one voice's four lanes or packed, lane 0 of up to four voices one a lane. Each operation is
// the step's own in its order (OscSuper.cpp), so the samples are the step's; the pulse-width read
// is left out where the shaping weighs nothing of it. The pulse and ramp shaping
// (SuperWave+P/R) runs its step routine in the run and does not pack.
#include <algorithm>
#include <cmath>

#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/RunLanes.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {
namespace {

using namespace osc;

struct SuperWaveRun {
    struct Sub {
        I4 Phase, Sync, Increment, SyncIncrement;
        F4 Level, Cross, Keep;
    };
    Sub sub[kSuperVoices];
    int count;
    WaveReader reader;
    I4 base, fm, pm, width;
    F4 sigma1, sigma2, skew, pole, restore, level;
    F4 sequence, w, y;
};

// The sub-voices of the run. A pack's levels and cross weights are each voice's lane 0.
template <class L>
[[gnu::always_inline]] inline void TakeSubVoices(const L& l, SuperWaveRun& r) {
    const XPatchDerived& d = l.P.Derived;
    const F4 amount = l.Lanes(MV_OSC_FIELD(SuperCross));
    for (int k = 0; k < r.count; ++k) {
        SuperWaveRun::Sub& s = r.sub[k];
        s.Phase = l.IntLanes([k](XVoice& x) { return x.SuperPhase[k]; });
        s.Sync = l.IntLanes([k](XVoice& x) { return x.SuperSyncPhase[k]; });
        s.Increment = l.IntLanes([k](XVoice& x) { return x.SuperIncrement[k]; });
        s.SyncIncrement = l.IntLanes([k](XVoice& x) { return x.SuperSyncIncrement[k]; });
        s.Level = l.Derived(d.SuperLevel[k]);
        s.Cross = l.Derived(d.SuperCrossWeight[k]) * amount;
        s.Keep = F4(1.0f) - s.Cross;
    }
}

template <class L>
[[gnu::always_inline]] inline WaveReader ReaderOf(const L& l) {
    const XPatch& p = l.P;
    const XPatchDerived& d = p.Derived;
    return WaveReader{TableOrigin(), l.Derived(d.OscIndexScale), l.IntKey(p.OscQuantize),
                      l.IntDerived(d.OscPhaseMask), l.Derived(d.OscInterpScale)};
}

// `steps` generator steps. OneRead: the -PW shaping. TwoReads: the plain shaping weighs the
// pulse-width read. Unsynced: no sub-voice's sync phase moves or stands past its reset. Crossed:
// a sub-voice crosses into the neighbouring lane; a pack takes none.
template <bool OneRead, bool TwoReads, bool Unsynced, bool Crossed>
[[gnu::always_inline]] inline void SuperWaveSteps(SuperWaveRun& r, float (*out)[4], int32_t steps) {
    const int count = r.count;
    const WaveReader reader = r.reader;
    const I4 base = r.base, fm = r.fm, pm = r.pm, width = r.width;
    const F4 pole = r.pole, restore = r.restore, level = r.level;
    F4 sequence = r.sequence, w = r.w, y = r.y;
    for (int32_t i = 0; i < steps; ++i) {
        F4 a = F4::Zero(), b = F4::Zero();
        for (int k = 0; k < count; ++k) {
            SuperWaveRun::Sub& s = r.sub[k];
            const I4 old = s.Phase;
            I4 phase;
            if constexpr (Unsynced) {
                phase = old + s.Increment + fm;
            } else {
                const I4 sync = s.Sync + s.SyncIncrement;
                const M4 keep = ~(sync < I4::Zero());
                s.Sync = sync & keep;
                phase = (old + s.Increment + fm) & keep;
            }
            s.Phase = phase;
            if (k == 0) sequence = sequence + (F4(1.0f) & ((old < I4::Zero()) & ~(phase < I4::Zero())));
            const I4 at = phase + pm;
            const F4 sa = reader.Read(base, at) * s.Level;
            a = a + sa * s.Keep;
            if constexpr (Crossed) a = a + Shuffle<1, 0, 3, 2>(sa * s.Cross);
            if constexpr (TwoReads) {
                const F4 sb = reader.Read(base, at + width) * s.Level;
                b = b + sb * s.Keep;
                if constexpr (Crossed) b = b + Shuffle<1, 0, 3, 2>(sb * s.Cross);
            }
        }
        if constexpr (OneRead) {
            w = pole * w + a;
            y = restore * w;
        } else if constexpr (TwoReads) {
            const F4 skew = r.skew * a * b;
            w = pole * w + r.sigma1 * a + r.sigma2 * b;
            y = restore * w + skew;
        } else {
            w = pole * w + r.sigma1 * a;
            y = restore * w;
        }
        (F4::Zero() + y * level).Store(out[i]);
    }
    r.sequence = sequence;
    r.w = w;
    r.y = y;
}

template <bool OneRead, bool Crossed, class L>
[[gnu::flatten]] void SuperWaveRunOn(const L& l, float (*out)[4], int32_t steps) {
    const XPatch& p = l.P;
    const PlainTerms t = MainPlainTerms(l, OneRead);
    SuperWaveRun r;
    r.count = std::clamp(p.Derived.SuperSaws, 1, kSuperVoices);
    TakeSubVoices(l, r);
    r.reader = ReaderOf(l);
    r.base = l.IntLanes([](XVoice& x) { return x.Bind.OscTableBase; });
    r.fm = l.IntLanes(MV_OSC_FIELD(FmIncrement));
    r.pm = l.IntLanes(MV_OSC_FIELD(PmOffset));
    r.width = t.TwoReads ? TruncToInt(l.Effective(p.OscPW, MV_OSC_FIELD(PWMod)) * F4(kTwoPow31)) : I4::Zero();
    r.sigma1 = t.Sigma1;
    r.sigma2 = t.Sigma2;
    r.skew = t.Skew;
    r.pole = t.Pole;
    r.restore = t.Restore;
    r.level = l.Effective(p.OscLevel, MV_OSC_FIELD(LevelMod));
    r.sequence = l.Lanes(MV_OSC_FIELD(Sequence));
    r.w = l.Lanes(MV_OSC_FIELD(WaveState));
    r.y = l.Lanes(MV_OSC_FIELD(Output));
    I4 syncs = I4::Zero(), syncPhases = I4::Zero();
    for (int k = 0; k < r.count; ++k) {
        syncs = syncs | r.sub[k].SyncIncrement;
        syncPhases = syncPhases | r.sub[k].Sync;
    }
    const bool still = SyncStill(syncs, syncPhases);
    if constexpr (OneRead) {
        if (still)
            SuperWaveSteps<true, false, true, Crossed>(r, out, steps);
        else
            SuperWaveSteps<true, false, false, Crossed>(r, out, steps);
    } else if (t.TwoReads) {
        if (still)
            SuperWaveSteps<false, true, true, Crossed>(r, out, steps);
        else
            SuperWaveSteps<false, true, false, Crossed>(r, out, steps);
    } else {
        if (still)
            SuperWaveSteps<false, false, true, Crossed>(r, out, steps);
        else
            SuperWaveSteps<false, false, false, Crossed>(r, out, steps);
    }
    for (int k = 0; k < r.count; ++k) {
        l.PutInt(r.sub[k].Phase, [k](XVoice& x) { return x.SuperPhase[k]; });
        l.PutInt(r.sub[k].Sync, [k](XVoice& x) { return x.SuperSyncPhase[k]; });
    }
    l.PutInt(r.sub[0].Sync, MV_OSC_FIELD(SyncPhase));
    l.Put(r.sequence, MV_OSC_FIELD(Sequence));
    l.Put(r.w, MV_OSC_FIELD(WaveState));
    l.Put(r.y, MV_OSC_FIELD(Output));
}

void OscSuperWaveRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    if (!(LoadRelaxed(p->OscMode) & 1)) return MainStepsRun<OscSuperWaveRender>(*v, *p, out, steps);
    SuperWaveRunOn<false, true>(OwnLanes{*v, *p}, out, steps);
}

void OscSuperWavePwRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    SuperWaveRunOn<true, true>(OwnLanes{*v, *p}, out, steps);
}

// Whether a pack may take the voices: no voice's second lane crosses into its first (its cross
// amount times a weight is 0, not NaN) and its levels are finite, so what it would cross weighs
// exactly nothing; then each voice's lane 0 takes nothing from another lane.
bool SuperWavePackTakes(XVoice* const* voices, int32_t n, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    const int count = std::clamp(d.SuperSaws, 1, kSuperVoices);
    for (int i = 0; i < n; ++i) {
        const float amount = voices[i]->Osc.SuperCross[1];
        for (int k = 0; k < count; ++k)
            if (!(d.SuperCrossWeight[k][1] * amount == 0.0f) || !std::isfinite(d.SuperLevel[k][1]))
                return false;
    }
    return true;
}

bool OscSuperWavePackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    if (!(LoadRelaxed(p->OscMode) & 1) || !SuperWavePackTakes(voices, n, *p)) return false;
    SuperWaveRunOn<false, false>(PackLanes{VoicePack{voices, n}, *p}, out, steps);
    return true;
}

bool OscSuperWavePwPackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    if (!SuperWavePackTakes(voices, n, *p)) return false;
    SuperWaveRunOn<true, false>(PackLanes{VoicePack{voices, n}, *p}, out, steps);
    return true;
}

} // namespace

void InstallSuperWaveRuns() {
    InstallGeneratorRun(XRoutine::OscSuperWaveRender, OscSuperWaveRun);
    InstallGeneratorRun(XRoutine::OscSuperWavePwRender, OscSuperWavePwRun);
    InstallGeneratorPackedRun(XRoutine::OscSuperWaveRender, OscSuperWavePackedRun);
    InstallGeneratorPackedRun(XRoutine::OscSuperWavePwRender, OscSuperWavePwPackedRun);
}

} // namespace mv
