/*
 * Computes the engine's lookup tables: InitDspTables allocates the blocks from the wave memory and
 * then runs the fill functions, some of which read tables filled before them. Apart from these, a
 * process-wide sine table serves TableSin, TableCos and TableSinPi, and DirichletKernel is built
 * on the last. Interpolated tables carry one or two guard entries, so a reader at the last point
 * can still fetch the entry after it.
 */
#include "engine/dsp/tables/DspTables.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/patch/XWaveMemory.h"

namespace mv {

namespace {

constexpr double kPi = 3.14159265358979323846;

void fillSine(float* t) {
    for (int i = 0; i < 8192; ++i) t[i] = float(std::sin(2.0 * kPi * i / 8192.0));
    t[4096] = 0.0f; // sin(pi) in floating point is not quite 0
    t[8192] = t[0];
    t[8193] = t[1];
}

// The exponent runs from -22 to 22, with 11 octaves to 8,192 entries: j = 24576 gives 2^11 = 2048.
void fillPow2(float* t) {
    for (int j = 0; j <= 32768; ++j) t[j] = float(std::exp2(11.0 * double(j - 16384) / 8192.0));
    t[32769] = t[32768];
}

void fillOpWaves(float* rows) {
    for (int k = 1; k <= 8; ++k) {
        float* t = rows + (k - 1) * XLookupTables::kOpWaveStride;
        for (int i = 0; i <= 4096; ++i) {
            const double x = i / 4096.0;
            const double tri = x <= 0.5 ? 2.0 * x : 2.0 - 2.0 * x;
            double v = 0.0;
            switch (k) {
            case 1:
                v = std::sin(kPi * x) * std::sin(kPi * x);
                break;
            case 2:
                v = std::sin(kPi * x);
                break;
            case 3:
                v = x * x;
                break;
            case 4:
                v = x;
                break;
            case 5:
                v = std::sqrt(x);
                break;
            case 6:
                v = tri * tri;
                break;
            case 7:
                v = tri;
                break;
            default:
                v = std::sqrt(tri);
                break;
            }
            t[i] = float(v);
        }
        t[4097] = t[4096];
    }
}

void fillCycles(XLookupTables& t) {
    for (int i = 0; i < 8192; ++i) {
        const double x = i / 8192.0;
        t.RampTable[i] = float(x);
        t.SawTable[i] = float(2.0 * x - 1.0);
        t.SquareTable[i] = i < 4096 ? 1.0f : -1.0f;
        // The second half of the triangle negates the first, so the entry 4,096 back must already
        // be filled: i = 6144 takes -t[2048] = 0.
        t.TriangleTable[i] = i < 4096 ? float(4.0 * x - 1.0) : -t.TriangleTable[i - 4096];
    }
    // Ramp and saw guards hold the end value 1 instead of wrapping, so interpolation after the
    // last point climbs on rather than dropping to the start.
    t.RampTable[8192] = t.RampTable[8193] = 1.0f;
    t.SawTable[8192] = t.SawTable[8193] = 1.0f;
    t.SquareTable[8192] = t.SquareTable[8193] = -1.0f;
    t.TriangleTable[8192] = t.TriangleTable[8193] = -1.0f;
}

void fillCurves(XLookupTables& t) {
    for (int k = 1; k <= 10; ++k) {
        float* lg = t.LogCurves + (k - 1) * XLookupTables::kCurveStride;
        float* ex = t.ExpCurves + (k - 1) * XLookupTables::kCurveStride;
        const double den = std::exp(double(k)) - 1.0;
        for (int i = 0; i <= 8192; ++i) {
            const double x = i / 8192.0;
            // The two curves mirror each other, lg(x) = 1 - ex(1 - x): for k = 1 at x = 0.5 they
            // give about 0.622 and 0.378.
            lg[i] = float(1.0 - (std::exp(k * (1.0 - x)) - 1.0) / den);
            ex[i] = float((std::exp(k * x) - 1.0) / den);
        }
        lg[0] = ex[0] = 0.0f;
        lg[8192] = ex[8192] = 1.0f;
        lg[8193] = ex[8193] = 1.0f;
    }
    for (int i = 0; i <= 8192; ++i) t.TanhTable[i] = float(std::tanh(i / double(XLookupTables::kTanhScale)));
    t.TanhTable[8193] = t.TanhTable[8192];
}

// Each entry is n^t - 1 for t = -1..1, so curve 1 (n = 2) runs from -0.5 through 0 to 1. Curve 8
// takes its n from noteRatio and gets no stepped copy.
void fillRatioCurves(float* rows, double noteRatio) {
    auto row = [rows](int c) { return rows + (c - 1) * XLookupTables::kRatioStride; };
    for (int c = 1; c <= 8; ++c) {
        const double n = c <= 7 ? double(c + 1) : noteRatio;
        float* t = row(c);
        for (int i = 0; i <= 16384; ++i) t[i] = float(std::pow(n, i / 8192.0 - 1.0) - 1.0);
        t[8192] = 0.0f;
        t[16385] = t[16384];
    }
    // Curves 9..15: curves 1..7 held in steps of 1 / (12 (n - 1)) of t.
    for (int c = 1; c <= 7; ++c) {
        const double n = double(c + 1);
        const double step = 1.0 / (12.0 * (n - 1.0));
        const float* src = row(c);
        float* t = row(c + 8);
        // Steps on the grid -1 + k step, so the last one reaches the top of the curve.
        int k = 0;
        float held = src[0];
        for (int i = 0; i <= 16384; ++i) {
            const double pos = i / 8192.0 - 1.0;
            // Even the smallest step, 1/84 for n = 8, spans about 97 entries, so one advance per
            // entry is enough. The 1e-9 lets a grid point count as reached despite rounding, above
            // all the last one at t = 1.
            if (pos + 1e-9 >= -1.0 + (k + 1) * step) {
                ++k;
                held = src[i];
            }
            t[i] = held;
        }
        t[16385] = t[16384];
    }
}

// Rows 1 to 10 follow the log curves and rows 11 to 20 the exp curves, so fillCurves must have
// run. Index (i + 1) * 64 makes velocity 127 read the curve's last entry, 1, and stay 127. Row 11
// at 63 gives 63 * 0.378 = 23.8, cut to 23.
void fillVelocity(XLookupTables& t) {
    std::uint8_t* v = t.VelocityCurveTable;
    for (int i = 0; i < 128; ++i) v[i] = std::uint8_t(i);
    for (int r = 1; r <= 20; ++r) {
        const float* curve = r <= 10 ? t.LogCurve(r) : t.ExpCurve(r - 10);
        std::uint8_t* row = v + r * 128;
        row[0] = 0;
        for (int i = 1; i < 128; ++i) {
            const int x = int(float(i) * curve[(i + 1) * 64]);
            // In these rows only velocity 0 maps to 0: low products are lifted to 1.
            row[i] = std::uint8_t(std::clamp(x, 1, 127));
        }
    }
}

// Assembles the cycles from pieces of sine (s, s2) and squared sine (q, q2), s2 running at twice
// the rate. Waves 2 and 4 to 8 are written in their first half alone; the rest keeps what the
// block held and is silent only if that was zero.
void fillBasicWaves(float* w, const float* sine) {
    auto wave = [w](int k) { return w + (k - 1) * XLookupTables::kBasicWaveSize; };
    auto s = [sine](int i) { return sine[8 * i]; }; // sin(2 pi i / 1024)
    auto q = [&s](int i) { return s(i) * s(i); };
    auto s2 = [sine](int j) { return sine[16 * j]; }; // sin(2 pi j / 512)
    auto q2 = [&s2](int j) { return s2(j) * s2(j); };

    for (int i = 0; i < 1024; ++i) {
        wave(1)[i] = i <= 512 ? q(i) : -q(i);
        if (i <= 512) wave(2)[i] = s(i);
        wave(9)[i] = i <= 256 ? q(i) : (i <= 512 ? s(i) : 0.0f);
        wave(10)[i] = i <= 256 ? q(i) : (i <= 768 ? s(i) : -q(i));
        wave(11)[i] = i <= 512 ? s(i) : -q(i);
    }
    for (int j = 0; j < 256; ++j) {
        wave(3)[j] = wave(3)[256 + j] = q2(j);
        wave(3)[512 + j] = wave(3)[768 + j] = -q2(j);
        wave(4)[j] = s2(j);
        wave(4)[256 + j] = -s2(j);
        wave(5)[j] = q2(j);
        wave(5)[256 + j] = -q2(j);
        wave(6)[j] = wave(6)[256 + j] = s2(j);
        wave(7)[j] = wave(7)[256 + j] = q2(j);
    }
    // Each j fills four quarter arcs at once; neighbours meet on a shared point with the same
    // value, as at 128, where q2 and s2 are both 1.
    for (int j = 0; j <= 128; ++j) {
        float* w8 = wave(8);
        w8[j] = q2(j);
        w8[256 - j] = s2(j);
        w8[256 + j] = -s2(j);
        w8[512 - j] = -q2(j);
    }
    for (int k = 12; k <= 15; ++k)
        for (int i = 384; i <= 896; ++i) wave(k)[i] = -1.0f;
    for (int j = 0; j <= 128; ++j) {
        const bool tail = j >= 1; // there is no entry 1024
        float* w12 = wave(12);
        w12[j] = w12[256 - j] = s2(j);
        w12[256 + j] = -s2(j);
        if (tail) w12[1024 - j] = -s2(j);
        float* w13 = wave(13);
        w13[j] = w13[256 - j] = q2(j);
        w13[256 + j] = -q2(j);
        if (tail) w13[1024 - j] = -q2(j);
        float* w14 = wave(14);
        w14[j] = s2(j);
        w14[256 - j] = q2(j);
        w14[256 + j] = -q2(j);
        if (tail) w14[1024 - j] = -q2(j);
        float* w15 = wave(15);
        w15[j] = s2(j);
        w15[256 - j] = q2(j);
        w15[256 + j] = -q2(j);
        if (tail) w15[1024 - j] = -s2(j);
    }
}

// The curves do not reach 1: at full input curve 1 ends at 0.5 and curve 8 at about 0.92.
void fillSaturators(float* rows) {
    for (int c = 1; c <= 8; ++c) {
        float* t = rows + (c - 1) * XLookupTables::kCurveStride;
        for (int i = 0; i <= 8192; ++i) t[i] = float(std::atan(c * (i / 8192.0)) * 2.0 / kPi);
        t[8193] = t[8192];
    }
}

void fillShaperAndFormantTables(XLookupTables& t) {
    for (int i = 0; i <= 1024; ++i) t.TanTable[i] = float(std::tan(kPi * i / 4096.0));
    t.TanTable[1025] = t.TanTable[1024];
    for (int i = 0; i <= 8192; ++i) t.DecayTable[i] = float(std::exp(-5.0 * i / 8192.0));
    t.DecayTable[8193] = t.DecayTable[8192];

    float* p0 = t.PowerSineTables;
    for (int j = 0; j < 8194; ++j) p0[j] = 0.5f * t.SineTable[j];
    for (int k = 1; k <= 8; ++k) {
        float* p = t.PowerSineTables + k * XLookupTables::kCurveStride;
        // The even power repeats every 1,024 entries, giving eight pulses a table. Running j to
        // 8193 fills the guards from the same formula.
        for (int j = 0; j < 8194; ++j) p[j] = float(std::pow(std::sin(8.0 * kPi * j / 8192.0), 2.0 * k));
    }
}

} // namespace

void InitDspTables(XLookupTables& t, XWaveMemory& m, const XDspTableSettings& settings) {
    using L = XLookupTables;
    t.Pow2Table = m.AllocFloats(L::kPow2Entries);
    t.SineTable = m.AllocFloats(L::kCycleEntries);
    t.OpWaveTables = m.AllocFloats(8 * L::kOpWaveStride);
    t.RampTable = m.AllocFloats(L::kCycleEntries);
    t.SawTable = m.AllocFloats(L::kCycleEntries);
    t.SquareTable = m.AllocFloats(L::kCycleEntries);
    t.TriangleTable = m.AllocFloats(L::kCycleEntries);
    t.LogCurves = m.AllocFloats(10 * L::kCurveStride);
    t.ExpCurves = m.AllocFloats(10 * L::kCurveStride);
    t.TanhTable = m.AllocFloats(L::kCurveEntries);
    t.RatioCurves = m.AllocFloats(15 * L::kRatioStride);
    t.VelocityCurveTable = static_cast<std::uint8_t*>(m.Alloc(L::kVelocityRows * 128));
    t.BasicWaves = m.AllocFloats(L::kBasicWaveCount * L::kBasicWaveSize);
    t.SaturatorCurves = m.AllocFloats(8 * L::kCurveStride);
    t.TanTable = m.AllocFloats(L::kTanEntries);
    t.DecayTable = m.AllocFloats(L::kCurveEntries);
    t.PowerSineTables = m.AllocFloats(9 * L::kCurveStride);

    // Order matters here: fillVelocity reads the curves of fillCurves, and fillBasicWaves and
    // fillShaperAndFormantTables read SineTable.
    fillPow2(t.Pow2Table);
    fillSine(t.SineTable);
    fillOpWaves(t.OpWaveTables);
    fillCycles(t);
    fillCurves(t);
    fillRatioCurves(t.RatioCurves, double(settings.NoteRatio128To64));
    fillVelocity(t);
    fillBasicWaves(t.BasicWaves, t.SineTable);
    fillSaturators(t.SaturatorCurves);
    fillShaperAndFormantTables(t);
}

const float* ProcessSineTable() {
    static float table[XLookupTables::kCycleEntries];
    static std::once_flag once;
    std::call_once(once, [] { fillSine(table); });
    return table;
}

namespace {

// Linear interpolation at a position counted in table points, wrapped to one cycle.
float sineAt(float position) {
    // Without this return a NaN or infinity would reach int(p), where the conversion is undefined;
    // infinity minus itself gives NaN too.
    if (!std::isfinite(position)) return position - position; // NaN stays NaN
    const float* t = ProcessSineTable();
    double p = double(position);
    p -= 8192.0 * std::floor(p / 8192.0);
    int i = int(p);
    // Adding a full cycle to a tiny negative position can round to exactly 8192, one past the last
    // point.
    if (i >= 8192) {
        i = 0;
        p = 0.0;
    }
    const float f = float(p - double(i));
    return t[i] + f * (t[i + 1] - t[i]);
}

} // namespace

float TableSin(float x) {
    return sineAt(x * 8192.0f);
}
float TableCos(float x) {
    return sineAt(x * 8192.0f + 2048.0f);
}
float TableSinPi(float x) {
    return sineAt(x * 4096.0f);
}

float DirichletKernel(int a, float x) {
    const float d = TableSinPi(x);
    // At x = 0 the quotient tends to 2a + 1, so the whole expression tends to 1. The exact test
    // works because fillSine stores true zeros at 0 and 4096. The caller must keep a above 0, as
    // it divides the result.
    if (d == 0.0f) return 1.0f;
    return (TableSinPi(float(2 * a + 1) * x) / d - 1.0f) / float(2 * a);
}

void FillHannCurve(float (&curve)[256]) {
    // Dividing by 255 rather than 256 puts a zero at both ends, entries 0 and 255.
    for (int i = 0; i < 256; ++i) curve[i] = float((1.0 - std::cos(2.0 * kPi * i / 255.0)) / 2.0);
}

float KernelPitchConstant() {
    return float(std::pow(440.0, -1.0 / 8.0));
}

} // namespace mv
