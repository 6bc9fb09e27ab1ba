// The aux oscillator's morph mode: not a generator but a stage inside the kernel. It keeps a
// running autocorrelation of the kernel's signal and, at every cycle of the aux oscillator, adds a
// windowed, mirrored copy of it (a zero-phase grain with the input's power spectrum) into an
// output ring, so the input's spectral envelope sounds at the oscillator's pitch.
#include <cmath>

#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/stages/OscStages.h"

namespace mv {
namespace {

using namespace osc;

// H[k] = (1 - cos(2 pi k / 255)) / 2, k = 0..255; filled once per process by InstallMorph.
float gHann[kMorphRing];

constexpr int kGrain = 2 * kMorphLags - 1; // 255 points mirrored around lag 0

} // namespace

void InstallMorph() {
    for (int k = 0; k < kMorphRing; ++k)
        gHann[k] = float((1.0 - std::cos(2.0 * 3.14159265358979 * k / 255.0)) / 2.0);
}

void AuxOscMorphControl(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    const XPatchDerived& d = p.Derived;
    XAuxOscBlock& a = v.AuxOsc;
    const OscSide side = AuxSide(v, p);
    CopySyncMasters(side);
    // The morph steps at every render step, so its increments count at the render rate.
    const F4 f = ControlFrequency(side, v, F4::Zero());
    const F4 perHz = F4::Load(d.RenderPhasePerHz);
    (TruncToInt(f * perHz) & LoadMaskRelaxed(p.AuxOscPhaseLocked)).Store(v.AuxOscIncrement);
    const F4 sync = Max(Effective(p.AuxOscSync, a.SyncMod), F4::Zero());
    const F4 step = F4::Load(a.TrackedFrequency) * (F4(1.0f) + F4::Load(v.PitchOffset)) *
                    F4::Load(v.DetuneRatio) * perHz * sync;
    ShiftRightLogical(TruncToInt(step) + I4::Load(a.SyncMasterIncrement), 1).Store(a.SyncIncrement);
    // The rate is held to [0, 1]: above 1 the keep factor turns negative and the energy with it.
    const F4 rate = Clamp((Effective(p.AuxOscMorph, a.MorphMod) + F4(1.1f)) * F4(0.0025f), 0.0f, 1.0f);
    rate.Store(a.AmountA);
    (F4(1.0f) - rate).Store(a.OutputGain);
}

void AuxOscMorphRender(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    XPatch& p = *pp;
    XAuxOscBlock& a = v.AuxOsc;
    XAuxMorphBlock& m = v.AuxMorph;
    const F4 x = F4::Load(v.KernelSignal);
    const PhaseStep phaseStep =
        AdvancePhase(v.AuxOscPhase, a.SyncPhase, I4::Load(v.AuxOscIncrement) + I4::Load(a.FmIncrement),
                     I4::Load(a.SyncIncrement));
    const M4 on = LoadMaskRelaxed(p.DigitizerOn);
    const M4 trigger = NewCycle(phaseStep) & on;

    const int at = (v.MorphRingPosition >> 4) & (kMorphRing - 1);
    x.Store(m.Input[at]);
    const F4 rate = F4::Load(a.AmountA), keep = F4::Load(a.OutputGain);
    const F4 fed = rate * x;
    for (int i = 0; i < kMorphLags; ++i) {
        const F4 lagged = F4::Load(m.Input[(at - i) & (kMorphRing - 1)]);
        (F4::Load(m.Lag[i]) * keep + fed * lagged).Store(m.Lag[i]);
    }
    if (trigger.Any()) {
        // Normalised by the signal's energy (held at 0 and above, so NaN drops out of the gain).
        const F4 g = RsqrtFast(Max(F4::Load(m.Lag[0]), F4::Zero()) + F4(1.0f / 1024.0f)) & trigger;
        for (int j = 0; j < kGrain; ++j) {
            const int lag = j < kMorphLags - 1 ? kMorphLags - 1 - j : j - (kMorphLags - 1);
            float* slot = m.Output[(at + j) & (kMorphRing - 1)];
            (F4::Load(slot) + F4::Load(m.Lag[lag]) * g * F4(gHann[j + 1])).Store(slot);
        }
    }
    float* current = m.Output[at];
    Select(on, F4::Load(current), x).Store(v.KernelSignal);
    F4::Zero().Store(current);
    v.MorphRingPosition = ((at + 1) & (kMorphRing - 1)) << 4;
}

void AuxOscMorphStart(XVoice* vp, XPatch* pp, XSynthGlobals*) {
    XVoice& v = *vp;
    StartPhaseAndStates(AuxSide(v, *pp));
    for (auto& lag : v.AuxMorph.Lag) F4::Zero().Store(lag);
    // All bits set: the first step wraps and triggers a grain.
    I4(-1).Store(reinterpret_cast<int32_t*>(v.AuxOscPhase));
    StoreSignal(v.AuxOsc.Signal, F4::Zero());
}

} // namespace mv
