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
    sum_.assign(std::size_t(size_), 0.0);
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
