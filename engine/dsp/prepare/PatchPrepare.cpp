#include "engine/dsp/prepare/PatchPrepare.h"

#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PartWavetables.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/prepare/PreparedAside.h"
#include "engine/dsp/prepare/RoutineSelection.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchLoadHooks.h"
#include "engine/patch/PatchOptimizer.h"
#include "engine/patch/PatchServices.h"

#include <atomic>

namespace mv {
namespace {

// Takes back what the effect matrix's routes added to the effect cells and forgets the bindings.
void ClearEffectBindings(XPatch& p) {
    XRouteGroup& g = p.Derived.FxRoute;
    for (int l = 0; l < 4; ++l) WithdrawModRoute(g, l);
    g = XRouteGroup{};
}

// A part whose comb is on gives its voices the delay lines they lack. With the part locked this
// may allocate; before a renderer's preparation the lines were taken aside and swapped in
// (PreparedAside.h), so nothing is left to take. The comb routines treat a lane without a line
// as silent.
void EnsureCombLines(XPatch& p) {
    if (!p.CombMode) return;
    for (int32_t k = 0; k <= p.LastVoice && k < kMaxPartVoices; ++k)
        if (XVoice* v = p.BoundVoices[k]) EnsureVoiceLaneBuffers(*v, p);
}

} // namespace

void InstallPatchPreparation() {
    XPatchServices services = PatchServices();
    services.PreparePatch = PreparePatch;
    InstallPatchServices(services);
    // What a loaded patch needs after its values are read (the reader runs these in its order).
    XPatchLoadHooks hooks = PatchLoadHooks();
    hooks.OptimizePatch = OptimizePatch;
    hooks.PrepareSampleRates = PrepareSampleRates;
    hooks.PrepareRateScaling = PrepareRateScaling;
    InstallPatchLoadHooks(hooks);
    InstallSampleSlots();
    InstallPartWavetables();
    VoiceModules().SeedVoice = SeedVoice;
    VoiceModules().BindVoiceModulation = BindVoiceModulation;
    XDspSlots& defaults = DspSlotDefaults();
    FillDefaultSlots(defaults);
}

void PreparePatch(XPatch& p) {
    PrepareSharedTables(p);
    // 1, 2
    BuildGeneratorWaves(p);
    PrepareSuperCounts(p);
    // 3
    ClearEffectBindings(p);
    PrepareRates(p);
    // 4
    for (int l = 0; l < 4; ++l) {
        PrepareOscillatorWave(p, l);
        PrepareAuxOscillatorWave(p, l);
        PrepareFormants(p, l);
        PrepareSuperOscillator(p, l);
        PrepareAuxSuperOscillator(p, l);
        PrepareOscillatorPitch(p, l);
        for (int g = 0; g < 2; ++g) {
            PrepareOperatorWave(p, g, l);
            PrepareOperatorPitch(p, g, l);
        }
        PrepareFilterLane(p, l);
        PrepareControlLane(p, l);
        PrepareEffectMatrix(p, l);
    }
    if (auto derive = Installed(PatchServices().DeriveEffects, PatchServiceNotes().DeriveEffects)) derive(p);
    PrepareMixerLofi(p);
    SelectKernel(p);
    PrepareVoicing(p); // the realtime-sync masks, the level smoothing and the note-off matrix flag
    // 5
    SelectOscillatorRoutines(p);
    SelectAuxOscRoutines(p);
    PrepareOperators(p);
    PrepareCombDelays(p);
    EnsureCombLines(p);
    // 6, 7
    PrepareDirectModulation(p);
    PrepareRouteGroups(p);
    // 8, 9, 10
    SelectModifierRoutines(p);
    PrepareVocoderSpans(p);
    PrepareActivityFlags(p);
    SelectIdleRoutine(p);
    PreparePartValues(p);
    // The editor's drain thread reads the count.
    std::atomic_ref<int32_t>(p.Derived.EditModRows).store(EditModRowsInUse(p), std::memory_order_relaxed);
    // 11
    PreparePitchExpCorrection(p);
    PrepareAuxFilterScaling(p);
    PrepareFilterModes(p);
    if (auto fit = Installed(PatchServices().FitEffects, PatchServiceNotes().FitEffects)) fit(p);
    PrepareSampleOscillators(p); // after the pitch and rates it reads
    // The voices call what the slots hold now.
    BuildVoicePlan(p);
}

namespace {

// A bank or user wave the oscillators' preparation would load (ResolveOscillatorWave).
bool LoadedWave(const XDspTables* t, int32_t id) {
    return !t || id < 0 || id >= XDspTables::kUserFirstId + XDspTables::kUserIds || !t->WaveTableToLoad(id);
}

} // namespace

bool PreparationReady(XPatch& p) {
    if (!SharedTablesReady(p)) return false;
    const XDspTables* t = PreparationTables();
    auto slotReady = [&p](int32_t id) { return id < 720 || id > 819 || ContourReady(p, id - 720); };
    for (int l = 0; l < 4; ++l) {
        const int32_t id = LoadRelaxed(p.OscWaveform[l]);
        if (id >= 151 && id <= 250) {
            if (!ContourReady(p, id - 151)) return false;
        } else if (id >= kPartWavetableFirstId && id < kPartWavetableFirstId + kPartWavetableCount) {
            if (!PartWavetableReady(p, id - kPartWavetableFirstId)) return false;
        } else if (!LoadedWave(t, id)) {
            return false;
        }
        if (!slotReady(LoadRelaxed(p.AuxOscWaveform[l]))) return false;
        for (int g = 0; g < 2; ++g)
            if (!slotReady(LoadRelaxed(p.OPWaveform[g][l]))) return false;
    }
    for (int g = 0; g < kGeneratorCount; ++g)
        if (!GeneratorReady(p, g)) return false;
    return CombLinesReady(p);
}

void ReadySharedTablesAside(XPatch& p) {
    PrepareSharedTables(p);
    if (XDspTables* t = PreparationTables())
        for (int l = 0; l < 4; ++l)
            if (const int32_t id = LoadRelaxed(p.OscWaveform[l]); !LoadedWave(t, id)) t->LoadWaveTable(id);
    ReadyWavesAside(p);
}

int32_t EditModRowsInUse(const XPatch& p) {
    for (int32_t r = kEditModRows; r >= 1; --r)
        if (p.EditModTarget[r - 1] != 0 || p.EditModTarget2[r - 1] != 0) return r;
    return 0;
}

void PrepareSampleRates(XPatch& p) {
    PrepareRates(p);
    PrepareMixerFilters(p);
    for (int l = 0; l < 4; ++l) {
        PrepareSuperOscillator(p, l);
        PrepareAuxSuperOscillator(p, l);
        PrepareFormants(p, l);
    }
    PrepareVocoder(p, 3);
    PrepareVocoderSpans(p);
    PrepareAuxFilterScaling(p);
    PrepareCombDelays(p);
    PrepareMorphBanks(p);
    for (int band = 1; band <= 3; ++band) PreparePartEqualizerBand(p, band);
    PrepareSampleOscillators(p);
    PrepareVoicing(p); // the level smoothing follows the control rate and the amp filter
    MarkPartVoicesForRebind(p);
}

void PrepareRateChange(XPatch& p, bool unplayed) {
    PrepareSampleRates(p);
    PrepareRateScaling(p);
    if (auto create = Installed(PatchServices().CreateEffects, PatchServiceNotes().CreateEffects))
        create(p, !unplayed);
    BuildVoicePlan(p);
}

} // namespace mv
