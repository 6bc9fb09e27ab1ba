#include "tools/wavegen/WaveFormulas.h"

#include <cmath>
#include <complex>
#include <cstdint>

#include "engine/dsp/tables/StoredWaveLayout.h"

namespace wavegen {

namespace {

constexpr double kPi = 3.14159265358979323846;
using cplx = std::complex<double>;

// A periodic piecewise-linear shape on [0, 1): breakpoints (position, value at the start of
// the segment, value at its end). Fourier coefficient h of such a shape in closed form.
struct Segment {
    double from, to, v0, v1;
};

cplx segmentsCoefficient(const std::vector<Segment>& segs, int h) {
    const double w = 2.0 * kPi * h;
    cplx sum = 0.0;
    for (const Segment& s : segs) {
        if (s.to <= s.from) continue;
        const double b = (s.v1 - s.v0) / (s.to - s.from);
        const double a = s.v0 - b * s.from;
        // Antiderivative of (a + b t) e^(-i w t): e^(-i w t) ((a + b t) / (-i w) + b / w^2).
        auto F = [&](double t) {
            const cplx e = std::exp(cplx(0.0, -w * t));
            return e * ((a + b * t) / cplx(0.0, -w) + b / (w * w));
        };
        sum += F(s.to) - F(s.from);
    }
    return sum;
}

struct Spectrum {
    std::vector<double> amp;   // harmonic h at index h
    std::vector<double> phase; // added to the sine phase
};

std::vector<float> synthesize(const Spectrum& s, int points) {
    std::vector<float> out(std::size_t(points), 0.0f);
    const int top = points / 2 - 1;
    for (int i = 0; i < points; ++i) {
        const double x = double(i) / points;
        double v = 0.0;
        for (int h = 1; h <= top && h < int(s.amp.size()); ++h)
            if (s.amp[std::size_t(h)] != 0.0)
                v += s.amp[std::size_t(h)] * std::sin(2.0 * kPi * h * x + s.phase[std::size_t(h)]);
        out[std::size_t(i)] = float(v);
    }
    return out;
}

Spectrum fromSegments(const std::vector<Segment>& segs, int top) {
    Spectrum s{std::vector<double>(std::size_t(top) + 1, 0.0),
               std::vector<double>(std::size_t(top) + 1, 0.0)};
    for (int h = 1; h <= top; ++h) {
        // f(x) = sum 2 Re(c_h e^(i w x)) = sum 2 |c_h| sin(w x + arg(c_h) + pi/2)
        const cplx c = segmentsCoefficient(segs, h);
        s.amp[std::size_t(h)] = 2.0 * std::abs(c);
        s.phase[std::size_t(h)] = std::arg(c) + kPi / 2.0;
    }
    return s;
}

Spectrum sineSpectrum(int top) {
    return {std::vector<double>(std::size_t(top) + 1, 0.0), std::vector<double>(std::size_t(top) + 1, 0.0)};
}

double gauss(double x, double centre, double width) {
    const double d = (x - centre) / width;
    return std::exp(-d * d);
}

std::uint32_t xorshift(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Vowel formants in harmonics of a 110 Hz voice: a, e, i, o, u.
constexpr double kVowels[5][2] = {{700 / 110.0, 1220 / 110.0},
                                  {530 / 110.0, 1840 / 110.0},
                                  {270 / 110.0, 2290 / 110.0},
                                  {570 / 110.0, 840 / 110.0},
                                  {300 / 110.0, 870 / 110.0}};

Spectrum familySpectrum(int family, double v, double t, int top) {
    Spectrum s = sineSpectrum(top);
    auto& a = s.amp;
    switch (family) {
    case 0: { // pulse width from square to a narrow pulse
        const double width = 0.5 - t * (0.47 - 0.2 * v);
        return fromSegments({{0.0, width, 1.0, 1.0}, {width, 1.0, -1.0, -1.0}}, top);
    }
    case 1: // saw to square: the even harmonics fade
        for (int h = 1; h <= top; ++h) a[std::size_t(h)] = (h % 2 ? 1.0 : (1.0 - t) * (1.0 - 0.5 * v)) / h;
        return s;
    case 2: { // hard-synced saw, the slave running 1 .. 2 + 6v times faster
        const double ratio = 1.0 + t * (1.0 + 6.0 * v);
        std::vector<Segment> segs;
        double start = 0.0;
        while (start < 1.0) {
            const double end = std::min(1.0, start + 1.0 / ratio);
            segs.push_back({start, end, -1.0, -1.0 + 2.0 * (end - start) * ratio});
            start = end;
        }
        return fromSegments(segs, top);
    }
    case 3: { // one resonance sweeping over a saw
        const double centre = 2.0 + t * (12.0 + 30.0 * v);
        const double width = 1.5 + 3.0 * v;
        for (int h = 1; h <= top; ++h) a[std::size_t(h)] = (0.15 + gauss(h, centre, width)) / h;
        return s;
    }
    case 4: { // vowels a-e-i-o-u and back to a
        const double pos = t * 5.0;
        const int k = std::min(int(pos), 4);
        const double f = pos - k;
        const double* p = kVowels[k];
        const double* q = kVowels[(k + 1) % 5];
        const double f1 = p[0] + (q[0] - p[0]) * f, f2 = p[1] + (q[1] - p[1]) * f;
        const double width = 1.2 + 1.5 * v;
        for (int h = 1; h <= top; ++h)
            a[std::size_t(h)] =
                (gauss(h, f1, width) + 0.6 * gauss(h, f2, width * 1.4) + 0.05) / std::sqrt(double(h));
        return s;
    }
    case 5: { // odd harmonics with a slope that steepens, even ones mixed in by the variant
        const double slope = 0.5 + 1.5 * t;
        for (int h = 1; h <= top; ++h) a[std::size_t(h)] = (h % 2 ? 1.0 : v) / std::pow(double(h), slope);
        return s;
    }
    case 6: { // trapezoid from triangle to square
        const double edge = 0.24 * (1.0 - t) + 0.01;
        const double level = 1.0;
        return fromSegments({{0.0, edge, 0.0, level},
                             {edge, 0.5 - edge, level, level},
                             {0.5 - edge, 0.5 + edge, level, -level},
                             {0.5 + edge, 1.0 - edge, -level, -level},
                             {1.0 - edge, 1.0, -level, 0.0}},
                            top);
    }
    case 7: { // bell-like: a few strong partials whose weights wander
        const int partials[] = {1, 2, 3, 5, 7, 9, 11, 14, 17, 21, 26, 31};
        for (int k = 0; k < 12; ++k) {
            const int h = partials[k];
            if (h > top) break;
            a[std::size_t(h)] =
                std::exp(-k / (1.0 + 6.0 * t)) * (0.6 + 0.4 * std::cos(kPi * (t * (k + 1) + v)));
            s.phase[std::size_t(h)] = k * 0.7;
        }
        return s;
    }
    case 8: // a comb moving through a saw spectrum
        for (int h = 1; h <= top; ++h)
            a[std::size_t(h)] =
                (0.55 + 0.45 * std::cos(2.0 * kPi * h * (0.05 + 0.2 * v) + 2.0 * kPi * t)) / h;
        return s;
    default: { // seeded additive spectra, crossfaded from one to the next
        std::uint32_t seedA = 0x9E3779B9u ^ std::uint32_t(v * 1e6);
        std::uint32_t seedB = seedA * 2654435761u + 1u;
        for (int h = 1; h <= top; ++h) {
            const double ra = double(xorshift(seedA) >> 8) / double(1 << 24);
            const double rb = double(xorshift(seedB) >> 8) / double(1 << 24);
            a[std::size_t(h)] = ((1.0 - t) * ra + t * rb) / std::pow(double(h), 0.8);
        }
        return s;
    }
    }
}

void append(std::vector<float>& out, const std::vector<float>& frame) {
    out.insert(out.end(), frame.begin(), frame.end());
}

void appendSet(std::vector<float>& out, int family, double variant, int frames, int points) {
    for (int f = 0; f < frames; ++f) append(out, Frame(family, variant, f, frames, points));
}

} // namespace

std::vector<float> AnalogSawCycle() {
    using namespace mv::stored_waves;
    std::vector<float> out;
    out.reserve(kAnalogSawFloats);
    const double rise = 0.012;
    for (int i = 0; i < kAnalogSawPoints; ++i) {
        const double t = double(i) / kAnalogSawPoints;
        double v;
        if (t < rise) {
            const double u = t / rise;
            v = -0.42 + 1.09 * u * u * (3.0 - 2.0 * u); // steep rise through 0 to 0.67
        } else {
            const double u = (t - rise) / (1.0 - rise);
            const double fall = (1.0 - std::exp(-1.6 * u)) / (1.0 - std::exp(-1.6));
            const double ring = 0.03 * std::sin(2.0 * kPi * 3.0 * u) * std::exp(-12.0 * u);
            v = 0.67 - 1.54 * fall + ring; // slow fall to -0.87 with a little ringing after the edge
        }
        out.push_back(float(v));
    }
    for (int i = 0; i < 5; ++i) out.push_back(out[std::size_t(i)]);
    return out;
}

std::vector<float> Frame(int family, double variant, int frame, int frames, int points) {
    const double t = frames > 1 ? double(frame) / (frames - 1) : 0.0;
    return synthesize(familySpectrum(family, variant, t, points / 2 - 1), points);
}

std::vector<float> AllStoredWaves() {
    using namespace mv::stored_waves;
    std::vector<float> out;
    out.reserve(std::size_t(kTotalFloats));
    append(out, AnalogSawCycle());
    appendSet(out, 1, 0.0, kFrameSet33Frames, kFramePoints); // id 46: saw to square
    appendSet(out, 0, 0.0, kFrameSet33Frames, kFramePoints); // id 47: pulse width
    // id 48: five sweeps of 60 frames
    const int families300[5] = {3, 2, 4, 5, 6};
    for (int family : families300) appendSet(out, family, 0.5, 60, kFramePoints);
    appendSet(out, 2, 1.0, kFrameSet256Frames, kFrameSet256Points); // id 49: sync sweep
    appendSet(out, 4, 0.3, kFrameSet95Frames, kFramePoints);        // id 50: vowels
    for (int set = 0; set < kBankSets; ++set)
        appendSet(out, set % 10, double(set / 10) / 12.0, kBankFrames, kFramePoints);
    return out;
}

} // namespace wavegen
