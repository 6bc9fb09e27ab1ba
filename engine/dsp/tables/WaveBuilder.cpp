/*
 * Turns single cycles into levels with a growing number of harmonics and fills in the table
 * descriptors that hold them. BuildWaveTable and BuildContourWave settle a table's shape, get it a
 * block and call BuildWaveLevels wave by wave, which transforms the cycle, lets the formulas
 * reshape it and sums the harmonics back level by level. SynthesizeGeneratorWave sums sines
 * directly from amplitudes, and InterpolateWaveTable crossfades levels that are already finished.
 * The shape fields must be right before levels are written, because the addresses inside the block
 * follow from them. A level takes one float more than its cycle, for a repeat of the first point.
 */
#include "engine/dsp/tables/WaveBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "engine/dsp/tables/DspMessages.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/tables/HarmonicSum.h"
#include "engine/dsp/tables/XFFT.h"
#include "engine/dsp/tables/XWavevaluator.h"
#include "engine/patch/MemoryOwners.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {

namespace {

// The highest harmonic used for a cycle of n points, kept below half the points. 128 points give
// 63 and 4 give 1, but 2 give 0 and 1 gives -1, so callers treat sizes below 4 apart.
int levelCap(int n) {
    return n / 2 - 1;
}

// Time formula: every point of the cycle; the points from a failing one on stay 0.
void applyTimeFormula(XFFT& fft, XWavevaluator& ev, const float* source, std::vector<float>& working, int n) {
    // The evaluator gets the untouched source and this copy. A result goes into the copy before
    // the next point is evaluated, so at point i the copy holds new values before i and source
    // values from i on.
    std::copy(source, source + n, working.begin());
    ev.UseTimeVariables(source, working.data(), n);
    try {
        for (int i = 0; i < n; ++i) {
            // Points count from 1 and positions run from 0 to just below 1: with n 4, i 1 is
            // evaluated as point 2 at 0.25. The result is tested after the conversion, since a
            // finite double can still overflow a float.
            const float v = float(ev.Evaluate(ev.TimeFormula, i + 1, double(i) / n, double(source[i]), n));
            if (!std::isfinite(v)) throw EInvalidExpression(ev.TimeFormula);
            working[std::size_t(i)] = v;
            fft.SetInput(i, v);
        }
    } catch (const std::exception& e) {
        ShowDspError(e.what());
    }
}

// Spectral formula: every harmonic becomes a sine component; from a failing harmonic on the
// analysed values stay.
void applySpectralFormula(XFFT& fft, XWavevaluator& ev, std::vector<float>& working, int n) {
    const int h = levelCap(n);
    if (h < 1) return;
    float* result = fft.Result();
    // The loop below overwrites the live spectrum harmonic by harmonic, so the evaluator also gets
    // this snapshot of the analysis. The caller must have sized working to n.
    std::copy(result, result + n, working.begin());
    ev.UseSpectralVariables(working.data(), result, h);
    try {
        for (int k = 1; k <= h; ++k) {
            result[2 * k] = 0.0f;
            const float v =
                float(ev.Evaluate(ev.SpectralFormula, k, double(k - 1) / h, double(result[2 * k + 1]), h));
            if (!std::isfinite(v)) throw EInvalidExpression(ev.SpectralFormula);
            result[2 * k + 1] = v;
        }
    } catch (const std::exception& e) {
        ShowDspError(e.what());
    }
}

void checkTableShape(const XWaveTable& t) {
    // The range test has to come first: shifting by a negative or too large Log2Size would be
    // undefined.
    if (t.Log2Size < 0 || t.Log2Size > kMaxBuildLog2Size || t.Size != (1 << t.Log2Size))
        throw std::invalid_argument("wave size outside the builder's range");
    if (LevelCount(t) < 1 || t.LevelSpacing < 0 || !t.Data)
        throw std::invalid_argument("wave table without levels or data");
}

// The size + 1 makes room for the repeated first point and the 4 is the size of a float. 33 waves
// of 63 levels of 128 points take 33 * 63 * 129 * 4 = 1,072,764 bytes. 64-bit arguments keep the
// product from overflowing an int.
std::int64_t tableBytes(std::int64_t waves, std::int64_t levels, std::int64_t size) {
    return waves * levels * (size + 1) * 4;
}

} // namespace

