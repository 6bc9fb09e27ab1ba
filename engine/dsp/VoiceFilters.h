#pragma once
// The voice filters as the kernel runs them once per step: filter A (two sections of the
// kernel's model), filter B (ladder and diode ladder, combined by DiodeRouting and FilterCross)
// and the morph filter bank. Their coefficients come from the control stage (FilterControl.h);
// the kernel computes the step coefficients with the filter FM before it calls them.
#include <cstdint>

#include "engine/dsp/AuxFilterModels.h"
#include "engine/dsp/KernelTables.h"
#include "engine/dsp/LadderFilters.h"
#include "engine/dsp/XVoice.h"
#include "engine/patch/XPatch.h"

namespace mv {

inline constexpr int32_t kFilterFmInput = 0x80;   // a lane of the filter has an FM input
inline constexpr int32_t kFilterSideInput = 0x40; // a lane of the filter has a side input
inline constexpr int32_t kFilterLadder = 1;
inline constexpr int32_t kFilterDiode = 2;

// The effective value of a lane key: the key plus the voice's modulation input for it.
inline F4 Effective(const float (&key)[4], const float (&mod)[4]) {
    return F4::Load(key) + F4::Load(mod);
}

// Filter A on its input a; returns the sections' sum S (what the main filter's aux input takes)
// and stores the FilterA output (S, or a where the lane's AuxFilterBypass is clear).
template <class Model>
F4 RunAuxFilter(XVoice& v, const XPatch& p, F4 a) {
    XAuxFilterBlock& f = v.AuxFilter;
    const XPatchDerived& d = p.Derived;
    const float* origin = KernelTables().Origin;
    a = a + RotateUp(F4::Load(f.Output.Lanes)) * Effective(p.AuxFilterChain, f.ChainMod);
    if (d.AuxFilterModeWord & kFilterSideInput)
        a = a + Gather(v.Bind.AuxFilterSideInput) * Effective(p.AuxFilterSideLevel, f.SideLevelMod);
    const F4 in = Model::kQuarterInput ? a * F4(0.25f) : a;
    const F4 g = F4::Load(f.Step);
    const F4 r = F4::Load(f.Reso);

    const XTransferCurve curve12(v.Bind.AuxFilterFeedback12Curve.Base, v.Bind.AuxFilterFeedback12Curve.Size,
                                 v.Bind.AuxFilterFeedback12Curve.Scale, d.AuxFilterFeedback12CurveMask);
    XSectionParams k12{g,
                       r * F4::Load(Model::kResoTimesFour ? d.AuxFilterReso12x4 : p.AuxFilterReso12),
                       F4::Load(f.Mix[0]),
                       F4::Load(f.Mix[1]),
                       F4::Load(f.Mix[2]),
                       Effective(p.AuxFilterFeedback12, f.Feedback12Mod),
                       F4::Load(p.AuxFilterFeedback12Shift),
                       F4::Load(p.AuxFilterFeedback12Symmetry),
                       F4::Load(d.AuxFilterLimit12),
                       &curve12,
                       origin};
    XSectionState s12{F4::Load(f.Band12), F4::Load(f.Low12), F4::Load(f.Out12)};
    const F4 o12 = Model::Step(s12, k12, in);
    s12.S1.Store(f.Band12);
    s12.S2.Store(f.Low12);
    s12.Y.Store(f.Out12);
    F4 sum = o12 * Effective(p.AuxFilter12Level, f.Level12Mod);

    if (p.AuxFilterType == Model::kSecondSection) {
        const F4 routing = Effective(p.AuxFilterRouting, f.RoutingMod);
        const F4 in24 = o12 * routing + (F4(1.0f) - routing) * in;
        const XTransferCurve curve24(v.Bind.AuxFilterFeedback24Curve.Base,
                                     v.Bind.AuxFilterFeedback24Curve.Size,
                                     v.Bind.AuxFilterFeedback24Curve.Scale, d.AuxFilterFeedback24CurveMask);
        XSectionParams k24{g * Abs(Effective(p.AuxFilterDistance, f.DistanceMod)),
                           r * F4::Load(Model::kResoTimesFour ? d.AuxFilterReso24x4 : p.AuxFilterReso24),
                           F4::Load(f.Mix[3]),
                           F4::Load(f.Mix[4]),
                           F4::Load(f.Mix[5]),
                           Effective(p.AuxFilterFeedback24, f.Feedback24Mod),
                           F4::Load(p.AuxFilterFeedback24Shift),
                           F4::Load(p.AuxFilterFeedback24Symmetry),
                           F4::Load(d.AuxFilterLimit24),
                           &curve24,
                           origin};
        XSectionState s24{F4::Load(f.Band24), F4::Load(f.Low24), F4::Load(f.Out24)};
        sum = sum + Model::Step(s24, k24, in24) * Effective(p.AuxFilter24Level, f.Level24Mod);
        s24.S1.Store(f.Band24);
        s24.S2.Store(f.Low24);
        s24.Y.Store(f.Out24);
    }
    if (Model::kQuarterInput) sum = sum * F4(4.0f);
    const F4 out = Select(M4::Load(p.AuxFilterBypass), sum, a);
    out.Store(f.Output.Lanes);
    f.Output.Lane1 = out.Lane0();
    return sum;
}

// Filter B on its input m (comb: this step's comb output); stores and returns FilterB. dStep is
// the diode's coefficient of the step (used when the diode runs).
F4 RunMainFilter(XVoice& v, const XPatch& p, F4 m, F4 comb, F4 dStep);

// The morph bank on x (the banks 1 .. MorphBankSpan / 16); stores and returns the bank's result.
F4 RunMorphBank(XVoice& v, const XPatch& p, F4 x);

} // namespace mv
