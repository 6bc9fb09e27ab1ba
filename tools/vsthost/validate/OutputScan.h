// What a plug-in wrote into its output buffers, gathered block by block: samples it left as the host
// filled them (a NaN with our own payload), samples that are not finite or beyond a bound, subnormal
// samples, and the level.
#pragma once

#include <cstdint>
#include <string>

namespace vsthost::validate {

// The host fills every output with this NaN before a call; a plug-in that computes a NaN produces
// the processor's default NaN, so a sample that still holds this one was never written.
float unwrittenMarker();
bool isUnwritten(float sample);
bool isSubnormal(float sample);

// Beyond this a sample is a blow-up, not a loud patch (+20 dBFS).
constexpr float kSampleBound = 10.0f;

struct OutputScan {
    int64_t samples = 0;
    int64_t unwritten = 0;
    int64_t notFinite = 0; // NaN (other than the marker) or infinite
    int64_t beyondBound = 0;
    int64_t subnormal = 0;
    float peak = 0.0f;
    double sumSquares = 0.0;
    std::string firstFault; // where the first fault of any kind was seen

    // Scans one channel's block; `where` describes it for the first fault found.
    void add(const float* samples, int32_t frames, int channel, int64_t startFrame, const char* context);
    void merge(const OutputScan& other);
    bool written() const { return unwritten == 0; }
    bool clean() const { return unwritten == 0 && notFinite == 0 && beyondBound == 0; }
    double rms() const;
    // "12 unwritten samples, 3 not finite (first: channel 2, frame 511 ...)"; empty when clean.
    std::string faults() const;
};

// A level at which a render counts as sound (about -80 dBFS).
constexpr float kSoundPeak = 1e-4f;

} // namespace vsthost::validate
