#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace os {

bool fileExists(const std::string& path);
bool dirExists(const std::string& path);
// What a name is, so that a message can say it ("is a folder") rather than "does not exist".
enum class PathKind { Missing, File, Folder, Other };
PathKind pathKind(const std::string& path);
// False for a file marked read-only (no write permission bit set), as the read-only attribute
// marks it on Windows; true for other existing files.
bool fileWritable(const std::string& path);
bool createDirs(const std::string& path); // true when the folder exists afterwards
bool deleteFile(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);
enum class ReadResult { Ok, Missing, NotAFile, TooLarge, Failed };
// Reads the whole file. Only regular files are read, and opening never waits (a FIFO or a
// device named as a file is refused at once).
ReadResult readFileChecked(const std::string& path, std::string& out, size_t maxBytes = size_t(256) << 20);
// The same; false when missing, unreadable, no regular file or larger than maxBytes.
inline bool readFile(const std::string& path, std::string& out, size_t maxBytes = size_t(256) << 20) {
    return readFileChecked(path, out, maxBytes) == ReadResult::Ok;
}
// Writes to a temporary file beside the target and renames it over the target, so the old
// file is replaced only by a complete new one.
bool writeFileAtomic(const std::string& path, std::string_view data);
bool appendFile(const std::string& path, std::string_view data);
// Entry names of a folder (no "." or ".."); empty when it cannot be read.
std::vector<std::string> listDir(const std::string& dir);
// The entry of dir whose name equals name without regard to ASCII case, as a full path; "" when none.
std::string findFileCaseInsensitive(const std::string& dir, const std::string& name);

} // namespace os
