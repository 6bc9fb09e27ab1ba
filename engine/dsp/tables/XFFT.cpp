#include "engine/dsp/tables/XFFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <pmmintrin.h>
#include <stdexcept>

#include "common/CommonUnit.h"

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
        FreeBlock(rawBuffer_);
        FreeBlock(rawResult_);
        FreeBlock(rawTwiddles_);
        throw;
    }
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
    if (log2Size_ < 2) {
        TransformScalar();
        return;
    }
    // Stage 0: sums and differences of neighbouring values (two butterflies per vector).
    for (int i = 0; i < size_; i += 2) {
        float* p = buffer_ + 2 * i;
        const __m128 v = _mm_load_ps(p);       // a.re a.im b.re b.im
        const __m128 lo = _mm_movelh_ps(v, v); // a a
        const __m128 hi = _mm_movehl_ps(v, v); // b b
        const __m128 sign = _mm_set_ps(-0.0f, -0.0f, 0.0f, 0.0f);
        _mm_store_ps(p, _mm_add_ps(lo, _mm_xor_ps(hi, sign))); // a + b, a - b
    }
    // Later stages: two complex values per vector.
    for (int s = 1; s < log2Size_; ++s) {
        const int c = 1 << s;
        const float* row = twiddles_ + std::size_t(s) * std::size_t(size_);
        for (int block = 0; block < size_; block += 2 * c) {
            float* a = buffer_ + 2 * block;
            float* b = a + 2 * c;
            for (int j = 0; j < c; j += 2) {
                const __m128 w = _mm_load_ps(row + 2 * j);
                const __m128 x = _mm_load_ps(b + 2 * j);
                const __m128 wr = _mm_moveldup_ps(w);
                const __m128 wi = _mm_movehdup_ps(w);
                const __m128 xs = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
                const __m128 t = _mm_addsub_ps(_mm_mul_ps(wr, x), _mm_mul_ps(wi, xs));
                const __m128 u = _mm_load_ps(a + 2 * j);
                _mm_store_ps(b + 2 * j, _mm_sub_ps(u, t));
                _mm_store_ps(a + 2 * j, _mm_add_ps(u, t));
            }
        }
    }
}

void XFFT::GetResult() {
    std::memcpy(result_, buffer_, std::size_t(size_) * sizeof(float));
}

void XFFT::LoadHarmonics(int count, bool magnitudeOnly) {
    std::memset(buffer_, 0, std::size_t(bufferLength_) * sizeof(float));
    if (count > halfSizeMinus1_) count = halfSizeMinus1_;
    for (int h = 1; h <= count; ++h) {
        const float a = result_[2 * h], b = result_[2 * h + 1];
        float* c = buffer_ + 2 * bitReversal_[std::size_t(h)];
        if (magnitudeOnly) {
            c[0] = 0.0f;
            c[1] = -std::sqrt(a * a + b * b);
        } else {
            c[0] = a;
            c[1] = -b;
        }
    }
}

float XFFT::CopyRealParts(float* dest, float offset) const {
    const __m128 off = _mm_set1_ps(offset);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak = _mm_setzero_ps();
    __m128 nan = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= size_; i += 4) {
        const __m128 a = _mm_load_ps(buffer_ + 2 * i);
        const __m128 b = _mm_load_ps(buffer_ + 2 * i + 4);
        const __m128 re = _mm_sub_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), off);
        _mm_storeu_ps(dest + i, re);
        nan = _mm_or_ps(nan, _mm_cmpunord_ps(re, re));
        peak = _mm_max_ps(peak, _mm_and_ps(re, absMask));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak);
    float m = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    bool bad = _mm_movemask_ps(nan) != 0;
    for (; i < size_; ++i) {
        dest[i] = buffer_[2 * i] - offset;
        bad = bad || std::isnan(dest[i]);
        m = std::max(m, std::fabs(dest[i]));
    }
    return bad ? std::numeric_limits<float>::quiet_NaN() : m;
}

} // namespace mv
