/*
 * Finds user wave files and turns their bytes into band-limited tables. ReadWaveFile resolves the
 * name, reads the file and passes the bytes to ReadWaveData, which checks the header, works out
 * the level range, takes memory and builds the levels wave by wave. Both readers empty the table
 * before anything else, so every failure leaves it usable with the caller's zero block as data.
 * That block is borrowed and must outlive the table's use of it.
 */
#include "engine/dsp/tables/UserWaveFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/CommonUnit.h"
#include "common/LittleEndian.h"
#include "engine/dsp/tables/DspMessages.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/patch/XWaveMemory.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace mv {

// Only the last component is matched without case; its parent must exist as spelled. A match found
// by listing comes back with a trailing slash, while a path that exists or finds no match comes
// back unchanged.
std::string ResolveFolderNoCase(const std::string& dir) {
    if (dir.empty() || os::dirExists(dir)) return dir;
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    const std::size_t slash = d.find_last_of('/');
    // "/Waves" has parent "/", and a bare "Waves" is looked for in ".".
    const std::string parent =
        slash == std::string::npos ? std::string(".") : d.substr(0, slash == 0 ? 1 : slash);
    const std::string leaf = slash == std::string::npos ? d : d.substr(slash + 1);
    for (const std::string& entry : os::listDir(parent))
        if (os::equalsNoCase(entry, leaf) && os::dirExists(parent + "/" + entry))
            return (parent == "/" ? "" : parent) + "/" + entry + "/";
    return dir;
}

void MakeEmptyWaveTable(XWaveTable& t, float* zeroBlock) {
    // The old block must be released before Data is overwritten below, or the table would lose its
    // hold on it.
    ReleaseWaveData(t);
    t.Count = 1;
    t.First = 1;
    t.Last = 1;
    t.Log2Size = 0;
    t.Size = 0;
    t.LevelSpacing = 0;
    t.SinePhase = 0;
    t.CommonNormalize = 0;
    t.Static = 1;
    t.Data = zeroBlock;
}

bool ReadWaveData(XWaveTable& t, std::string_view bytes, XWaveMemory& memory, float* zeroBlock,
                  int maxLevel) {
    MakeEmptyWaveTable(t, zeroBlock);
    if (bytes.size() < 12) return false;
    const std::uint32_t count = ReadLE32(bytes.data());
    const std::uint32_t flags = ReadLE32(bytes.data() + 4);
    const int log2 = int(ReadLE32(bytes.data() + 8) & 0xFF);
    // The size is bounded before the shift below uses it. The check after that divides rather than
    // multiplies, so a huge count cannot overflow: with log2 = 11 a cycle takes 8,192 bytes, and a
    // file of 16,396 bytes holds at most 2.
    if (count < 1 || log2 > kMaxBuildLog2Size) return false;
    const std::int64_t n = std::int64_t(1) << log2;
    // Every cycle must be in the file: no short reads.
    if (std::int64_t(count) > (std::int64_t(bytes.size()) - 12) / (4 * n)) return false;

    int last = std::min(int(flags & 0xFFFF), std::max(maxLevel, 1));
    int first = 1, spacing = 0;
    if (flags & 0x10000)
        first = last;
    else
        spacing = int(flags >> 24);
    if (log2 > 1) {
        // 2,048 points allow levels up to 1,023. For 1 or 2 points this formula would give -1 or
        // 0, hence the separate branch.
        const int cap = int(n / 2 - 1);
        first = std::min(first, cap);
        last = std::min(last, cap);
    } else {
        first = last = 1;
    }
    // Levels 1..1023 with spacing 3 shrink to 1 + 1023 / 4 = 256.
    if (spacing != 0) last = first + (last - first + 1) / (spacing + 1);
    // A highest level of 0 would leave no level at all.
    first = std::max(first, 1);
    last = std::max(last, first);
    // Each level stores one float more than the cycle has points. One wave of 8,192 points with
    // 1,023 levels takes 1023 * 32,772 = 33,525,756 bytes. The limit is tested before any block is
    // taken.
    const std::int64_t tableBytes = std::int64_t(last - first + 1) * (4 * n + 4) * count;
    if (tableBytes > kMaxUserWaveTableBytes) return false;

    TakeWaveBlock(t, memory, tableBytes);
    t.Count = std::int32_t(count);
    t.First = first;
    t.Last = last;
    t.Log2Size = log2;
    t.Size = std::int32_t(n);
    t.LevelSpacing = spacing;
    t.SinePhase = (flags & 0x20000) != 0;
    // The file's bit asks for normalising per level, so the common flag is its inverse.
    t.CommonNormalize = (flags & 0x40000) == 0;
    try {
        // Holds the largest accepted cycle, 8,192 points; it must grow if kMaxBuildLog2Size does.
        std::vector<float> cycle(8192, 0.0f);
        for (std::uint32_t w = 0; w < count; ++w) {
            std::memcpy(cycle.data(), bytes.data() + 12 + std::size_t(w) * std::size_t(4 * n),
                        std::size_t(4 * n));
            // The table's layout reaches the builder only through t, so the fields above must be
            // set first.
            BuildWaveLevels(t, int(w), cycle.data(), nullptr);
        }
    } catch (...) {
        // Gives the partly built block back before the exception goes on to the caller.
        MakeEmptyWaveTable(t, zeroBlock);
        throw;
    }
    return true;
}

std::string UserWaveFilePath(const std::string& name, const std::string& moduleFolder) {
    std::string stored = name;
    if (ExtractFilePath(stored).empty()) stored = moduleFolder + stored;
    // Only the file name is searched, so a dot in a folder name does not count as an extension.
    if (ExtractFileName(stored).find('.') == std::string::npos) stored += ".wave";
    const std::string native = os::toNativePath(stored);
    if (os::fileExists(native)) return native;
    const std::string folder = os::folderOf(native);
    const std::string dir = ResolveFolderNoCase(folder);
    const std::string leaf = native.substr(folder.size());
    std::string dirNoSlash = dir;
    while (dirNoSlash.size() > 1 && dirNoSlash.back() == '/') dirNoSlash.pop_back();
    const std::string found = os::findFileCaseInsensitive(dirNoSlash, leaf);
    // Without a match the native path is returned even though no such file exists; ReadWaveFile
    // tests for that.
    return found.empty() ? native : found;
}

bool ReadWaveFile(XWaveTable& t, const std::string& name, XWaveMemory& memory, float* zeroBlock,
                  const std::string& moduleFolder, int maxLevel) {
    MakeEmptyWaveTable(t, zeroBlock);
    const std::string path = UserWaveFilePath(name, moduleFolder);
    if (!os::fileExists(path)) return false;
    std::string bytes;
    if (!os::readFile(path, bytes, std::size_t(kMaxUserWaveTableBytes))) {
        ShowInvalidWaveFile(name);
        return false;
    }
    // Only a false result shows the message; an exception from building passes through without it.
    if (!ReadWaveData(t, bytes, memory, zeroBlock, maxLevel)) {
        ShowInvalidWaveFile(name);
        return false;
    }
    return true;
}

} // namespace mv
