#include "engine/editor/hooks/EditorHeadlessHooks.h"

#include "common/RelaxedCells.h"
#include "engine/core/XArpeggiator.h"
#include "engine/core/XMulti.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PreparedAside.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/XPatch.h"

#include <algorithm>
#include <iterator>

namespace mv {

namespace {

using H = XHookId;

// The copies the hooks make from the cell a control writes; the preparation reads them after.
void CopyWrittenCells(XPatch& p, const XHookSet& h) {
    CopyWrittenFxCells(p, h);
    if (h[size_t(H::PartOutputChanged)])
        for (int32_t* mask : {p.MainMask, p.SecondMask})
            for (int l = 1; l < 4; ++l) StoreRelaxed(mask[l], LoadRelaxed(mask[0]));
}

// The rates, decimators and voice ticks the engine settings' hooks bring up to date, and the
// sounding voices' pitch and key tracking the pitch and tracking hooks retune.
void UpdateRates(XPatch& p, XMulti* part, const XHookSet& h, float oldFxRate) {
    const bool engine = h[size_t(H::OversampleChanged)];
    if (engine || h[size_t(H::ModRateChanged)] || h[size_t(H::SlicerChanged)] ||
        h[size_t(H::ModFactorChanged)] || h[size_t(H::AmpFilterChanged)] || h[size_t(H::ReductorChanged)])
        PrepareSampleRates(p);
    // The mixer's filter hook prepares its coefficients alone; the whole preparation does not.
    else if (h[size_t(H::MixerFilterChanged)])
        PrepareMixerFilters(p);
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
    if (h[size_t(H::FilterTrackingChanged)]) retune |= kRetuneFilters;
    if (h[size_t(H::CombTrackingChanged)]) retune |= kRetuneCombs;
    if (retune) RequestVoiceWork(p.Render, retune);
    if (h[size_t(H::ModRateChanged)]) {
        for (int32_t k = 0; k <= std::min(p.LastVoice, kMaxPartVoices - 1); ++k)
            if (XVoice* v = p.BoundVoices[k]) v->ControlCountdown = std::max(p.ControlRate, 0);
        if (part) part->RetuneSoundingOperators();
    }
}

// Hooks that leave the sounding voices' bindings as they are; every other one rebinds them, as
// the window's edit cycle does.
bool KeepsBindings(XHookFn fn) {
    static constexpr XHookFn kKeep[] = {
        &LfoRateChanged,      &EnvTimeChanged,         &OscPitchChanged, &OscCenterChanged,
        &AuxOscPitchChanged,  &OperatorPitchChanged,   &ModRateChanged,  &RatePrepareChanged,
        &FilterCutoffChanged, &AuxFilterCutoffChanged,
    };
    return FxHookKeepsBindings(fn) || std::find(std::begin(kKeep), std::end(kKeep), fn) != std::end(kKeep);
}

// Hooks whose work sizes buffers, builds effect networks or rebuilds the effects the chain may be
// running: the part's lock.
constexpr H kAllocating[] = {
    H::ChorusBuffersReset,   H::DelayBuffersReset,      H::DelayLengthChanged, H::ReverbNetworkReset,
    H::ReverbNetworkChanged, H::ReverbTapLevelsChanged, H::FxConfigChanged,    H::OversampleChanged,
    H::VocoderLayoutChanged, H::VocoderBandChanged,
};

bool AnyAllocating(const XHookSet& hooks) {
    for (const H id : kAllocating)
        if (hooks[size_t(id)]) return true;
    return false;
}

} // namespace

bool HooksFitRenderer(XPatch& p, const XHookSet& hooks) {
    // An effect its wet level switched on takes its lines first, and what the preparation would
    // load or build is made ready first (ReadyHooksAside): then the work, rebinding the sounding
    // voices included, takes nothing and waits for nothing.
    return !AnyAllocating(hooks) && EffectLinesTaken(p) && PreparationReady(p);
}

bool ReadyHooksAside(XPatch& p, const XHookSet& hooks) {
    if (AnyAllocating(hooks)) return false;
    // The audio thread goes on storing cells meanwhile: what they name since is readied on the
    // next pass (what was readied stays while it matches), before the part's lock is the answer.
    constexpr int kPasses = 8;
    for (int pass = 0; pass < kPasses; ++pass) {
        ReadySharedTablesAside(p);
        TakeIdleEffectLines(p);
        if (HooksFitRenderer(p, hooks)) return true;
    }
    return false;
}

bool HooksDoWork(const XHookSet& hooks) {
    for (size_t id = 1; id < hooks.size(); ++id)
        if (hooks[id] && FindHook(XHookId(id)) != nullptr) return true;
    return false;
}

void ApplyHooksWithoutWindow(XPatch& p, XMulti* part, const XHookSet& hooks) {
    const float oldFxRate = p.Derived.FxRate[0];
    CopyWrittenCells(p, hooks);
    // What was built aside for this preparation takes its place first (pointer swaps only).
    InstallPreparedAside(p);
    // The rate hooks prepare the rates alone: the whole preparation would also restart what the
    // voices' control ticks run from.
    XHookSet others = hooks;
    for (const H id :
         {H::ModRateChanged, H::SlicerChanged, H::ModFactorChanged, H::AmpFilterChanged, H::ReductorChanged})
        others.reset(size_t(id));
    if (HooksDoWork(others)) PreparePatch(p);
    UpdateRates(p, part, hooks, oldFxRate);
    ApplyFxHooksWithoutWindow(p, hooks);
    // The arpeggiator's hooks stage its settings; its next step takes them.
    if (part && (hooks[size_t(H::ArpModeChanged)] || hooks[size_t(H::ArpValueChanged)] ||
                 hooks[size_t(H::ArpResetChanged)]))
        part->Arpeggiator.SetParams(XArpSettings::Of(p));
    bool rebind = false;
    for (size_t id = 1; id < hooks.size(); ++id)
        if (hooks[id])
            if (const XHookFn fn = FindHook(XHookId(id)); fn && !KeepsBindings(fn)) rebind = true;
    // The trimmers' hook: every bound voice takes its slot's trims now, before a note it starts
    // next reads them (the part's engine is held here).
    if (hooks[size_t(H::VoiceModChanged)])
        for (int32_t k = 0; k <= std::min(p.LastVoice, kMaxPartVoices - 1); ++k)
            if (XVoice* v = p.BoundVoices[k]) {
                const float* t = p.Trimmers[k & 15];
                v->VoiceDetune1 = t[0];
                v->VoiceDetune2 = t[1];
                for (int j = 0; j < 4; ++j) StoreRelaxed(v->TrimMod[j], t[2 + j]);
            }
    if (rebind)
        for (int32_t i = 0; i <= std::min(p.LastVoice, kMaxPartVoices - 1); ++i)
            if (XVoice* voice = p.BoundVoices[i]) BindVoiceModulation(voice, &p, p.Globals);
}

} // namespace mv
