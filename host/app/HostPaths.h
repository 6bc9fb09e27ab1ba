#pragma once
// Where the host's files live: the settings file and "Dolvane.log" (the per-user data folder's
// "Dolvane", or the program's folder when only that one holds "Dolvane.ini"), the plug-in folders a
// VST 2 host looks in, and the engine's file name with the mapping of engine names that projects
// of other builds store.
#include <string>
#include <string_view>
#include <vector>

namespace dv {

struct HostFiles {
    std::string Folder;       // settings file and log, ending in a separator
    std::string SettingsFile; // Folder + "Dolvane.ini"
    std::string LogFile;      // Folder + "Dolvane.log"
};

// dataDir: the per-user data folder ("" when there is none).
HostFiles ChooseHostFiles(const std::string& programFolder, const std::string& dataDir);

// The folders of $VST_PATH (colon-separated) followed by the usual VST folders of the system and
// the user, each ending in a separator.
std::vector<std::string> UsualVstFolders();
// The first folder of $VST_PATH, else the first usual folder that exists, else "/usr/lib/vst/".
std::string DefaultPluginFolder();

// This build's engine file for an engine name ("Mervalunda" -> "Mervalunda.so").
std::string EngineFileName(std::string_view name = "Mervalunda");

// A file name that names the engine of another build (name + "64.dll", "R9.dll", "32.dll", ".dll"
// or this build's own suffix, any case) is mapped to this build's engine file in the same folder
// when that file exists; true then.
bool MapEngineFileName(std::string& fileName, std::string_view name);

// A path from the command line made absolute against the process's current folder, "." and ".."
// folded; an absolute path is only folded.
std::string AbsolutePath(const std::string& path);

// A folder ending in a separator.
std::string WithSeparator(std::string folder);

} // namespace dv
