// Expressions: the evaluator either gives a value or raises EInvalidExpression; as a wave
// formula the builder shows the error and goes on.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/dsp/tables/XEvaluator.h"
#include "engine/dsp/tables/XWavevaluator.h"
#include "engine/patch/XWaveMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 512) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        mv::XEvaluator ev;
        // Only EInvalidExpression counts as a proper refusal; another exception type leaves the
        // function and ends the run.
        try {
            ev.Evaluate(text, data[0], 0.5, -0.25, 64);
        } catch (const mv::EInvalidExpression&) {}
        return 0;
    }
    mv::XHeapWaveMemory memory;
    mv::XWaveTable t{};
    t.Count = 2;
    t.First = 1;
    t.Last = 4;
    t.Log2Size = 5;
    t.Size = 32;
    // The first byte also shapes the table: 0xE6 gives spacing 7 with both flags set.
    t.LevelSpacing = data[0] >> 5;
    t.CommonNormalize = (data[0] >> 1) & 1;
    t.SinePhase = (data[0] >> 2) & 1;
    // The stride is worked out from the table, so its fields are filled in before this.
    t.Data = memory.AllocFloats(t.Count * WaveStride(t));
    std::vector<float> source(32);
    // The step is 2π/32, so the source holds one sine cycle, with its peak at i = 8.
    for (int i = 0; i < 32; ++i) source[std::size_t(i)] = float(std::sin(i * 0.19634954));
    mv::XWavevaluator ev;
    ev.SetFormula(text);
    // No try here: the builder has to deal with a bad formula itself.
    mv::BuildWaveLevels(t, 1, source.data(), &ev);
    // Covers the whole allocation, both waves at full stride.
    for (std::int64_t i = 0; i < t.Count * WaveStride(t); ++i)
        if (!std::isfinite(t.Data[i])) std::abort();
    return 0;
}
