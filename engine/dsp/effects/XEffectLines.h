#pragma once
// The delay lines of one effect object, taken from the part's memory: the engine's pool in the
// 64-bit build, aligned heap blocks in the 32-bit build (one code path). The first Take takes the
// lines; later calls only clear them. When the object goes the lines are given back, so
// re-created effects reuse them instead of filling the pool.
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

    // 1 when the lines were taken now, 0 when they existed and were cleared. The lines keep the
    // length of their first allocation: a later, longer spec must be clamped by the caller to
    // Length(). Throws the pool's "Global memory full" message; then nothing is taken.
    int Take(XWaveMemory& memory, const XEffectLineSpec& spec);
    // Gives the lines back to the pool; the next Take takes them again.
    void Release();

    bool Taken() const { return memory_ != nullptr; }
    int Count() const { return int(lines_.size()); }
    int Length() const { return length_; }
    float* Line(int i) const { return lines_[std::size_t(i)]; }

private:
    XWaveMemory* memory_ = nullptr;
    std::vector<float*> lines_;
    std::vector<void*> raw_;
    int length_ = 0;
};

} // namespace mv
