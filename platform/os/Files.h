#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace os {

bool fileExists(const std::string& path);
bool dirExists(const std::string& path);
// False for a file marked read-only (no write permission bit set), as the read-only attribute
// marks it on Windows; true for other existing files.
bool fileWritable(const std::string& path);
bool createDirs(const std::string& path); // true when the folder exists afterwards
bool deleteFile(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);
// Reads the whole file; false when missing, unreadable or larger than maxBytes.
bool readFile(const std::string& path, std::string& out, size_t maxBytes = size_t(256) << 20);
// Writes to a temporary file beside the target and renames it over the target, so the old
// file is replaced only by a complete new one.
bool writeFileAtomic(const std::string& path, std::string_view data);
bool appendFile(const std::string& path, std::string_view data);
// Entry names of a folder (no "." or ".."); empty when it cannot be read.
std::vector<std::string> listDir(const std::string& dir);
// The entry of dir whose name equals name without regard to ASCII case, as a full path; "" when none.
std::string findFileCaseInsensitive(const std::string& dir, const std::string& name);

} // namespace os
