// windows.h first: the other system headers build on it.
#include <windows.h>

#include <shlobj.h>

#include "platform/os/Paths.h"
#include "platform/os/WinText.h"

namespace os {
namespace {

std::string environmentFolder(const wchar_t* name) {
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetEnvironmentVariableW(name, buf, DWORD(std::size(buf)));
    // 0 means unset or empty. A value too long for the buffer returns the size it needs, which is
    // at least the buffer's; both give "", and the callers then ask knownFolder().
    if (n == 0 || n >= std::size(buf)) return {};
    return win::narrow(std::wstring_view(buf, n));
}

std::string knownFolder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr)
        out = win::narrow(path);
    // The buffer is the caller's to free even when the call failed; a null pointer is allowed.
    CoTaskMemFree(path);
    return out;
}

} // namespace

std::string moduleLoadedName(const void* addressInModule) {
    return modulePath(addressInModule);
}

std::string modulePath(const void* addressInModule) {
    HMODULE module = nullptr;
    // Looks the module up by an address inside it instead of by name, and takes no reference, so
    // there is nothing to release.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(addressInModule), &module))
        return {};
    // Long paths do not fit MAX_PATH: grow until the whole name fits.
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, buf.data(), DWORD(buf.size()));
        if (n == 0) return {};
        // A truncated name returns n equal to the buffer size, so only a smaller n is complete.
        // The sizes tried run 260, 520, 1040 and on to 33280, the first past the 32768 limit,
        // where a misfit gives "".
        if (n < buf.size()) return win::narrow(std::wstring_view(buf.data(), n));
        if (buf.size() >= 32768) return {};
        buf.resize(buf.size() * 2);
    }
}

// %LOCALAPPDATA% first, so a test or a portable set-up can point it elsewhere.
std::string userDataDir() {
    std::string dir = environmentFolder(L"LOCALAPPDATA");
    return dir.empty() ? knownFolder(FOLDERID_LocalAppData) : dir;
}

std::string userConfigDir() {
    std::string dir = environmentFolder(L"APPDATA");
    return dir.empty() ? knownFolder(FOLDERID_RoamingAppData) : dir;
}

// %USERPROFILE% first, as for the data folder.
std::string homeDir() {
    std::string dir = environmentFolder(L"USERPROFILE");
    return dir.empty() ? knownFolder(FOLDERID_Profile) : dir;
}

std::string currentDir() {
    // Asked with no buffer, the call counts the closing null; the second call does not: for
    // "C:\Work" n is 8, then 7.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    std::wstring buf(n, L'\0');
    n = GetCurrentDirectoryW(n, buf.data());
    return win::narrow(std::wstring_view(buf.data(), n));
}

std::string toNativePath(std::string_view storedPath) {
    std::string out(storedPath);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

char pathSeparator() {
    return '\\';
}

} // namespace os