void ReleaseWaveData(XWaveTable& t) {
    FreeWaveTableData(t);
    // A contour's table borrows its data and marks that with Static; the mark must not outlast the
    // borrowed pointer.
    t.Static = 0;
}

void TakeWaveBlock(XWaveTable& t, XWaveMemory& memory, std::int64_t bytes) {
    // The old block goes back to the memory it came from, which need not be the one passed in.
    if (t.RawBlock && t.Owner) t.Owner->ReleaseBlock(t.RawBlock); // the shape fields stay
    MemoryOwnerScope owner(MemoryOwner::Waves);
    const XWaveBlock b = memory.AcquireBlock(bytes);
    t.Data = b.Data;
    t.RawBlock = b.Raw;
    t.Owner = &memory;
    t.Static = 0;
    // Capacity is 32-bit, so a larger block reports INT32_MAX. BuildContourWave then sees a need
    // above that as not fitting and takes a new block, which costs time but cannot overrun.
    t.Capacity = std::int32_t(std::min<std::int64_t>(bytes, INT32_MAX));
}

// Kept out of the header so that its users need not include the transform and the sums. The
// vectors keep their storage from wave to wave, which saves allocations in a table's build.
struct XWaveLevelWork::State {
    explicit State(int log2Size) : Fft(log2Size), Sum(log2Size) {}
    XFFT Fft;
    XHarmonicSum Sum;
    std::vector<float> Working;
    std::vector<double> Cosines, Sines;
};

XWaveLevelWork::XWaveLevelWork(int log2Size) : state_(std::make_unique<State>(log2Size)) {}
// Defined here because destroying the unique_ptr needs the complete State.
XWaveLevelWork::~XWaveLevelWork() = default;

void BuildWaveLevels(XWaveTable& t, int w, const float* source, XWavevaluator* ev) {
    checkTableShape(t);
    XWaveLevelWork work(t.Log2Size);
    BuildWaveLevels(t, w, source, ev, work);
}

