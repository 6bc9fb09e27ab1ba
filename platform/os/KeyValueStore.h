#pragma once
// The store that stands in for the registry: one ini file under the per-user configuration
// folder ("Ostrobelkin/Registry.ini"). A registry key path such as
// "\Software\Ostrobelkin\Mervalunda\Forms" becomes the section "Mervalunda\Forms"; value names stay.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/IniDocument.h"

namespace os {

class KeyValueStore {
public:
    // Loads the store file (a missing or unreadable file reads as empty).
    explicit KeyValueStore(std::string filePath = defaultPath());

    static std::string defaultPath();
    static std::string sectionOf(std::string_view keyPath);

    bool keyExists(std::string_view keyPath) const;
    bool valueExists(std::string_view keyPath, std::string_view name) const;
    std::optional<std::string> readString(std::string_view keyPath, std::string_view name) const;
    std::optional<int32_t> readInt(std::string_view keyPath, std::string_view name) const;
    void writeString(std::string_view keyPath, std::string_view name, std::string_view value);
    void writeInt(std::string_view keyPath, std::string_view name, int32_t value);
    bool deleteValue(std::string_view keyPath, std::string_view name);
    void createKey(std::string_view keyPath);

    // Writes pending changes (atomically); true when nothing was pending or the write succeeded.
    bool flush();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    IniDocument doc_;
    bool dirty_ = false;
};

} // namespace os
