#include "engine/editor/hooks/EditorHeadlessHooks.h"

#include "common/RelaxedCells.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/XPatch.h"

#include <algorithm>
#include <iterator>

namespace mv {

namespace {

using H = XHookId;

// A pair block (main, its mirror, aux, its mirror): each half's first cell into its mirror.
template <class T>
void MirrorPair(T (&pair)[4]) {
    StoreRelaxed(pair[1], LoadRelaxed(pair[0]));
    StoreRelaxed(pair[3], LoadRelaxed(pair[2]));
}

// The copies the hooks make from the cell a control writes; the preparation reads them after.
void CopyWrittenCells(XPatch& p, const XHookSet& h) {
    if (h[size_t(H::ChorusWetChanged)]) MirrorPair(p.ChorusWet);
    if (h[size_t(H::FxWetChanged)]) {
        MirrorPair(p.PhaserWet);
        MirrorPair(p.DelayWet);
        MirrorPair(p.ReverbWet);
    }
    if (h[size_t(H::PhaserModeChanged)]) {
        MirrorPair(p.PhaserFlanger);
        MirrorPair(p.PhaserReverbMod);
    }
    if (h[size_t(H::PhaserClockedChanged)]) MirrorPair(p.PhaserClocked);
    if (h[size_t(H::PhaserShapeChanged)]) {
        MirrorPair(p.PhaserShape);
        MirrorPair(p.PhaserShapeLimit);
    }
    if (h[size_t(H::RealtimeSyncChanged)]) MirrorPair(p.PhaserRealtimeSync);
    if (h[size_t(H::PhaserSmoothChanged)]) MirrorPair(p.PhaserSmooth);
    if (h[size_t(H::FxDriveChanged)]) {
        MirrorPair(p.Overdrive);
        MirrorPair(p.Distortion);
    }
    if (h[size_t(H::FxCompressorChanged)]) {
        MirrorPair(p.Threshold);
        MirrorPair(p.Ratio);
    }
    if (h[size_t(H::FxBalanceChanged)]) {
        StoreRelaxed(p.FXBalance1[1], LoadRelaxed(p.FXBalance1[0]));
        StoreRelaxed(p.FXBalance2[1], LoadRelaxed(p.FXBalance2[0]));
    }
    if (h[size_t(H::FxCrossFadeChanged)])
        for (int l = 1; l < 4; ++l) {
            StoreRelaxed(p.FX2CrossFade[l], LoadRelaxed(p.FX2CrossFade[0]));
            StoreRelaxed(p.FX3CrossFade[l], LoadRelaxed(p.FX3CrossFade[0]));
        }
    if (h[size_t(H::DelayClockedChanged)]) MirrorPair(p.DelayClocked);
    if (h[size_t(H::DelayInterpolateChanged)]) MirrorPair(p.DelayInterpolate);
    if (h[size_t(H::ReverbModulationChanged)]) {
        MirrorPair(p.ReverbInterpolate);
        MirrorPair(p.ReverbMod);
        MirrorPair(p.ReverbRate);
        MirrorPair(p.ReverbRandom);
        MirrorPair(p.ReverbSmooth);
    }
    if (h[size_t(H::PartOutputChanged)])
        for (int32_t* mask : {p.MainMask, p.SecondMask})
            for (int l = 1; l < 4; ++l) StoreRelaxed(mask[l], LoadRelaxed(mask[0]));
    if (h[size_t(H::TimeverbLevelsChanged)])
        for (float* gains : {p.TimeverbWet, p.TimeverbThru, p.TimeverbWetInput, p.TimeverbDryInput,
                             p.TimeverbPass, p.TimeverbOutput})
            StoreRelaxed(gains[1], LoadRelaxed(gains[0]));
}

// The rates, decimators and voice ticks the engine settings' hooks bring up to date, and the
// sounding voices' pitch the pitch hooks retune.
void UpdateRates(XPatch& p, XMulti* part, const XHookSet& h, float oldFxRate) {
    const bool engine = h[size_t(H::OversampleChanged)];
    if (engine || h[size_t(H::ModRateChanged)] || h[size_t(H::SlicerChanged)] ||
        h[size_t(H::ModFactorChanged)] || h[size_t(H::AmpFilterChanged)] || h[size_t(H::ReductorChanged)])
        PrepareSampleRates(p);
    if (engine) {
        PrepareRateScaling(p);
        if (part) part->InitHalfbandFilters();
        if ((p.Oversample & 8) != 0 || p.Derived.FxRate[0] != oldFxRate) CreatePatchEffects(p, true);
    }
    uint32_t retune = 0;
    for (const H id : {H::OscPitchChanged, H::FixedFreqChanged, H::OscRangeChanged, H::OscCenterChanged})
        if (h[size_t(id)]) retune |= kRetuneOscillators;
    for (const H id :
         {H::AuxOscPitchChanged, H::AuxFixedFreqChanged, H::AuxOscRangeChanged, H::AuxOscCenterChanged})
        if (h[size_t(id)]) retune |= kRetuneAuxOscillators;
    for (const H id : {H::OperatorPitchChanged, H::OperatorRangeChanged, H::OperatorFixedFreqChanged})
        if (h[size_t(id)]) retune |= kRetuneOperators;
    if (retune) RequestVoiceWork(p.Render, retune);
    if (h[size_t(H::ModRateChanged)]) {
        for (int32_t k = 0; k <= std::min(p.LastVoice, kMaxPartVoices - 1); ++k)
            if (XVoice* v = p.BoundVoices[k]) v->ControlCountdown = std::max(p.ControlRate, 0);
        if (part) part->RetuneSoundingOperators();
    }
}

// The effect objects' state that the hooks rebuild or bring up to date, then the chain.
void UpdateEffects(XPatch& p, const XHookSet& h) {
    if (h[size_t(H::FxConfigChanged)]) CreatePatchEffects(p, false);
    if (XChorus* chorus = p.Chorus) {
        if (h[size_t(H::ChorusBuffersReset)]) chorus->AllocBuffers();
        if (h[size_t(H::ChorusShapeChanged)]) chorus->UpdateShapes();
        if (h[size_t(H::ChorusStartPhaseChanged)]) chorus->RestartLfoPhases();
    }
    if (XDelay* delay = p.Delay) {
        if (h[size_t(H::DelayBuffersReset)] || h[size_t(H::DelayLengthChanged)]) delay->AllocBuffers();
        if (h[size_t(H::DelayClockedChanged)]) delay->UpdateParams();
    }
    if (XPhaser* phaser = p.Phaser) {
        if (h[size_t(H::PhaserClockedChanged)]) phaser->UpdateParams();
        if (h[size_t(H::PhaserShapeChanged)]) phaser->UpdateShapes();
        if (h[size_t(H::PhaserDampingChanged)]) phaser->UpdateDamping();
        if (h[size_t(H::PhaserPhaseChanged)]) phaser->RestartLfo(p.PhaserStartPhase);
    }
    if (XReverb* reverb = p.Reverb) {
        if (h[size_t(H::ReverbNetworkReset)]) reverb->BuildNetwork();
        if (h[size_t(H::ReverbNetworkChanged)] || h[size_t(H::ReverbTapLevelsChanged)]) {
            reverb->BuildNetwork();
            reverb->UpdateParams();
            reverb->UpdateTimeverb();
        }
        if (h[size_t(H::TimeverbBandsChanged)]) reverb->UpdateTimeverb();
        if (h[size_t(H::TimeverbFeedbackChanged)]) reverb->SetTimeverbFeedback(p.TimeverbFeedback);
    }
    if (h[size_t(H::FxBrightnessChanged)] || h[size_t(H::FxDcFilterChanged)] || h[size_t(H::DcFilterChanged)])
        PrepareRateScaling(p);
    if (h[size_t(H::ControlRateChanged)]) DeriveFxControlPeriod(p);
    if (h[size_t(H::VocoderBandChanged)] || h[size_t(H::VocoderLayoutChanged)]) PrepareVocoder(p, 3);
    TakeEffectLines(p);
    if (const XFxChainChoice chain = ComposeEffectChain(p); !EffectChainInstalled(p, chain))
        InstallEffectChain(p, chain);
}

// Hooks that leave the sounding voices' bindings as they are; every other one rebinds them, as
// the window's edit cycle does.
bool KeepsBindings(XHookFn fn) {
    static constexpr XHookFn kKeep[] = {
        &ChorusWetChanged,
        &ChorusLevelsChanged,
        &ChorusBuffersReset,
        &ChorusShapeChanged,
        &FxWetChanged,
        &PhaserModeChanged,
        &FxChainChanged,
        &PhaserRateChanged,
        &PhaserClockedChanged,
        &PhaserShapeChanged,
        &PhaserDampingChanged,
        &PhaserSmoothChanged,
        &FxDriveChanged,
        &FxCompressorChanged,
        &FxBalanceChanged,
        &FxCrossFadeChanged,
        &DelayBuffersReset,
        &DelayClockedChanged,
        &DelayInterpolateChanged,
        &ReverbNetworkReset,
        &ReverbNetworkChanged,
        &ReverbModulationChanged,
        &TimeverbLevelsChanged,
        &TimeverbBandsChanged,
        &TimeverbFeedbackChanged,
        &FxRateScalingChanged,
        &FxControlRateChanged,
        &VocoderBandChanged,
        &VocoderLayoutChanged,
        &VocoderRoutingChanged,
        &ReverbTapLevelsChanged,
        &ChorusStartPhaseChanged,
        &PhaserPhaseChanged,
        &LfoRateChanged,
        &EnvTimeChanged,
        &OscPitchChanged,
        &OscCenterChanged,
        &AuxOscPitchChanged,
        &OperatorPitchChanged,
        &ModRateChanged,
        &RatePrepareChanged,
        &FilterCutoffChanged,
        &AuxFilterCutoffChanged,
    };
    return std::find(std::begin(kKeep), std::end(kKeep), fn) != std::end(kKeep);
}

} // namespace

bool HooksDoWork(const XHookSet& hooks) {
    for (size_t id = 1; id < hooks.size(); ++id)
        if (hooks[id] && FindHook(XHookId(id)) != nullptr) return true;
    return false;
}

void ApplyHooksWithoutWindow(XPatch& p, XMulti* part, const XHookSet& hooks) {
    const float oldFxRate = p.Derived.FxRate[0];
    CopyWrittenCells(p, hooks);
    // The rate hooks prepare the rates alone: the whole preparation would also restart what the
    // voices' control ticks run from.
    XHookSet others = hooks;
    for (const H id :
         {H::ModRateChanged, H::SlicerChanged, H::ModFactorChanged, H::AmpFilterChanged, H::ReductorChanged})
        others.reset(size_t(id));
    if (HooksDoWork(others)) PreparePatch(p);
    UpdateRates(p, part, hooks, oldFxRate);
    UpdateEffects(p, hooks);
    bool rebind = false;
    for (size_t id = 1; id < hooks.size(); ++id)
        if (hooks[id])
            if (const XHookFn fn = FindHook(XHookId(id)); fn && !KeepsBindings(fn)) rebind = true;
    if (rebind)
        for (int32_t i = 0; i <= std::min(p.LastVoice, kMaxPartVoices - 1); ++i)
            if (XVoice* voice = p.BoundVoices[i]) BindVoiceModulation(voice, &p, p.Globals);
}

} // namespace mv
