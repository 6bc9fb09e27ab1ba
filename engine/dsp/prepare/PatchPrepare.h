#pragma once
// Patch preparation: after every change that affects derived values, PreparePatch recomputes the
// values the voice engine reads beside the stored parameters (XPatch::Derived) and refills the
// routine slots (XPatch::DspSlots). It runs on the GUI thread with the part's engine locked.
//
// Entry points for the rest of the engine:
// - InstallPatchPreparation, once per process before any engine creates its parts: puts the
//   preparation and the effects' release into the patch services, the optimizer, the rate
//   preparation and the effect creation into the patch reader's load hooks, and the voice seeding
//   and binding into the voice engine's modules.
// - A sample-rate change: PrepareRateChange for every part.
#include "engine/patch/XPatch.h"

namespace mv {

void InstallPatchPreparation();

// In the order of the preparation: generator waves, sub-voice counts, the rate values, the
// per-lane derivations (waves, formants, super oscillators, pitch, filters, control, the effect
// matrix), the routine slots, direct modulation, the matrices' group counts, modifiers, vocoder,
// limiter and idle routine, the part values and last the pitch-exponent corrections and filter
// mode words.
void PreparePatch(XPatch& patch);
// True when PreparePatch, run for the patch as its cells stand now after InstallPreparedAside,
// would load, build, take or free nothing and wait for no lock: the shared tables and wave tables
// it names are ready (a user wave whose file failed counts as settled), and its generator waves,
// the contours and part wavetables it names and the comb's lines are current or ready aside. What
// the part's renderer may run before its block (the effects' lines are the effects' own check).
bool PreparationReady(XPatch& patch);
// Off the audio thread and without the part's lock: builds and loads the process's shared tables
// and wave tables the patch names, and builds aside what PreparePatch would otherwise build in the
// part's place (ReadyWavesAside).
void ReadySharedTablesAside(XPatch& patch);
// The editor matrix's rows in use: the highest row with a first or second target, 0 when none.
int32_t EditModRowsInUse(const XPatch& patch);
// The rate-dependent values and designs: rates, mixer and upsampling filters, super filter
// scales, formants, vocoder bands, the aux filter scaling, comb delays, morph banks, the part
// equaliser; then every voice of the part is flagged for binding.
void PrepareSampleRates(XPatch& patch);
// The rate scaling of the effect filters and the DC filters (DerivedValues.h).
void PrepareRateScaling(XPatch& patch);
// Everything a new engine rate needs: PrepareSampleRates, PrepareRateScaling and new effect
// objects. unplayed: the part has not rendered since its effects were built (an engine's first
// rate), so effects already sized for the effect rate are kept instead of built again.
void PrepareRateChange(XPatch& patch, bool unplayed = false);

} // namespace mv
