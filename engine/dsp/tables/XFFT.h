#pragma once
// Complex radix-2 FFT of a fixed power-of-two size, single precision. The wave builders analyse
// one cycle with it and resynthesise band-limited cycles from chosen harmonics.
#include <cstdint>
#include <vector>

namespace mv {

class XFFT {
public:
    static constexpr int kMaxLog2Size = 24;

    // Throws std::invalid_argument outside 0..kMaxLog2Size and std::bad_alloc when memory is short.
    explicit XFFT(int log2Size);
    ~XFFT();
    XFFT(const XFFT&) = delete;
    XFFT& operator=(const XFFT&) = delete;

    int Log2Size() const { return log2Size_; }
    int Size() const { return size_; }
    const std::vector<std::int32_t>& BitReversal() const { return bitReversal_; }

    // buffer[reversed i] := (value, 0)
    void SetInput(int i, float value) {
        float* c = buffer_ + 2 * bitReversal_[i];
        c[0] = value;
        c[1] = 0.0f;
    }
    // In-place transform with positive twiddle angles: a real cycle gives the conjugate of the
    // usual forward spectrum; a conjugated spectrum (LoadHarmonics) gives back the cycle.
    void Transform();
    void TransformScalar();
    void TransformSSE(); // sizes from 16 on
    // Copies the complex values 0 .. N/2 - 1 into the result array.
    void GetResult();
    // Clears the buffer and loads the conjugates of harmonics 1..count of the result array
    // (count is limited to N/2 - 1); with magnitudeOnly each as (0, -|h|), i.e. in sine phase.
    void LoadHarmonics(int count, bool magnitudeOnly);
    // dest[i] := real part of point i - offset for i = 0..N-1; returns the largest |dest[i]|, or
    // NaN when a value is not a number.
    float CopyRealParts(float* dest, float offset) const;

    float* Buffer() { return buffer_; }             // 2N floats, N complex values interleaved
    const float* Buffer() const { return buffer_; } //
    float* Result() { return result_; }             // N floats: complex values 0 .. N/2 - 1
    const float* Result() const { return result_; }

private:
    void* rawBuffer_ = nullptr;
    void* rawResult_ = nullptr;
    void* rawTwiddles_ = nullptr;
    int halfSizeMinus1_ = 0;
    int log2Size_ = 0;
    int size_ = 1;
    int bufferLength_ = 2;
    std::vector<std::int32_t> bitReversal_;
    float* buffer_ = nullptr;
    float* result_ = nullptr;
    float* twiddles_ = nullptr; // row s at s * N: 2^s pairs (cos, sin) of 2 pi j / 2^(s+1)
};

} // namespace mv
