/*
 * Sizes the effects' sample lines from the sample rate and borrows them from the global pool. A
 * spec gives count, length in floats and pool region; Take acquires the lines and Release, also
 * run by the destructor, returns them, so the pool must outlive this object.
 */
#include "engine/dsp/XEffectLines.h"

#include <cstring>

#include "common/CommonUnit.h"
#include "engine/dsp/XGlobalMemory.h"

namespace mv {

namespace {

int secondsOfRate(double rate, double seconds) {
    const double v = rate * seconds;
    // The bounds keep the cast within int; a NaN fails both comparisons and gives 0.
    return v > 0.0 && v < 2.0e9 ? int(v) : 0;
}

} // namespace

XEffectLineSpec ChorusLineSpec(double r) {
    return {8, secondsOfRate(r, 1.0), false};
}
XEffectLineSpec DelayLineSpec(double r) {
    return {4, secondsOfRate(r, 10.0), false};
}
XEffectLineSpec ReverbPrimeLineSpec(double r) {
    return {3 * 16 * 4, NextPrime(secondsOfRate(r, 1.0)), true};
}
XEffectLineSpec ReverbLineSpec(double r) {
    return {2 * 2 * 4, secondsOfRate(r, 1.0), true};
}

XEffectLines::~XEffectLines() {
    Release();
}

int XEffectLines::Take(XGlobalMemory& pool, const XEffectLineSpec& spec) {
    // Lines already held are only cleared; the new spec is ignored until Release.
    if (pool_) {
        for (float* line : lines_) std::memset(line, 0, std::size_t(length_) * sizeof(float));
        return 0;
    }
    const std::int64_t bytes = std::int64_t(spec.Length) * 4;
    std::vector<float*> lines;
    lines.reserve(std::size_t(spec.Count));
    try {
        // A negative size asks the pool for its high region.
        for (int i = 0; i < spec.Count; ++i)
            lines.push_back(static_cast<float*>(pool.AcquireBlock(spec.High ? -bytes : bytes)));
    } catch (...) {
        // The members are still unset here, so a failed Take leaves the object empty.
        for (float* line : lines) pool.ReleaseBlock(line);
        throw;
    }
    pool_ = &pool;
    lines_ = std::move(lines);
    length_ = spec.Length;
    return 1;
}

void XEffectLines::Release() {
    if (!pool_) return;
    for (float* line : lines_) pool_->ReleaseBlock(line);
    lines_.clear();
    pool_ = nullptr;
    length_ = 0;
}

} // namespace mv
