#include <windows.h>

#include "platform/os/Library.h"
#include "platform/os/WinText.h"

namespace os {

bool Library::open(const std::string& path, std::string* error) {
    close();
    std::wstring wide = win::widePath(path);
    // A plug-in's own dependencies are looked for beside it (this needs a full path), and no
    // error box stops an unattended host when one is missing.
    bool full = wide.size() > 2 && (wide[1] == L':' || (wide[0] == L'\\' && wide[1] == L'\\'));
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, full ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    DWORD code = GetLastError();
    SetErrorMode(oldMode);
    handle_ = module;
    if (module == nullptr && error != nullptr) *error = path + ": " + win::errorText(code);
    return handle_ != nullptr;
}

void* Library::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void Library::close() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

} // namespace os
