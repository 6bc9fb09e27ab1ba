#pragma once
// The "name=value" lines of a record's Randomizer and Sections lists, looked up by name without
// regard to letter case; the first line with the name counts.
#include "gui/IToolkitEngine.h"

#include <string>
#include <string_view>

namespace mv {

// The value of the first line named name, empty when there is none.
std::string ListValue(const XNameValueList& list, std::string_view name);
bool ListHasName(const XNameValueList& list, std::string_view name);
// Sets the value of the first line named name, or appends a line; an empty value deletes the line.
void SetListValue(XNameValueList& list, std::string_view name, std::string_view value);
void DeleteListName(XNameValueList& list, std::string_view name);

} // namespace mv
