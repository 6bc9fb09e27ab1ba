/*
 * Sorts rendered samples into kinds of fault and measures their level, with counters that add up
 * across blocks, channels and scans. Samples go in one channel's block at a time, separate scans
 * are folded together, and the totals are read back as an RMS level or a line of text. The first
 * fault is kept as finished text, so its place survives merging.
 */
#include "tools/vsthost/validate/OutputScan.h"

#include <bit>
#include <cmath>

namespace vsthost::validate {

namespace {
// Compared as bits, since a NaN is unequal even to itself under ==.
constexpr uint32_t kMarkerBits = 0x7FC0DEADu;
} // namespace

float unwrittenMarker() {
    return std::bit_cast<float>(kMarkerBits);
}

bool isUnwritten(float sample) {
    return std::bit_cast<uint32_t>(sample) == kMarkerBits;
}

bool isSubnormal(float sample) {
    uint32_t bits = std::bit_cast<uint32_t>(sample);
    return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0;
}

void OutputScan::add(const float* block, int32_t frames, int channel, int64_t startFrame,
                     const char* context) {
    for (int32_t i = 0; i < frames; ++i) {
        const float s = block[i];
        const char* fault = nullptr;
        ++samples;
        // Must come before the finite test: the marker is itself a NaN and would be counted in
        // notFinite.
        if (isUnwritten(s)) {
            ++unwritten;
            fault = "unwritten";
        } else if (!std::isfinite(s)) {
            ++notFinite;
            fault = std::isnan(s) ? "NaN" : "infinite";
        } else {
            // Only finite samples get here, so peak and sumSquares stay free of NaN; those beyond
            // the bound still count towards both.
            float a = std::fabs(s);
            if (a > kSampleBound) {
                ++beyondBound;
                fault = "beyond +20 dBFS";
            }
            if (isSubnormal(s)) ++subnormal;
            if (a > peak) peak = a;
            sumSquares += double(s) * s;
        }
        if (fault != nullptr && firstFault.empty())
            firstFault = std::string(fault) + " at output " + std::to_string(channel + 1) + ", frame " +
                         std::to_string(startFrame + i) +
                         (context != nullptr ? std::string(", ") + context : "");
    }
}

void OutputScan::merge(const OutputScan& other) {
    samples += other.samples;
    unwritten += other.unwritten;
    notFinite += other.notFinite;
    beyondBound += other.beyondBound;
    subnormal += other.subnormal;
    peak = std::fmax(peak, other.peak);
    sumSquares += other.sumSquares;
    // The fault already held wins, so scans must be merged in time order to keep the earliest.
    if (firstFault.empty()) firstFault = other.firstFault;
}

double OutputScan::rms() const {
    return samples > 0 ? std::sqrt(sumSquares / double(samples)) : 0.0;
}

std::string OutputScan::faults() const {
    std::string text;
    auto item = [&text](int64_t count, const char* what) {
        if (count == 0) return;
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    item(unwritten, "samples unwritten");
    item(notFinite, "samples not finite");
    item(beyondBound, "samples beyond +20 dBFS");
    if (!text.empty() && !firstFault.empty()) text += " (first: " + firstFault + ")";
    return text;
}

} // namespace vsthost::validate
