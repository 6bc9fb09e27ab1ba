/*
 * Runs an in-place radix-2 complex transform over interleaved real and imaginary floats in
 * buffer_. Transform does not reorder its input, so whoever fills buffer_ must put value i at
 * place bitReversal_[i]; the output comes in natural order and unscaled. To get a wave back from a
 * spectrum, GetResult keeps the lower half of the bins in result_, LoadHarmonics writes a chosen
 * number of them into buffer_, Transform runs again and CopyRealParts delivers the samples. The
 * buffers belong to the object, so calls on one instance must not overlap.
 */
#include "engine/dsp/tables/XFFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "common/CommonUnit.h"
#include "platform/simd/Lanes.h"

namespace mv {

namespace {

float* alignedFloats(void*& raw, std::size_t count) {
    void* p = AlignedAlloc(raw, count * sizeof(float));
    if (!p) throw std::bad_alloc();
    return static_cast<float*>(p);
}

} // namespace

XFFT::XFFT(int log2Size) {
    if (log2Size < 0 || log2Size > kMaxLog2Size) throw std::invalid_argument("XFFT: log2 size out of range");
    log2Size_ = log2Size;
    size_ = 1 << log2Size;
    halfSizeMinus1_ = size_ / 2 - 1;
    bufferLength_ = 2 * size_;

    bitReversal_.assign(std::size_t(size_), 0);
    int j = 0;
    // Counts j upwards with its bits mirrored, the carry running from the top bit down: size 8
    // gives 0, 4, 2, 6, 1, 5, 3, 7. The last index has all bits set and no successor, so it is
    // filled in after the loop.
    for (int i = 0; i < size_ - 1; ++i) {
        bitReversal_[std::size_t(i)] = j;
        int m = size_ / 2;
        while (m >= 1 && j >= m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    bitReversal_[std::size_t(size_ - 1)] = size_ - 1;

    try {
        buffer_ = alignedFloats(rawBuffer_, std::size_t(bufferLength_));
        result_ = alignedFloats(rawResult_, std::size_t(size_));
        twiddles_ =
            alignedFloats(rawTwiddles_, std::size_t(log2Size_ > 0 ? log2Size_ : 1) * std::size_t(size_));
    } catch (...) {
        // The destructor does not run when a constructor throws, so the blocks obtained so far are
        // released here.
        FreeBlock(rawBuffer_);
        FreeBlock(rawResult_);
        FreeBlock(rawTwiddles_);
        throw;
    }
    // Row s holds the 2^s factors of stage s at angles pi * k / 2^s, so stage 2 has 0, 45, 90 and
    // 135 degrees. Rows are size_ floats apart, and only the last stage fills its row.
    for (int s = 0; s < log2Size_; ++s) {
        float* row = twiddles_ + std::size_t(s) * std::size_t(size_);
        const int count = 1 << s;
        for (int k = 0; k < count; ++k) {
            const double theta = 2.0 * M_PI * double(k) / double(2 * count);
            row[2 * k] = float(std::cos(theta));
            row[2 * k + 1] = float(std::sin(theta));
        }
    }
}

XFFT::~XFFT() {
    FreeBlock(rawBuffer_);
    FreeBlock(rawResult_);
    FreeBlock(rawTwiddles_);
}

void XFFT::Transform() {
    if (log2Size_ > 3)
        TransformSSE();
    else
        TransformScalar();
}

void XFFT::TransformScalar() {
    // Stage s joins transforms of 2^s points into ones twice as long, so the stages must run in
    // this order, each on the output of the one before.
    for (int s = 0; s < log2Size_; ++s) {
        const int c = 1 << s;
        const float* row = twiddles_ + std::size_t(s) * std::size_t(size_);
        for (int block = 0; block < size_; block += 2 * c) {
            for (int j = 0; j < c; ++j) {
                float* a = buffer_ + 2 * (block + j);
                float* b = buffer_ + 2 * (block + c + j);
                const float wr = row[2 * j], wi = row[2 * j + 1];
                const float tr = wr * b[0] - wi * b[1];
                const float ti = wr * b[1] + wi * b[0];
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] = a[0] + tr;
                a[1] = a[1] + ti;
            }
        }
    }
}

void XFFT::TransformSSE() {
    // A single point has two floats, fewer than the vector stage 0 loads.
    if (log2Size_ < 2) {
        TransformScalar();
        return;
    }
    // Stage 0: sums and differences of neighbouring values (two butterflies per vector).
    const M4 secondSign(I4(0, 0, INT32_MIN, INT32_MIN));
    // The only factor of this stage is 1, so nothing is multiplied.
    for (int i = 0; i < size_; i += 2) {
        float* p = buffer_ + 2 * i;
        const F4 v = F4::Load(p);          // a.re a.im b.re b.im
        const F4 lo = LowPairTwice(v);     // a a
        const F4 hi = HighPairTwice(v);    // b b
        (lo + (hi ^ secondSign)).Store(p); // a + b, a - b
    }
    // Later stages: two complex values per vector.
    for (int s = 1; s < log2Size_; ++s) {
        const int c = 1 << s;
        const float* row = twiddles_ + std::size_t(s) * std::size_t(size_);
        for (int block = 0; block < size_; block += 2 * c) {
            float* a = buffer_ + 2 * block;
            float* b = a + 2 * c;
            for (int j = 0; j < c; j += 2) {
                const F4 w = F4::Load(row + 2 * j);
                const F4 x = F4::Load(b + 2 * j);
                // Lanes count from one here, so the odd ones hold the real parts. With the parts
                // of x swapped in xs, SubAdd gives wr * x.re - wi * x.im and wr * x.im + wi *
                // x.re, as in the scalar form.
                const F4 wr = OddLanesTwice(w);
                const F4 wi = EvenLanesTwice(w);
                const F4 xs = Shuffle<1, 0, 3, 2>(x);
                const F4 t = SubAdd(wr * x, wi * xs);
                const F4 u = F4::Load(a + 2 * j);
                (u - t).Store(b + 2 * j);
                (u + t).Store(a + 2 * j);
            }
        }
    }
}

void XFFT::GetResult() {
    std::memcpy(result_, buffer_, std::size_t(size_) * sizeof(float));
}

// Reads result_ and writes only buffer_, so the same spectrum can be loaded again with another
// count. Bin 0 stays zero, and size 1024 allows harmonics 1 to 511.
void XFFT::LoadHarmonics(int count, bool magnitudeOnly) {
    std::memset(buffer_, 0, std::size_t(bufferLength_) * sizeof(float));
    if (count > halfSizeMinus1_) count = halfSizeMinus1_;
    for (int h = 1; h <= count; ++h) {
        const float a = result_[2 * h], b = result_[2 * h + 1];
        float* c = buffer_ + 2 * bitReversal_[std::size_t(h)];
        if (magnitudeOnly) {
            c[0] = 0.0f;
            // The real part of -i * m * e^(i * t) is m * sin(t), so each harmonic becomes a sine
            // starting at zero phase: a = 3, b = 4 gives 5 * sin(t).
            c[1] = -std::sqrt(a * a + b * b);
        } else {
            c[0] = a;
            // Transform uses the same positive exponent in both directions; reversing the sign of
            // b makes it the way back.
            c[1] = -b;
        }
    }
}

float XFFT::CopyRealParts(float* dest, float offset) const {
    const F4 off(offset);
    F4 peak = F4::Zero();
    M4 nan = M4::None();
    int i = 0;
    for (; i + 4 <= size_; i += 4) {
        const F4 re = OddLanes(F4::Load(buffer_ + 2 * i), F4::Load(buffer_ + 2 * i + 4)) - off;
        re.StoreUnaligned(dest + i);
        // A NaN can drop out of a maximum, because comparisons with it are false, so it is tracked
        // apart; re != re holds only for NaN.
        nan = nan | (re != re);
        peak = Max(peak, Abs(re));
    }
    float m = std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3]));
    bool bad = nan.Any();
    // Runs only for sizes 1 and 2, as the larger powers of two are multiples of four.
    for (; i < size_; ++i) {
        dest[i] = buffer_[2 * i] - offset;
        bad = bad || std::isnan(dest[i]);
        m = std::max(m, std::fabs(dest[i]));
    }
    return bad ? std::numeric_limits<float>::quiet_NaN() : m;
}

} // namespace mv
