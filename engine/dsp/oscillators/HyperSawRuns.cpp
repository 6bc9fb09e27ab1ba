// The run forms of the main oscillator's hyper saws (HyperSaw, HyperSaw-PW): a chunk of generator
// steps with the phase, sync phase, shaping and DC blocker states and every key in registers, for
// one voice's four lanes or packed, lane 0 of up to four voices one a lane. Each operation is the
// step's own in its order (OscHyper.cpp), so the samples are the step's; the pulse-width saw is
// left out where the shaping weighs nothing of it. The pulse and ramp shaping (HyperSaw+P/R) runs
// its step routine in the run and does not pack.
#include "engine/dsp/oscillators/OscHyperStages.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/RunLanes.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {
namespace {

using namespace osc;

struct HyperSawRun {
    I4 phase, sync, increment, syncIncrement, fm, pm, width;
    F4 centre, scale, skew, sigma1, sigma2, pole, restore, level, w, dc, dcCoefficient, y;
    int n;
};

template <class L>
[[gnu::always_inline]] inline HyperSawRun TakeHyperSaw(const L& l, const PlainTerms& t) {
    const XPatch& p = l.P;
    const XPatchDerived& d = p.Derived;
    HyperSawRun r;
    r.phase = l.IntLanes([](XVoice& x) { return x.OscPhase; });
    r.sync = l.IntLanes(MV_OSC_FIELD(SyncPhase));
    r.increment = l.IntLanes([](XVoice& x) { return x.OscIncrement; });
    r.syncIncrement = l.IntLanes(MV_OSC_FIELD(SyncIncrement));
    r.fm = l.IntLanes(MV_OSC_FIELD(FmIncrement));
    r.pm = l.IntLanes(MV_OSC_FIELD(PmOffset));
    r.width = t.TwoReads ? TruncToInt(l.Effective(p.OscPW, MV_OSC_FIELD(PWMod)) * F4(kTwoPow31)) : I4::Zero();
    r.centre = l.Derived(d.HyperHalfSteps);
    r.scale = l.Derived(d.HyperTwoOverSteps);
    // The skew is prescaled to the output's scale (ShapeAndBlock).
    r.skew = t.Skew * r.scale;
    r.sigma1 = t.Sigma1;
    r.sigma2 = t.Sigma2;
    r.pole = t.Pole;
    r.restore = t.Restore;
    r.level = l.Effective(p.OscLevel, MV_OSC_FIELD(LevelMod));
    r.w = l.Lanes(MV_OSC_FIELD(WaveState));
    r.dc = l.Lanes(MV_OSC_FIELD(HyperDcState));
    r.dcCoefficient = l.Lanes(MV_OSC_FIELD(HyperDcCoefficient));
    r.y = l.Lanes(MV_OSC_FIELD(Output));
    r.n = SubSteps(d);
    return r;
}

template <class L>
[[gnu::always_inline]] inline void GiveHyperSaw(const L& l, const HyperSawRun& r) {
    l.PutInt(r.phase, [](XVoice& x) { return x.OscPhase; });
    l.PutInt(r.sync, MV_OSC_FIELD(SyncPhase));
    l.Put(r.w, MV_OSC_FIELD(WaveState));
    l.Put(r.dc, MV_OSC_FIELD(HyperDcState));
    l.Put(r.y, MV_OSC_FIELD(Output));
}

// `steps` generator steps of N sub-steps each. OneRead: the -PW shaping. TwoSaws: the plain
// shaping weighs the pulse-width saw. Unsynced: no lane's sync phase moves or stands past its reset.
template <bool OneRead, bool TwoSaws, bool Unsynced>
[[gnu::always_inline]] inline void HyperSawSteps(HyperSawRun& r, float (*out)[4], int32_t steps) {
    const int n = r.n;
    const I4 increment = r.increment, syncIncrement = r.syncIncrement, fm = r.fm, pm = r.pm, width = r.width;
    const F4 centre = r.centre, scale = r.scale, pole = r.pole, restore = r.restore, level = r.level;
    const F4 dcCoefficient = r.dcCoefficient;
    I4 phase = r.phase, sync = r.sync;
    F4 w = r.w, dc = r.dc, y = r.y;
    for (int32_t i = 0; i < steps; ++i) {
        phase = phase + fm;
        I4 sa = I4::Zero(), sb = I4::Zero();
        for (int k = 0; k < n; ++k) {
            if constexpr (Unsynced) {
                phase = phase + increment;
            } else {
                sync = sync + syncIncrement;
                phase = phase + increment;
                const M4 reset = sync < I4::Zero();
                phase = Select(reset, I4::Zero(), phase);
                sync = Select(reset, I4::Zero(), sync);
            }
            const I4 at = phase + pm;
            sa = sa + ShiftRightLogical(at, 8);
            if constexpr (TwoSaws) sb = sb + ShiftRightLogical(at + width, 8);
        }
        const F4 a = ToFloat(sa) * F4(1.0f / 16777216.0f) - centre;
        F4 x;
        if constexpr (OneRead) {
            w = pole * w + a;
            x = restore * w;
        } else if constexpr (TwoSaws) {
            const F4 b = ToFloat(sb) * F4(1.0f / 16777216.0f) - centre;
            const F4 skew = r.skew * a * b;
            w = pole * w + r.sigma1 * a + r.sigma2 * b;
            x = restore * w + skew;
        } else {
            w = pole * w + r.sigma1 * a;
            x = restore * w;
        }
        const F4 blocked = x - dc;
        dc = dc + blocked * dcCoefficient;
        y = blocked * scale;
        (F4::Zero() + y * level).Store(out[i]);
    }
    r.phase = phase;
    r.sync = sync;
    r.w = w;
    r.dc = dc;
    r.y = y;
}

template <bool OneRead, class L>
[[gnu::flatten]] void HyperSawRunOn(const L& l, float (*out)[4], int32_t steps) {
    const PlainTerms t = MainPlainTerms(l, OneRead);
    HyperSawRun r = TakeHyperSaw(l, t);
    const bool still = SyncStill(r.syncIncrement, r.sync);
    if constexpr (OneRead) {
        if (still)
            HyperSawSteps<true, false, true>(r, out, steps);
        else
            HyperSawSteps<true, false, false>(r, out, steps);
    } else if (t.TwoReads) {
        if (still)
            HyperSawSteps<false, true, true>(r, out, steps);
        else
            HyperSawSteps<false, true, false>(r, out, steps);
    } else {
        if (still)
            HyperSawSteps<false, false, true>(r, out, steps);
        else
            HyperSawSteps<false, false, false>(r, out, steps);
    }
    GiveHyperSaw(l, r);
}

void OscHyperSawRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    if (!(LoadRelaxed(p->OscMode) & 1)) return MainStepsRun<OscHyperSawRender>(*v, *p, out, steps);
    HyperSawRunOn<false>(OwnLanes{*v, *p}, out, steps);
}

void OscHyperSawPwRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    HyperSawRunOn<true>(OwnLanes{*v, *p}, out, steps);
}

// The packed forms: a hyper saw's lanes are apart (nothing crosses), so lane 0 of each voice's own
// run is the pack's lane of that voice.
bool OscHyperSawPackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    if (!(LoadRelaxed(p->OscMode) & 1)) return false;
    HyperSawRunOn<false>(PackLanes{VoicePack{voices, n}, *p}, out, steps);
    return true;
}

bool OscHyperSawPwPackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    HyperSawRunOn<true>(PackLanes{VoicePack{voices, n}, *p}, out, steps);
    return true;
}

} // namespace

void InstallHyperSawRuns() {
    InstallGeneratorRun(XRoutine::OscHyperSawRender, OscHyperSawRun);
    InstallGeneratorRun(XRoutine::OscHyperSawPwRender, OscHyperSawPwRun);
    InstallGeneratorPackedRun(XRoutine::OscHyperSawRender, OscHyperSawPackedRun);
    InstallGeneratorPackedRun(XRoutine::OscHyperSawPwRender, OscHyperSawPwPackedRun);
}

} // namespace mv
