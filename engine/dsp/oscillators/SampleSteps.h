#pragma once
// The sample oscillator's pieces its step routines and its run forms share: a slot's playback
// source as the render reads it, the position's playback step and the low-pass section cascade.
#include <atomic>

#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XSampleSlots.h"
#include "platform/simd/Lanes.h"

namespace mv::sample {

struct LaneSource {
    const float* Data;
    double Length;
};

// Length first: a length the preparation published comes with the data published before it.
inline LaneSource SourceOf(const XSampleSlots& s, int lane) {
    double length = s.PlayLength[lane].load(std::memory_order_acquire);
    const float* data = s.PlayData[lane].load(std::memory_order_acquire);
    if (!data || !(length > 0.0)) return {EmptySampleBuffer(), 0.0};
    return {data, length};
}

// One playback step of the position: held to the region, advanced, wrapped by the loop length.
// A NaN position comes back to the region's low end.
inline double Advance(double x, double increment, double low, double high, double loop) {
    if (!(x >= low)) x = low;
    if (x > high) x = high;
    x += increment;
    if (x < low)
        x += loop;
    else if (!(x <= high))
        x -= loop;
    return x;
}

// The section cascade on the step's four lanes.
inline F4 Sections(F4 v, const XSampleSlots& s, float (*state)[4][4]) {
    const F4 gain(s.SectionGain);
    for (int k = 0; k < s.Sections; ++k) {
        float(*q)[4] = state[k];
        F4 x = v * gain;
        for (int b = 0; b < 2; ++b) {
            const F4 q1 = F4::Load(q[2 * b]);
            const F4 q2 = F4::Load(q[2 * b + 1]);
            const F4 w = x - F4(s.SectionA1[b]) * q1 - F4(s.SectionA2[b]) * q2;
            x = w + q1 + q1 + q2;
            q1.Store(q[2 * b + 1]);
            w.Store(q[2 * b]);
        }
        v = x;
    }
    return v;
}

} // namespace mv::sample
