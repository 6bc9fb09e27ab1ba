/*
 * Converts text between UTF-8 and UTF-16 by asking the API for the length first, then filling a
 * string of that size; errorText sends the system's wide message through narrow.
 */
#include <windows.h>

#include "platform/os/WinText.h"

namespace os::win {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The explicit length keeps a terminator out of n: "abc" gives 3, and out holds just the text.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widePath(std::string_view utf8Path) {
    std::wstring out = widen(utf8Path);
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

std::string errorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system writes the address of its own allocation into
    // buffer, hence the cast; LocalFree must release it.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, n));
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // Without a system message the number stands in, as in "error 12345".
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

} // namespace os::win
