#pragma once
// A part's own four wavetables: sequences of up to 128 waves taken from other waves of the system
// (built-in frame sets, contours, basic waves, generators, user wave files), from slices of a
// sample, or both added together, reshaped by formulas and band-limited into levels.
//
// Builds share one process-wide sample-layer table, so they run one at a time (a lock of their
// own: two plug-in instances may build at once). Never on the audio path; the table being built
// must not be played meanwhile (the caller holds the part's lock).
#include <span>

#include "engine/patch/XPatch.h"

namespace mv {

class XWavevaluator;

// The most waves, and the most bytes one part wavetable may take (beyond it: the empty table).
inline constexpr int kPartWaves = 128;
inline constexpr std::int64_t kMaxPartWavetableBytes = std::int64_t(256) << 20;

// Builds part wavetable index 0..3 of the patch into its descriptor and clears its rebuild flag.
void BuildPartWavetable(XPatch& patch, int index);
// The same build into table (a fresh descriptor: its blocks come from the record's memory), the
// part's own left as it is: a control thread's while the part plays.
void BuildPartWavetableInto(XPatch& patch, int index, XWaveTable& table);
// The settings a build reads (relaxed loads of the cells): a table built from equal ones matches.
struct XWavetableSettings {
    int32_t Count = 0, Bits = 0, MinWindow = 0, MaxWindow = 0, Bandlimit = 0, Normalize = 0, Synthetize = 0,
            Source = 0;
    int32_t Refs[kWaveRefCount] = {};
};
XWavetableSettings WavetableSettingsOf(const XPatch& patch, int index);
// The settings, expression and sample file of wavetable index hashed (never 0).
uint64_t PartWavetableKey(const XPatch& patch, int index);
// True when every contour and generator the wavetable references is built and current, so a
// build reads them without building them in place.
bool PartWavetableReadsOnlyReady(XPatch& patch, int index);
// dest (N points) := wave index of source at its top level, resampled to N points when the sizes
// differ; silence when source has no data or no such wave.
void CopyWaveFromTable(std::span<float> dest, int index, const XWaveTable& source);
// Every wave of table from consecutive slices of samples (table.Count slices), band-limited first
// when synthetize is set, reshaped by evaluator when given.
void BuildSampleWaves(XWaveTable& table, std::span<const float> samples, bool synthetize,
                      XWavevaluator* evaluator);
// Frees the sample-layer buffer now (the library frees it anyway when it unloads).
void WaveUnitFinalization();

// Installs the builder as the patch model's service.
void InstallPartWavetables();

} // namespace mv
