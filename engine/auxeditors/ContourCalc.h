#pragma once
// The contour window's computations without the window: shape commands on a contour's points,
// the multi-contour commands, the expression calculator and the move between a contour's points
// and its spectrum. Each works on the part record; marking contours changed and applying the
// edit is the caller's (ContourEditor).
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/patch/XPatch.h"

namespace mv {

class XEvaluator;

// Linear+ (sign +1) / Linear- (-1): all entries 0, then point i := (2i / size - 1) * sign.
void LinearContour(XPatch& patch, int contour, int sign);
// Stretch+: the points spread over 0..1 with 0 always inside the range. False when flat.
bool StretchContour(XPatch& patch, int contour);
// Expand-: points in 0..hi become -hi..hi. False when flat or a point is negative.
bool ExpandContour(XPatch& patch, int contour);
// Contours first .. first+count-1 (cut at contour 99) divided by their common peak; the
// contours changed (none when the peak is 0 or 1, or count <= 0).
std::vector<int> NormalizeContours(XPatch& patch, int first, int count);
// The source's settings and points into first .. first+count-1 (cut at 99), read from a
// snapshot taken before the first write, so a source inside the run is copied as it was.
// Nothing when first is the source. The contours changed.
std::vector<int> PasteContours(XPatch& patch, int source, int first, int count);

// The elements a calculation runs over: element I (1..Count) is Data[First + (I - 1) * Stride].
struct CalcElements {
    float* Data = nullptr;
    int First = 0;
    int Stride = 1;
    int Count = 0;
    float& At(int i) const { return Data[First + (i - 1) * Stride]; }
};

// The calculator's evaluation: the expression once per element with I, J, N, X = (I - 1) / N,
// Y, storing each result at once. Indexed names Y[e], Z[e] (1..N, else 0) and Y{e}, Z{e}
// (wrapped) read the values before the calculation (Y) and as they stand (Z); the index
// expression is evaluated by an evaluator of its own level, so nesting never re-enters one, and
// nesting deeper than kMaxIndexDepth is an error. A NaN or huge index is out of range. A result
// that is not a finite number is an error: the elements are restored and EInvalidExpression
// (or the evaluator's error) is thrown.
class ContourCalculator {
public:
    static constexpr int kMaxIndexDepth = 8;
    ContourCalculator();
    ~ContourCalculator();
    void Run(std::string_view text, const CalcElements& elements);

private:
    double indexed(int level, const std::string& name, bool& found);
    double evaluate(int level, std::string_view text);

    std::vector<std::unique_ptr<XEvaluator>> levels_;
    CalcElements live_;
    std::vector<float> before_;
    int32_t i_ = 0, n_ = 0;
    double x_ = 0.0, y_ = 0.0;
};

// Points to spectrum: the FFT of the size = 2^bits points; harmonics 0..n-1 (n = min(size / 2,
// maxWindowSetting + 1)) scaled so the largest real and imaginary parts are 1 (scales of 0 count
// as 1); spectrum receives the size values (pairs real, imaginary per harmonic).
void AnalyseContour(const float* points, int bits, int32_t maxWindowSetting, float* spectrum,
                    float& realScale, float& imagScale);
// Spectrum to points: the scales put back, resynthesised, peak-normalised unless the peak is 0
// or 1, guard entry set. Points that would not be finite become 0.
void SynthesizeContour(float* points, int bits, int32_t maxWindowSetting, const float* spectrum,
                       float realScale, float imagScale);

} // namespace mv
