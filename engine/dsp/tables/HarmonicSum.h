#pragma once
// A cycle summed harmonic by harmonic, in double precision. Band-limited levels that each hold
// one harmonic more than the one before are written from the running sum: one pass over the
// points per level instead of a whole inverse transform per level. A level that holds many
// harmonics more than the one before is summed whole by one inverse transform instead: adding
// them one by one costs a pass per harmonic, thousands of passes for a table whose first level
// starts high or whose levels lie far apart.
#include <vector>

namespace mv {

// Harmonics added at once from which one inverse transform of 2^log2Size points costs less than
// adding them one by one (a transform costs about 2 log2 N passes over the points).
inline int HarmonicAssignFrom(int log2Size) {
    return 2 * (log2Size > 1 ? log2Size : 1);
}

class XHarmonicSum {
public:
    // A cycle of 2^log2Size points (0..13), all 0.
    explicit XHarmonicSum(int log2Size);

    int Size() const { return size_; }
    // Adds cosine * cos(2 pi h i / N) + sine * sin(2 pi h i / N) to every point i.
    void Add(int h, double cosine, double sine);
    // The sum of harmonics 1 .. cosine.size() - 1 (index 0 unused), cosine[h] * cos(2 pi h i / N)
    // + sine[h] * sin(2 pi h i / N), in place of what was summed; at most N / 2 harmonics.
    void Assign(const std::vector<double>& cosine, const std::vector<double>& sine);
    // Harmonics to add at once from which Assign costs less than Add one by one.
    int AssignFrom() const { return HarmonicAssignFrom(log2Size_); }
    // Back to all 0.
    void Clear();
    double At(int i) const { return sum_[std::size_t(i)]; }
    // dest[i] := float(sum[i]) - offset for i = 0..N-1; returns the largest |dest[i]|, or NaN
    // when a value is not a number.
    float Store(float* dest, float offset) const;

private:
    int size_;
    int step_; // points of the shared 8,192-point cycle per point of this one
    int log2Size_;
    std::vector<double> sum_;
    std::vector<double> re_, im_; // Assign's transform
};

} // namespace mv
