/*
 * Renders one step of filter B: it gathers the input, runs the diode ladder, then the four-pole
 * ladder, and blends the two. Both structures share one set of feedback terms but keep separate
 * states, which are loaded into locals and stored back after the step. FilterControl has to have
 * filled the gains and the normalise mask beforehand, and f.Step has to hold the step's ladder
 * coefficient.
 */
#pragma once
// The main filter's render step, inline in the voice kernel that calls it on every step.
#include "engine/dsp/filters/VoiceFilters.h"

namespace mv {

// Filter B on its input m (comb: this step's comb output); stores and returns FilterB. dStep is
// the diode's coefficient of the step (used when the diode runs).
template <bool Held>
[[gnu::always_inline]] inline F4 RunMainFilter(XVoice& v, const XPatch& p, F4 m, F4 comb, F4 dStep) {
    XMainFilterBlock& f = v.MainFilter;
    const XPatchDerived& d = p.Derived;
    const int32_t mode = d.FilterModeWord;
    const XKernelTerms& t = v.Terms;
    // Output still holds the previous step's result here, so each lane hears its neighbour one
    // step late. The new output must not be stored before this read.
    m = m + RotateUp(F4::Load(f.Output.Lanes)) * Term<Held>(t.FilterChain, p.FilterChain, f.ChainMod);
    if (mode & kFilterSideInput)
        m = m + Gather(v.Bind.FilterSideInput) * Effective(p.FilterSideLevel, f.SideLevelMod);
    m = m + comb * Term<Held>(t.FilterComb, p.FilterComb, v.Comb.FilterCombMod);

    const XLadderFeedback fb{
        Term<Held>(t.Normalize, p.FilterNormalize, f.NormalizeMod),
        M4::Load(f.NormalizeMask),
        LoadMaskRelaxed(p.FilterPostFeed),
        Held ? F4::Load(t.Qompensate)
             : Max(Effective(p.FilterQompensate, f.QompensateMod) * F4::Load(d.RateRatio44k), F4::Zero()),
        LoadLanesRelaxed(p.FilterFeedbackShift),
        Term<Held>(t.Feedback, p.FilterFeedback, f.FeedbackMod),
        LoadLanesRelaxed(p.FilterFeedbackSymmetry),
        XTransferCurve(v.Bind.FilterFeedbackCurve.Base, v.Bind.FilterFeedbackCurve.Size,
                       v.Bind.FilterFeedbackCurve.Scale, d.FilterFeedbackCurveMask),
        KernelTables().Origin};

    F4 diode = F4::Zero();
    F4 input = m;
    // The diode goes first because its output may feed the ladder.
    if (mode & kFilterDiode) {
        XDiodeState s{D2::Load(f.W),  D2::Load(f.Z1), D2::Load(f.Z2),
                      D2::Load(f.Z3), D2::Load(f.Z4), F4::Load(f.DiodeQ)};
        const M2 taps[4] = {M2::Load(d.DiodeMask[0]), M2::Load(d.DiodeMask[1]), M2::Load(d.DiodeMask[2]),
                            M2::Load(d.DiodeMask[3])};
        // A copy for the diode: the ladder's feedback terms stay in registers.
        const XLadderFeedback diodeFeedback = fb;
        diode =
            DiodeStep(s, diodeFeedback, taps, dStep, F4::Load(f.DiodeGain), m) * F4::Load(f.DiodeOutputGain);
        s.W.Store(f.W);
        s.Z1.Store(f.Z1);
        s.Z2.Store(f.Z2);
        s.Z3.Store(f.Z3);
        s.Z4.Store(f.Z4);
        s.Q.Store(f.DiodeQ);
        const F4 routing = Effective(p.DiodeRouting, f.RoutingMod);
        // Routing 1 puts the ladder after the diode, 0 gives it the plain input. With routing
        // 0.25, diode 0.8 and m 0.4 the ladder receives 0.5.
        input = diode * routing + (F4(1.0f) - routing) * m;
    }
    const F4 cross = Term<Held>(t.FilterCross, p.FilterCross, f.CrossMod);
    F4 out;
    if (mode & kFilterLadder) {
        const F4 poles[5] = {Term<Held>(t.Poles[0], p.FilterPole0, f.PoleMod[0]),
                             Term<Held>(t.Poles[1], p.FilterPole1, f.PoleMod[1]),
                             Term<Held>(t.Poles[2], p.FilterPole2, f.PoleMod[2]),
                             Term<Held>(t.Poles[3], p.FilterPole3, f.PoleMod[3]),
                             Term<Held>(t.Poles[4], p.FilterPole4, f.PoleMod[4])};
        const F4 g = F4::Load(f.Step);
        const F4 k = F4::Load(f.LadderGain);
        // The stored terms hold only if g matches in all four lanes. Filter FM moves g away from
        // the stored step, and the NaN left by FilterResetNoteOn equals nothing; both lead to a
        // fresh computation.
        const XLadderTerms terms =
            (g == F4::Load(f.LadderTermsStep)).Lanes() == 0xF
                ? XLadderTerms{F4::Load(f.LadderG1), F4::Load(f.LadderG), F4::Load(f.LadderY4Gain)}
                : LadderTerms(g, k);
        XLadderState s{F4::Load(f.S1), F4::Load(f.S2), F4::Load(f.S3), F4::Load(f.S4), F4::Load(f.Q)};
        const F4 ladder = LadderStep(s, fb, poles, g, terms, k, input);
        s.S1.Store(f.S1);
        s.S2.Store(f.S2);
        s.S3.Store(f.S3);
        s.S4.Store(f.S4);
        s.Q.Store(f.Q);
        // Cross 0 passes the ladder alone, 1 the diode alone.
        out = ladder * (F4(1.0f) - cross) + diode * cross;
    } else {
        // Without the ladder its input takes its place, which may already contain the diode
        // through the routing.
        out = input * (F4(1.0f) - cross) + diode * cross;
    }
    out = out * Term<Held>(t.FilterLevel, p.FilterLevel, f.LevelMod);
    out.Store(f.Output.Lanes);
    f.Output.Lane1 = out.Lane0();
    return out;
}

} // namespace mv
