/*
 * Maps wavetable ids to the user's wave files and writes the menu text that offers them. Both
 * directions go through ListUserWaveFiles, which reduces a folder to one file per number, so a
 * listed id and the file found for it follow the same choice. The folders are read again on each
 * call and nothing is cached, so the result follows what is on disk at that moment.
 */
#include "engine/dsp/tables/UserWaveCatalogue.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/CommonUnit.h"
#include "engine/dsp/tables/UserWaveFile.h"
#include "engine/dsp/tables/XDspTables.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

namespace mv {

namespace {

constexpr int kLetters = 26;
constexpr std::string_view kWaveExtension = ".wave";

// The folder of letter -1 (base) or 0..25 under moduleFolder, its name matched without case.
std::string WaveFolder(const std::string& moduleFolder, int letter) {
    // The name is appended directly, so moduleFolder has to end with a separator.
    std::string name = "MervalundaWaves";
    if (letter >= 0) name += char('A' + letter);
    return ResolveFolderNoCase(moduleFolder + name);
}

// nn of a file name, or -1: four characters, exactly two digits, ".wave" in any case.
int WaveNumber(std::string_view file) {
    // "User07.wave" has 4 + 2 + 5 = 11 characters and gives 7; "User7.wave" is one short and gives
    // -1.
    if (file.size() != 4 + 2 + kWaveExtension.size()) return -1;
    if (!os::equalsNoCase(file.substr(6), kWaveExtension)) return -1;
    const char hi = file[4], lo = file[5];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') return -1;
    return (hi - '0') * 10 + (lo - '0');
}

// The value of key in name=value lines (first match, key without regard to case).
std::string LineValue(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        // Only one break character is dropped, so "\r\n" leaves an empty line, which has no '='
        // and is passed over.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && os::equalsNoCase(line.substr(0, eq), key))
            return std::string(line.substr(eq + 1));
    }
    // A missing key and a key with an empty value look the same to the caller.
    return {};
}

// Names may not carry the combo grammar's separators: a "#" would cut the id, a line break the item.
std::string ComboSafe(std::string name) {
    std::erase_if(name, [](char c) { return c == '#' || c == '\r' || c == '\n'; });
    return name;
}

std::string NamesText(const std::string& folder) {
    std::string text;
    // If User.ini is found but cannot be read, User.txt still gets its turn.
    for (const char* file : {"User.ini", "User.txt"}) {
        const std::string path = os::findFileCaseInsensitive(folder, file);
        if (!path.empty() && os::readFile(path, text, std::size_t(1) << 20)) return text;
    }
    return {};
}

} // namespace

std::array<std::string, 100> ListUserWaveFiles(const std::string& folder) {
    std::array<std::string, 100> files;
    std::array<bool, 100> stored{};
    if (folder.empty() || !os::dirExists(folder)) return files;
    std::vector<std::string> names = os::listDir(folder);
    // Sorting makes the choice among files with the same number independent of the order the
    // system lists them in.
    std::sort(names.begin(), names.end());
    std::string dir = folder;
    if (dir.back() != '/') dir += '/';
    for (const std::string& name : names) {
        const int n = WaveNumber(name);
        if (n < 0 || !os::fileExists(dir + name)) continue;
        const bool user = os::equalsNoCase(std::string_view(name).substr(0, 4), "User");
        std::string& slot = files[std::size_t(n)];
        // With "Bass07.wave", "User07.wave" and "user07.wave" in sorted order, the first fills
        // slot 7, the second replaces it and sets stored, and the third then changes nothing.
        if (slot.empty() || (user && !stored[std::size_t(n)])) {
            slot = dir + name;
            stored[std::size_t(n)] = user;
        }
    }
    return files;
}

std::string ListedUserWaveFile(const std::string& moduleFolder, int id) {
    int letter = -1, n = 0;
    if (id >= 51 && id <= 150) {
        n = id - 51;
    } else if (id >= XDspTables::kUserFirstId && id < XDspTables::kUserFirstId + XDspTables::kUserIds) {
        // With the first id at 2000, id 2305 gives letter 3 (folder D) and number 5.
        letter = (id - XDspTables::kUserFirstId) / 100;
        n = (id - XDspTables::kUserFirstId) % 100;
    } else {
        return {};
    }
    return ListUserWaveFiles(WaveFolder(moduleFolder, letter))[std::size_t(n)];
}

std::string BuildUserWaveList(const std::string& moduleFolder) {
    std::string list;
    for (int letter = -1; letter < kLetters; ++letter) {
        const std::string folder = WaveFolder(moduleFolder, letter);
        if (!os::dirExists(folder)) continue;
        const std::array<std::string, 100> files = ListUserWaveFiles(folder);
        const std::string names = NamesText(folder);
        const std::string prefix = letter >= 0 ? std::string(1, char('A' + letter)) : std::string();
        const int firstId = letter >= 0 ? XDspTables::kUserFirstId + 100 * letter : 51;
        for (int n = 0; n < 100; ++n) {
            if (files[std::size_t(n)].empty()) continue;
            // The padded key wins: "07=" is looked up before "7=". From 10 on both keys are the
            // same.
            std::string name = LineValue(names, ZeroPadInt(n, 2));
            if (name.empty()) name = LineValue(names, std::to_string(n));
            // Filtering comes before the empty test below, so a name made only of '#' falls back
            // to the default text.
            name = ComboSafe(std::move(name));
            list += '\r';
            list += name.empty() ? "UserWave " + prefix + ZeroPadInt(n, 2)
                                 : prefix + ZeroPadInt(n, 2) + " " + name;
            // Number 5 of folder D named "Pad" becomes "D05 Pad#2305", the same id
            // ListedUserWaveFile takes apart.
            list += "#" + std::to_string(firstId + n);
        }
    }
    return list;
}

} // namespace mv
