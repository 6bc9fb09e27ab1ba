#pragma once
// Binding a part's four sample slots to the engine's sample cache and preparing what the sample
// oscillator plays: the playback data and its guards, the playback rate, the low-pass sections and
// the routine choice. Runs on the loading or editor thread with the part locked.
#include "engine/patch/XPatch.h"

namespace mv {

inline constexpr int kMaxUpsample = 32;
inline constexpr float kSampleSectionCutoff = 20000.0f;

// Binds slot 1..4 to the file its SampleOscFile names (an empty or unusable file leaves it empty).
void LoadSampleOsc(XPatch& patch, int slot);
// Builds the playback data from the bound sample; 2 when the slot holds none.
int PrepareSampleSlot(XPatch& patch, int slot);
// The slot plays silence; the cached sample stays bound.
void ResetSampleSlot(XPatch& patch, int slot);
// The slot's guard values (whole-buffer wrap when the lane loops, zeros when not) and its rate.
void UpdateSampleOscLoop(XPatch& patch, int slot);
// The render and control slots: none without samples, the modulated render when a lane asks.
void SelectSampleOscRoutines(XPatch& patch);
// Publishes a grain buffer (data inside block, with its guards) as slot 1..4's playback data,
// flags the part wavetables that read the slot and frees the previous grain block.
void PublishGrainBuffer(XPatch& patch, int slot, float* data, double length, void* block);
// Gives the cached sample of slot 1..4 back to the engine and clears the slot.
void ReleaseSlotSample(XPatch& patch, int slot);
// The part-wide values (Upsample, interpolator, sections with their coefficients), every slot's
// guards and rate, and the routines: part of each patch and rate preparation.
void PrepareSampleOscillators(XPatch& patch);

// The section design at rate fs with cut-off min(20 kHz, 0.45 fs): input gain and the two biquads'
// feedback coefficients.
struct XSampleSection {
    float Gain;
    float A1[2];
    float A2[2];
};
XSampleSection DesignSampleSection(double fs);

// Installs the load hook and the release service.
void InstallSampleSlots();

} // namespace mv
