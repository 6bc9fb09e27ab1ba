#pragma once
// The per-user store of settings kept under registry key paths such as
// "\Software\Ostrobelkin\Mervalunda\Forms". On Windows it is the registry itself, under
// HKEY_CURRENT_USER\Software\Ostrobelkin\. Elsewhere it is one ini file under the per-user
// configuration folder ("Ostrobelkin/Registry.ini") in which that key path becomes the section
// "Mervalunda\Forms". Value names stay as they are.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/IniDocument.h"

namespace os {

class KeyValueStore {
public:
    // location: the store file, or on Windows the key under HKEY_CURRENT_USER that stands for
    // \Software\Ostrobelkin. A missing or unreadable store reads as empty.
    explicit KeyValueStore(std::string location = defaultPath());

    static std::string defaultPath();
    // The part of a key path below \Software\Ostrobelkin (the ini section).
    static std::string sectionOf(std::string_view keyPath);
    // Deletes a whole store (file or key tree); for tests that made one of their own.
    static bool remove(const std::string& location);

    bool keyExists(std::string_view keyPath) const;
    bool valueExists(std::string_view keyPath, std::string_view name) const;
    // Numbers read as text and texts holding a number read as numbers, as in the ini file.
    std::optional<std::string> readString(std::string_view keyPath, std::string_view name) const;
    std::optional<int32_t> readInt(std::string_view keyPath, std::string_view name) const;
    void writeString(std::string_view keyPath, std::string_view name, std::string_view value);
    void writeInt(std::string_view keyPath, std::string_view name, int32_t value);
    bool deleteValue(std::string_view keyPath, std::string_view name);
    void createKey(std::string_view keyPath);

    // Writes pending changes (the file atomically; the registry writes at once); true when
    // nothing was pending or every write succeeded.
    bool flush();
    const std::string& path() const { return path_; }

private:
    static std::optional<int32_t> parseInt(std::string_view text);

    std::string path_;
#if defined(_WIN32)
    bool failed_ = false; // a registry write failed since the last flush
#else
    IniDocument doc_;
    bool dirty_ = false;
#endif
};

} // namespace os
