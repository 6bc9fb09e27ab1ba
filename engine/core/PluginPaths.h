#pragma once
// Process-wide file locations of the engine library, settled by the first instance of a process.
#include <string>
#include <string_view>

namespace mv {

struct PluginPaths {
    std::string ModuleFileName;   // the engine library itself
    std::string ModuleFolder;     // its folder, ending in a separator
    std::string SettingsFilePath; // the settings file that XSynthCore reads
    std::string LogFilePath;      // the engine log
};

// Chooses the settings file and the log for a product name. localDataDir is the per-user data
// folder ("" when there is none). The local settings file is <localDataDir>/<name>/<name>.ini; the
// one beside the library is used when there is no local folder, or when it exists and the local
// file does not. The log lives beside the local settings file, or beside the library when there is
// no local folder.
PluginPaths ChoosePluginPaths(std::string_view name, const std::string& moduleFileName,
                              const std::string& localDataDir);

// The values in force for this process (empty before the first instance).
const PluginPaths& CurrentPluginPaths();
void SetCurrentPluginPaths(PluginPaths paths);

// The name given to the latest instance: the product string, the name of parameter 0.
std::string InstanceName();
void SetInstanceName(std::string_view name);

} // namespace mv
