#include "engine/dsp/tables/HarmonicSum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace mv {

namespace {

constexpr int kLog2Cycle = 13;
constexpr int kCycle = 1 << kLog2Cycle;

struct CosSin {
    double c, s;
};

// cos and sin of 2 pi k / 8192, built once per process and only read after.
const CosSin* unitCircle() {
    static const std::vector<CosSin> table = [] {
        std::vector<CosSin> t(kCycle);
        const double w = 2.0 * 3.14159265358979323846 / kCycle;
        for (int k = 0; k < kCycle; ++k) t[std::size_t(k)] = {std::cos(w * k), std::sin(w * k)};
        // The quarter points exactly, so a harmonic's zeros stay zeros.
        t[kCycle / 4] = {0.0, 1.0};
        t[kCycle / 2] = {-1.0, 0.0};
        t[3 * kCycle / 4] = {0.0, -1.0};
        return t;
    }();
    return table.data();
}

} // namespace

XHarmonicSum::XHarmonicSum(int log2Size) {
    if (log2Size < 0 || log2Size > kLog2Cycle) throw std::invalid_argument("XHarmonicSum: size out of range");
    size_ = 1 << log2Size;
    step_ = kCycle / size_;
    log2Size_ = log2Size;
    sum_.assign(std::size_t(size_), 0.0);
}

void XHarmonicSum::Clear() {
    std::fill(sum_.begin(), sum_.end(), 0.0);
}

void XHarmonicSum::Assign(const std::vector<double>& cosine, const std::vector<double>& sine) {
    const std::size_t harmonics = std::min(cosine.size(), sine.size());
    if (harmonics > std::size_t(size_ / 2) + 1)
        throw std::invalid_argument("XHarmonicSum: too many harmonics");
    // x[i] = Re sum_h (cosine - i sine) e^(+2 pi i h i / N): an inverse transform, unscaled, in
    // plain real arithmetic (a complex product guards against infinities at a call per product).
    const int n = size_;
    re_.assign(std::size_t(n), 0.0);
    im_.assign(std::size_t(n), 0.0);
    for (std::size_t h = 1; h < harmonics; ++h) {
        re_[h] = cosine[h];
        im_[h] = -sine[h];
    }
    double* re = re_.data();
    double* im = im_.data();
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    const CosSin* circle = unitCircle();
    for (int length = 2; length <= n; length <<= 1) {
        const int half = length / 2, step = kCycle / length;
        for (int start = 0; start < n; start += length)
            for (int k = 0; k < half; ++k) {
                const CosSin& u = circle[k * step];
                const int a = start + k, b = a + half;
                const double tr = re[b] * u.c - im[b] * u.s, ti = re[b] * u.s + im[b] * u.c;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
    }
    std::copy(re, re + n, sum_.begin());
}

void XHarmonicSum::Add(int h, double cosine, double sine) {
    const CosSin* circle = unitCircle();
    // Point i of harmonic h sits at h i (mod N) on this cycle: h i step on the shared one.
    const unsigned stride = unsigned(h) * unsigned(step_);
    unsigned k = 0;
    double* s = sum_.data();
    for (int i = 0; i < size_; ++i, k += stride) {
        const CosSin& u = circle[k & (kCycle - 1)];
        s[i] += cosine * u.c + sine * u.s;
    }
}

float XHarmonicSum::Store(float* dest, float offset) const {
    float peak = 0.0f;
    bool bad = false;
    for (int i = 0; i < size_; ++i) {
        const float v = float(sum_[std::size_t(i)]) - offset;
        dest[i] = v;
        bad = bad || std::isnan(v);
        peak = std::max(peak, std::fabs(v));
    }
    return bad ? std::numeric_limits<float>::quiet_NaN() : peak;
}

} // namespace mv
