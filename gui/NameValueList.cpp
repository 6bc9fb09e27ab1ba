/*
 * Treats each list line as text split at its first '=' and finds names by a linear scan. Reading,
 * testing and changing all go through the same find, so they agree on which line a name means.
 */
#include "gui/NameValueList.h"

#include "platform/os/AsciiText.h"

namespace mv {
namespace {

// The line's position in the list, or list.size().
size_t find(const XNameValueList& list, std::string_view name) {
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string_view line = list[i];
        const size_t eq = line.find('=');
        // The whole part before the first '=' must match; lines without '=' are skipped.
        if (eq != std::string_view::npos && os::equalsNoCase(line.substr(0, eq), name)) return i;
    }
    return list.size();
}

} // namespace

std::string ListValue(const XNameValueList& list, std::string_view name) {
    const size_t i = find(list, name);
    if (i == list.size()) return {};
    // find guarantees the '='. Later ones belong to the value: "A=b=c" gives "b=c".
    return list[i].substr(list[i].find('=') + 1);
}

bool ListHasName(const XNameValueList& list, std::string_view name) {
    return find(list, name) < list.size();
}

void SetListValue(XNameValueList& list, std::string_view name, std::string_view value) {
    const size_t i = find(list, name);
    if (value.empty()) {
        if (i < list.size()) list.erase(list.begin() + long(i));
        return;
    }
    // Built before the list changes, so name and value may be views into it. A replaced line takes
    // the caller's spelling of the name.
    std::string line = std::string(name) + "=" + std::string(value);
    if (i < list.size())
        list[i] = std::move(line);
    else
        list.push_back(std::move(line));
}

void DeleteListName(XNameValueList& list, std::string_view name) {
    SetListValue(list, name, {});
}

} // namespace mv
