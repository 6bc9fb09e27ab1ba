// The run forms of the main oscillator's hyper waves (HyperWave, *HyperWave, [HyperWave] and their
// pulse-width forms): N sub-steps of the table read per generator step with the phase, sync phase,
// latched table, shaping and DC blocker states and every key in registers over a chunk of steps,
// for one voice's four lanes or packed, lane 0 of up to four voices one a lane. Each operation is
// the step's own in its order (OscHyperWave.cpp), so the samples are the step's; the pulse-width
// read is left out where the shaping weighs nothing of it. The pulse and ramp shaping runs its step
// routine in the run and does not pack.
#include "engine/dsp/oscillators/OscHyperStages.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/RunLanes.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {
namespace {

using namespace osc;

enum class RunFrames { Current, Latched, Bracket };

struct HyperWaveRun : HyperRunCore {
    WaveReader reader;
    I4 current, latched, nextOffset, start;
    F4 frameWeight, nextWeight, scale, sequence;
    int n;
};

template <class L>
[[gnu::always_inline]] inline HyperWaveRun TakeHyperWave(const L& l, const PlainTerms& t) {
    const XPatchDerived& d = l.P.Derived;
    HyperWaveRun r;
    r.reader = MainReaderOf(l);
    r.scale = l.Derived(d.HyperOneOverSteps);
    TakeHyperCore(r, l, t, t.TwoReads, r.scale);
    r.start = l.IntLanes(MV_OSC_FIELD(StepPhase));
    r.current = l.IntLanes([](XVoice& x) { return x.Bind.OscTableBase; });
    r.latched = l.IntLanes([](XVoice& x) { return x.Bind.OscLatchedBase; });
    r.nextOffset = l.IntLanes(MV_OSC_FIELD(NextFrameOffset));
    r.frameWeight = l.Lanes(MV_OSC_FIELD(FrameWeight));
    r.nextWeight = l.Lanes(MV_OSC_FIELD(NextFrameWeight));
    r.sequence = l.Lanes(MV_OSC_FIELD(Sequence));
    r.n = SubSteps(d);
    return r;
}

template <RunFrames R, class L>
[[gnu::always_inline]] inline void GiveHyperWave(const L& l, const HyperWaveRun& r) {
    GiveHyperCore(l, r);
    l.PutInt(r.start, MV_OSC_FIELD(StepPhase));
    if constexpr (R == RunFrames::Latched)
        l.PutInt(r.latched, [](XVoice& x) { return x.Bind.OscLatchedBase; });
    l.Put(r.sequence, MV_OSC_FIELD(Sequence));
}

// `steps` generator steps of N sub-steps each. OneRead: the -PW shaping. TwoReads: the plain
// shaping weighs the pulse-width read. Unsynced: no lane's sync phase moves or stands past its reset.
template <RunFrames R, bool OneRead, bool TwoReads, bool Unsynced>
[[gnu::always_inline]] inline void HyperWaveSteps(HyperWaveRun& r, float (*out)[4], int32_t steps) {
    const int n = r.n;
    const WaveReader reader = r.reader;
    const I4 increment = r.increment, syncIncrement = r.syncIncrement, fm = r.fm, pm = r.pm, width = r.width;
    const I4 current = r.current, nextOffset = r.nextOffset;
    const F4 w1 = r.frameWeight, w2 = r.nextWeight;
    const F4 scale = r.scale, level = r.level;
    I4 phase = r.phase, sync = r.sync, start = r.start;
    I4 base = R == RunFrames::Latched ? r.latched : current;
    F4 sequence = r.sequence, w = r.w, dc = r.dc, y = r.y;
    const auto read = [&](I4 at) {
        if constexpr (R == RunFrames::Bracket)
            return w1 * reader.Read(base, at) + w2 * reader.Read(base + nextOffset, at);
        else
            return reader.Read(base, at);
    };
    for (int32_t i = 0; i < steps; ++i) {
        start = phase;
        phase = phase + fm;
        F4 a = F4::Zero(), b = F4::Zero();
        for (int k = 0; k < n; ++k) {
            const I4 old = phase;
            phase = phase + increment;
            if constexpr (R == RunFrames::Latched)
                base = Select((old < I4::Zero()) & ~(phase < I4::Zero()), current, base);
            if constexpr (!Unsynced) {
                sync = sync + syncIncrement;
                const M4 reset = sync < I4::Zero();
                phase = Select(reset, I4::Zero(), phase);
                sync = Select(reset, I4::Zero(), sync);
            }
            const I4 at = phase + pm;
            a = a + read(at);
            if constexpr (TwoReads) b = b + read(at + width);
        }
        sequence = sequence + (F4(1.0f) & ((start < I4::Zero()) & ~(phase < I4::Zero())));
        y = ShapeAndBlockStep<OneRead, TwoReads>(r.shaping, w, dc, a, b) * scale;
        (F4::Zero() + y * level).Store(out[i]);
    }
    r.phase = phase;
    r.sync = sync;
    r.start = start;
    if constexpr (R == RunFrames::Latched) r.latched = base;
    r.sequence = sequence;
    r.w = w;
    r.dc = dc;
    r.y = y;
}

template <RunFrames R, bool OneRead, class L>
[[gnu::flatten]] void HyperWaveRunOn(const L& l, float (*out)[4], int32_t steps) {
    const PlainTerms t = MainPlainTerms(l, OneRead);
    HyperWaveRun r = TakeHyperWave(l, t);
    WithRunForm<OneRead>(t.TwoReads, SyncStill(r.syncIncrement, r.sync), [&](auto two, auto unsynced) {
        HyperWaveSteps<R, OneRead, decltype(two)::value, decltype(unsynced)::value>(r, out, steps);
    });
    GiveHyperWave<R>(l, r);
}

// The run bodies. A hyper wave's lanes are apart, so lane 0 of each voice's own run is the pack's
// lane of that voice.
template <RunFrames R, bool OneRead>
struct HyperWaveBody {
    template <class L>
    void operator()(const L& l, float (*out)[4], int32_t steps) const {
        HyperWaveRunOn<R, OneRead>(l, out, steps);
    }
};

// The two-read render (odd mode; the even one, +P/R, runs its step routine) and the -PW one.
template <RunFrames R, void (*Render)(XVoice*, XPatch*, XSynthGlobals*)>
void InstallForms(XRoutine twoReads, XRoutine oneRead) {
    InstallOddModeRuns<HyperWaveBody<R, false>, Render>(twoReads);
    InstallLanesRuns<HyperWaveBody<R, true>>(oneRead);
}

} // namespace

void InstallHyperWaveRuns() {
    InstallForms<RunFrames::Current, OscHyperWaveRender>(XRoutine::OscHyperWaveRender,
                                                         XRoutine::OscHyperWavePwRender);
    InstallForms<RunFrames::Latched, OscStarHyperWaveRender>(XRoutine::OscStarHyperWaveRender,
                                                             XRoutine::OscStarHyperWavePwRender);
    InstallForms<RunFrames::Bracket, OscBracketHyperWaveRender>(XRoutine::OscBracketHyperWaveRender,
                                                                XRoutine::OscBracketHyperWavePwRender);
}

} // namespace mv
