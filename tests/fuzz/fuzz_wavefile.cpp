// User wave files: whatever the bytes say, the reader builds a sound table or the empty one.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/dsp/tables/UserWaveFile.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/patch/XWaveMemory.h"

// Parses the input as a wave file and checks both outcomes: an accepted table has ordered levels,
// a power-of-two size and finite samples, and a refused one points at the shared zero buffer with
// size 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static float zero[16] = {};
    mv::XHeapWaveMemory memory;
    mv::XWaveTable table{};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (mv::ReadWaveData(table, bytes, memory, zero, 1023)) {
        if (table.First < 1 || table.Last < table.First || table.Size != (1 << table.Log2Size)) std::abort();
        for (int w = 0; w < table.Count; ++w)
            for (int level = table.First; level <= table.Last; ++level) {
                const float* l = LevelData(table, w, level);
                // The bound is inclusive because each level holds Size + 1 samples: with Log2Size
                // 3, indexes 0 to 8 are read and sample 8 must equal sample 0.
                for (int i = 0; i <= table.Size; ++i)
                    if (!std::isfinite(l[i])) std::abort();
                if (l[table.Size] != l[0]) std::abort();
            }
    } else if (table.Data != zero || table.Size != 0) {
        std::abort();
    }
    mv::ReleaseWaveData(table);
    return 0;
}
