#pragma once
// Plain function tables of the voice engine: pitch ratios, sines, curve shapes, velocity curves,
// saturation curves and the basic single cycles. Every table read with linear interpolation has
// guard points after its last entry. Rows of a table family start 16-byte aligned.
#include <cstdint>

namespace mv {

class XWaveMemory;

struct XDspTableSettings {
    // [Engine] "MaxWindow": levels of the band-limited saws, 1..4095.
    int MaxWindow = 1023;
    // NoteFrequency(128) / NoteFrequency(64) of the engine's tuning; ratio curve 8 spans it.
    float NoteRatio128To64 = 40.317473596635935f; // 2^(64/12) with the default tuning
};

struct XLookupTables {
    static constexpr int kPow2Entries = 32770;  // 32,769 + 1 guard; index of 2^0 is 16384
    static constexpr int kCycleEntries = 8194;  // 8,192 + 2 guards
    static constexpr int kCurveEntries = 8194;  // 8,193 + 1 guard
    static constexpr int kCurveStride = 8196;   // rows padded to 16 bytes
    static constexpr int kOpWaveEntries = 4098; // 4,097 + 1 guard
    static constexpr int kOpWaveStride = 4100;
    static constexpr int kRatioEntries = 16386; // 16,385 + 1 guard; centre at 8192
    static constexpr int kRatioStride = 16388;
    static constexpr int kTanEntries = 1026; // 1,025 + 1 guard
    static constexpr int kBasicWaveSize = 1024;
    static constexpr int kBasicWaveCount = 15;
    static constexpr int kVelocityRows = 21;
    // The tanh curve: entry i holds tanh(i / kTanhScale), up to its last entry kTanhTop (tanh 4).
    static constexpr float kTanhScale = 2048.0f;
    static constexpr float kTanhTop = 8192.0f;

    float* Pow2Table = nullptr;
    float* SineTable = nullptr;
    float* OpWaveTables = nullptr; // 8 rows
    float* RampTable = nullptr;
    float* SawTable = nullptr;
    float* SquareTable = nullptr;
    float* TriangleTable = nullptr;
    float* LogCurves = nullptr; // 10 rows
    float* ExpCurves = nullptr; // 10 rows
    float* TanhTable = nullptr;
    float* RatioCurves = nullptr;               // 15 rows
    std::uint8_t* VelocityCurveTable = nullptr; // 21 rows x 128
    float* BasicWaves = nullptr;                // 15 x 1024
    float* SaturatorCurves = nullptr;           // 8 rows
    float* TanTable = nullptr;
    float* DecayTable = nullptr;
    float* PowerSineTables = nullptr; // 9 rows

    // Rows counted from 1 as the curve numbers are.
    const float* OpWave(int k) const { return OpWaveTables + (k - 1) * kOpWaveStride; }
    const float* LogCurve(int k) const { return LogCurves + (k - 1) * kCurveStride; }
    const float* ExpCurve(int k) const { return ExpCurves + (k - 1) * kCurveStride; }
    const float* RatioCurve(int k) const { return RatioCurves + (k - 1) * kRatioStride; }
    const float* SaturatorCurve(int k) const { return SaturatorCurves + (k - 1) * kCurveStride; }
    const float* BasicWave(int k) const { return BasicWaves + (k - 1) * kBasicWaveSize; }
    // Table 0 is half a sine, tables 1..8 the narrowing pulses.
    const float* PowerSine(int k) const { return PowerSineTables + k * kCurveStride; }
    const std::uint8_t* VelocityRow(int row) const { return VelocityCurveTable + row * 128; }
};

// Fills every table of t from memory (blocks kept for the memory's life).
void InitDspTables(XLookupTables& t, XWaveMemory& memory, const XDspTableSettings& settings);

// The process-wide sine table (8,192 points + 2 guards), built on first use and never rewritten;
// the helpers below and the formula evaluator read it.
const float* ProcessSineTable();

// sin(2 pi x), cos(2 pi x) and sin(pi x) by linear interpolation in the sine table.
float TableSin(float x);
float TableCos(float x);
float TableSinPi(float x);
// (sin(pi (2a + 1) x) / sin(pi x) - 1) / (2a), 1 where sin(pi x) is 0.
float DirichletKernel(int a, float x);

// x scaled from the engine's base rates to the running sample rate; x while the rate is 0.
inline float RateFromOversampleBase(int mode, float x, float oversampleBase, float sampleRate) {
    if (sampleRate == 0.0f) return x;
    return x * oversampleBase / (float(1 << (mode & 3)) * sampleRate);
}
inline float RateFromRealSampleBase(float x, float realSampleBase, float sampleRate) {
    if (sampleRate == 0.0f) return x;
    return x * realSampleBase / sampleRate;
}

// The Hann curve of the engine-wide record: (1 - cos(2 pi i / 255)) / 2, i = 0..255.
void FillHannCurve(float (&curve)[256]);
// The value the engine-wide record's kernel vector starts with: 440^(-1/8).
float KernelPitchConstant();

} // namespace mv
