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

// Hooks whose work clears lines in use in place: the part's lock. The delay's and the reverb's
// lines are staged aside instead (FxWorkFitsRenderer).
constexpr H kAllocating[] = {H::ChorusBuffersReset};

// An engine setting that runs the effects per render step, or changes their rate, builds every
// effect anew for it: the part's lock. Any other brings up rates and decimators alone.
bool OversampleRebuildsEffects(const XPatch& p) {
    if ((LoadRelaxed(p.Oversample) & 8) != 0) return true;
    const float frameRate =
        PartEngineRates(p).SampleRate / float(std::clamp(LoadRelaxed(p.Undersample), 0, 3) + 1);
    return LoadRelaxed(p.Derived.FxRate[0]) != frameRate;
}

bool AnyAllocating(const XPatch& p, const XHookSet& hooks) {
    for (const H id : kAllocating)
        if (hooks[size_t(id)]) return true;
    return hooks[size_t(H::OversampleChanged)] && OversampleRebuildsEffects(p);
}

} // namespace

bool HooksFitRenderer(XPatch& p, const XHookSet& hooks) {
    // An effect its wet level switched on takes its lines first, lines for a new delay length or
    // reverb network are staged, and what the preparation would load or build is made ready first
    // (ReadyHooksAside): then the work, rebinding the sounding voices included, takes nothing and
    // waits for nothing.
    return !AnyAllocating(p, hooks) && FxWorkFitsRenderer(p, hooks) && PreparationReady(p);
}

bool ReadyHooksAside(XPatch& p, const XHookSet& hooks) {
    // The audio thread goes on storing cells meanwhile: what they name since is readied on the
    // next pass (what was readied stays while it matches), before the part's lock is the answer.
    constexpr int kPasses = 8;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (AnyAllocating(p, hooks) || !StageFxWorkAside(p, hooks)) return false;
        ReadySharedTablesAside(p);
        TakeIdleEffectLines(p);
        if (!AnyAllocating(p, hooks) && FxWorkStagesAside(p, hooks) && PreparationReady(p)) return true;
    }
    return false;
}

bool HooksDoWork(const XHookSet& hooks) {
    for (size_t id = 1; id < hooks.size(); ++id)
        if (hooks[id] && FindHook(XHookId(id)) != nullptr) return true;
    return false;
}

XHookSet ApplyHooksWithoutWindow(XPatch& p, XMulti* part, const XHookSet& hooks) {
    const float oldFxRate = p.Derived.FxRate[0];
    CopyWrittenCells(p, hooks);
    // Staged lines and waves built aside go in first: the preparation then finds every effect
    // holding what it needs and builds nothing (pointer swaps only).
    XHookSet staged;
    const XHookSet left = InstallStagedFxWork(p, hooks, staged);
    InstallPreparedAside(p);
    // The rate hooks prepare the rates alone: the whole preparation would also restart what the
    // voices' control ticks run from.
    XHookSet others = hooks;
    for (const H id :
         {H::ModRateChanged, H::SlicerChanged, H::ModFactorChanged, H::AmpFilterChanged, H::ReductorChanged})
        others.reset(size_t(id));
    if (HooksDoWork(others)) PreparePatch(p);
    UpdateRates(p, part, hooks, oldFxRate);
    ApplyFxHooksWithoutWindow(p, hooks & ~staged);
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
    return left;
}

bool SpentAside(XPatch& p, bool release) {
    const bool lines = SpentFxLines(p, release);
    return SpentWaves(p, release) || lines;
}

} // namespace mv
