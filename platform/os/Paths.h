#pragma once
// Where things live: the loaded library, the per-user folders, and the mapping of the
// Windows-style paths that our files store.
#include <string>
#include <string_view>

namespace os {

// Full file name of the module (executable or shared library) that contains the address.
std::string modulePath(const void* addressInModule);
// The name the loader was given for that module: a link stays a link ("" when unknown).
std::string moduleLoadedName(const void* addressInModule);
// Per-user data folder: $XDG_DATA_HOME, else ~/.local/share; "" when neither can be found.
std::string userDataDir();
// Per-user configuration folder: $XDG_CONFIG_HOME, else ~/.config; "" when neither can be found.
std::string userConfigDir();
std::string currentDir();
// The user's home folder: $HOME, else the password database's; "" when neither gives one.
std::string homeDir();
// Native separator for a stored path ("\" becomes "/"; a drive letter is kept as a plain folder name).
std::string toNativePath(std::string_view storedPath);
char pathSeparator();

// The folder part of a stored or native path with its final separator ("\" or "/", or the ":"
// of a drive letter), or "" when the path names no folder.
inline std::string folderOf(std::string_view path) {
    size_t end = path.find_last_of("/\\");
    if (end == std::string_view::npos && path.size() >= 2 && path[1] == ':') end = 1;
    return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

} // namespace os
