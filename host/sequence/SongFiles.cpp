/*
 * Works out which files on disk a song depends on. SongFiles reads the song once and parses the
 * text in two ways: one reader looks up values, the other lists the section names. Each track
 * section is turned into a path by TrackFileOf, and the device list comes from DeviceListOf. Those
 * two only build names, so SongFiles tests that a file exists before adding it.
 */
#include "host/sequence/SongFiles.h"

#include "common/IniFiles.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"
#include "platform/os/IniDocument.h"
#include "platform/os/Paths.h"

#include <algorithm>

namespace dv {

namespace {

// A stored file name with a folder of its own ("\", "/" or a drive letter) is taken as it is.
bool hasFolder(const std::string& name) {
    return name.find_first_of("\\/:") != std::string::npos;
}

// An empty folder stays empty, because a lone separator would turn a relative path into one from
// the root.
std::string folderWithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

} // namespace

bool IsSongSection(const std::string& name) {
    return os::equalsNoCase(name, "Song") || os::equalsNoCase(name, "Options");
}

std::string DeviceListOf(const std::string& songFile, const std::string& songFolder) {
    // Only the last extension is replaced: "Tune.v2.txt" gives "Tune.v2.Ini".
    const std::string own = songFile.substr(0, songFile.find_last_of('.')) + ".Ini";
    return os::fileExists(own) ? own : songFolder + "SekvoLab.Ini";
}

std::string TrackFileOf(const std::string& stored, const std::string& trackFolder,
                        const std::string& section) {
    if (stored.empty()) return trackFolder + section + ".Inc";
    return hasFolder(stored) ? os::toNativePath(stored) : trackFolder + os::toNativePath(stored);
}

std::vector<std::string> SongFiles(const std::string& songFile) {
    std::string text;
    if (!os::readFile(songFile, text)) return {};
    std::vector<std::string> files{songFile};
    const std::string songFolder = folderWithSeparator(os::folderOf(songFile));
    const std::string list = DeviceListOf(songFile, songFolder);
    if (os::fileExists(list)) files.push_back(list);
    mv::XIniFile ini("");
    ini.LoadFromText(text);
    os::IniDocument doc;
    doc.parse(text);
    // Without a Dir value the tracks are looked for beside the song.
    const std::string trackFolder =
        folderWithSeparator(os::toNativePath(ini.ReadString("Song", "Dir", songFolder)));
    for (const std::string& section : doc.sectionNames()) {
        if (section.empty() || IsSongSection(section)) continue;
        const std::string track = TrackFileOf(ini.ReadString(section, "File", ""), trackFolder, section);
        // Sections may share one track file; it is listed once, at its first use.
        if (os::fileExists(track) && std::find(files.begin(), files.end(), track) == files.end())
            files.push_back(track);
    }
    return files;
}

} // namespace dv
