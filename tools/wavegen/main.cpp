// Writes the built-in wave data that the engine embeds (substitutes for the product's stored
// cycles and frame sets, made from the formulas in WaveFormulas.cpp).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/dsp/tables/StoredWaveLayout.h"
#include "tools/wavegen/WaveFormulas.h"

namespace {

// Shifting the value, not copying its memory, puts the low byte first on any host: 0x01020304 goes
// out as 04 03 02 01.
void putU32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

} // namespace

int main(int argc, char** argv) {
    using namespace mv::stored_waves;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    const std::vector<float> floats = wavegen::AllStoredWaves();
    // Checked before the output is opened, so a mismatch leaves an existing file untouched.
    if (floats.size() != std::size_t(kTotalFloats)) {
        std::fprintf(stderr, "wavegen: %zu floats made, the layout needs %d\n", floats.size(), kTotalFloats);
        return 1;
    }
    std::vector<unsigned char> bytes;
    // Four 32-bit header words make the 16 bytes; each float adds 4.
    bytes.reserve(16 + floats.size() * 4);
    putU32(bytes, kMagic);
    putU32(bytes, kVersion);
    putU32(bytes, std::uint32_t(kTotalFloats));
    putU32(bytes, 0);
    for (float f : floats) {
        std::uint32_t bits;
        // Copies the bit pattern without converting the value: 1.0f becomes 0x3F800000.
        std::memcpy(&bits, &f, 4);
        putU32(bytes, bits);
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    // The order matters: a null file never reaches fwrite, and fclose is tested because buffered
    // bytes may fail only when flushed.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "wavegen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
