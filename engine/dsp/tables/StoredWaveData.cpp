/*
 * Embeds the generated wave file in the library's read-only data and hands out pointers into it.
 * The assembler block places the file between two symbols, whose distance gives its length. The
 * first request checks that length and the header against the layout, then derives one pointer per
 * section; later requests reuse the result. Nothing is copied, so the pointers stay valid only
 * while the library is loaded.
 */
#include "engine/dsp/tables/StoredWaveData.h"

#include <bit>
#include <cstdint>
#include <stdexcept>

#ifndef MV_STORED_WAVE_BLOB
#error "MV_STORED_WAVE_BLOB names the file tools/wavegen writes"
#endif

// The generated file goes into the read-only data as it is.
// PE/COFF has no ".previous"; top-level asm comes before any function, so ".text" is where
// the compiler expects to continue.
#if defined(_WIN32)
#define MV_BLOB_SECTION ".section .rdata,\"dr\"\n"
#define MV_BLOB_HIDE(sym)
#define MV_BLOB_RESTORE ".text\n"
#else
#define MV_BLOB_SECTION ".section .rodata\n"
// Hidden visibility keeps the symbol out of the shared library's exports.
#define MV_BLOB_HIDE(sym) ".hidden " sym "\n"
#define MV_BLOB_RESTORE ".previous\n"
#endif
#if defined(_WIN32) && !defined(_WIN64)
// 32-bit Windows puts an underscore before C names, so the label needs it to link with the
// declarations below.
#define MV_BLOB_SYM(name) "_" name
#else
#define MV_BLOB_SYM(name) name
#endif

// clang-format off
asm(MV_BLOB_SECTION
    ".balign 16\n"
    ".globl " MV_BLOB_SYM("mvStoredWaveBlob") "\n"
    MV_BLOB_HIDE(MV_BLOB_SYM("mvStoredWaveBlob"))
    MV_BLOB_SYM("mvStoredWaveBlob") ":\n"
    ".incbin \"" MV_STORED_WAVE_BLOB "\"\n"
    ".globl " MV_BLOB_SYM("mvStoredWaveBlobEnd") "\n"
    MV_BLOB_HIDE(MV_BLOB_SYM("mvStoredWaveBlobEnd"))
    MV_BLOB_SYM("mvStoredWaveBlobEnd") ":\n"
    MV_BLOB_RESTORE);
// clang-format on

extern "C" const float mvStoredWaveBlob[];
extern "C" const float mvStoredWaveBlobEnd[];

namespace mv {

namespace {

XStoredWaveData load() {
    using namespace stored_waves;
    const float* f = mvStoredWaveBlob;
    const std::ptrdiff_t floats = mvStoredWaveBlobEnd - mvStoredWaveBlob;
    // The length, 4 + 1,132,788 floats, is compared first, so the header words are read only from
    // a file of full size.
    if (floats != kHeaderFloats + kTotalFloats || std::bit_cast<std::uint32_t>(f[0]) != kMagic ||
        std::bit_cast<std::uint32_t>(f[1]) != kVersion ||
        std::bit_cast<std::uint32_t>(f[2]) != std::uint32_t(kTotalFloats))
        throw std::runtime_error("Built-in wave data does not match this engine");
    const float* d = f + kHeaderFloats;
    XStoredWaveData s;
    s.AnalogSawCycle = d + kAnalogSawOffset;
    s.FrameSet46 = d + kFrameSet46Offset;
    s.FrameSet47 = d + kFrameSet47Offset;
    s.FrameSet300 = d + kFrameSet300Offset;
    s.FrameSet256 = d + kFrameSet256Offset;
    s.FrameSet95 = d + kFrameSet95Offset;
    s.Banks = d + kBankOffset;
    return s;
}

} // namespace

const XStoredWaveData& StoredWaveData() {
    // If load throws, the static stays uninitialised and the next call tries again.
    static const XStoredWaveData data = load();
    return data;
}

} // namespace mv
