// The HyperSync members of both oscillators: six sub-steps per generator step in two groups of
// three, each saw wrap and each hard-sync reset corrected to first order (the reset lands at the
// slave's advance after the master's wrap, so it is exact to the sub-sample), and the two group
// values decimated by a 19-tap half-band filter in transposed form. HyperOscOversample does not
// apply: there are always six sub-steps and no Quant variant.
#include "engine/dsp/oscillators/OscHyperStages.h"
#include "engine/dsp/oscillators/Oscillators.h"

namespace mv {
namespace {

using namespace osc;

constexpr float kOneThird = 1.0f / 3.0f;
// The odd taps c1..c5 (20168, -5108, 1716, -464 and 72 over 65536); the centre tap is 0.5.
constexpr float kTaps[5] = {0.3077392578125f, -0.07794189453125f, 0.02618408203125f, -0.007080078125f,
                            0.0010986328125f};

// What a sub-step needs to correct a saw: the phase step d as a fraction of a cycle, its
// reciprocal, and the slave cycles per master cycle q.
struct SyncStep {
    F4 D, Rd, Q;
};

// The saw at `phase` (a fraction of a cycle), box-filter corrected in the sub-step of a wrap or reset.
inline F4 CorrectedSaw(I4 phase, const SyncStep& k, F4 amplitude) {
    const F4 u = ToFloat(ShiftRightLogical(phase, 1)) * F4(1.0f / kTwoPow31);
    return u + (amplitude * (u * k.Rd - F4(1.0f)) & (u < k.D));
}

// One decimated value of the half-band filter: the output is the line's head plus c5 g1; the line
// then shifts, taking the odd taps times g1 and the centre tap times g2.
inline F4 HalfBand(float (*line)[4], F4 g1, F4 g2) {
    static constexpr float h[10] = {kTaps[4], kTaps[3], kTaps[2], kTaps[1], kTaps[0],
                                    kTaps[0], kTaps[1], kTaps[2], kTaps[3], kTaps[4]};
    const F4 y = F4::Load(line[0]) + F4(h[0]) * g1;
    for (int j = 0; j < 8; ++j) {
        F4 next = F4::Load(line[j + 1]) + F4(h[j + 1]) * g1;
        if (j + 1 == 5) next = next + F4(0.5f) * g2;
        next.Store(line[j]);
    }
    (F4(h[9]) * g1).Store(line[8]);
    return y;
}

// Six sub-steps of one or two saws; returns the decimated values (b is 0 with one saw).
template <bool TwoSaws>
void SyncSaws(const OscSide& s, I4 pm, I4 width, const float* period, float (*lines)[9][4], F4& a, F4& b) {
    I4 phase = I4::Load(s.Phase) + I4::Load(s.FmIncrement);
    I4 sync = I4::Load(s.SyncPhase);
    const I4 increment = I4::Load(s.Increment), syncIncrement = I4::Load(s.SyncIncrement);
    SyncStep k;
    k.D = ToFloat(increment >> 1) * F4(1.0f / kTwoPow31);
    k.Rd = ReciprocalOrZero(k.D);
    k.Q = k.D * F4::Load(period);
    const F4 jump = TruncFloat(k.Q) - k.Q;
    F4 g1[2], g2[2];
    for (int group = 0; group < 2; ++group) {
        F4 sum1 = F4::Zero(), sum2 = F4::Zero();
        for (int step = 0; step < 3; ++step) {
            sync = sync + syncIncrement;
            phase = phase + increment;
            const M4 reset = sync < I4::Zero();
            const I4 m = sync & I4(0x7fffffff);
            // The slave's advance over the part of the sub-step after the master's wrap.
            const F4 advance = Clamp(ToFloat(m) * k.Q, 0.0f, 1073741760.0f);
            phase = Select(reset, TruncToInt(advance) << 1, phase);
            sync = Select(reset, m, sync);
            const F4 amplitude = Select(reset, jump, F4(-1.0f));
            sum1 = sum1 + CorrectedSaw(phase + pm, k, amplitude);
            if constexpr (TwoSaws) sum2 = sum2 + CorrectedSaw(phase + width, k, amplitude);
        }
        const F4 offset = F4(3.0f) * (F4(1.0f) + k.D);
        g1[group] = F4(2.0f) * sum1 - offset;
        g2[group] = F4(2.0f) * sum2 - offset;
    }
    phase.Store(s.Phase);
    sync.Store(s.SyncPhase);
    a = HalfBand(lines[0], g1[0], g1[1]);
    b = TwoSaws ? HalfBand(lines[1], g2[0], g2[1]) : F4::Zero();
}

// The control step at the HyperSync rate, the DC coefficient and the master period.
void SyncControl(const OscSide& s, XVoice& v, const XPatch& p, float* dcCoefficient, float* period) {
    const XPatchDerived& d = p.Derived;
    HyperControl(s, v, d.HyperSyncPhasePerHz, d.HyperTwoPeriods, dcCoefficient);
    const F4 syncIncrement = ToFloat(I4::Load(s.SyncIncrement));
    ((F4(kTwoPow31) / syncIncrement) & (syncIncrement > F4::Zero())).Store(period);
}

template <Shaping S>
void MainStep(XVoice& v, XPatch& p) {
    XOscBlock& o = v.Osc;
    const OscSide s = MainSide(v, p);
    constexpr bool two = S != Shaping::OneRead;
    F4 a, b;
    SyncSaws<two>(s, I4::Load(o.PmOffset), two ? WidthOffset(p.OscPW, o.PWMod) : I4::Zero(),
                  o.HyperSyncPeriod, o.HyperSyncLine, a, b);
    const F4 y =
        ShapeAndBlock<S>(WaveShapeKeys(p, o), s, a, b, F4(kOneThird), o.HyperDcState, o.HyperDcCoefficient);
    const F4 out = y * F4(kOneThird);
    out.Store(o.Output);
    (F4::Load(v.OscSum) + out * Effective(p.OscLevel, o.LevelMod)).Store(v.OscSum);
}

template <Shaping S>
void AuxStep(XVoice& v, XPatch& p) {
    XAuxOscBlock& x = v.AuxOsc;
    const OscSide s = AuxSide(v, p);
    constexpr bool two = S != Shaping::OneRead;
    F4 a, b;
    SyncSaws<two>(s, I4::Load(x.PmOffset), two ? WidthOffset(p.AuxOscPW, x.PWMod) : I4::Zero(),
                  x.HyperSyncPeriod, x.HyperSyncLine, a, b);
    const F4 y =
        ShapeAndBlock<S>(SawShapeKeys(p, x), s, a, b, F4(kOneThird), x.HyperDcState, x.HyperDcCoefficient);
    StoreSignal(x.Signal, y * F4::Load(x.HyperOutputScale));
}

} // namespace

void OscHyperSyncControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    SyncControl(MainSide(*v, *p), *v, *p, v->Osc.HyperDcCoefficient, v->Osc.HyperSyncPeriod);
}

void OscHyperSyncRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (LoadRelaxed(p->OscMode) & 1)
        MainStep<Shaping::Plain>(*v, *p);
    else
        MainStep<Shaping::PulseRamp>(*v, *p);
}

void OscHyperSyncPwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    MainStep<Shaping::OneRead>(*v, *p);
}

void AuxOscHyperSyncControl(XVoice* v, XPatch* p, XSynthGlobals*) {
    SyncControl(AuxSide(*v, *p), *v, *p, v->AuxOsc.HyperDcCoefficient, v->AuxOsc.HyperSyncPeriod);
    (Effective(p->AuxOscLevel, v->AuxOsc.LevelMod) * F4(kOneThird)).Store(v->AuxOsc.HyperOutputScale);
}

void AuxOscHyperSyncRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    if (LoadRelaxed(p->AuxOscMode) & 1)
        AuxStep<Shaping::Plain>(*v, *p);
    else
        AuxStep<Shaping::PulseRamp>(*v, *p);
}

void AuxOscHyperSyncPwRender(XVoice* v, XPatch* p, XSynthGlobals*) {
    AuxStep<Shaping::OneRead>(*v, *p);
}

} // namespace mv
