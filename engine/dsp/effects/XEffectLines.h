#pragma once
// The delay lines of one effect object, taken from the part's memory: the engine's pool in the
// 64-bit build, aligned heap blocks in the 32-bit build (one code path). A Take keeps the lines it
// holds when they are long enough and only clears what the new length uses; a rebuild or a rate
// change then costs no allocation. When the object goes the lines are given back, so re-created
// effects reuse them instead of filling the pool.
#include <cstdint>
#include <vector>

namespace mv {

class XWaveMemory;

struct XEffectLineSpec {
    int Count = 0;
    int Length = 0;    // floats per line
    bool High = false; // from the pool's high region
};

// r is the effect rate in samples per second: a line of r floats holds one second.
XEffectLineSpec ChorusLineSpec(double sampleRate);      // 2 x 4 lines of trunc(r)
XEffectLineSpec DelayLineSpec(double sampleRate);       // 4 lines of trunc(10 r)
XEffectLineSpec ReverbPrimeLineSpec(double sampleRate); // 3 x 16 x 4 lines, the next prime >= trunc(r), high
XEffectLineSpec ReverbLineSpec(double sampleRate);      // 2 x 2 x 4 lines of trunc(r), high

class XEffectLines {
public:
    XEffectLines() = default;
    ~XEffectLines();
    XEffectLines(const XEffectLines&) = delete;
    XEffectLines& operator=(const XEffectLines&) = delete;

    // Lines of spec.Length floats whose first spec.Length floats are zero, as new ones are: 1 when
    // they were taken now (lines held that are too short are given back first), 0 when the lines
    // held were long enough and were cleared that far. Throws the pool's "Global memory full"
    // message; then nothing is held. With used (spec.Count values, each at most spec.Length), line i
    // of the lines kept is cleared only as far as used[i]: the caller reads no further.
    int Take(XWaveMemory& memory, const XEffectLineSpec& spec, const std::int32_t* used = nullptr);
    // Gives the lines back to the pool; the next Take takes them again.
    void Release();
    // Zeroes what the lines hold as far as they are used; takes and frees nothing.
    void Clear();
    // Trades lines with other: what a renderer may do (nothing taken, freed or copied).
    void Swap(XEffectLines& other) noexcept;

    bool Taken() const { return memory_ != nullptr; }
    int Count() const { return int(lines_.size()); }
    // Floats per line the last Take asked for: what the effect uses.
    int Length() const { return length_; }
    // Floats per line held (at least Length()).
    int Capacity() const { return capacity_; }
    float* Line(int i) const { return lines_[std::size_t(i)]; }

private:
    XWaveMemory* memory_ = nullptr;
    std::vector<float*> lines_;
    std::vector<void*> raw_;
    int length_ = 0;
    int capacity_ = 0;
};

} // namespace mv
