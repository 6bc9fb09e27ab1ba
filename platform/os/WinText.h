#pragma once
// UTF-8 <-> UTF-16 for the wide-character Windows API. Our strings are UTF-8 everywhere; only
// the Windows implementations in this folder convert at the call.
#include <string>
#include <string_view>

namespace os::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// A UTF-8 path for the wide API, with "/" turned into "\" (some calls accept only "\").
std::wstring widePath(std::string_view utf8Path);
// The system's text for an error code (GetLastError), without the trailing line break.
std::string errorText(unsigned long code);

} // namespace os::win
