#pragma once
// Environment variables for tests on every target, and where the per-user folders come from.
#include <cstdlib>
#include <string>

namespace mvtest {

inline void SetEnv(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnv(const char* name) {
#if defined(_WIN32)
    _putenv_s(name, ""); // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

// The variable that names the per-user data folder (the local application data on Windows).
inline const char* UserDataVariable() {
#if defined(_WIN32)
    return "LOCALAPPDATA";
#else
    return "XDG_DATA_HOME";
#endif
}

// Points the per-user data and configuration folders of this process at the given folders.
inline void SetUserFolders(const std::string& data, const std::string& config) {
    SetEnv(UserDataVariable(), data);
#if defined(_WIN32)
    SetEnv("APPDATA", config);
#else
    SetEnv("XDG_CONFIG_HOME", config);
#endif
}

// Whether this program runs under an emulator or Wine (the 32-bit suite under qemu-i386: its start
// script names the program in this variable; the win64 suite under wine64, which tells the program
// its loader and prefix). Times and page faults measured there say little of the code, and work
// costs many times what it costs natively.
inline bool UnderEmulator() {
    return std::getenv("MV_EMULATED_PROGRAM") != nullptr || std::getenv("WINELOADER") != nullptr ||
           std::getenv("WINEPREFIX") != nullptr;
}

} // namespace mvtest
