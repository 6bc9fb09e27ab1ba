/*
 * Turns a slot's sample into a granular loop: settings become whole sample counts, each grain is
 * read into a scratch vector at a swept speed, repeated up to its stretched length, windowed and
 * summed into a circular output. The size checks come before the output is allocated, so a refused
 * build only resets the slot. The taper applied while reading and the window applied while summing
 * share one set of lookup tables, filled on first use. Guard samples are written once the sums are
 * complete, and then the buffer is published.
 */
#include "engine/dsp/prepare/GrainSample.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/samples/XSampleCache.h"

namespace mv {
namespace {

// Window k at x radians, in extended precision.
long double WindowValue(int k, long double x) {
    const long double c1 = std::cos(x), c2 = std::cos(2 * x), c3 = std::cos(3 * x), c4 = std::cos(4 * x);
    // Shapes 1 to 7 are sums of cosines and 8 is a sine; index 0 falls to the default and stays at
    // 1, so its fade has no effect.
    switch (k) {
    case 1:
        return 0.42L - 0.5L * c1 + 0.08L * c2;
    case 2:
        return 0.54L - 0.46L * c1;
    case 3:
        return 0.5L * (1.0L - c1);
    case 4:
        return 0.355768L - 0.487396L * c1 + 0.144232L * c2 - 0.012604L * c3;
    case 5:
        return 0.3635819L - 0.4891775L * c1 + 0.1365995L * c2 - 0.0106411L * c3;
    case 6:
        return 0.35875L - 0.48829L * c1 + 0.14128L * c2 - 0.01168L * c3;
    case 7:
        return 0.22L * (1.0L - 1.93L * c1 + 1.29L * c2 - 0.388L * c3 + 0.028L * c4);
    case 8:
        return std::sin(x);
    default:
        return 1.0L;
    }
}

struct WindowSet {
    float Tables[kWindowTables][kWindowPoints];