// Writes the levels of wave w and leaves the other waves alone, so a table can be built wave by
// wave with one work object. That object is scratch space: two threads must not build with the
// same one at once.
void BuildWaveLevels(XWaveTable& t, int w, const float* source, XWavevaluator* ev, XWaveLevelWork& work) {
    checkTableShape(t);
    if (w < 0 || w >= t.Count) throw std::invalid_argument("wave index outside the table");
    XWaveLevelWork::State& held = work.Held();
    if (held.Fft.Log2Size() != t.Log2Size) throw std::invalid_argument("wave level work of another size");
    const int n = t.Size;
    XFFT& fft = held.Fft;

    const bool timeFormula = ev && !ev->TimeFormula.empty();
    const bool spectralFormula = ev && !ev->SpectralFormula.empty();
    std::vector<float>& working = held.Working;
    if (ev) {
        ev->MValue = t.Count;
        // Waves count from 1 for the formulas, as points and harmonics do.
        ev->WValue = w + 1;
        // Sized here because both formula steps copy n values into it without checking.
        working.assign(std::size_t(n), 0.0f);
    }
    if (timeFormula) {
        for (int i = 0; i < n; ++i) fft.SetInput(i, 0.0f); // the points from a failing one on
        applyTimeFormula(fft, *ev, source, working, n);
    } else
        for (int i = 0; i < n; ++i) fft.SetInput(i, source[i]);
    fft.Transform();
    fft.GetResult();
    if (spectralFormula) applySpectralFormula(fft, *ev, working, n);

    // Each level is the one before plus its further harmonics, summed in double precision.
    const float* spectrum = fft.Result();
    XHarmonicSum& sum = held.Sum;
    sum.Clear();
    int summed = 0;
    // dest walks through the levels in steps of n + 1, in the order the level loop visits them.
    float* dest = LevelData(t, w, t.First);
    // 64-bit: a stored spacing near INT32_MAX would overflow the harmonic count.
    std::int64_t h = std::int64_t(t.First) + t.LevelSpacing;
    float peak = 0.0f;
    bool finite = true;
    std::vector<double>& cosines = held.Cosines;
    std::vector<double>& sines = held.Sines;
    for (int level = t.First; level <= t.Last; ++level, dest += n + 1) {
        // Capping in the loop lets later levels repeat the full spectrum once the harmonics run
        // out, and keeps h from growing without bound.
        h = std::min<std::int64_t>(h, levelCap(n));
        // When many harmonics are missing, the sum is set in one go instead of harmonic by
        // harmonic. The arrays therefore start at harmonic 1, not at summed + 1, and the loop
        // further down finds nothing left to add.
        if (h - summed >= sum.AssignFrom()) {
            cosines.assign(std::size_t(h) + 1, 0.0);
            sines.assign(std::size_t(h) + 1, 0.0);
            for (int k = 1; k <= h; ++k) {
                const float a = spectrum[2 * k], b = spectrum[2 * k + 1];
                // With SinePhase the phase is dropped and the magnitude becomes a pure sine: a 3
                // and b 4 give a sine of amplitude 5.
                if (t.SinePhase)
                    sines[std::size_t(k)] = std::sqrt(a * a + b * b);
                else
                    cosines[std::size_t(k)] = a, sines[std::size_t(k)] = b;
            }
            sum.Assign(cosines, sines);
            summed = int(h);
        }
        for (; summed < h; ++summed) {
            // The transform's spectrum is conjugated: (a, b) at k is a cos + b sin.
            const int k = summed + 1;
            const float a = spectrum[2 * k], b = spectrum[2 * k + 1];
            if (t.SinePhase)
                sum.Add(k, 0.0, std::sqrt(a * a + b * b));
            else
                sum.Add(k, a, b);
        }
        // The first level has First + LevelSpacing harmonics and later ones LevelSpacing + 1 more
        // each. From level 1, spacing 0 gives 1, 2, 3 and spacing 3 gives 4, 8, 12, up to the cap.
        h += std::int64_t(t.LevelSpacing) + 1;
        if (t.CommonNormalize) {
            const float p = sum.Store(dest, 0.0f);
            // std::max(peak, p) keeps the old peak when p is NaN, so the peak alone would hide a
            // broken level; this flag catches it.
            finite = finite && std::isfinite(p);
            peak = std::max(peak, p);
        } else {
            const float p = sum.Store(dest, float(sum.At(0))); // each level starts at 0
            finite = finite && std::isfinite(p);
            // Here a level is scaled by its own peak, so levels come out equally loud however many
            // harmonics they hold. A silent level is left as it is rather than divided by 0.
            if (p != 0.0f)
                for (int i = 0; i < n; ++i) dest[i] /= p;
        }
    }
    float* wave = WaveData(t, w);
    const std::int64_t stride = WaveStride(t);
    if (!finite) {
        // A source or formula beyond float range would make the oscillator play NaN.
        std::memset(wave, 0, std::size_t(stride) * sizeof(float));
        // The repeated end points were zeroed with the rest, so the steps below have nothing to
        // add.
        return;
    }
    // One divisor for the whole wave keeps the loudness relation between its levels. The peak
    // belongs to this wave, so waves of one table are still scaled independently.
    if (t.CommonNormalize && peak != 0.0f && peak != 1.0f)
        for (std::int64_t i = 0; i < stride; ++i) wave[i] /= peak;
    // A reader that interpolates between points i and i + 1 can then run over the end of the cycle
    // without wrapping. This must follow the scaling, because the division per level stops before
    // point n.
    for (int level = 0; level < LevelCount(t); ++level) {
        float* l = wave + std::int64_t(level) * (n + 1);
        l[n] = l[0];
    }
}

