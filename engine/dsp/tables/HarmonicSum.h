#pragma once
// A cycle summed harmonic by harmonic, in double precision. Band-limited levels that each hold
// one harmonic more than the one before are written from the running sum: one pass over the
// points per level instead of a whole inverse transform per level.
#include <vector>

namespace mv {

class XHarmonicSum {
public:
    // A cycle of 2^log2Size points (0..13), all 0.
    explicit XHarmonicSum(int log2Size);

    int Size() const { return size_; }
    // Adds cosine * cos(2 pi h i / N) + sine * sin(2 pi h i / N) to every point i.
    void Add(int h, double cosine, double sine);
    double At(int i) const { return sum_[std::size_t(i)]; }
    // dest[i] := float(sum[i]) - offset for i = 0..N-1; returns the largest |dest[i]|, or NaN
    // when a value is not a number.
    float Store(float* dest, float offset) const;

private:
    int size_;
    int step_; // points of the shared 8,192-point cycle per point of this one
    std::vector<double> sum_;
};

} // namespace mv
