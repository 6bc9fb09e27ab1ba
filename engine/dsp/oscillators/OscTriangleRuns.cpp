// The run form of Triangle (mode 15): the difference of the parabolic wave at the phase, fed into
// the leaky integrator and brought to a level by the normalising gain, with phase, sync phase,
// previous value, first-step gain and integrator in registers over the run. Each operation is the
// render step's own (TriangleStep) in its order; one voice, or the first lanes of up to four voices
// packed one a lane; and its control step for voices that tick together, packed the same way
// where nothing hears their later lanes.
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/PackedTicks.h"
#include "engine/dsp/oscillators/WaveRuns.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv::osc {
namespace {

struct TriangleRun {
    I4 increment, syncIncrement, phase, sync;
    F4 cw, restore, norm, level;
    F4 previous, gain, w, y;
};

template <bool Unsynced>
[[gnu::always_inline]] inline void TriangleSteps(TriangleRun& r, float (*out)[4], int32_t steps) {
    const I4 increment = r.increment, syncIncrement = r.syncIncrement;
    const F4 cw = r.cw, restore = r.restore, norm = r.norm, level = r.level;
    I4 phase = r.phase, sync = r.sync;
    F4 previous = r.previous, gain = r.gain, w = r.w, y = r.y;
    for (int32_t i = 0; i < steps; ++i) {
        M4 reset = M4::None();
        if constexpr (Unsynced) {
            phase = phase + increment;
        } else {
            const I4 s = sync + syncIncrement;
            reset = s < I4::Zero();
            phase = Select(reset, I4::Zero(), phase + increment);
            sync = Select(reset, I4::Zero(), s);
        }
        const F4 s = ToFloat(ShiftRightLogical(phase, 1)) * F4(2.0f / kTwoPow31) - F4(1.0f);
        const F4 parabola = s * (F4(1.0f) - Abs(s));
        const F4 difference = parabola * gain - (previous & ~reset);
        previous = parabola;
        gain = F4(1.0f);
        w = cw * w + difference;
        y = w * restore * norm;
        (F4::Zero() + y * level).Store(out[i]);
    }
    r.phase = phase;
    r.sync = sync;
    r.previous = previous;
    r.gain = gain;
    r.w = w;
    r.y = y;
}

template <class Source>
[[gnu::flatten]] void TriangleRunOf(const Source& src, float (*out)[4], int32_t steps) {
    const XPatch& p = src.P;
    const auto osc = [](auto field) { return [field](XVoice& v) { return field(v.Osc); }; };
    TriangleRun r;
    r.increment = src.IntLanes([](XVoice& v) { return v.OscIncrement; }) +
                  src.IntLanes(osc([](XOscBlock& o) { return o.FmIncrement; }));
    r.syncIncrement = src.IntLanes(osc([](XOscBlock& o) { return o.SyncIncrement; }));
    r.phase = src.IntLanes([](XVoice& v) { return v.OscPhase; });
    r.sync = src.IntLanes(osc([](XOscBlock& o) { return o.SyncPhase; }));
    r.cw = Min(Abs(src.Effective(p.OscWaveShape, osc([](XOscBlock& o) { return o.WaveShapeMod; }))),
               F4(0.9999f));
    r.restore = F4(1.0f) - Min(r.cw, F4(0.99f));
    r.norm = src.Lanes(osc([](XOscBlock& o) { return o.TriangleNorm; }));
    r.level = src.Effective(p.OscLevel, osc([](XOscBlock& o) { return o.LevelMod; }));
    r.previous = src.Lanes(osc([](XOscBlock& o) { return o.TrianglePrevious; }));
    r.gain = src.Lanes(osc([](XOscBlock& o) { return o.TriangleGain; }));
    r.w = src.Lanes(osc([](XOscBlock& o) { return o.WaveState; }));
    r.y = src.Lanes(osc([](XOscBlock& o) { return o.Output; }));
    if (((r.syncIncrement == I4::Zero()) & ~(r.sync < I4::Zero())).Lanes() == 0xF)
        TriangleSteps<true>(r, out, steps);
    else
        TriangleSteps<false>(r, out, steps);
    src.PutInt(r.phase, [](XVoice& v) { return v.OscPhase; });
    src.PutInt(r.sync, osc([](XOscBlock& o) { return o.SyncPhase; }));
    src.Put(r.previous, osc([](XOscBlock& o) { return o.TrianglePrevious; }));
    src.Put(r.gain, osc([](XOscBlock& o) { return o.TriangleGain; }));
    src.Put(r.w, osc([](XOscBlock& o) { return o.WaveState; }));
    src.Put(r.y, osc([](XOscBlock& o) { return o.Output; }));
}

struct TriangleBody {
    template <class L>
    void operator()(const L& l, float (*out)[4], int32_t steps) const {
        TriangleRunOf(l, out, steps);
    }
};

} // namespace
} // namespace mv::osc

namespace mv {

using namespace osc;

void OscTriangleControlPacked(XVoice* const* voices, int n, XPatch* pp) {
    const PackedWaveTick t = PackedWaveTickOf<false, false, false>(voices, n, *pp);
    PutPackedWaveTick(voices, n, t, false);
    // Steps per cycle, from |f| so a negative frequency keeps the level (OscTriangleControl).
    const F4 cycle = Abs(t.Frequency) * Derived0(pp->Derived.PhasePerHz) * F4(1.0f / 4294967296.0f);
    VoicePack{voices, n}.Put(RcpFast(Max(cycle, F4(0.0001f))), [](XVoice& v) { return v.Osc.TriangleNorm; });
}

namespace {

// OscTriangleControl on each voice, those that OscWavePackedFits packed.
void OscTriangleControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals) {
    GroupTick<OscTriangleControl, OscTriangleControlPacked>(voices, count, patch, globals, patch->OscMute);
}

} // namespace

void osc::InstallTriangleRuns() {
    InstallGroupControl(XRoutine::OscTriangleControl, OscTriangleControlGroup);
    InstallLanesRuns<TriangleBody>(XRoutine::OscTriangleRender);
}

} // namespace mv