void BuildWaveTable(XWaveTable& t, XWaveMemory& memory, const float* source, int count, bool sinePhase,
                    bool commonNormalize, int log2Size, int maxLevels) {
    if (count < 1 || log2Size < 0 || log2Size > kMaxBuildLog2Size)
        throw std::invalid_argument("BuildWaveTable: wave count or size out of range");
    ReleaseWaveData(t);
    const int n = 1 << log2Size;
    t.Log2Size = log2Size;
    t.Size = n;
    t.First = 1;
    // Below 4 points levelCap is under 1, and std::clamp with its upper bound below its lower one
    // is undefined; such sizes get a single level.
    t.Last = log2Size > 1 ? std::clamp(maxLevels, 1, levelCap(n)) : 1;
    t.SinePhase = sinePhase;
    t.CommonNormalize = commonNormalize;
    t.LevelSpacing = 0;
    const std::int64_t bytes = tableBytes(count, t.Last, n);
    TakeWaveBlock(t, memory, bytes);
    // Set once the block is there, and before the loop, because BuildWaveLevels rejects a wave
    // index at or above Count.
    t.Count = count;
    XWaveLevelWork work(log2Size);
    for (int w = 0; w < count; ++w) BuildWaveLevels(t, w, source + std::int64_t(w) * n, nullptr, work);
}

void BuildContourWave(XWaveTable& t, XWaveMemory& memory, float* source, int count, bool sinePhase,
                      bool commonNormalize, int bandlimit, int maxWindow, int minWindow, int log2Size) {
    // The settings come from patches: keep them where the layout stays sound.
    count = std::max(count, 1);
    log2Size = std::clamp(log2Size, 0, kMaxBuildLog2Size);
    bandlimit = std::max(bandlimit, 0);
    minWindow = std::max(minWindow, 1);
    maxWindow = std::max(maxWindow, minWindow);
    const int n = 1 << log2Size;
    // Turns a range of harmonics into a range of levels. Windows 1 to 63 with bandlimit 4 give 1 +
    // 63 / 4 = 16, so 16 levels hold 4, 8 and so on up to 64, which the cap for 128 points cuts to
    // 63. The 64-bit sum keeps extreme settings from overflowing.
    if (bandlimit > 1) maxWindow = int(minWindow + (std::int64_t(maxWindow) - minWindow + 1) / bandlimit);

    int first = 1, last = 1;
    if (log2Size > 1) {
        first = std::min(minWindow, levelCap(n));
        last = std::min(maxWindow, levelCap(n));
    }
    const std::int64_t need = tableBytes(count, last - first + 1, n);
    // The owned block is kept for the next build when it is large enough and from the same memory.
    // It must go when the contour itself is played, or RawBlock would claim ownership of a table
    // whose Data is borrowed.
    if (t.RawBlock && (bandlimit == 0 || std::int64_t(t.Capacity) < need || t.Owner != &memory))
        ReleaseWaveData(t);
    t.Count = count;
    t.Log2Size = log2Size;
    t.Size = n;
    t.First = first;
    t.Last = last;
    t.LevelSpacing = bandlimit;
    t.SinePhase = sinePhase;
    t.CommonNormalize = commonNormalize;
    if (bandlimit != 0) {
        t.LevelSpacing = bandlimit - 1;
        if (!t.RawBlock) TakeWaveBlock(t, memory, need); // else the block of the last build is big enough
        XWaveLevelWork work(log2Size);
        for (int w = 0; w < count; ++w) BuildWaveLevels(t, w, source + std::int64_t(w) * n, nullptr, work);
    } else {
        // The contour's own cycle, played from its first level; the contour keeps it.
        t.Data = source;
        // The table is valid no longer than source is, and later changes to the contour show
        // through at once.
        t.Static = 1;
    }
}

