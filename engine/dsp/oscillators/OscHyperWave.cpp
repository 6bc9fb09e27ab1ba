// The hyper wave members of the main oscillator: N sub-steps of the wave table read per generator
// step, summed and scaled to the mean, then shaped and DC-blocked as the hyper saws are. The table
// is read at the overtone level whatever the pitch (the sub-steps do the band limiting), from the
// current frame, the frame latched at the cycle start (star members) or a blend of the current and
// the next frame (bracket members).
#include "engine/dsp/oscillators/OscHyperStages.h"
#include "engine/dsp/oscillators/Oscillators.h"

namespace mv {
namespace {

using namespace osc;

enum class Frames { Current, Latched, Bracket };

template <Shaping S, Frames R>
void HyperWaveStep(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    const OscSide s = MainSide(v, p);
    const WaveReader reader = MainReader(p);
    const I4 start = I4::Load(v.OscPhase);
    start.Store(o.StepPhase);
    I4 phase = start + I4::Load(o.FmIncrement);
    I4 sync = I4::Load(o.SyncPhase);
    const I4 increment = I4::Load(v.OscIncrement), syncIncrement = I4::Load(o.SyncIncrement);
    const I4 pm = I4::Load(o.PmOffset);
    constexpr bool two = S != Shaping::OneRead;
    const I4 width = two ? WidthOffset(p.OscPW, o.PWMod) : I4::Zero();
    const I4 current = I4::Load(v.Bind.OscTableBase);
    I4 base = R == Frames::Latched ? I4::Load(v.Bind.OscLatchedBase) : current;
    const I4 nextOffset = I4::Load(o.NextFrameOffset);
    const F4 w1 = F4::Load(o.FrameWeight), w2 = F4::Load(o.NextFrameWeight);
    const auto read = [&](I4 at) {
        if constexpr (R == Frames::Bracket)
            return w1 * reader.Read(base, at) + w2 * reader.Read(base + nextOffset, at);
        else
            return reader.Read(base, at);
    };
    F4 a = F4::Zero(), b = F4::Zero();
    const int n = SubSteps(d);
    for (int k = 0; k < n; ++k) {
        const I4 old = phase;
        phase = phase + increment;
        if constexpr (R == Frames::Latched) {
            // A new table takes over at the sub-step where the phase starts a cycle; a sync does not latch.
            base = Select((old < I4::Zero()) & ~(phase < I4::Zero()), current, base);
        }
        sync = sync + syncIncrement;
        const M4 reset = sync < I4::Zero();
        phase = Select(reset, I4::Zero(), phase);
        sync = Select(reset, I4::Zero(), sync);
        const I4 at = phase + pm;
        a = a + read(at);
        if constexpr (two) b = b + read(at + width);
    }
    phase.Store(v.OscPhase);
    sync.Store(o.SyncPhase);
    if constexpr (R == Frames::Latched) base.Store(v.Bind.OscLatchedBase);
    // At most one count per step, whatever the sub-steps did.
    const M4 wrapped = (start < I4::Zero()) & ~(phase < I4::Zero());
    (F4::Load(o.Sequence) + (F4(1.0f) & wrapped)).Store(o.Sequence);
    const F4 scale = F4::Load(d.HyperOneOverSteps);
    const F4 y = ShapeAndBlock<S>(WaveShapeKeys(p, o), s, a, b, scale, o.HyperDcState, o.HyperDcCoefficient);
    const F4 out = y * scale;
    out.Store(o.Output);
    (F4::Load(v.OscSum) + out * Effective(p.OscLevel, o.LevelMod)).Store(v.OscSum);
}

template <Frames R>
void TwoReadStep(XVoice& v, XPatch& p) {
    if (LoadRelaxed(p.OscMode) & 1)
        HyperWaveStep<Shaping::Plain, R>(v, p);
    else
        HyperWaveStep<Shaping::PulseRamp, R>(v, p);
}

// The fixed band-limit level: the lane's overtone level, the top of its range.
I4 FixedLevel(const XPatchDerived& d) {
    return Max(I4::Load(d.OscHighLevel), I4::Zero());
}

// The control step at the sub-step rate and the current table base; returns the frequency.
F4 WaveControl(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    const F4 f = HyperControl(MainSide(v, p), v, d.HyperPhasePerHz, d.HyperPeriod, v.Osc.HyperDcCoefficient);
    TableBase(v, d, FixedLevel(d), FrameOf(WavePosition(p, v, true), d)).Store(v.Bind.OscTableBase);
    return f;
}

// As WaveControl, plus the next frame's offset and the crosswave weights.
F4 BracketControl(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    const F4 f = HyperControl(MainSide(v, p), v, d.HyperPhasePerHz, d.HyperPeriod, o.HyperDcCoefficient);
    const F4 pos = WavePosition(p, v, true);
    const I4 frame = FrameOf(pos, d);
    TableBase(v, d, FixedLevel(d), frame).Store(v.Bind.OscTableBase);
    NextFrameOffset(d, frame).Store(o.NextFrameOffset);
    // NaN and positions held at the edge give a fraction of 0; the weights stay finite.
    const F4 fraction = Clamp(pos - ToFloat(frame), 0.0f, 1.0f);
    const F4 next = Bound(fraction * LoadLanesRelaxed(p.OscCrosswave), 1e6f);
    next.Store(o.NextFrameWeight);
    (F4(1.0f) - next).Store(o.FrameWeight);
    return f;
}

} // namespace

void OscHyperWaveControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    WaveControl(*v, *p);
}

void OscHyperWaveQuantControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    QuantIncrement(MainSide(*v, *p), *p, WaveControl(*v, *p));
}

void OscBracketHyperWaveControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    BracketControl(*v, *p);
}

void OscBracketHyperWaveQuantControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    QuantIncrement(MainSide(*v, *p), *p, BracketControl(*v, *p));
}

void OscHyperWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    TwoReadStep<Frames::Current>(*v, *p);
}

void OscHyperWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    HyperWaveStep<Shaping::OneRead, Frames::Current>(*v, *p);
}

void OscStarHyperWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    TwoReadStep<Frames::Latched>(*v, *p);
}

void OscStarHyperWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    HyperWaveStep<Shaping::OneRead, Frames::Latched>(*v, *p);
}

void OscBracketHyperWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    TwoReadStep<Frames::Bracket>(*v, *p);
}

void OscBracketHyperWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    HyperWaveStep<Shaping::OneRead, Frames::Bracket>(*v, *p);
}

void OscHyperWaveStart(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    const I4 base = TableBase(v, d, FixedLevel(d), FrameOf(WavePosition(p, v, false), d));
    base.Store(v.Bind.OscTableBase);
    base.Store(v.Bind.OscLatchedBase);
    base.Store(v.Bind.OscPreviousBase);
    StartPhaseAndStates(MainSide(v, p));
    F4::Zero().Store(v.Osc.HyperDcState);
    F4::Zero().Store(v.Osc.Sequence);
    F4::Zero().Store(v.Osc.Output);
    F4::Zero().Store(v.OscOutput);
    v.OscOutputScalar = 0.0f;
}

} // namespace mv
