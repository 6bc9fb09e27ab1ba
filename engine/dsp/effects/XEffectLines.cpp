/*
 * Works out the line count and length each effect needs at its rate, and holds those lines for one
 * effect object. Take either clears and keeps the held lines or replaces them with new blocks, and
 * Release hands them back to the memory they came from. A non-null memory_ marks a completed Take,
 * and Swap moves it along with the lines, so each block returns to its own memory.
 */
#include "engine/dsp/effects/XEffectLines.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/CommonUnit.h"
#include "engine/patch/MemoryOwners.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {

namespace {

int secondsOfRate(double rate, double seconds) {
    const double v = rate * seconds;
    // Keeps the cast to int defined: negative, NaN or oversized products give 0, while 44100.5 for
    // one second gives 44100.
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

int XEffectLines::Take(XWaveMemory& memory, const XEffectLineSpec& spec, const std::int32_t* used) {
    if (memory_ && capacity_ >= spec.Length && Count() == spec.Count) {
        // Beyond the new length nothing reads the lines, so what the old use left there may stay.
        length_ = spec.Length;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            // The clamp keeps the clear inside the line: with length_ 1000, a used value of 1200
            // clears 1000 floats.
            const std::int32_t n = used ? std::clamp(used[i], 0, length_) : length_;
            std::memset(lines_[i], 0, std::size_t(n) * sizeof(float));
        }
        return 0;
    }
    Release();
    MemoryOwnerScope owner(MemoryOwner::EffectLines);
    const std::int64_t bytes = std::int64_t(spec.Length) * 4;
    std::vector<float*> lines;
    std::vector<void*> raw;
    // Reserved up front, so push_back cannot throw between acquiring a block and recording it for
    // the rollback.
    lines.reserve(std::size_t(spec.Count));
    raw.reserve(std::size_t(spec.Count));
    try {
        for (int i = 0; i < spec.Count; ++i) {
            // The sign of the size picks the region: a negative one asks for the high region.
            const XWaveBlock b = memory.AcquireBlock(spec.High ? -bytes : bytes);
            lines.push_back(b.Data);
            raw.push_back(b.Raw);
        }
    } catch (...) {
        for (void* r : raw) memory.ReleaseBlock(r);
        throw;
    }
    memory_ = &memory;
    lines_ = std::move(lines);
    raw_ = std::move(raw);
    length_ = capacity_ = spec.Length;
    return 1;
}

void XEffectLines::Clear() {
    for (float* line : lines_) std::memset(line, 0, std::size_t(length_) * sizeof(float));
}

void XEffectLines::Swap(XEffectLines& other) noexcept {
    std::swap(memory_, other.memory_);
    lines_.swap(other.lines_);
    raw_.swap(other.raw_);
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
}

void XEffectLines::Release() {
    if (!memory_) return;
    for (void* r : raw_) memory_->ReleaseBlock(r);
    lines_.clear();
    raw_.clear();
    memory_ = nullptr;
    length_ = capacity_ = 0;
}

} // namespace mv