void SynthesizeGeneratorWave(XWaveTable& t, XWaveMemory& memory, const float* harmonics, int log2Size,
                             bool normalize) {
    log2Size = std::clamp(log2Size, 0, kMaxGeneratorLog2Size);
    const int n = 1 << log2Size;
    const int stride = n + 1;
    // The block is sized for the largest cycle whatever log2Size is, so changing the size later
    // reuses it without a new allocation.
    if (!t.RawBlock || t.Capacity < kGeneratorBlockBytes || t.Owner != &memory)
        TakeWaveBlock(t, memory, kGeneratorBlockBytes);
    // Level h holds the running sum up to harmonic h. The levels are written into the table one
    // after the other, so the writes stay in order (each point sums its harmonics in the same order
    // as a point-by-point build).
    float* out = t.Data;
    // The running sum starts at the offset, so the offset is part of every level.
    std::vector<float> acc(std::size_t(n), harmonics[0]);
    const std::size_t used = std::size_t(kGeneratorLevels) * std::size_t(stride);
    float peak = 0.0f;
    bool finite = true;
    for (int h = 1; h <= kGeneratorLevels; ++h) {
        float* level = out + std::size_t(h - 1) * std::size_t(stride);
        // A zero amplitude leaves the sum unchanged and the level repeats the one before. NaN
        // compares unequal to 0, so it does enter the sum and is found by the check below.
        if (harmonics[h] != 0.0f)
            for (int j = 0; j < n; ++j)
                acc[std::size_t(j)] += harmonics[h] * TableSin(float(h) * (float(j) / float(n)));
        std::copy(acc.begin(), acc.end(), level);
        level[n] = level[0];
        for (int j = 0; j <= n; ++j) {
            peak = std::max(peak, std::fabs(level[j]));
            finite = finite && std::isfinite(level[j]);
        }
    }
    // Smaller waves leave the rest of the block silent.
    std::fill(out + used, out + kGeneratorBlockBytes / 4, 0.0f);
    if (!finite) {
        std::fill(out, out + used, 0.0f);
    } else if (normalize && peak != 0.0f && peak != 1.0f) {
        // One peak over all levels, repeated end points included, keeps them in proportion and the
        // end points equal to the first.
        for (std::size_t i = 0; i < used; ++i) out[i] /= peak;
    }
    t.CommonNormalize = normalize;
    t.SinePhase = 0;
    t.LevelSpacing = 0;
    t.Count = 1;
    t.Log2Size = log2Size;
    t.Size = n;
    t.First = 1;
    t.Last = kGeneratorLevels;
}

void InterpolateWaveTable(XWaveTable& out, XWaveMemory& memory, const XWaveTable& in, int steps) {
    if (in.Count != 33 || in.Size != 128 || in.Log2Size != 7 || in.First != 1 || in.Last != 63 || !in.Data)
        throw std::invalid_argument("InterpolateWaveTable needs 33 waves of 128 points and 63 levels");
    // out is released before in is read, so a shared descriptor would lose its source.
    if (&out == &in) throw std::invalid_argument("InterpolateWaveTable cannot work in place");
    steps = std::max(steps, 1);
    ReleaseWaveData(out);
    const std::int64_t waveFloats = WaveStride(in);
    const int count = 32 * steps + 1;
    const std::int64_t bytes = std::int64_t(count) * waveFloats * 4;
    TakeWaveBlock(out, memory, bytes);
    out.Count = count;
    out.First = 1;
    out.Last = 63;
    out.Log2Size = 7;
    out.Size = 128;
    out.LevelSpacing = 0;
    out.SinePhase = in.SinePhase;
    out.CommonNormalize = in.CommonNormalize;
    for (int k = 0; k < 32; ++k) {
        const float* a = WaveData(in, k);
        const float* b = WaveData(in, k + 1);
        for (int j = 0; j < steps; ++j) {
            // With 4 steps, output wave 6 comes from k 1 and j 2: f is 0.5, an even mix of input
            // waves 1 and 2. Both tables share one level layout, so equal levels meet and the
            // repeated end points blend along with them.
            const float f = float(j) / float(steps);
            float* d = WaveData(out, k * steps + j);
            for (std::int64_t i = 0; i < waveFloats; ++i) d[i] = a[i] * (1.0f - f) + b[i] * f;
        }
    }
    // The loop above stops short of the last input wave, which has no right neighbour, so it is
    // copied unchanged.
    std::memcpy(WaveData(out, 32 * steps), WaveData(in, 32), std::size_t(waveFloats) * sizeof(float));
}

} // namespace mv
