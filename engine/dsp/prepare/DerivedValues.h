#pragma once
// The derivations of the patch preparation, one per module, each writing its part of
// XPatch::Derived (and, where the engine frame reads them, the part's render values). PreparePatch
// runs them in its order; an editor callback may run the one of the module it changed.
//
// No legal patch value makes a derived value NaN or infinite: zero times, zero widths and
// single-band vocoders have defined results, and every value that indexes a table or selects a
// routine is range-checked first.
#include <cstdint>

#include "engine/patch/XPatch.h"

namespace mv {

class XDspTables;
struct XWaveSlot;

// The engine's rates as the part sees them: the engine's values, or the defaults without an engine.
XEngineRates PartEngineRates(const XPatch& patch);

// ---- Rates (DerivedRates.cpp) ------------------------------------------------------------------
// The rate table of every lane from the sample rate, Undersample, Oversample and Reductor; also
// the part's frame periods (effect control, MIDI modulation).
void PrepareRates(XPatch& patch);
// PrepareRateScaling is declared with the preparation (PatchPrepare.h).

// ---- Waves (DerivedWaves.cpp) ----------------------------------------------------------------
// Builds the four generator waves from their harmonics. A generator on the built-in settings
// borrows the table set's shared wave (no data of its own) until its settings change.
void BuildGeneratorWaves(XPatch& patch);
// What the build of a generator reads, taken from the cells with relaxed loads.
struct XGeneratorSettings {
    float Harmonics[128];
    int32_t Bits = 0, Normalize = 0;
};
XGeneratorSettings GeneratorSettingsOf(const XPatch& patch, int g);
// The table set's shared wave when generator g (0..3) has the built-in settings and a table set
// exists, else null.
const XWaveTable* SharedGeneratorWave(const XPatch& patch, int g);
const XWaveTable* SharedGeneratorWave(const XGeneratorSettings& settings);
// Lets wave go of its own data and points it at shared, borrowed.
void BorrowGeneratorWave(XWaveTable& wave, const XWaveTable& shared);
// The generator wave of the settings into wave (the shared one borrowed for the built-in settings).
void SynthesizeGenerator(XWaveTable& wave, XWaveMemory& memory, const XGeneratorSettings& settings);
// What the build of generator g (0..3) reads, hashed: a wave built from the same settings matches.
uint64_t GeneratorWaveKey(const XPatch& patch, int g);
uint64_t GeneratorWaveKey(const XGeneratorSettings& settings);
void PrepareOscillatorWave(XPatch& patch, int lane);
// The band-limit ratio of an oscillator lane from the rates and its table's level spacing.
void PrepareHarmonicLimit(XPatch& patch, int lane);
void PrepareAuxOscillatorWave(XPatch& patch, int lane);
void PrepareOperatorWave(XPatch& patch, int group, int lane);
void PrepareFormants(XPatch& patch, int lane);
void PrepareSuperOscillator(XPatch& patch, int lane);
void PrepareAuxSuperOscillator(XPatch& patch, int lane);
// The largest sub-voice counts of the four lanes.
void PrepareSuperCounts(XPatch& patch);

// Where an oscillator wave id points: a table (of the table set or of the part) or a voice signal
// channel. prepare: load bank and user waves and build part waves that are missing (never on the
// audio thread).
struct XWaveSource {
    const XWaveTable* Table = nullptr;
    int32_t Channel = 0; // a voice signal, 1.. (the table then gives the shape)
};
XWaveSource ResolveOscillatorWave(XPatch& patch, int32_t id, bool prepare);
// The same for aux-oscillator and operator wave ids, which name wave slots, contours and generators.
struct XSlotSource {
    const float* Data = nullptr; // first level to play (null: nothing)
    int32_t Log2Size = 0;
    int32_t HighLevel = 0; // the highest level to play, -1..
    int32_t Channel = 0;   // a voice signal, 1..
};
XSlotSource ResolveSlotWave(XPatch& patch, int32_t id, int32_t overtone, bool prepare);

// ---- Pitch (DerivedPitch.cpp) ------------------------------------------------------------------
void PrepareOscillatorPitch(XPatch& patch, int lane);
// The same for the main or the aux oscillator of the lane alone.
void PrepareMainOscPitch(XPatch& patch, int lane);
void PrepareAuxOscPitch(XPatch& patch, int lane);
void PrepareOperatorPitch(XPatch& patch, int group, int lane);
// Only the tuned ratios and operator base factors (after a tuning change).
void RecalcTunedPitches(XPatch& patch);
void PreparePitchExpCorrection(XPatch& patch);

// ---- Filters (DerivedFilters.cpp) ---------------------------------------------------------------
void PrepareFilterLane(XPatch& patch, int lane);
void PrepareAuxFilterScaling(XPatch& patch);
void PrepareFilterModes(XPatch& patch);
void PreparePartEqualizerBand(XPatch& patch, int band);
void PrepareMorphBankFilter(XPatch& patch, int bank, int lane, bool last);
void PrepareMorphBanks(XPatch& patch);
void PrepareMixerFilters(XPatch& patch);
// The mixer's derater and bit-reduction words (DerivedMixer.cpp).
void PrepareMixerLofi(XPatch& patch);
// flags bit 0: modulator band-passes, bit 1: carrier band-passes.
void PrepareVocoder(XPatch& patch, int flags);
void PrepareVocoderSpans(XPatch& patch);

// ---- Control and modulation (DerivedModulation.cpp) -------------------------------------------
void PrepareControlLane(XPatch& patch, int lane);
// The part-level effect matrix (sources, destinations, curves).
void PrepareEffectMatrix(XPatch& patch, int lane);
void PrepareDirectModulation(XPatch& patch);
void PrepareRouteGroups(XPatch& patch);
void PrepareActivityFlags(XPatch& patch);
void PreparePartValues(XPatch& patch);

// ---- One edit's derivations ------------------------------------------------------------------
// The preparation above is made of these, and an editor hook runs the one of the cells its control
// feeds, so a knob turned and the same patch loaded give the same values. Each writes only the
// cells it names, by relaxed stores from relaxed reads: a hook may run it while the renderer reads
// those cells (where the renderer reads them relaxed), or under the part lock.

// Filters (DerivedFilters.cpp).
void DeriveCombRange(XPatch& patch, int lane);
void DeriveAuxFilterRange(XPatch& patch, int lane);
void DeriveFilterRange(XPatch& patch, int lane);
// Both filters' key-tracking factors of the lane; the comb's alone.
void DeriveFilterTracking(XPatch& patch, int lane);
void DeriveCombTracking(XPatch& patch, int lane);
// The lowest value a filter's output may take (its Negative button).
void DeriveAuxFilterClamp(XPatch& patch, int lane);
void DeriveFilterClamp(XPatch& patch, int lane);
void DeriveAuxFilterResonance(XPatch& patch, int lane);
void DeriveFilterNormalize(XPatch& patch, int lane);
void DeriveMorphLimiter(XPatch& patch, int lane);
// Both filters' tune steps of every lane, by the render rate.
void DeriveFilterTuneSteps(XPatch& patch);
// The lane's pan: the amplifier's plus the part's offset.
void DerivePan(XPatch& patch, int lane);

// Control and modulation (DerivedModulation.cpp).
void DeriveLfoRates(XPatch& patch, int lane);      // the LFO's and the aux LFO's
void DeriveEnvelopeRates(XPatch& patch, int lane); // every stage of the envelope and aux envelope
void DeriveLagRate(XPatch& patch, int lane);
void DeriveLagActive(XPatch& patch);
void DeriveSampleHoldRate(XPatch& patch, int lane);
// Every interpolation mask of the lane's curve and shape limits.
void DeriveCurveMasks(XPatch& patch, int lane);
// Whether any unit has a source (sample-and-hold, averagers, trans modulation), a post-filter
// input or a sync destination.
void DeriveSourceFlags(XPatch& patch);
void DeriveSyncModBias(XPatch& patch, int lane);
// Whether the limiter runs, and the part frame's threshold and slope lanes.
void DeriveLimiter(XPatch& patch);
// The cross-fade complements after effect slots 2 and 3 and the part frame's balance lanes.
void DeriveCrossFades(XPatch& patch, int lane);
void DeriveAltSign(XPatch& patch, int lane);
// The groups the audio-rate and fast matrix stages run, held to the groups in use.
void DeriveMatrixExtents(XPatch& patch);
void DeriveStepSeqLastStep(XPatch& patch);

// Rates (DerivedRates.cpp).
// The trans-modulation smoothing of the lane: its filter per control slice, at most 0.5.
void DeriveTransModSmoothing(XPatch& patch, int lane);
// MIDI modulation every 3 ms, 10 ms (1, slow) or 1 ms (2, fast), in whole samples.
void DeriveMidiModRate(XPatch& patch);
void DeriveFxControlPeriod(XPatch& patch);

// Shared small rules.
inline int32_t NonNegativeMask(float x) {
    return x >= 0.0f ? -1 : 0;
}
// The range pair of a Range key: (0, range) above 0, else (1 - range, 0).
inline void RangePair(float range, float& relative, float& absolute) {
    if (range > 0.0f) {
        relative = 0.0f;
        absolute = range;
    } else {
        relative = 1.0f - range;
        absolute = 0.0f;
    }
}

} // namespace mv
