/*
 * Works out where the host keeps its files, where plug-ins are looked for and what an engine
 * library is called on this platform. Folders are returned with a trailing separator, so callers
 * can append a file name directly.
 */
#include "host/app/HostPaths.h"

#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

#include <cstdlib>
#include <filesystem>

namespace dv {

namespace {

#if defined(_WIN32) && defined(_WIN64)
constexpr std::string_view kEngineSuffix = "64.dll";
#elif defined(_WIN32)
constexpr std::string_view kEngineSuffix = "32.dll";
#else
constexpr std::string_view kEngineSuffix = ".so";
#endif

} // namespace

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += os::pathSeparator();
    return folder;
}

HostFiles ChooseHostFiles(const std::string& programFolder, const std::string& dataDir) {
    HostFiles files;
    const std::string beside = WithSeparator(programFolder);
    const std::string local =
        dataDir.empty() ? std::string() : WithSeparator(WithSeparator(dataDir) + "Dolvane");
    // The program folder is used when there is no data folder, or when it alone holds a
    // Dolvane.ini. If both or neither hold one, the data folder wins.
    const bool useBeside =
        local.empty() || (os::fileExists(beside + "Dolvane.ini") && !os::fileExists(local + "Dolvane.ini"));
    files.Folder = useBeside ? beside : local;
    files.SettingsFile = files.Folder + "Dolvane.ini";
    files.LogFile = files.Folder + "Dolvane.log";
    return files;
}

// Lists candidates in order of preference without checking that they exist. Empty parts are
// dropped: "/a::/b/" gives "/a/" and "/b/".
std::vector<std::string> UsualVstFolders() {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("VST_PATH"); path != nullptr) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string_view part = rest.substr(0, colon);
            if (!part.empty()) folders.push_back(WithSeparator(std::string(part)));
            // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing
            // away and the last part would repeat forever.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    const std::string home = os::homeDir();
    if (!home.empty()) {
        folders.push_back(home + "/.vst/");
        folders.push_back(home + "/.lxvst/");
    }
    for (const char* system :
         {"/usr/local/lib/vst/", "/usr/local/lib/lxvst/", "/usr/lib/vst/", "/usr/lib/lxvst/"})
        folders.emplace_back(system);
    return folders;
}

std::string DefaultPluginFolder() {
    // The first VST_PATH entry is returned without checking that it exists. A leading colon means
    // that entry is empty, and the search below takes over.
    if (const char* path = std::getenv("VST_PATH"); path != nullptr && *path != 0 && *path != ':') {
        const std::string_view all(path);
        return WithSeparator(std::string(all.substr(0, all.find(':'))));
    }
    for (const std::string& folder : UsualVstFolders())
        if (os::dirExists(folder)) return folder;
    return "/usr/lib/vst/";
}

std::string EngineFileName(std::string_view name) {
    return std::string(name) + std::string(kEngineSuffix);
}

// Replaces a library name from any of the listed platforms with this one's, so with name "Foo",
// "x/foo64.dll" becomes "x/Foo.so" where the suffix is ".so". fileName changes only when true is
// returned.
bool MapEngineFileName(std::string& fileName, std::string_view name) {
    const std::string upper = os::upperAscii(fileName);
    const std::string upperName = os::upperAscii(name);
    for (std::string_view suffix : {std::string_view("64.DLL"), std::string_view("R9.DLL"),
                                    std::string_view("32.DLL"), std::string_view(".DLL"), kEngineSuffix}) {
        const std::string pattern = upperName + os::upperAscii(suffix);
        const size_t at = upper.find(pattern);
        if (at == std::string::npos) continue;
        std::string mapped = fileName;
        // The position was found in the upper-case copy, so this relies on upperAscii keeping the
        // length.
        mapped.replace(at, pattern.size(), EngineFileName(name));
        // The first suffix found decides; if its mapped file is missing, no other is tried.
        if (!os::fileExists(os::toNativePath(mapped))) return false;
        fileName = mapped;
        return true;
    }
    return false;
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Normalising works on the text alone, so "a/../b" loses its ".." without symbolic links being
    // followed. On an error the path comes back as given.
    return error ? path : absolute.lexically_normal().string();
}

} // namespace dv
