// The run forms of the main oscillator's Ultrasine: two parabolic half steps per generator step
// with the phase and sync phase in registers over a chunk of steps, for one voice's four lanes or
// packed, lane 0 of up to four voices one a lane. Each operation is the step's own in its order
// (UltrasineStep), so the samples are the step's.
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/RunLanes.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {
namespace {

using namespace osc;

template <bool Unsynced>
[[gnu::always_inline]] inline void UltrasineSteps(I4& phase, I4& sync, I4 increment, I4 fm, I4 syncIncrement,
                                                  I4 pm, F4 level, F4& y, float (*out)[4], int32_t steps) {
    const I4 first = increment + fm;
    for (int32_t i = 0; i < steps; ++i) {
        I4 next = phase + first;
        if constexpr (!Unsynced) {
            sync = sync + syncIncrement;
            const M4 reset = sync < I4::Zero();
            next = Select(reset, I4::Zero(), next);
            sync = Select(reset, I4::Zero(), sync);
        }
        phase = next + increment;
        y = F4(2.0f) * (Parabola(next + pm) + Parabola(phase + pm));
        (F4::Zero() + y * level).Store(out[i]);
    }
}

template <class L>
[[gnu::flatten]] void UltrasineRunOn(const L& l, float (*out)[4], int32_t steps) {
    const XPatch& p = l.P;
    I4 phase = l.IntLanes([](XVoice& x) { return x.OscPhase; });
    I4 sync = l.IntLanes(MV_OSC_FIELD(SyncPhase));
    const I4 increment = l.IntLanes([](XVoice& x) { return x.OscIncrement; });
    const I4 syncIncrement = l.IntLanes(MV_OSC_FIELD(SyncIncrement));
    const I4 fm = l.IntLanes(MV_OSC_FIELD(FmIncrement));
    const I4 pm = l.IntLanes(MV_OSC_FIELD(PmOffset));
    const F4 level = l.Effective(p.OscLevel, MV_OSC_FIELD(LevelMod));
    F4 y = l.Lanes(MV_OSC_FIELD(Output));
    if (SyncStill(syncIncrement, sync))
        UltrasineSteps<true>(phase, sync, increment, fm, syncIncrement, pm, level, y, out, steps);
    else
        UltrasineSteps<false>(phase, sync, increment, fm, syncIncrement, pm, level, y, out, steps);
    l.PutInt(phase, [](XVoice& x) { return x.OscPhase; });
    l.PutInt(sync, MV_OSC_FIELD(SyncPhase));
    l.Put(y, MV_OSC_FIELD(Output));
}

// An Ultrasine's lanes are apart: lane 0 of each voice's own run is the pack's lane of that voice.
struct UltrasineBody {
    template <class L>
    void operator()(const L& l, float (*out)[4], int32_t steps) const {
        UltrasineRunOn(l, out, steps);
    }
};

} // namespace

void InstallUltrasineRuns() {
    InstallLanesRuns<UltrasineBody>(XRoutine::OscUltrasineRender);
}

} // namespace mv
