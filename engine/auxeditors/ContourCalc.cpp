/*
 * Edits the contours of a patch in place, fills elements from a typed expression, and converts a
 * contour to a scaled spectrum and back. The contour edits work on the first 2^Bits points; those
 * on a run of contours return the indices they wrote, the others leave an invalid index alone. The
 * calculator takes a snapshot, evaluates the text once per element and puts the snapshot back if
 * anything throws. Analysis yields a spectrum with two scales, and synthesis needs both scales,
 * the same bits and the same window setting to undo the scaling correctly.
 */
#include "engine/auxeditors/ContourCalc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dsp/tables/XEvaluator.h"
#include "engine/dsp/tables/XFFT.h"
#include "engine/patch/ContourStore.h"

namespace mv {
namespace {

// The stored bits are clamped, so a value out of range cannot lead past the table; 3 bits give 8
// points.
int SizeOf(const XPatch& p, int c) {
    return 1 << std::clamp(p.Contours.Bits[c], 1, kContourMaxBits);
}

bool Valid(int c) {
    return c >= 0 && c < kContourCount;
}

// lo = min(0, points), hi = max(0, points).
void Range(const float* points, int size, float& lo, float& hi) {
    // Starting from zero keeps zero inside the range: points from 0.2 to 0.8 give 0 and 0.8. A NaN
    // point fails both comparisons and is passed over.
    lo = 0.0f;
    hi = 0.0f;
    for (int i = 0; i < size; ++i) {
        lo = std::min(lo, points[i]);
        hi = std::max(hi, points[i]);
    }
}

// Cuts a run off at the last contour; a negative count gives 0.
int RunLength(int first, int count) {
    return std::max(0, std::min(count, kContourCount - first));
}

} // namespace

void LinearContour(XPatch& p, int c, int sign) {
    if (!Valid(c)) return;
    float* points = ContourPoints(p, c);
    const int size = SizeOf(p, c);
    // Clears the whole table, so nothing of a longer earlier contour stays behind the new points.
    std::memset(points, 0, sizeof(XTable));
    for (int i = 0; i < size; ++i) points[i] = (2.0f * float(i) / float(size) - 1.0f) * float(sign);
}

// Maps lo..hi onto 0..1. As the range includes zero, points from 0.2 to 0.8 become 0.25 to 1, not
// 0 to 1.
bool StretchContour(XPatch& p, int c) {
    if (!Valid(c)) return false;
    float* points = ContourPoints(p, c);
    const int size = SizeOf(p, c);
    float lo, hi;
    Range(points, size, lo, hi);
    // Equal ends mean there is no height to divide by; false tells that nothing was written.
    if (!(hi > lo)) return false;
    for (int i = 0; i < size; ++i) points[i] = (points[i] - lo) / (hi - lo);
    return true;
}

// Turns a contour without negative points into one around zero: with a peak of 1, the points 0,
// 0.5 and 1 become -1, 0 and 1.
bool ExpandContour(XPatch& p, int c) {
    if (!Valid(c)) return false;
    float* points = ContourPoints(p, c);
    const int size = SizeOf(p, c);
    float lo, hi;
    Range(points, size, lo, hi);
    if (!(hi > lo) || lo < 0.0f) return false;
    for (int i = 0; i < size; ++i) points[i] = 2.0f * hi * points[i] - hi;
    return true;
}

// One peak is taken over the whole run, so the contours keep their levels relative to each other:
// peaks of 0.5 and 2 become 0.25 and 1.
std::vector<int> NormalizeContours(XPatch& p, int first, int count) {
    std::vector<int> changed;
    if (!Valid(first)) return changed;
    const int n = RunLength(first, count);
    float peak = 0.0f;
    for (int c = first; c < first + n; ++c) {
        const float* points = ContourPoints(p, c);
        for (int i = 0; i < SizeOf(p, c); ++i) peak = std::max(peak, std::fabs(points[i]));
    }
    // Silence, a peak already at 1 and an infinite peak all leave the run untouched and the list
    // empty.
    if (peak == 0.0f || peak == 1.0f || !std::isfinite(peak)) return changed;
    for (int c = first; c < first + n; ++c) {
        float* points = ContourPoints(p, c);
        for (int i = 0; i < SizeOf(p, c); ++i) points[i] /= peak;
        changed.push_back(c);
    }
    return changed;
}

std::vector<int> PasteContours(XPatch& p, int source, int first, int count) {
    std::vector<int> changed;
    if (!Valid(source) || !Valid(first) || first == source) return changed;
    XContours& s = p.Contours;
    const int bits = std::clamp(s.Bits[source], 1, kContourMaxBits);
    const int size = 1 << bits;
    const float* from = ContourPoints(p, source);
    // A copy is needed because the run may cover the source: source 3 pasted from 2 with a count
    // of 3 clears contour 3 before writing contour 4.
    const std::vector<float> snapshot(from, from + size);
    const int32_t band = s.Bandlimit[source], lo = s.MinWindow[source], hi = s.MaxWindow[source];
    for (int t = first; t < first + RunLength(first, count); ++t) {
        s.Bandlimit[t] = band;
        s.Bits[t] = bits;
        s.MinWindow[t] = lo;
        s.MaxWindow[t] = hi;
        float* points = ContourPoints(p, t);
        std::memset(points, 0, sizeof(XTable));
        std::copy(snapshot.begin(), snapshot.end(), points);
        // The point after the last repeats the first, closing the cycle.
        points[size] = points[0];
        changed.push_back(t);
    }
    return changed;
}

ContourCalculator::ContourCalculator() = default;
ContourCalculator::~ContourCalculator() = default;

// Each nesting depth has its own evaluator, made when first needed and then kept, because an index
// is worked out while the outer Evaluate is still running. Too deep a nesting throws, which Run
// answers by restoring the elements.
double ContourCalculator::evaluate(int level, std::string_view text) {
    if (level > kMaxIndexDepth) throw EInvalidExpression(text);
    while (int(levels_.size()) <= level) {
        auto e = std::make_unique<XEvaluator>();
        const int own = int(levels_.size());
        e->OnVariable = [this, own](XEvaluator&, const std::string& name, bool& isFunction, double& value) {
            bool found = false;
            const double v = indexed(own, name, found);
            if (found) {
                value = v;
                isFunction = false;
            }
        };
        levels_.push_back(std::move(e));
    }
    return levels_[size_t(level)]->Evaluate(text, i_, x_, y_, n_);
}

// Takes names such as Y[2+1]: the letter, the bracket and the last character are cut off, and 2+1
// is evaluated one level deeper. Other names return with found still false.
double ContourCalculator::indexed(int level, const std::string& name, bool& found) {
    if (name.size() < 4 || (name[1] != '[' && name[1] != '{') || (name[0] != 'Y' && name[0] != 'Z'))
        return 0.0;
    found = true;
    const double e = evaluate(level + 1, std::string_view(name).substr(2, name.size() - 3));
    const int n = live_.Count;
    // Beyond the elements (or no number at all): out of range.
    if (!std::isfinite(e) || std::fabs(e) > 1e9 || n < 1) return 0.0;
    // Fractions are cut toward zero, so 2.9 reads element 2 and 0.5 gives 0, which square brackets
    // treat as out of range.
    int64_t k = int64_t(std::trunc(e));
    if (name[1] == '{') {
        // Braces wrap the 1-based index: with 8 elements, 9 becomes 1 and 0 becomes 8. The
        // remainder of a negative number is negative in C++, hence the correction.
        int64_t m = (k - 1) % n;
        if (m < 0) m += n;
        k = m + 1;
    }
    if (k < 1 || k > n) return 0.0;
    // Y reads the snapshot taken before the run, Z the elements as they are now. Run goes upward,
    // so Z sees new results below the current element and old values from it on.
    return name[0] == 'Y' ? double(before_[size_t(k - 1)]) : double(live_.At(int(k)));
}

void ContourCalculator::Run(std::string_view text, const CalcElements& elements) {
    live_ = elements;
    const int n = elements.Count;
    before_.resize(size_t(std::max(n, 0)));
    for (int i = 1; i <= n; ++i) before_[size_t(i - 1)] = elements.At(i);
    try {
        for (int i = 1; i <= n; ++i) {
            i_ = i;
            n_ = n;
            // Runs from 0 up to but not including 1: four elements give 0, 0.25, 0.5 and 0.75.
            x_ = double(i - 1) / double(n);
            y_ = double(before_[size_t(i - 1)]);
            const double r = evaluate(0, text);
            const float f = float(r);
            // Tested after narrowing, so a result too large for a float is refused as well as a
            // NaN.
            if (!std::isfinite(f)) throw EInvalidExpression(text);
            elements.At(i) = f;
        }
    } catch (...) {
        // Puts back every element, including those already written, before the error goes on to
        // the caller.
        for (int i = 1; i <= n; ++i) elements.At(i) = before_[size_t(i - 1)];
        throw;
    }
}

void AnalyseContour(const float* points, int bits, int32_t maxWindowSetting, float* spectrum,
                    float& realScale, float& imagScale) {
    bits = std::clamp(bits, 1, kContourMaxBits);
    const int size = 1 << bits;
    XFFT fft(bits);
    // A bad point counts as 0; otherwise it would spread through the transform into the whole
    // spectrum.
    for (int i = 0; i < size; ++i) fft.SetInput(i, std::isfinite(points[i]) ? points[i] : 0.0f);
    fft.Transform();
    fft.GetResult();
    float* r = fft.Result();
    // Real and imaginary parts alternate, so size floats hold size / 2 pairs; the added 1 is for
    // pair 0. With 256 points and a setting of 63, 64 pairs are scaled.
    const int n = std::min(size / 2, maxWindowSetting + 1);
    realScale = 0.0f;
    imagScale = 0.0f;
    for (int k = 0; k < n; ++k) {
        realScale = std::max(realScale, std::fabs(r[2 * k]));
        imagScale = std::max(imagScale, std::fabs(r[2 * k + 1]));
    }
    // An all-zero part keeps a scale of 1, which avoids dividing by zero.
    if (realScale == 0.0f) realScale = 1.0f;
    if (imagScale == 0.0f) imagScale = 1.0f;
    for (int k = 0; k < n; ++k) {
        r[2 * k] /= realScale;
        r[2 * k + 1] /= imagScale;
    }
    // The spectrum must have room for size floats; pairs beyond n are copied unscaled.
    std::copy(r, r + size, spectrum);
}

void SynthesizeContour(float* points, int bits, int32_t maxWindowSetting, const float* spectrum,
                       float realScale, float imagScale) {
    bits = std::clamp(bits, 1, kContourMaxBits);
    const int size = 1 << bits;
    if (realScale == 0.0f) realScale = 1.0f;
    if (imagScale == 0.0f) imagScale = 1.0f;
    XFFT fft(bits);
    float* r = fft.Result();
    // Works in the transform's own buffer, so the caller's spectrum stays as it was.
    std::copy(spectrum, spectrum + size, r);
    const int n = std::min(size / 2, maxWindowSetting + 1);
    for (int k = 0; k < n; ++k) {
        r[2 * k] *= realScale;
        r[2 * k + 1] *= imagScale;
    }
    fft.LoadHarmonics(n, false);
    fft.Transform();
    const float peak = fft.CopyRealParts(points, 0.0f);
    // With a peak that is no number, only the bad points are zeroed and nothing is scaled.
    // Otherwise the points are divided by the peak, so the level before the analysis does not come
    // back.
    if (!std::isfinite(peak)) {
        for (int i = 0; i < size; ++i)
            if (!std::isfinite(points[i])) points[i] = 0.0f;
    } else if (peak != 0.0f && peak != 1.0f) {
        for (int i = 0; i < size; ++i) points[i] /= peak;
    }
    // Needs room for size + 1 points.
    points[size] = points[0];
}

} // namespace mv
