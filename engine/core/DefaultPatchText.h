#pragma once
// The default patch's text, built into the library: part 1 plays it when
// "MervalundaPatches/Mervalunda.zq" is not beside the library (a lone copy of the library in a
// host's plug-in folder).
#include <string_view>

namespace mv {

std::string_view DefaultPatchText();

} // namespace mv
