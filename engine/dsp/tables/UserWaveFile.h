#pragma once
// User wave files (".wave"): a set of single cycles with the way they are to be band-limited.
//
// Little-endian, no padding: wave count C (uint32), flags (uint32), log2 of the wave size in the
// low 8 bits of the third word, then C cycles of 2^k floats. Flags: bits 0..15 highest level L,
// bit 16 top level only, bit 17 sine phase, bit 18 normalise each level by itself, bits 24..31
// level spacing.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/dsp/tables/XWaveSlot.h"

namespace mv {

class XWaveMemory;

constexpr std::int64_t kMaxUserWaveTableBytes = std::int64_t(256) << 20;

// Turns table into the empty table: 1 wave, level 1..1, size 0, static, data = zeroBlock. Data
// the table owned goes back to the memory that made it.
void MakeEmptyWaveTable(XWaveTable& table, float* zeroBlock);

// Fills table from the bytes of a user wave file. Its levels stop at maxLevel (the engine's
// MaxWindow, as for every band-limited table), so what a file claims is bounded by its own size
// times that: one cycle of 8,192 points takes at most 32 MiB at the default 1023. A file that
// does not hold what its header says (short data, size above 8,192 points, no waves, a table
// beyond kMaxUserWaveTableBytes) leaves the empty table and gives false.
bool ReadWaveData(XWaveTable& table, std::string_view bytes, XWaveMemory& memory, float* zeroBlock,
                  int maxLevel);

// The native path of a folder, its last component matched without regard to case when the path
// as given does not exist.
std::string ResolveFolderNoCase(const std::string& dir);

// The file a user wave name stands for: a name without a folder lies in moduleFolder, a name
// without an extension gets ".wave"; stored "\" paths become native ones and the last folder and
// file are matched without regard to case.
std::string UserWaveFilePath(const std::string& name, const std::string& moduleFolder);

// Reads the user wave file name into table. A missing file leaves the empty table silently; a
// bad one shows "Invalid wave file:" with the name. True when the table was filled.
bool ReadWaveFile(XWaveTable& table, const std::string& name, XWaveMemory& memory, float* zeroBlock,
                  const std::string& moduleFolder, int maxLevel);

} // namespace mv
