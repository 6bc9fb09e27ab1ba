#include "engine/dsp/filters/VoiceMixerStage.h"

#include "engine/dsp/voice/LaneNoise.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"

namespace mv {
namespace {

F4 Effective(const float* key, const float* mod) {
    return LoadLanesRelaxed(key) + F4::Load(mod);
}

void StoreMixerSignal(XSignal& s, F4 x) {
    x.Store(s.Lanes);
    s.Lane1 = x.Lane0();
}

// The mixer inputs, the vector mix, the external input, the cross mix and the mixer level.
F4 MixInputs(XVoice& v, XPatch& p, F4 osc) {
    XMixerBlock& m = v.Mixer;
    const float* const levels[4] = {p.MixerLevel1, p.MixerLevel2, p.MixerLevel3, p.MixerLevel4};
    F4 in[4];
    for (int k = 0; k < 4; ++k) {
        const F4 gathered = Gather(v.Bind.MixerInput[k]);
        StoreMixerSignal(m.Input[k], gathered);
        in[k] = gathered * Effective(levels[k], m.InputLevelMod[k]);
    }
    osc = osc & LoadMaskRelaxed(p.MixerOscMix);
    F4 x;
    if (LoadRelaxed(p.VectorMode) & 1) {
        const F4 half(0.5f), one(1.0f);
        const F4 vx = Effective(p.MixerVectorX, m.VectorXMod);
        const F4 vy = Effective(p.MixerVectorY, m.VectorYMod);
        const F4 wx1 = (one - vx) * half, wx2 = (one + vx) * half;
        const F4 left = (osc + in[0]) * wx1 + in[1] * wx2;
        const F4 right = in[2] * wx1 + in[3] * wx2;
        x = left * (one - vy) * half + right * (one + vy) * half;
    } else {
        x = osc + in[0] + in[1] + in[2] + in[3];
    }
    x = x + LoadLanesRelaxed(p.InputVector) * Effective(p.ExternalMixer, m.ExternalMod);
    x = x + Shuffle<2, 3, 0, 1>(x) * LoadLanesRelaxed(p.MixerCrossMix);
    return x * Effective(p.MixerLevel, m.LevelMod);
}

// The voice's corner weights: each lane scaled by its corner of the X/Y square.
F4 VectorCorners(const XVoice& v, F4 x) {
    const float vx = v.MixerVectorX, vy = v.MixerVectorY;
    return x * F4((1 - vx) * (1 - vy) * 0.25f, (1 + vx) * (1 - vy) * 0.25f, (1 - vx) * (1 + vy) * 0.25f,
                  (1 + vx) * (1 + vy) * 0.25f);
}

// Each lane takes a fresh sample every Derater + 1 steps and holds it in between.
F4 Derate(XMixerBlock& m, const XPatchDerived& d, F4 x) {
    const I4 count = I4::Load(m.DeraterCountdown) - I4(1);
    const M4 take = count < I4(1);
    Select(take, I4::Load(d.DeraterReload), count).Store(m.DeraterCountdown);
    const F4 held = Select(take, x, F4::Load(m.DeraterHeld));
    held.Store(m.DeraterHeld);
    return held;
}

// The bit reduction: an optional correction chosen by the group masks, then x cut toward zero to
// the bits the lane keeps of x x 2^24. A sample beyond the int32 range converts to its minimum.
F4 Reduce(const XPatchDerived& d, F4 x) {
    const F4 i = ToFloat(TruncToInt(x));
    const F4 whole = Select(Abs(x) < F4(8388608.0f), i, x);
    const F4 f = x - whole;
    const M4 c = M4::Load(d.ResolutionGroupC);
    const F4 fold = (f + f) & ~(~c & (whole == F4::Zero()));
    const I4 b = I4::Load(d.ResolutionGroupB);
    const F4 mirrored = OrSign(Abs(fold), whole);
    const F4 correction = Select(b == I4(-1), fold, Select(b == I4::Zero(), whole, mirrored));
    x = x - (correction & M4::Load(d.ResolutionGroupA));
    const I4 q = TruncToInt(x * F4(16777216.0f)) & I4::Load(d.ResolutionMask);
    return ToFloat(q) * F4(1.0f / 16777216.0f);
}

// lane 1 := m1 (1 - b1)/2 + m2 (1 - b2)/2, lane 2 := m1 (1 + b1)/2 + m2 (1 + b2)/2; lanes 3, 4 alike.
F4 Balance(const XVoice& v, const XPatch& p, F4 x) {
    const F4 b = Effective(p.MixerBalance, v.Mixer.BalanceMod);
    const F4 low = x * (F4(1.0f) - b) * F4(0.5f);
    const F4 high = x * (F4(1.0f) + b) * F4(0.5f);
    return Shuffle<0, 2, 1, 3>(PairSums(low, high));
}

// The noise generator and its coloured twin; returns the colour mixed in.
F4 Noise(XVoice& v, const XPatch& p, const XPatchDerived& d) {
    XMixerBlock& m = v.Mixer;
    const M4 restart = (LoadMaskRelaxed(p.NoiseOscSync) & (I4::Load(v.Osc.SyncPhase) == I4::Zero())) |
                       (LoadMaskRelaxed(p.NoiseAuxOscSync) & (I4::Load(v.AuxOsc.SyncPhase) == I4::Zero()));
    I4 state = Select(restart, LoadLanesRelaxed(p.NoiseSyncSeed), I4::Load(v.Bind.NoiseState));
    state = XorShiftLanes(state);
    state.Store(v.Bind.NoiseState);
    const F4 n = UniformOfState(state) * Effective(p.NoiseLevel, m.NoiseLevelMod);
    StoreMixerSignal(m.Noise, n);
    // The colour's one-pole coefficient is held to [0, 1], where it stays stable.
    const F4 k =
        Clamp(Effective(p.NoiseColor, m.NoiseColorMod) * LoadLanesRelaxed(d.RateRatio44k), 0.0f, 1.0f);
    F4 c = F4::Load(m.ColorNoise.Lanes);
    c = c + (n - c) * k;
    StoreMixerSignal(m.ColorNoise, c);
    return c * Effective(p.NoiseMix, m.NoiseMixMod) * LoadLanesRelaxed(d.NoiseMixGain);
}

// The fourth-order low-pass: two direct-form II sections with numerator 1, 2, 1.
F4 Lowpass(XMixerBlock& m, const XLowpassLanes& c, F4 x) {
    x = x * F4::Load(c.Gain);
    const float* coefficients[2][2] = {{c.c1, c.c2}, {c.c3, c.c4}};
    for (int s = 0; s < 2; ++s) {
        float* w1 = m.Lowpass[2 * s];
        float* w2 = m.Lowpass[2 * s + 1];
        const F4 a = F4::Load(w1), b = F4::Load(w2);
        const F4 w = x - F4::Load(coefficients[s][0]) * a - F4::Load(coefficients[s][1]) * b;
        x = w + a + a + b;
        a.Store(w2);
        w.Store(w1);
    }
    return x;
}

} // namespace

template <bool Held>
F4 VoiceMixerStage(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const XPatchDerived& d = p.Derived;
    XMixerBlock& m = v.Mixer;
    F4 x = (F4::Load(v.OscOutput) & LoadMaskRelaxed(p.OscMute)) +
           (F4::Load(v.AuxOsc.Signal.Lanes) & LoadMaskRelaxed(p.AuxOscMute)) +
           (F4::Load(v.Op.Operators) & LoadMaskRelaxed(p.OperatorMix));
    x = RouteUnlessIdentity(x, p.MixerRouter);
    if (LoadRelaxed(p.MixerMode)) x = MixInputs(v, p, x);
    if (LoadRelaxed(p.VectorMode) & 2) x = VectorCorners(v, x);
    if (d.DeraterActive) x = Derate(m, d, x);
    if (d.ResolutionActive) x = Reduce(d, x);

    const XKernelTerms& t = v.Terms;
    const F4 a = Held ? F4::Load(t.MixerShape) : Min(Abs(Effective(p.MixerShape, m.ShapeMod)), F4(0.9999f));
    const F4 shaped = x + F4::Load(m.Shape) * a;
    shaped.Store(m.Shape);
    x = shaped * (Held ? F4::Load(t.MixerRestore) : F4(1.0f) - Min(a, F4(0.99f)));

    const F4 dc = F4::Load(m.Dc);
    x = x - dc;
    (dc + x * (Held ? F4::Load(t.MixerDc) : Clamp(LoadLanesRelaxed(d.MixerDCCoefficient), 0.0f, 1.0f)))
        .Store(m.Dc);
    StoreMixerSignal(m.Output, x);

    if (LoadRelaxed(p.BalancerMode)) {
        x = Balance(v, p, x);
        StoreMixerSignal(m.Balancer, x);
    }
    if (LoadRelaxed(p.NoiseMode)) x = x + Noise(v, p, d);
    x = (x & M4::Load(v.ZoneMask)) + F4::Load(m.ExtraMod);
    if (d.MixerFilterActive) x = Lowpass(m, d.MixerFilter, x);

    // The extra call is empty unless the aux oscillator adds into this point.
    if (p.DspSlots.AuxOscExtra != EmptyVoiceRoutine) {
        x.Store(v.KernelSignal);
        p.DspSlots.AuxOscExtra(&v, &p, g);
        x = F4::Load(v.KernelSignal);
    }

    const F4 distortion = Held ? F4::Load(t.MixerDistortion) : Effective(p.MixerDistortion, m.DistortionMod);
    const F4 overdrive = Held ? F4::Load(t.MixerOverdrive) : Effective(p.MixerOverdrive, m.OverdriveMod);
    x = x + (x - distortion) * overdrive * x * x;
    StoreMixerSignal(m.PreFilter, x);
    return RouteUnlessIdentity(x, p.PreFilterRouter) & LoadMaskRelaxed(p.MixerMute);
}

template F4 VoiceMixerStage<false>(XVoice&, XPatch&, XSynthGlobals*);
template F4 VoiceMixerStage<true>(XVoice&, XPatch&, XSynthGlobals*);

} // namespace mv
