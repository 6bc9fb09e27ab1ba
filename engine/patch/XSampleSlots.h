#pragma once
// The four sample slots of a part: what each is bound to in the engine's sample cache and what the
// sample oscillator's render reads. Not stored in patch files.
//
// The render reads PlayLength and PlayData without a lock, so a rebind keeps one order: length 0,
// the new data, the bound voices' positions beyond the new length cleared, the new length; an old
// grain block is freed only after that. PlayData is null until the first binding (read as the
// shared empty buffer).
#include <atomic>
#include <cstdint>

namespace mv {

class XSampleCache;

struct alignas(16) XSampleSlots {
    float* Cached[4];                  // the cache's data block (its first lead guard), null when none
    float SampleRate[4];               // Hz of the loaded file
    float* SourceData[4];              // first real sample of the loaded data
    int32_t SourceLength[4];           // samples in it
    std::atomic<float*> PlayData[4];   // first sample the renders read
    std::atomic<double> PlayLength[4]; // samples in it
    void* GrainBlock[4];               // the grain buffer's block, null when none
    double RateFactor[4];              // samples per playback step per hertz
    // The low-pass section shared by all lanes: two biquads with numerator 1 + 2z^-1 + z^-2.
    float SectionGain;
    float SectionA1[2];
    float SectionA2[2];
    int32_t Upsample; // playback steps per generator step, 1..32
    int32_t Sections; // cascaded sections, 1..4
    int32_t SixPoint; // 0 linear, 1 six-point interpolation
};

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<float*>::is_always_lock_free);

// Two zero guards, a zero sample and four zero guards: what an empty slot plays.
float* EmptySampleBuffer();

} // namespace mv
