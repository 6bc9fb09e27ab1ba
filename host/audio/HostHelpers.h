#pragma once
// The host's additions to the shared helpers: registry values named section, point, key; the
// computer-name section suffix; the finest timer resolution; a fast integer maximum.
#include "common/IniFiles.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dv {

// name + "." + sub
std::string RegistryValueName(std::string_view name, std::string_view sub);
// The value in the open key, else the default.
bool ReadBoolValue(const mv::XRegistry& registry, std::string_view name, std::string_view sub, bool def);
int32_t ReadIntValue(const mv::XRegistry& registry, std::string_view name, std::string_view sub, int32_t def);
std::string ReadStrValue(const mv::XRegistry& registry, std::string_view name, std::string_view sub,
                         std::string_view def);
void WriteBoolValue(mv::XRegistry& registry, std::string_view name, std::string_view sub, bool value);
void WriteIntValue(mv::XRegistry& registry, std::string_view name, std::string_view sub, int32_t value);
void WriteStrValue(mv::XRegistry& registry, std::string_view name, std::string_view sub,
                   std::string_view value);

// "." + the computer's name (at most 15 characters), or "" when it cannot be read.
std::string ComputerSectionSuffix();
void SetFinestTimerResolution();
inline int32_t IntMaxFast(int32_t a, int32_t b) {
    return a > b ? a : b;
}

} // namespace dv
