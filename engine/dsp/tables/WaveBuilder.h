#pragma once
// Band-limited wave building: every level of a wave is the same cycle resynthesised with a
// limited number of harmonics, so a player can pick a level whose top harmonic stays below
// Nyquist. Data blocks come from an XWaveMemory; pass the same memory for every rebuild of a
// descriptor. A descriptor owns its data exactly when RawBlock is set.
#include <cstdint>
#include <memory>

#include "engine/dsp/tables/XWaveSlot.h"

namespace mv {

class XWaveMemory;
class XWavevaluator;

constexpr int kMaxBuildLog2Size = 13; // the working cycle holds 8,192 points
constexpr int kMaxGeneratorLog2Size = 11;
constexpr int kGeneratorLevels = 127;
constexpr std::int64_t kGeneratorBlockBytes = std::int64_t(kGeneratorLevels) * 2049 * 4;

// Gives the data the descriptor owns back to the memory that made it and leaves it empty (no
// data, no waves, not static).
void ReleaseWaveData(XWaveTable& table);
// Releases the owned data and takes a block of bytes of memory as the descriptor's data.
void TakeWaveBlock(XWaveTable& table, XWaveMemory& memory, std::int64_t bytes);

// The working memory of building the levels of waves of one size: the transform with its tables
// and the sums. A table's build makes one for all its waves (a transform made per wave spent most
// of the wave's time on its twiddle tables).
class XWaveLevelWork {
public:
    explicit XWaveLevelWork(int log2Size);
    ~XWaveLevelWork();
    XWaveLevelWork(const XWaveLevelWork&) = delete;
    XWaveLevelWork& operator=(const XWaveLevelWork&) = delete;
    struct State;
    State& Held() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Fills all levels of wave w from one cycle of table.Size points, reshaped by the evaluator's
// formulas when one is given. Formula errors are shown and the build goes on. A wave whose
// result is not finite is left silent. work must be of the table's size.
void BuildWaveLevels(XWaveTable& table, int w, const float* source, XWavevaluator* evaluator,
                     XWaveLevelWork& work);
void BuildWaveLevels(XWaveTable& table, int w, const float* source, XWavevaluator* evaluator);

// A table of count waves from consecutive cycles of 2^log2Size points, levels 1..maxLevels.
void BuildWaveTable(XWaveTable& table, XWaveMemory& memory, const float* source, int count, bool sinePhase,
                    bool commonNormalize, int log2Size, int maxLevels);

// The table of a contour. bandlimit 0 plays the contour itself (data points at source, not
// owned); otherwise levels minWindow..maxWindow with bandlimit harmonics per level.
void BuildContourWave(XWaveTable& table, XWaveMemory& memory, float* source, int count, bool sinePhase,
                      bool commonNormalize, int bandlimit, int maxWindow, int minWindow, int log2Size);

// Additive synthesis from 128 amplitudes (harmonics[0] is an offset): 127 levels, level h
// holding harmonics 1..h. The table keeps one block of kGeneratorBlockBytes for later builds.
void SynthesizeGeneratorWave(XWaveTable& table, XWaveMemory& memory, const float* harmonics, int log2Size,
                             bool normalize);

// Expands a table of 33 waves (128 points, levels 1..63) into 32 steps + 1 waves by crossfading
// neighbours. Throws std::invalid_argument for any other input table.
void InterpolateWaveTable(XWaveTable& out, XWaveMemory& memory, const XWaveTable& in, int steps);

} // namespace mv
