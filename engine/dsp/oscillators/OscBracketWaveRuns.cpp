// The run forms of the bracket members, [Wave], [XWave], [Wave+P/R], [XWave+P/R] (modes 5-8) and
// [Wave-PW], [XWave-PW] (modes 19, 18): every read blends the current frame with the next by the
// weights the control step left, the even modes fade from the previous table; one voice, or the
// first lanes of up to four voices packed one a lane. Also the members' control step for voices
// that tick together, packed one a lane where nothing hears their later lanes.
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/PackedTicks.h"
#include "engine/dsp/oscillators/WaveRuns.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv::osc {
namespace {

// The plain and the pulse and ramp shapings share the render routine; the even modes fade.
struct BracketBody {
    template <class L>
    void operator()(const L& l, float (*out)[4], int32_t steps) const {
        const int32_t mode = LoadRelaxed(l.P.OscMode);
        const bool crossfade = (mode & 1) == 0;
        if (mode >= 7)
            RunWave<Shaping::PulseRamp, WaveFrames::Bracket>(l, out, steps, crossfade);
        else
            RunWave<Shaping::Plain, WaveFrames::Bracket>(l, out, steps, crossfade);
    }
};

} // namespace
} // namespace mv::osc

namespace mv {

using namespace osc;

void OscBracketWaveControlPacked(XVoice* const* voices, int n, XPatch* pp) {
    const XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    const VoicePack v{voices, n};
    const auto osc = [](auto field) { return [field](XVoice& x) { return field(x.Osc); }; };
    const PackedWaveTick t = PackedWaveTickOf<true, true, false>(voices, n, p);
    PutPackedWaveTick(voices, n, t, true);
    // NaN and positions held at the table's edge give a fraction of 0.
    const F4 fraction = Clamp(t.Position - ToFloat(t.Frame), 0.0f, 1.0f);
    const M4 changed = PutNewTableBase(voices, n, p, t.TableBase);
    const F4 prevNextWeight = Select(changed, v.Lanes(osc([](XOscBlock& o) { return o.NextFrameWeight; })),
                                     v.Lanes(osc([](XOscBlock& o) { return o.PrevNextFrameWeight; })));
    const I4 prevNextOffset = Select(changed, v.IntLanes(osc([](XOscBlock& o) { return o.NextFrameOffset; })),
                                     v.IntLanes(osc([](XOscBlock& o) { return o.PrevNextFrameOffset; })));
    // The offset to the next frame, the last frame's next being the first (NextFrameOffset).
    I4 nextOffset = I4::Zero();
    if (TablesPresent()) {
        const I4 next = t.Frame + I4(1);
        const I4 wrapped = Select(next > IntDerived0(d.OscLastFrame), I4::Zero(), next);
        alignas(16) int32_t w[4], m[4], offset[4];
        t.Frame.Store(w);
        wrapped.Store(m);
        for (int l = 0; l < 4; ++l) offset[l] = int32_t((int64_t(m[l]) - w[l]) * d.OscFrameStride[0]);
        nextOffset = I4::Load(offset);
    }
    // The weights stay finite whatever OscCrosswave holds, so a read never turns into NaN.
    const F4 nextWeight = Bound(fraction * LaneZeroCell(p.OscCrosswave), 1e6f);
    v.Put(prevNextWeight, osc([](XOscBlock& o) { return o.PrevNextFrameWeight; }));
    v.PutInt(prevNextOffset, osc([](XOscBlock& o) { return o.PrevNextFrameOffset; }));
    v.PutInt(nextOffset, osc([](XOscBlock& o) { return o.NextFrameOffset; }));
    v.Put(nextWeight, osc([](XOscBlock& o) { return o.NextFrameWeight; }));
    v.Put(F4(1.0f) - nextWeight, osc([](XOscBlock& o) { return o.FrameWeight; }));
    v.Put(F4(1.0f) - prevNextWeight, osc([](XOscBlock& o) { return o.PrevFrameWeight; }));
}

namespace {

// OscBracketWaveControl on each voice, those that OscWavePackedFits packed.
void OscBracketWaveControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals) {
    GroupTick<OscBracketWaveControl, OscBracketWaveControlPacked>(voices, count, patch, globals,
                                                                  patch->OscMute);
}

} // namespace

void osc::InstallBracketWaveRuns() {
    InstallGroupControl(XRoutine::OscBracketWaveControl, OscBracketWaveControlGroup);
    InstallLanesRuns<BracketBody>(XRoutine::OscBracketWaveRender);
    InstallLanesRuns<WaveBody<Shaping::OneRead, WaveFrames::Bracket, true>>(XRoutine::OscBracketWavePwRender);
}

} // namespace mv
