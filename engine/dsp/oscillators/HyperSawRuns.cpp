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
    F4 centre, scale, level, w, dc, y;
    RunShaping shaping; // the skew prescaled to the output's scale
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
    r.level = l.Effective(p.OscLevel, MV_OSC_FIELD(LevelMod));
    r.w = l.Lanes(MV_OSC_FIELD(WaveState));
    r.dc = l.Lanes(MV_OSC_FIELD(HyperDcState));
    r.shaping = {t.Skew * r.scale, t.Sigma1,  t.Sigma2,
                 t.Pole,           t.Restore, l.Lanes(MV_OSC_FIELD(HyperDcCoefficient))};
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
    const F4 centre = r.centre, scale = r.scale, level = r.level;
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
        const F4 b = TwoSaws ? ToFloat(sb) * F4(1.0f / 16777216.0f) - centre : F4::Zero();
        y = ShapeAndBlockStep<OneRead, TwoSaws>(r.shaping, w, dc, a, b) * scale;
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
    WithRunForm<OneRead>(t.TwoReads, SyncStill(r.syncIncrement, r.sync), [&](auto two, auto unsynced) {
        HyperSawSteps<OneRead, decltype(two)::value, decltype(unsynced)::value>(r, out, steps);
    });
    GiveHyperSaw(l, r);
}

// The run bodies. A hyper saw's lanes are apart (nothing crosses), so lane 0 of each voice's own
// run is the pack's lane of that voice.
template <bool OneRead>
struct HyperSawBody {
    template <class L>
    void operator()(const L& l, float (*out)[4], int32_t steps) const {
        HyperSawRunOn<OneRead>(l, out, steps);
    }
};

} // namespace

void InstallHyperSawRuns() {
    InstallOddModeRuns<HyperSawBody<false>, OscHyperSawRender>(XRoutine::OscHyperSawRender);
    InstallLanesRuns<HyperSawBody<true>>(XRoutine::OscHyperSawPwRender);
}

} // namespace mv
