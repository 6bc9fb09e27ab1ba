// The run forms of the main oscillator's HyperSync (HyperSync, HyperSync-PW): six corrected
// sub-steps and the half-band decimator per generator step, with the phase, sync phase, both delay
// lines, shaping and DC blocker states and every key in registers over a chunk of steps, for one
// voice's four lanes or packed, lane 0 of up to four voices one a lane. Each operation is the
// step's own in its order (OscHyperSync.cpp), so the samples are the step's; the correction terms
// that depend on the increment alone are taken once a chunk. The pulse and ramp shaping runs its
// step routine in the run and does not pack.
#include <algorithm>
#include <type_traits>

#include "engine/dsp/oscillators/OscHyperStages.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/RunLanes.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {
namespace {

using namespace osc;

constexpr float kSyncRunThird = 1.0f / 3.0f;
// The half-band's odd taps c5..c1, c1..c5 (20168, -5108, 1716, -464 and 72 over 65536).
constexpr float kHalfBand[10] = {0.0010986328125f, -0.007080078125f, 0.02618408203125f,  -0.07794189453125f,
                                 0.3077392578125f, 0.3077392578125f, -0.07794189453125f, 0.02618408203125f,
                                 -0.007080078125f, 0.0010986328125f};

struct HyperSyncRun : HyperRunCore {
    F4 period;
    F4 line[2][9];
};

template <bool TwoSaws, class L>
[[gnu::always_inline]] inline HyperSyncRun TakeHyperSync(const L& l, const PlainTerms& t) {
    HyperSyncRun r;
    TakeHyperCore(r, l, t, TwoSaws, F4(kSyncRunThird));
    r.period = l.Lanes(MV_OSC_FIELD(HyperSyncPeriod));
    for (int s = 0; s < (TwoSaws ? 2 : 1); ++s)
        for (int j = 0; j < 9; ++j)
            r.line[s][j] = l.Lanes([s, j](XVoice& x) { return x.Osc.HyperSyncLine[s][j]; });
    return r;
}

template <bool TwoSaws, class L>
[[gnu::always_inline]] inline void GiveHyperSync(const L& l, const HyperSyncRun& r) {
    GiveHyperCore(l, r);
    for (int s = 0; s < (TwoSaws ? 2 : 1); ++s)
        for (int j = 0; j < 9; ++j)
            l.Put(r.line[s][j], [s, j](XVoice& x) { return x.Osc.HyperSyncLine[s][j]; });
}

// One decimated value: the line's head plus c5 g1; the line shifts, taking the odd taps times g1
// and the centre tap times g2 (HalfBand).
[[gnu::always_inline]] inline F4 HalfBandStep(F4 (&line)[9], F4 g1, F4 g2) {
    const F4 y = line[0] + F4(kHalfBand[0]) * g1;
    for (int j = 0; j < 8; ++j) {
        F4 next = line[j + 1] + F4(kHalfBand[j + 1]) * g1;
        if (j + 1 == 5) next = next + F4(0.5f) * g2;
        line[j] = next;
    }
    line[8] = F4(kHalfBand[9]) * g1;
    return y;
}

// `steps` generator steps. OneRead: the -PW shaping (one saw). Unsynced: no lane's sync phase
// moves or stands past its reset, so no sub-step resets and every correction's amplitude is -1.
// Weighed: the plain shaping weighs the second saw. Where it does not, the second saw's line is
// still state, but after nine steps it holds nothing older than them: the second saw runs in the
// run's last nine steps alone.
template <bool OneRead, bool Unsynced, bool Weighed>
[[gnu::always_inline]] inline void HyperSyncSteps(HyperSyncRun& r, float (*out)[4], int32_t steps) {
    const I4 increment = r.increment, syncIncrement = r.syncIncrement, fm = r.fm, pm = r.pm, width = r.width;
    const F4 level = r.level;
    // The correction's terms (SyncSaws): the phase step as a fraction of a cycle, its reciprocal,
    // the slave cycles per master cycle and the reset's jump.
    const F4 d = ToFloat(increment >> 1) * F4(1.0f / kTwoPow31);
    const F4 rd = ReciprocalOrZero(d);
    const F4 q = d * r.period;
    const F4 jump = TruncFloat(q) - q;
    const F4 offset = F4(3.0f) * (F4(1.0f) + d);
    const auto saw = [&](I4 at, F4 amplitude) {
        const F4 u = ToFloat(ShiftRightLogical(at, 1)) * F4(1.0f / kTwoPow31);
        return u + (amplitude * (u * rd - F4(1.0f)) & (u < d));
    };
    I4 phase = r.phase, sync = r.sync;
    F4 w = r.w, dc = r.dc, y = r.y;
    // One step; Second: the second saw and its line run.
    const auto stepAt = [&](int32_t i, auto second) __attribute__((always_inline)) {
        constexpr bool Second = decltype(second)::value;
        phase = phase + fm;
        F4 g1[2], g2[2];
        for (int group = 0; group < 2; ++group) {
            F4 sum1 = F4::Zero(), sum2 = F4::Zero();
            for (int step = 0; step < 3; ++step) {
                F4 amplitude = F4(-1.0f);
                if constexpr (Unsynced) {
                    phase = phase + increment;
                } else {
                    sync = sync + syncIncrement;
                    phase = phase + increment;
                    const M4 reset = sync < I4::Zero();
                    const I4 m = sync & I4(0x7fffffff);
                    const F4 advance = Clamp(ToFloat(m) * q, 0.0f, 1073741760.0f);
                    phase = Select(reset, TruncToInt(advance) << 1, phase);
                    sync = Select(reset, m, sync);
                    amplitude = Select(reset, jump, F4(-1.0f));
                }
                sum1 = sum1 + saw(phase + pm, amplitude);
                if constexpr (Second) sum2 = sum2 + saw(phase + width, amplitude);
            }
            g1[group] = F4(2.0f) * sum1 - offset;
            if constexpr (Second) g2[group] = F4(2.0f) * sum2 - offset;
        }
        const F4 a = HalfBandStep(r.line[0], g1[0], g1[1]);
        // The second saw's line steps where it runs, weighed or not.
        F4 b = F4::Zero();
        if constexpr (!OneRead && Second) b = HalfBandStep(r.line[1], g2[0], g2[1]);
        y = ShapeAndBlockStep<OneRead, Weighed>(r.shaping, w, dc, a, b) * F4(kSyncRunThird);
        (F4::Zero() + y * level).Store(out[i]);
    };
    const int32_t from = OneRead ? steps : Weighed ? 0 : std::max(steps - 9, 0);
    int32_t i = 0;
    for (; i < from; ++i) stepAt(i, std::false_type{});
    for (; i < steps; ++i) stepAt(i, std::true_type{});
    r.phase = phase;
    r.sync = sync;
    r.w = w;
    r.dc = dc;
    r.y = y;
}

template <bool OneRead, class L>
[[gnu::flatten]] void HyperSyncRunOn(const L& l, float (*out)[4], int32_t steps) {
    const PlainTerms t = MainPlainTerms(l, OneRead);
    HyperSyncRun r = TakeHyperSync<!OneRead>(l, t);
    WithRunForm<OneRead>(t.TwoReads, SyncStill(r.syncIncrement, r.sync), [&](auto two, auto unsynced) {
        HyperSyncSteps<OneRead, decltype(unsynced)::value, decltype(two)::value>(r, out, steps);
    });
    GiveHyperSync<!OneRead>(l, r);
}

// The run bodies. A HyperSync's lanes are apart, so lane 0 of each voice's own run is the pack's
// lane of that voice.
template <bool OneRead>
struct HyperSyncBody {
    template <class L>
    void operator()(const L& l, float (*out)[4], int32_t steps) const {
        HyperSyncRunOn<OneRead>(l, out, steps);
    }
};

} // namespace

void InstallHyperSyncRuns() {
    InstallOddModeRuns<HyperSyncBody<false>, OscHyperSyncRender>(XRoutine::OscHyperSyncRender);
    InstallLanesRuns<HyperSyncBody<true>>(XRoutine::OscHyperSyncPwRender);
}

} // namespace mv
