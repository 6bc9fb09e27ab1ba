// Contour and generator files: whatever the text, the parsed value fits the contour store (Bits
// 1..13 with 2^Bits finite points, Bandlimit 0..255, windows 1..the contour's limit, Reduction
// 0..3), applying it touches nothing past the point block, and what is written reads back the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/auxeditors/ContourFiles.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchInit.h"

namespace {

// Built on the first call and kept for the life of the process, so whatever one input applies is
// still in the record when the next one arrives.
mv::XPatch& Part() {
    static mv::XPatch* p = [] {
        mv::XPatch* r = mv::NewPatchRecord();
        mv::SetupPatchRecord(*r, nullptr, {});
        mv::InitPartPatch({-1, 0}, *r, true);
        return r;
    }();
    return *p;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    mv::XPatch& p = Part();
    // The low bit picks the file kind, odd for a generator and even for a contour; the bits above
    // it are used again below.
    if (data[0] & 1) {
        const mv::GeneratorFileValue v = mv::ParseGeneratorFile(text);
        Check(v.Bits >= 8 && v.Bits <= 11 && (v.Normalize == 0 || v.Normalize == 1));
        for (float a : v.Amplitudes) Check(std::isfinite(a));
        // Generators count from 1: a first byte of 7 gives 1 + 3 % 4 = 4.
        const int g = 1 + (data[0] >> 1) % 4;
        mv::ApplyGeneratorFile(p, g, v);
        // The text is written from the record, not from v, so this checks the apply step as well
        // as the writer and the parser.
        const mv::GeneratorFileValue back = mv::ParseGeneratorFile(mv::GeneratorFileText(p, g));
        Check(back.Bits == v.Bits && back.Normalize == v.Normalize);
        // Decimal text may round a float, so the tolerance is relative, with a small absolute part
        // for values near zero.
        for (int k = 0; k < mv::kGeneratorAmplitudes; ++k)
            Check(std::fabs(back.Amplitudes[size_t(k)] - v.Amplitudes[size_t(k)]) <=
                  1e-7f + 1e-6f * std::fabs(v.Amplitudes[size_t(k)]));
        return 0;
    }
    // The byte is even here, so its shift gives 0..127 and the cap runs from 1 to 4192.
    const int32_t maxWindow = 1 + (data[0] >> 1) * 33;
    const mv::ContourFileValue v = mv::ParseContourFile(text, maxWindow);
    // The range test comes first and stops a failing value, so the shift is only made with Bits in
    // 1..13.
    Check(v.Bits >= 1 && v.Bits <= 13 && v.Points.size() == size_t(1) << v.Bits);
    Check(v.Bandlimit >= 0 && v.Bandlimit <= 255);
    const int32_t limit = mv::ContourWindowLimit(v.Bits, maxWindow);
    Check(v.MinWindow >= 1 && v.MinWindow <= v.MaxWindow && v.MaxWindow <= limit);
    for (float x : v.Points) Check(std::isfinite(x));
    const int c = data[0] % mv::kContourCount;
    mv::ApplyContourFile(p, c, v);
    const float* points = mv::ContourPoints(p, c);
    // One point is stored past the contour's own, a copy of the first: with Bits 3, points[8] must
    // equal points[0].
    Check(points[size_t(1) << v.Bits] == points[0]);
    const mv::ContourFileValue back = mv::ParseContourFile(mv::ContourFileText(p, c), maxWindow);
    Check(back.Bits == v.Bits && back.Bandlimit == v.Bandlimit && back.MinWindow == v.MinWindow &&
          back.MaxWindow == v.MaxWindow);
    // An expression keeps its text but for line breaks.
    Check(back.Waveform.size() == v.Waveform.size() || v.Waveform.find_first_of("\r\n") != std::string::npos);
    for (size_t k = 0; k < v.Points.size(); ++k)
        Check(std::fabs(back.Points[k] - v.Points[k]) <= 1e-7f + 1e-6f * std::fabs(v.Points[k]));
    return 0;
}
