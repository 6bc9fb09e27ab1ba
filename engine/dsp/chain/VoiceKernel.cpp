// The five kernels (one per model of filter A), the default chain's step in one call, and their
// installation with the runs that take their voices over stretches of frames (ChainRuns.h).
#include "engine/dsp/chain/VoiceKernel.h"

#include "engine/dsp/chain/ChainRuns.h"
#include "engine/dsp/chain/KernelStep.h"
#include "engine/dsp/chain/RunForms.h"
#include "engine/dsp/filters/Comb.h"
#include "engine/dsp/filters/FilterControl.h"
#include "engine/dsp/filters/VocoderBank.h"
#include "engine/dsp/stages/SawSteps.h"
#include "engine/dsp/stages/WaveSteps.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/VoiceEngine.h"

namespace mv::chain {

// The kernel's terms for the steps that hold them, computed as the steps compute them.
void TakeKernelTerms(XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    XKernelTerms& t = v.Terms;
    auto take = [](float(&out)[4], F4 x) { x.Store(out); };
    const XMixerBlock& m = v.Mixer;
    const F4 a = Min(Abs(Effective(p.MixerShape, m.ShapeMod)), F4(0.9999f));
    take(t.MixerShape, a);
    take(t.MixerRestore, F4(1.0f) - Min(a, F4(0.99f)));
    take(t.MixerDc, Clamp(LoadLanesRelaxed(d.MixerDCCoefficient), 0.0f, 1.0f));
    take(t.MixerDistortion, Effective(p.MixerDistortion, m.DistortionMod));
    take(t.MixerOverdrive, Effective(p.MixerOverdrive, m.OverdriveMod));
    take(t.DriverLevel, Effective(p.DriverLevel, v.Amp.DriverLevelMod));
    const XMainFilterBlock& f = v.MainFilter;
    take(t.FilterGain, Effective(p.FilterGain, f.GainMod));
    take(t.AuxFilterMix, Effective(p.AuxFilterMix, v.AuxFilter.MixMod));
    take(t.FilterMix, Effective(p.FilterMix, f.MixMod));
    take(t.CombMix, Effective(p.CombMix, v.Comb.MixMod));
    take(t.FilterChain, Effective(p.FilterChain, f.ChainMod));
    take(t.FilterComb, Effective(p.FilterComb, v.Comb.FilterCombMod));
    take(t.Normalize, Effective(p.FilterNormalize, f.NormalizeMod));
    take(t.Qompensate,
         Max(Effective(p.FilterQompensate, f.QompensateMod) * LoadLanesRelaxed(d.RateRatio44k), F4::Zero()));
    take(t.Feedback, Effective(p.FilterFeedback, f.FeedbackMod));
    take(t.Poles[0], Effective(p.FilterPole0, f.PoleMod[0]));
    take(t.Poles[1], Effective(p.FilterPole1, f.PoleMod[1]));
    take(t.Poles[2], Effective(p.FilterPole2, f.PoleMod[2]));
    take(t.Poles[3], Effective(p.FilterPole3, f.PoleMod[3]));
    take(t.Poles[4], Effective(p.FilterPole4, f.PoleMod[4]));
    take(t.FilterCross, Effective(p.FilterCross, f.CrossMod));
    take(t.FilterLevel, Effective(p.FilterLevel, f.LevelMod));
    take(t.PreFilterMix, Effective(p.PreFilterMix, v.Amp.PreFilterMixMod));
    take(t.AmpDistortion, Effective(p.AmplifierDistortion, v.Amp.DistortMod));
    take(t.AmpOverdrive, Effective(p.AmplifierOverdrive, v.Amp.DriveMod));
    BusTermsOf(v, p, v.Bus);
}

// The default chain in one call: the Wave oscillator (with the sample oscillator's lanes of the
// sum, as the step sums them), the Saw/Wave aux oscillator and kernel A, as the step would call
// OscWaveRender, AuxOscSawWaveRender and VoiceKernelFilterA.
void WaveSawKernelA(XVoice* vp, XPatch* pp, XSynthGlobals* g) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    F4::Zero().Store(v.OscSum);
    osc::WaveRenderStep(v, p);
    const F4 sum = F4::Load(v.OscSum) + (F4::Load(v.SampleOscOutput) & LoadMaskRelaxed(p.SampleOscMix));
    sum.Store(v.OscSum);
    sum.Store(v.OscOutput);
    v.OscOutputScalar = sum.Lane0();
    osc::SawWaveRenderStep(v, p);
    VoiceKernel<AuxModelA>(vp, pp, g);
}

} // namespace mv::chain

namespace mv {

ChainRunForm DefaultChainRunForm(XVoice& v, const XPatch& p) {
    chain::TakeKernelTerms(v, p);
    const chain::RunShape shape = chain::RunShapeOf(v, p);
    return shape.Plain        ? ChainRunForm::Plain
           : shape.AuxOneRead ? ChainRunForm::AuxOneRead
                              : ChainRunForm::Full;
}

void VoiceKernelFilterA(XVoice* v, XPatch* p, XSynthGlobals* g) {
    chain::VoiceKernel<AuxModelA>(v, p, g);
}
void VoiceKernelFilterC(XVoice* v, XPatch* p, XSynthGlobals* g) {
    chain::VoiceKernel<AuxModelC>(v, p, g);
}
void VoiceKernelFilterX(XVoice* v, XPatch* p, XSynthGlobals* g) {
    chain::VoiceKernel<AuxModelX>(v, p, g);
}
void VoiceKernelFilterQ(XVoice* v, XPatch* p, XSynthGlobals* g) {
    chain::VoiceKernel<AuxModelQ>(v, p, g);
}
void VoiceKernelFilterH(XVoice* v, XPatch* p, XSynthGlobals* g) {
    chain::VoiceKernel<AuxModelH>(v, p, g);
}

void InstallVoiceKernels() {
    InstallRoutine(XRoutine::VoiceKernelFilterA, VoiceKernelFilterA);
    InstallRoutine(XRoutine::VoiceKernelFilterC, VoiceKernelFilterC);
    InstallRoutine(XRoutine::VoiceKernelFilterX, VoiceKernelFilterX);
    InstallRoutine(XRoutine::VoiceKernelFilterQ, VoiceKernelFilterQ);
    InstallRoutine(XRoutine::VoiceKernelFilterH, VoiceKernelFilterH);
    InstallChainStep(XRoutine::OscWaveRender, XRoutine::AuxOscSawWaveRender, XRoutine::VoiceKernelFilterA,
                     chain::WaveSawKernelA, chain::WaveSawKernelARun, chain::WaveSawKernelAPairRun,
                     chain::WaveSawKernelAPackedRun);
    // Filter A is off wherever the kernel's run takes a voice: one run serves the five kernels.
    for (XRoutine kernel :
         {XRoutine::VoiceKernelFilterA, XRoutine::VoiceKernelFilterC, XRoutine::VoiceKernelFilterX,
          XRoutine::VoiceKernelFilterQ, XRoutine::VoiceKernelFilterH})
        InstallKernelRun(kernel, chain::KernelRun, chain::KernelPackedRun);
    VoiceModuleRoutines& m = VoiceModules();
    m.FilterControl = FilterControl;
    m.FilterNoteOn = FilterNoteOn;
    m.FilterRetune = FilterRetune;
    m.FilterResetNoteOn = FilterResetNoteOn;
    m.FilterResetNoteOnDeclick = FilterResetNoteOnDeclick;
    InstallComb();
    InstallVocoder();
}

} // namespace mv
