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

struct HyperSawRun : HyperRunCore {
    F4 centre, scale;
    int n;
};

template <class L>
[[gnu::always_inline]] inline HyperSawRun TakeHyperSaw(const L& l, const PlainTerms& t) {
    const XPatchDerived& d = l.P.Derived;
    HyperSawRun r;
    r.centre = l.Derived(d.HyperHalfSteps);
    r.scale = l.Derived(d.HyperTwoOverSteps);
    TakeHyperCore(r, l, t, t.TwoReads, r.scale);
    r.n = SubSteps(d);
    return r;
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
    GiveHyperCore(l, r);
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
