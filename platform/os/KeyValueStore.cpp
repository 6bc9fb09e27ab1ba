/*
 * Reduces key paths to the section name under which both back ends file their values, and turns
 * stored text into 32-bit numbers for their readInt().
 */
#include "platform/os/KeyValueStore.h"

#include <charconv>

#include "platform/os/AsciiText.h"

namespace os {

std::string KeyValueStore::sectionOf(std::string_view keyPath) {
    while (!keyPath.empty() && (keyPath.front() == '\\' || keyPath.front() == '/')) keyPath.remove_prefix(1);
    while (!keyPath.empty() && (keyPath.back() == '\\' || keyPath.back() == '/')) keyPath.remove_suffix(1);
    static constexpr std::string_view kRoot = "Software\\Ostrobelkin";
    // The root must end at a separator, so "Software\OstrobelkinX" keeps its full name.
    if (keyPath.size() >= kRoot.size() && equalsNoCase(keyPath.substr(0, kRoot.size()), kRoot) &&
        (keyPath.size() == kRoot.size() || keyPath[kRoot.size()] == '\\')) {
        keyPath.remove_prefix(kRoot.size());
        if (!keyPath.empty()) keyPath.remove_prefix(1);
    }
    std::string out(keyPath);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// Signed or unsigned 32-bit text, kept as its 32 bits (a DWORD written as unsigned reads back).
std::optional<int32_t> KeyValueStore::parseInt(std::string_view text) {
    int64_t n = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be the number: "" and "12 " give nullopt.
    if (ec != std::errc() || p != text.data() + text.size() || n < INT32_MIN || n > UINT32_MAX)
        return std::nullopt;
    // 4294967295 becomes 0xFFFFFFFF and so -1.
    return static_cast<int32_t>(static_cast<uint32_t>(n));
}

} // namespace os
