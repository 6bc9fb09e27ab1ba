// Project files from anywhere: [Global] and the three slot sections read as the host reads them.
// Counts and sizes may be anything; nothing may loop for ever, allocate what a key claims or read
// past the text.
#include "host/app/ProjectFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mv::XIniFile ini("");
    ini.LoadFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::array<float, 5> levels{0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const dv::ProjectGlobals g = dv::ReadProjectGlobals(ini, 125.0, levels, "/projects/");
    if (g.ActiveSlot < 0 || g.ActiveSlot > 2) __builtin_trap();
    if (!(g.Tempo.TempoScale > 0.0) || !std::isfinite(g.Tempo.TempoScale)) __builtin_trap();
    if (!(g.TempoSmooth >= 0.0 && g.TempoSmooth < 1.0)) __builtin_trap();
    if (g.Frame < -8192 || g.Frame > 8192) __builtin_trap();
    for (float level : g.Levels)
        if (!(level >= -8.0f && level <= 8.0f)) __builtin_trap();
    for (int32_t slot = 0; slot < 3; ++slot) {
        const dv::ProjectSlotData d = dv::ReadProjectSlot(ini, slot);
        if (d.BlobValid && d.Blob.size() * 2 > size + 8) __builtin_trap(); // more bytes than the text held
    }
    return 0;
}
