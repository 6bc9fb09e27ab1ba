/*
 * Reads and writes settings in a registry key under two-part names, and wraps two system calls.
 * The readers and writers all build the name with RegistryValueName, so a value written with one
 * pair of parts is found again with the same pair. Booleans are kept as integers.
 */
#include "host/audio/HostHelpers.h"

#include "platform/os/SystemInfo.h"

namespace dv {

namespace {
constexpr size_t kComputerNameMax = 15;
}

// "Synth" and "File" give "Synth.File"; an empty part still leaves the dot.
std::string RegistryValueName(std::string_view name, std::string_view sub) {
    std::string text(name);
    text += '.';
    text += sub;
    return text;
}

// Any integer but 0 reads as true, so 2 and -1 do as well.
bool ReadBoolValue(const mv::XRegistry& registry, std::string_view name, std::string_view sub, bool def) {
    return ReadIntValue(registry, name, sub, def ? 1 : 0) != 0;
}

int32_t ReadIntValue(const mv::XRegistry& registry, std::string_view name, std::string_view sub,
                     int32_t def) {
    const std::string value = RegistryValueName(name, sub);
    return registry.ValueExists(value) ? registry.ReadIntDef(value, def) : def;
}

std::string ReadStrValue(const mv::XRegistry& registry, std::string_view name, std::string_view sub,
                         std::string_view def) {
    const std::string value = RegistryValueName(name, sub);
    return registry.ValueExists(value) ? registry.ReadString(value) : std::string(def);
}

void WriteBoolValue(mv::XRegistry& registry, std::string_view name, std::string_view sub, bool value) {
    registry.WriteInteger(RegistryValueName(name, sub), value ? 1 : 0);
}

void WriteIntValue(mv::XRegistry& registry, std::string_view name, std::string_view sub, int32_t value) {
    registry.WriteInteger(RegistryValueName(name, sub), value);
}

void WriteStrValue(mv::XRegistry& registry, std::string_view name, std::string_view sub,
                   std::string_view value) {
    registry.WriteString(RegistryValueName(name, sub), value);
}

// A name over 15 characters is not cut but gives no suffix, just like an unreadable one, so the
// caller must cope with an empty text.
std::string ComputerSectionSuffix() {
    const std::string name = os::computerName();
    if (name.empty() || name.size() > kComputerNameMax) return std::string(); // the name does not fit
    return "." + name;
}

void SetFinestTimerResolution() {
    os::setFinestTimerResolution();
}

} // namespace dv
