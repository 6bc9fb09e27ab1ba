#include "engine/core/PluginPaths.h"

#include "platform/os/Files.h"
#include "platform/os/Paths.h"

#include <mutex>

namespace mv {

namespace {

std::mutex pathsLock;
PluginPaths currentPaths;
std::string instanceName;

} // namespace

PluginPaths ChoosePluginPaths(std::string_view name, const std::string& moduleFileName,
                              const std::string& localDataDir) {
    PluginPaths paths;
    const char sep = os::pathSeparator();
    paths.ModuleFileName = moduleFileName;
    paths.ModuleFolder = os::folderOf(moduleFileName);
    const std::string beside = paths.ModuleFolder + std::string(name) + ".ini";
    std::string local;
    if (!localDataDir.empty()) {
        local = localDataDir;
        if (local.back() != sep && local.back() != '/') local += sep; // Windows takes either
        local += std::string(name) + sep + std::string(name) + ".ini";
    }
    if (local.empty() || (os::fileExists(beside) && !os::fileExists(local)))
        paths.SettingsFilePath = beside;
    else
        paths.SettingsFilePath = local;
    // Without a local folder the log goes beside the library, not to an unnamed file in whatever
    // folder the host happens to be in.
    const std::string logBase = local.empty() ? beside : local;
    paths.LogFilePath = logBase.substr(0, logBase.size() - 4) + ".log";
    return paths;
}

const PluginPaths& CurrentPluginPaths() {
    // Written once by the first instance, before any reader can run.
    return currentPaths;
}

void SetCurrentPluginPaths(PluginPaths paths) {
    std::lock_guard<std::mutex> hold(pathsLock);
    currentPaths = std::move(paths);
}

std::string InstanceName() {
    std::lock_guard<std::mutex> hold(pathsLock);
    return instanceName;
}

void SetInstanceName(std::string_view name) {
    std::lock_guard<std::mutex> hold(pathsLock);
    instanceName = std::string(name);
}

} // namespace mv