    WindowSet() {
        const float step = float(std::numbers::pi / 2.0 / 8191.0);
        for (int k = 0; k < kWindowTables; ++k) {
            for (int i = 0; i < kWindowPoints - 1; ++i)
                Tables[k][i] = float(WindowValue(k, (long double)(float(i) * step)));
            // GrainWindowGain interpolates between i and i + 1 with i up to 8191, so the last
            // entry repeats its neighbour.
            Tables[k][kWindowPoints - 1] = Tables[k][kWindowPoints - 2];
        }
    }
};

// Start or end of the span: a fraction of the length at or above 0, minus seconds below.
std::int64_t SpanPoint(float setting, std::int64_t length, float rate) {
    // For 48000 samples at a rate of 48000, a setting of 0.5 gives 24000 and -0.25 gives 12000.
    const float x = setting >= 0.0f ? float(length) * setting : -setting * rate; // single precision
    return std::int64_t(std::trunc(std::min(double(x), 9.0e15)));
}

bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

} // namespace

const float* WindowTable(int index) {
    static const WindowSet set;
    return set.Tables[index < 0 || index >= kWindowTables ? 0 : index];
}

float GrainWindowGain(int a, float b, float c) {
    if (b == 0.0f) return 1.0f;
    // The falling edge mirrors the rising one: with b = 0.25, positions 0.125 and 0.875 both look
    // up 0.125 / 0.25 * 8192 = 4096.
    if (c > 1.0f - b)
        c = 1.0f - c;
    else if (c >= b)
        return 1.0f;
    const float* t = WindowTable(a);
    const float f = std::clamp(c / b * 8192.0f, 0.0f, 8191.0f);
    const int i = int(f);
    return t[i] + (t[i + 1] - t[i]) * (f - float(i));
}

bool BuildGrainSample(XPatch& p, int slot) {
    if (slot < 1 || slot > kLanes) return false;
    const int lane = slot - 1;
    const XSampleSlots& s = p.SampleSlots;
    const float* src = s.SourceData[lane];
    const std::int64_t length = s.SourceLength[lane];
    const float rate = s.SampleRate[lane];
    const float startSetting = p.GrainOscStart[lane], endSetting = p.GrainOscEnd[lane];
    const float duration = p.GrainOscDuration[lane], stretch = p.GrainOscLength[lane];
    const float sweep = p.GrainOscSweep[lane], round = p.GrainOscRound[lane];
    const float density = p.GrainOscDensity[lane], window = p.GrainOscWindow[lane];
    const int function = p.GrainOscFunction[lane];
    auto fail = [&] {
        ResetSampleSlot(p, slot);
        return false;
    };
    if (!src || length < 1 ||
        !Finite({startSetting, endSetting, duration, stretch, sweep, round, density, window}))
        return fail();
    // 1..4: span, step, count and lengths, all checked against the stated caps.
    const std::int64_t start = SpanPoint(startSetting, length, rate);
    const std::int64_t end = SpanPoint(endSetting, length, rate);
    const std::int64_t span = start < end ? end - start : start - end;
    // A start past the end reads the span backwards; equal points give a span of 0, refused below.
    const int d = start < end ? 1 : -1;
    const double stepValue = std::trunc(double(rate * duration));
    if (span < 1 || !(stepValue >= 1.0)) return fail();
    // A span of 48000 at rate 48000 with duration 0.125 gives step 6000 and count 8. Capping the
    // step at the span keeps the count at 1 or more, so it can be divided by.
    const std::int64_t step = std::min<std::int64_t>(std::int64_t(std::min(stepValue, 9.0e15)), span);
    const std::int64_t count = span / step;
    // Stretch 1.5 turns that step into a grain of 9000, of which 6000 are read and the rest
    // repeated. Below 1, only the part of the step that fits is read.
    const double grainValue = std::trunc(double(float(step) * stretch));
    if (!(grainValue >= 1.0) || grainValue > double(kMaxGrainSamples)) return fail();
    const std::int64_t grain = std::int64_t(grainValue);
    const std::int64_t readLength = std::min(step, grain);
    // The sweep is in octaves, spread over the grains: 1 over 8 grains gives 0.125, so the speeds
    // run from 1 to 1.875.
    const double delta = (std::exp2(double(sweep)) - 1.0) / double(count);
    // A sweep past double range would make every read position NaN.
    if (!std::isfinite(delta)) return fail();
    // 7: hop and output length.
    const double overlap = std::trunc(double(float(grain) * density));
    // Bounds the value before the 64-bit cast; the negated test also refuses NaN.
    if (!(std::fabs(overlap) <= double(kMaxGrainSamples) * 64.0)) return fail();
    // Density 0.5 on a grain of 9000 gives a hop of 4500, density 1 gives 0 and stacks the grains
    // on each other, and a negative density leaves gaps between them.
    const std::int64_t hop = grain - std::int64_t(overlap);
    if (hop < 0) return fail();
    const double outValue = std::max(double(count) * double(hop), double(grain));
    if (outValue > double(kMaxGrainSamples)) return fail();
    const std::int64_t m = std::int64_t(outValue);

    const std::size_t floats = std::size_t(m) + kSampleLeadGuards + kSampleTrailGuards;
    float* block = static_cast<float*>(::operator new[](floats * sizeof(float), std::align_val_t(16)));
    std::fill(block, block + floats, 0.0f);
    float* out = block + kSampleLeadGuards;
    // The block is a raw pointer, so it has to be freed here if the scratch vector cannot be
    // allocated.
    try {
        std::vector<float> g(static_cast<std::size_t>(grain));
        // Stretch 2.5 gives one extra copy; the modulo loop then fills the last half step.
        const std::int64_t repeats = std::int64_t(stretch) - 1; // whole extra copies of the read
        std::int64_t grainStart = start;
        for (std::int64_t gi = 0; gi < count; ++gi) {
            double pos = 0.0;
            for (std::int64_t k = 0; k < readLength; ++k) {
                const std::int64_t j = std::int64_t(pos);
                const float phi = float(pos - double(j));
                std::int64_t si = j * d + grainStart;
                if (si >= length)
                    si -= length;
                else if (si < 0)
                    si += length;
                // One wrap covers positions up to a length outside the sample. A start may lie
                // further out, and the clamp then holds the read at an end sample.
                si = std::clamp<std::int64_t>(si, 0, length - 1);
                const std::int64_t sn = d > 0 ? (si + 1) % length : (si - 1 < 0 ? si - 1 + length : si - 1);
                const float taper = readLength > 1
                                        ? GrainWindowGain(function, round, float(k) / float(readLength - 1))
                                        : 1.0f;
                g[std::size_t(k)] = taper * ((1.0f - phi) * src[si] + phi * src[sn]);
                pos += 1.0 + double(gi) * delta;
                // The position wraps inside the grain's own read length, so a faster grain starts
                // over instead of running into the next step.
                if (pos >= double(readLength))
                    pos = std::fmod(pos, double(readLength));
                else if (pos < 0.0)
                    pos = std::fmod(pos, double(readLength)) + double(readLength);
            }
            // Stretch by repetition: whole copies of the first step samples, then the rest.
            std::int64_t at = readLength;
            for (std::int64_t r = 0; r < repeats && at < grain; ++r)
                for (std::int64_t k = 0; k < step && at < grain; ++k)
                    g[std::size_t(at++)] = g[std::size_t(k)];
            for (std::int64_t k = 0; at < grain; ++k) g[std::size_t(at++)] = g[std::size_t(k % step)];
            for (std::int64_t k = 0; k < grain; ++k) {
                std::int64_t q = gi * hop + k;
                // Grains that run past the end continue at the start of the loop.
                if (q >= m) q %= m;
                const float w =
                    grain > 1 ? GrainWindowGain(function, window, float(k) / float(grain - 1)) : 1.0f;
                out[q] += w * g[std::size_t(k)];
            }
            // The source advances by what was read while the output advances by the hop, which is
            // how the length changes.
            grainStart += readLength * d;
        }
    } catch (...) {
        ::operator delete[](block, std::align_val_t(16));
        throw;
    }
    // 8: circular guards, modulo the length.
    auto at = [&](std::int64_t i) { return out[((i % m) + m) % m]; };
    out[-2] = at(m - 2);
    out[-1] = at(m - 1);
    for (int k = 0; k < kSampleTrailGuards; ++k) out[m + k] = at(k);
    PublishGrainBuffer(p, slot, out, double(m), block);
    return true;
}

} // namespace mv
