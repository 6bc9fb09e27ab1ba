#pragma once
// Where things live: the loaded library, the per-user folders, and the mapping of the
// Windows-style paths that our files store.
#include <string>
#include <string_view>

namespace os {

// Full file name of the module (executable or shared library) that contains the address.
std::string modulePath(const void* addressInModule);
// Per-user data folder: $XDG_DATA_HOME, else ~/.local/share; "" when neither can be found.
std::string userDataDir();
// Per-user configuration folder: $XDG_CONFIG_HOME, else ~/.config; "" when neither can be found.
std::string userConfigDir();
std::string currentDir();
// Native separator for a stored path ("\" becomes "/"; a drive letter is kept as a plain folder name).
std::string toNativePath(std::string_view storedPath);
char pathSeparator();

} // namespace os
