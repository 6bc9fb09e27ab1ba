#pragma once
// The voice filters as the kernel runs them once per step: filter A (two sections of the
// kernel's model), filter B (ladder and diode ladder, combined by DiodeRouting and FilterCross)
// and the morph filter bank. Their coefficients come from the control stage (FilterControl.h);
// the kernel computes the step coefficients with the filter FM before it calls them.
#include <cstdint>

#include "engine/dsp/filters/AuxFilterModels.h"
#include "engine/dsp/filters/LadderFilters.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"

namespace mv {

inline constexpr int32_t kFilterFmInput = 0x80;   // a lane of the filter has an FM input
inline constexpr int32_t kFilterSideInput = 0x40; // a lane of the filter has a side input
inline constexpr int32_t kFilterLadder = 1;
inline constexpr int32_t kFilterDiode = 2;

// The effective value of a lane key: the key plus the voice's modulation input for it.
inline F4 Effective(const float (&key)[4], const float (&mod)[4]) {
    return LoadLanesRelaxed(key) + F4::Load(mod);
}

// A control-rate term: held by the run (XVoice::Terms) or the key's effective value.
template <bool Held>
[[gnu::always_inline]] inline F4 Term(const float (&held)[4], const float (&key)[4], const float (&mod)[4]) {
    if constexpr (Held)
        return F4::Load(held);
    else
        return Effective(key, mod);
}

// The keys and states of one section of filter A.
struct XAuxSection {
    const XCurveLanes& Curve;
    const int32_t (&CurveMask)[4];
    const float (&Reso)[4]; // the filter's resonance times the section's key
    const float (&Feedback)[4];
    const float (&FeedbackMod)[4];
    const float (&Shift)[4];
    const float (&Symmetry)[4];
    const float (&Limit)[4];
    const float (&Low)[4];
    const float (&High)[4];
    const float (&Band)[4];
    float (&S1)[4];
    float (&S2)[4];
    float (&Y)[4];
};

// One section step of the model on x with coefficient g.
template <class Model>
F4 RunAuxSection(const XAuxSection& s, F4 g, F4 x) {
    const XTransferCurve curve(s.Curve.Base, s.Curve.Size, s.Curve.Scale, s.CurveMask);
    const F4 reso = LoadLanesRelaxed(s.Reso);
    const XSectionParams k{g,
                           Model::kResoTimesFour ? reso * F4(4.0f) : reso,
                           LoadLanesRelaxed(s.Low),
                           LoadLanesRelaxed(s.High),
                           LoadLanesRelaxed(s.Band),
                           Effective(s.Feedback, s.FeedbackMod),
                           LoadLanesRelaxed(s.Shift),
                           LoadLanesRelaxed(s.Symmetry),
                           LoadLanesRelaxed(s.Limit),
                           &curve,
                           KernelTables().Origin};
    XSectionState state{F4::Load(s.S1), F4::Load(s.S2), F4::Load(s.Y)};
    const F4 out = Model::Step(state, k, x);
    state.S1.Store(s.S1);
    state.S2.Store(s.S2);
    state.Y.Store(s.Y);
    return out;
}

// Filter A on its input a; returns the sections' sum S (what the main filter's aux input takes)
// and stores the FilterA output (S, or a where the lane's AuxFilterBypass is clear).
template <class Model>
F4 RunAuxFilter(XVoice& v, const XPatch& p, F4 a) {
    XAuxFilterBlock& f = v.AuxFilter;
    const XPatchDerived& d = p.Derived;
    a = a + RotateUp(F4::Load(f.Output.Lanes)) * Effective(p.AuxFilterChain, f.ChainMod);
    if (d.AuxFilterModeWord & kFilterSideInput)
        a = a + Gather(v.Bind.AuxFilterSideInput) * Effective(p.AuxFilterSideLevel, f.SideLevelMod);
    const F4 in = Model::kQuarterInput ? a * F4(0.25f) : a;
    const F4 g = F4::Load(f.Step);

    const XAuxSection s12{v.Bind.AuxFilterFeedback12Curve,
                          d.AuxFilterFeedback12CurveMask,
                          f.Reso12,
                          p.AuxFilterFeedback12,
                          f.Feedback12Mod,
                          p.AuxFilterFeedback12Shift,
                          p.AuxFilterFeedback12Symmetry,
                          d.AuxFilterLimit12,
                          f.Mix[0],
                          f.Mix[1],
                          f.Mix[2],
                          f.Band12,
                          f.Low12,
                          f.Out12};
    const F4 o12 = RunAuxSection<Model>(s12, g, in);
    F4 sum = o12 * Effective(p.AuxFilter12Level, f.Level12Mod);

    if (LoadRelaxed(p.AuxFilterType) == Model::kSecondSection) {
        const F4 routing = Effective(p.AuxFilterRouting, f.RoutingMod);
        const XAuxSection s24{v.Bind.AuxFilterFeedback24Curve,
                              d.AuxFilterFeedback24CurveMask,
                              f.Reso24,
                              p.AuxFilterFeedback24,
                              f.Feedback24Mod,
                              p.AuxFilterFeedback24Shift,
                              p.AuxFilterFeedback24Symmetry,
                              d.AuxFilterLimit24,
                              f.Mix[3],
                              f.Mix[4],
                              f.Mix[5],
                              f.Band24,
                              f.Low24,
                              f.Out24};
        const F4 g24 = g * Abs(Effective(p.AuxFilterDistance, f.DistanceMod));
        const F4 o24 = RunAuxSection<Model>(s24, g24, o12 * routing + (F4(1.0f) - routing) * in);
        sum = sum + o24 * Effective(p.AuxFilter24Level, f.Level24Mod);
    }
    if (Model::kQuarterInput) sum = sum * F4(4.0f);
    const F4 out = Select(LoadMaskRelaxed(p.AuxFilterBypass), sum, a);
    out.Store(f.Output.Lanes);
    f.Output.Lane1 = out.Lane0();
    return sum;
}

// The morph bank on x (the banks 1 .. MorphBankSpan / 16); stores and returns the bank's result.
F4 RunMorphBank(XVoice& v, const XPatch& p, F4 x);

} // namespace mv
