// The main oscillator's note-on pitch and start, and its wave members: the control step with the
// wave position and the table base, and the renders of Wave, XWave, Wave+P/R, XWave+P/R, Wave-PW
// and XWave-PW as instances of one template over the crossfade and the shaping.
#include "engine/dsp/OscStages.h"
#include "engine/dsp/Oscillators.h"

namespace mv {
namespace {

using namespace osc;

// The wave position of item "wave position and table base": the key (and, at control rate, the
// voice inputs and the fold) scaled to the table's frames, clamped or wrapped as WaveOver asks.
// The result may still be any float; FrameOf clamps the frame as an integer.
F4 WavePosition(const XPatch& p, const XVoice& v, bool modulated) {
    const XPatchDerived& d = p.Derived;
    F4 x = F4::Load(p.OscWavePos);
    F4 index = F4::Load(d.OscFrame);
    if (modulated) {
        x = x + F4::Load(v.Osc.WavePosMod);
        const M4 fold = ~M4::Load(d.OscFoldMask) & (Abs(x) >= F4(1.0f));
        x = Select(fold, TruncFloat(x) - x + OrSign(F4(1.0f), x), x);
        index = index + F4::Load(v.Osc.WaveIndexMod);
    }
    const F4 frames = ToFloat(I4::Load(d.OscFrameCount));
    F4 pos = x * (frames - F4(1.0f)) + index;
    pos = Min(Abs(Max(pos, F4::Load(d.OscFrameMin))), F4::Load(d.OscFrameMax));
    return pos - TruncFloat(pos * F4::Load(d.OscFrameInverse)) * frames;
}

I4 FrameOf(F4 position, const XPatchDerived& d) {
    return Min(Max(TruncToInt(position), I4::Zero()), I4::Load(d.OscLastFrame));
}

// The band-limit level at frequency f: the levels that fit below the limit, held to the lane's
// undertone and overtone levels (1/f counts as 0 at 0 Hz).
I4 LevelAt(const XPatchDerived& d, F4 f) {
    const I4 low = I4::Load(d.OscLowLevel);
    const I4 high = I4::Load(d.OscHighLevel);
    const F4 fit = Abs(F4::Load(d.OscHarmonicLimit) * ReciprocalOrZero(f));
    const F4 held = Min(Max(fit, ToFloat(low)), ToFloat(high));
    return Min(Max(TruncToInt(held), low), high);
}

// origin + L x level stride + w x frame stride per lane; 0 (the origin's zero block) while there is
// no table set, when every table reads as silence.
I4 TableBase(const XVoice& v, const XPatchDerived& d, I4 level, I4 frame) {
    if (!TablesPresent()) return I4::Zero();
    alignas(16) int32_t l[4], w[4], base[4];
    level.Store(l);
    frame.Store(w);
    for (int k = 0; k < 4; ++k)
        base[k] = int32_t(int64_t(v.Bind.OscTableOrigin[k]) + int64_t(l[k]) * d.OscLevelStride[k] +
                          int64_t(w[k]) * d.OscFrameStride[k]);
    return I4::Load(base);
}

WaveReader MainReader(const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    return {TableOrigin(), F4::Load(d.OscIndexScale), I4::Load(p.OscQuantize), I4::Load(d.OscPhaseMask),
            F4::Load(d.OscInterpScale)};
}

ShapeKeys WaveShapeKeys(const XPatch& p, const XOscBlock& o) {
    return {Effective(p.OscSkew, o.SkewMod),
            Effective(p.OscWaveShape, o.WaveShapeMod),
            Effective(p.OscWaveSigma1, o.WaveSigma1Mod),
            Effective(p.OscWaveSigma2, o.WaveSigma2Mod),
            Effective(p.OscWaveLevel, o.WaveLevelMod),
            Effective(p.OscPulseShape, o.PulseShapeMod),
            Effective(p.OscPulseSigma1, o.PulseSigma1Mod),
            Effective(p.OscPulseSigma2, o.PulseSigma2Mod),
            Effective(p.OscPulseLevel, o.PulseLevelMod),
            Effective(p.OscRampShape, o.RampShapeMod),
            Effective(p.OscRampLevel, o.RampLevelMod)};
}

// One generator step of a wave member: phase step with sync and cycle counter, the reads of the
// current table (and, while a crossfade runs, of the previous one), the shaping, and the output
// times the level added to the oscillator sum.
template <bool Crossfade, Shaping S>
void WaveStep(XVoice& v, XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    const PhaseStep step =
        AdvancePhase(v.OscPhase, o.SyncPhase, I4::Load(v.OscIncrement) + I4::Load(o.FmIncrement),
                     I4::Load(o.SyncIncrement));
    (F4::Load(o.Sequence) + (F4(1.0f) & NewCycle(step))).Store(o.Sequence);
    const I4 phase = step.Phase + I4::Load(o.PmOffset);
    const WaveReader reader = MainReader(p);
    const I4 base = I4::Load(v.Bind.OscTableBase);
    constexpr bool twoReads = S != Shaping::OneRead;
    I4 phase2 = phase;
    F4 a = reader.Read(base, phase);
    F4 b = F4::Zero();
    if constexpr (twoReads) {
        phase2 = phase + TruncToInt(Effective(p.OscPW, o.PWMod) * F4(kTwoPow31));
        b = reader.Read(base, phase2);
    }
    if constexpr (Crossfade) {
        const F4 x = F4(1.0f) + F4::Load(o.XFadeMod);
        const F4 g = RcpFast(x) & (x != F4::Zero());
        // Held to [0, 1]: a negative fade time or input must not drive the blend past its ends.
        const F4 position = Clamp(F4::Load(o.CrossfadePosition) + F4::Load(d.CrossfadeStep) * g, 0.0f, 1.0f);
        position.Store(o.CrossfadePosition);
        if ((position < F4(1.0f)).Any()) {
            const I4 previous = I4::Load(v.Bind.OscPreviousBase);
            const F4 rest = F4(1.0f) - position;
            a = a * position + rest * reader.Read(previous, phase);
            if constexpr (twoReads) b = b * position + rest * reader.Read(previous, phase2);
        }
    }
    const F4 out = Shape<S>(WaveShapeKeys(p, o), o.WaveState, o.PulseState, o.RampState, a, b);
    out.Store(o.Output);
    (F4::Load(v.OscSum) + out * Effective(p.OscLevel, o.LevelMod)).Store(v.OscSum);
}

} // namespace

void OscNoteOn(XVoice* v, XPatch* p, XSynthGlobals*) {
    NotePitch(MainSide(*v, *p), *v, *p);
}

void OscBasicStart(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    XOscBlock& o = v.Osc;
    F4(1.0f).Store(o.CrossfadePosition);
    const I4 frame = FrameOf(WavePosition(p, v, false), d);
    const I4 base = TableBase(v, d, Min(I4::Load(d.OscLowLevel), I4::Load(d.OscHighLevel)), frame);
    base.Store(v.Bind.OscTableBase);
    base.Store(v.Bind.OscLatchedBase);
    base.Store(v.Bind.OscPreviousBase);
    StartPhaseAndStates(MainSide(v, p));
    I4::Zero().Store(o.NextFrameOffset);
    I4::Zero().Store(o.PrevNextFrameOffset);
    F4(1.0f).Store(o.FrameWeight);
    F4::Zero().Store(o.NextFrameWeight);
    F4(1.0f).Store(o.PrevFrameWeight);
    F4::Zero().Store(o.PrevNextFrameWeight);
    F4::Zero().Store(o.Output);
    F4::Zero().Store(o.Sequence);
    F4::Zero().Store(o.TrianglePrevious);
    F4::Zero().Store(o.TriangleGain);
    F4::Zero().Store(v.OscOutput);
    v.OscOutputScalar = 0.0f;
}

void OscWaveControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    const OscSide side = MainSide(v, p);
    CopySyncMasters(side);
    const F4 f = ControlFrequency(side, v, DriftOffset(side));
    StoreIncrements(side, v, p, f);
    const I4 base = TableBase(v, d, LevelAt(d, f), FrameOf(WavePosition(p, v, true), d));
    // Any change of the table (a new frame or a new band-limit level) starts a crossfade from the
    // table in use; a crossfade still running restarts from the most recent table.
    const I4 current = I4::Load(v.Bind.OscTableBase);
    const M4 changed = ~(base == current);
    Select(changed, current, I4::Load(v.Bind.OscPreviousBase)).Store(v.Bind.OscPreviousBase);
    Select(changed, F4::Load(d.CrossfadeRestart), F4::Load(v.Osc.CrossfadePosition))
        .Store(v.Osc.CrossfadePosition);
    base.Store(v.Bind.OscTableBase);
}

void OscWaveRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    // Even modes crossfade, 3 and above add the pulse and ramp outputs.
    switch (p->OscMode) {
    case 2:
        return WaveStep<true, Shaping::Plain>(*v, *p);
    case 3:
        return WaveStep<false, Shaping::PulseRamp>(*v, *p);
    case 4:
        return WaveStep<true, Shaping::PulseRamp>(*v, *p);
    default:
        return WaveStep<false, Shaping::Plain>(*v, *p);
    }
}

void OscWavePwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if ((p->OscMode & 1) == 0)
        WaveStep<true, Shaping::OneRead>(*v, *p);
    else
        WaveStep<false, Shaping::OneRead>(*v, *p);
}

} // namespace mv
