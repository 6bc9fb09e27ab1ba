// The LFOs and aux LFOs: the control tick (which first copies the sync masters' increments and
// computes the envelopes', lag's and sample-and-hold's increments), the note start and release,
// and the part's shared phases.
#include <bit>

#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/voice/ControlLanes.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceGather.h"

namespace mv {
namespace {

using namespace control;

constexpr int32_t kSignBit = INT32_MIN;

// One group of four LFOs: the voice's fields, the patch keys and the part's shared phase.
struct LfoGroup {
    float (&Phase)[4];
    float (&Increment)[4];
    float (&Sync)[4];
    XLfoBlock& B;
    const float (&Rate)[4]; // derived: Hz, or cycles per whole note when clocked
    const float (&StartPhase)[4];
    const float (&ResetPhase)[4];
    const float (&Level)[4];
    const float (&Random)[4];
    const float (&Skew)[4];
    const float (&Min)[4];
    const float (&Max)[4];
    const float (&Offset)[4];
    const float (&Smooth)[4];
    const float (&FadeIn)[4];
    const float (&FadeOut)[4];
    const float (&FadeShift)[4];
    const float (&FadeStart)[4];
    const float (&Depth)[4];
    const int32_t (&Clocked)[4];
    const int32_t (&FlipSign)[4];
    const int32_t (&Quantize)[4];
    const int32_t (&OneShot)[4];
    const int32_t (&VoicePhase)[4];
    const int32_t (&Interp)[4];
    const XCurveLanes& Shape;
    float (&SharedPhase)[4];
    float (&SharedIncrement)[4];
};

[[gnu::always_inline]] inline LfoGroup Lfos(XVoice& v, XPatch& p) {
    return {v.LfoPhase,
            v.LfoIncrement,
            v.LfoSync,
            v.Lfo,
            p.Derived.LfoRateValue,
            p.LfoStartPhase,
            p.LfoResetPhase,
            p.LfoLevel,
            p.LfoRandom,
            p.LfoSkew,
            p.LfoMin,
            p.LfoMax,
            p.LfoOffset,
            p.LfoSmooth,
            p.LfoFadeIn,
            p.LfoFadeOut,
            p.LfoFadeShift,
            p.LfoFadeStart,
            p.LfoDepth,
            p.LfoClocked,
            p.LfoFlipSign,
            p.LfoQuantize,
            p.LfoOneShot,
            p.VoiceLfo,
            p.Derived.LfoShapeMask,
            v.Bind.LfoShape,
            p.Voicing.LfoPhase,
            p.Voicing.LfoIncrement};
}

[[gnu::always_inline]] inline LfoGroup AuxLfos(XVoice& v, XPatch& p) {
    return {v.AuxLfoPhase,
            v.AuxLfoIncrement,
            v.AuxLfoSync,
            v.AuxLfo,
            p.Derived.AuxLfoRateValue,
            p.AuxLfoStartPhase,
            p.AuxLfoResetPhase,
            p.AuxLfoLevel,
            p.AuxLfoRandom,
            p.AuxLfoSkew,
            p.AuxLfoMin,
            p.AuxLfoMax,
            p.AuxLfoOffset,
            p.AuxLfoSmooth,
            p.AuxLfoFadeIn,
            p.AuxLfoFadeOut,
            p.AuxLfoFadeShift,
            p.AuxLfoFadeStart,
            p.AuxLfoDepth,
            p.AuxLfoClocked,
            p.AuxLfoFlipSign,
            p.AuxLfoQuantize,
            p.AuxLfoOneShot,
            p.VoiceAuxLfo,
            p.Derived.AuxLfoShapeMask,
            v.Bind.AuxLfoShape,
            p.Voicing.AuxLfoPhase,
            p.Voicing.AuxLfoIncrement};
}

// The voice's noise generator: the next vector, also kept as the voice's noise value.
[[gnu::always_inline]] inline F4 DrawNoise(XVoice& v) {
    const I4 state = XorShift32(I4::Load(v.Bind.NoiseState));
    state.Store(v.Bind.NoiseState);
    const F4 noise = NoiseOf(state);
    AsInt(noise).Store(v.NoiseValue);
    return noise;
}

[[gnu::always_inline]] inline void Increment(LfoGroup& g, const XPatch& p, const XTickRates& rates) {
    // More than a cycle per tick has no meaning; it would only let the phase run away.
    const F4 inc = Bound(rates.Increment(LoadLanesRelaxed(g.Rate), g.Clocked, L(g.B.PhaseInput)), 1.0f) &
                   (L(g.B.Trigger) >= F4(1.0f));
    inc.Store(g.Increment);
    (inc * F4(float(p.Derived.ControlSteps))).Store(g.SharedIncrement);
}

// The phase, the sync pulse, the cycle's sign and random value (with the voice's noise) and the
// fade move on by one tick. Returns the phase before, held to 1.
[[gnu::always_inline]] inline F4 Advance(LfoGroup& g, XVoice& v, const XPatch& p) {
    XLfoBlock& b = g.B;
    const F4 one(1.0f);
    const F4 phase = L(g.Phase);
    const M4 atEnd = phase >= one;
    const F4 p1 = Min(phase, one);

    F4 next = p1 + L(g.Increment) * Max(one + L(b.RateInput) * L(p.ControlModFactor), F4(0.0f));
    next = Select(L(b.ResetInput) >= one, one, Bound(next, 4.0f));
    const M4 wrapped = next >= one;
    (one & wrapped).Store(g.Sync);
    const I4 flip =
        (LoadLanesRelaxed(b.FlipSign) ^ (I4(kSignBit) & wrapped.Bits())) & Flag(g.FlipSign).Bits();
    flip.Store(b.FlipSign);

    // A new random value for every cycle begun (none once a one-shot has ended).
    const F4 noise = DrawNoise(v);
    Select(wrapped & ~atEnd, noise, L(b.RandomValue)).Store(b.RandomValue);

    const F4 whole = ToFloat(TruncToInt(next)) & Flag(g.OneShot);
    Bound(next - whole + (L(g.ResetPhase) & wrapped), kLimit).Store(g.Phase);

    Clamp(L(b.FadeProgress) + L(b.FadeIncrement), -kLimit, 1.0f).Store(b.FadeProgress);
    return p1;
}

// The position the shape is read at, from the phase before the tick (p1); the tick leaves what it
// reads as it was.
[[gnu::always_inline]] inline F4 ShapePosition(const LfoGroup& g, F4 p1) {
    const F4 q = Select(Flag(g.VoicePhase), p1, L(g.SharedPhase));
    return q * (p1 + (L(g.Skew) + L(g.B.SkewInput)) * (F4(1.0f) - p1));
}

// The outputs at shape position q: the shape with this cycle's sign, level and random part, held
// to the limits, faded, smoothed and scaled by the depth.
[[gnu::always_inline]] inline void Shape(LfoGroup& g, const XPatch& p, F4 q) {
    XLfoBlock& b = g.B;
    const F4 one(1.0f);
    const XLaneTables tables = LaneTables(g.Shape.Base);
    const F4 x = Min(Abs(q), one) * L(g.Shape.Scale);
    F4 w = ReadCurve(tables, x, L(g.Shape.Size), LoadLanesRelaxed(g.Quantize), Flag(g.Interp));
    w = AsFloat(AsInt(w) ^ LoadLanesRelaxed(b.FlipSign));
    const F4 randomPart = L(b.RandomValue) * (L(g.Random) + L(b.RandomInput));
    w = w * (L(g.Level) + L(b.LevelInput)) + randomPart;
    w = Min(Max(w, L(g.Min)), L(g.Max)) + L(g.Offset);

    const F4 gain = Max(L(b.FadeProgress), F4(0.0f)) + L(g.FadeShift);

    const F4 smooth = L(g.Smooth);
    const F4 state = Bound(w + smooth * L(b.SmoothState), kLimit);
    state.Store(b.SmoothState);
    const F4 target = state * gain * (one - smooth) * (L(g.Depth) + L(b.DepthInput));
    const F4 out = L(b.Output);
    const F4 step = Bound((target - out) * L(p.Derived.ControlSmoothing), kLimit);
    const F4 output = Bound(out + step, kLimit);
    output.Store(b.Output);
    (step & Flag(p.ControlModSlicer)).Store(b.SliceIncrement);
    Bound(output * ModWheel(p), kLimit).Store(b.MW);
    Bound(output * ChannelPressure(p), kLimit).Store(b.Pressure);
}

// A group that no bound source reads (mark clear in the voice's bindings) only moves on, while its
// output carries nothing from tick to tick (no smoothing, no slicing): a route that starts reading
// it takes its outputs from its next tick, as if they had been worked out all along.
[[gnu::always_inline]] inline void Tick(LfoGroup& g, XVoice& v, const XPatch& p, int32_t mark) {
    const F4 p1 = Advance(g, v, p);
    const bool heard = (v.Bind.ReadMarks & mark) != 0 || (L(g.Smooth) != F4::Zero()).Any() ||
                       (L(p.Derived.ControlSmoothing) != F4(1.0f)).Any();
    if (heard) Shape(g, p, ShapePosition(g, p1));
}

void Start(LfoGroup g, const XPatch& p) {
    XLfoBlock& b = g.B;
    const F4 start = L(g.StartPhase) + L(b.StartPhaseInput);
    Bound(Select(start >= F4(0.0f), start, L(g.Phase)), kLimit).Store(g.Phase);
    const F4 zero = F4::Zero();
    zero.Store(b.ResetInput);
    zero.Store(g.Sync);
    I4::Zero().Store(b.FlipSign);
    zero.Store(b.Output);
    zero.Store(b.SmoothState);
    zero.Store(b.MW);
    zero.Store(b.Pressure);
    zero.Store(b.SliceIncrement);
    const F4 tick = L(p.Derived.ControlTick);
    Bound(L(g.FadeStart), kLimit).Store(b.FadeProgress);
    Bound(tick / Max(L(g.FadeIn), tick), 1.0f).Store(b.FadeIncrement);
}

// After the note-off the fade falls by 1/FadeOut per second from where it is.
void Release(LfoGroup g, const XPatch& p) {
    XLfoBlock& b = g.B;
    const F4 fadeOut = L(g.FadeOut);
    const F4 inc = Bound(-L(p.Derived.ControlTick) / fadeOut, 1.0f);
    (inc & (fadeOut != F4(0.0f))).Store(b.FadeIncrement);
}

// The shared phase advances by its increment and keeps its fraction.
void AdvanceShared(float (&phase)[4], const float (&increment)[4]) {
    const F4 x = Bound(L(phase) + L(increment), 1.0e6f);
    (x - Floor(x)).Store(phase);
}

} // namespace

void LfoControl(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    XPatch& p = *patch;
    const XPatchDerived& d = p.Derived;
    // The slaves of a sync master follow its current phase increment.
    if (d.OscSyncUsed)
        for (int l = 0; l < 4; ++l)
            v.OscSyncIncrement[l] = std::bit_cast<int32_t>(LoadCell(v.Bind.OscSyncMaster[l]));
    if (d.AuxOscSyncUsed)
        for (int l = 0; l < 4; ++l)
            v.AuxOscSyncIncrement[l] = std::bit_cast<int32_t>(LoadCell(v.Bind.AuxOscSyncMaster[l]));

    const XTickRates rates = TickRatesOf(p);
    EnvelopeIncrements(v, p, rates);
    if (LagOrSampleHoldActive(p)) LagAndSampleHoldIncrements(v, p, rates);

    // The increments of both groups, then their evaluation.
    LfoGroup lfo = Lfos(v, p);
    Increment(lfo, p, rates);
    if (!p.Voicing.AuxLfoActive) {
        Tick(lfo, v, p, kReadsLfo);
        return;
    }
    LfoGroup aux = AuxLfos(v, p);
    Increment(aux, p, rates);
    Tick(lfo, v, p, kReadsLfo);
    Tick(aux, v, p, kReadsAuxLfo);
}

void LfoNoteOn(XVoice* v, XPatch* p, XSynthGlobals*) {
    Start(Lfos(*v, *p), *p);
    Start(AuxLfos(*v, *p), *p);
}

void LfoNoteOff(XVoice* v, XPatch* p, XSynthGlobals*) {
    Release(Lfos(*v, *p), *p);
    Release(AuxLfos(*v, *p), *p);
}

void PartLfoControl(XPatch& p) {
    XPartVoicing& pv = p.Voicing;
    if (!pv.SharedLfoActive) return;
    if (pv.LfoCountdown > 0 && --pv.LfoCountdown > 0) return;
    AdvanceShared(pv.LfoPhase, pv.LfoIncrement);
    if (pv.AuxLfoActive) AdvanceShared(pv.AuxLfoPhase, pv.AuxLfoIncrement);
    pv.LfoCountdown = LoadRelaxed(p.ControlRate);
}

} // namespace mv
