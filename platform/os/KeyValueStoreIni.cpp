/*
 * Keeps the whole store in memory as an IniDocument: the constructor parses the file once, reads
 * look only at that copy, and writes change it and set dirty_. Nothing reaches the disk until
 * flush(), and the code here does not call flush() by itself, so a caller that drops the object
 * first loses its changes.
 */
#include "platform/os/KeyValueStore.h"

#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace os {

KeyValueStore::KeyValueStore(std::string filePath) : path_(std::move(filePath)) {
    std::string text;
    // With an empty path the document starts empty and still takes writes.
    if (!path_.empty() && readFile(path_, text, size_t(16) << 20)) doc_.parse(text);
}

std::string KeyValueStore::defaultPath() {
    std::string dir = userConfigDir();
    if (dir.empty()) return {};
    return dir + "/Ostrobelkin/Registry.ini";
}

bool KeyValueStore::keyExists(std::string_view keyPath) const {
    return doc_.sectionExists(sectionOf(keyPath));
}

bool KeyValueStore::valueExists(std::string_view keyPath, std::string_view name) const {
    return doc_.find(sectionOf(keyPath), name) != nullptr;
}

std::optional<std::string> KeyValueStore::readString(std::string_view keyPath, std::string_view name) const {
    if (const std::string* v = doc_.find(sectionOf(keyPath), name)) return *v;
    return std::nullopt;
}

std::optional<int32_t> KeyValueStore::readInt(std::string_view keyPath, std::string_view name) const {
    const std::string* v = doc_.find(sectionOf(keyPath), name);
    if (!v) return std::nullopt;
    return parseInt(*v);
}

void KeyValueStore::writeString(std::string_view keyPath, std::string_view name, std::string_view value) {
    // The store is line based: a line break inside a value would split it.
    std::string v(value);
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    doc_.set(sectionOf(keyPath), name, v);
    dirty_ = true;
}

void KeyValueStore::writeInt(std::string_view keyPath, std::string_view name, int32_t value) {
    doc_.set(sectionOf(keyPath), name, std::to_string(value));
    dirty_ = true;
}

bool KeyValueStore::deleteValue(std::string_view keyPath, std::string_view name) {
    bool erased = doc_.erase(sectionOf(keyPath), name);
    // Or-ing keeps changes already pending when this erase finds nothing.
    dirty_ |= erased;
    return erased;
}

void KeyValueStore::createKey(std::string_view keyPath) {
    std::string s = sectionOf(keyPath);
    // An existing section leaves dirty_ alone, so flush() has no file to rewrite for it.
    if (doc_.sectionExists(s)) return;
    doc_.addSection(s);
    dirty_ = true;
}

bool KeyValueStore::remove(const std::string& location) {
    return deleteFile(location);
}

bool KeyValueStore::flush() {
    if (!dirty_) return true;
    if (path_.empty()) return false;
    const std::string folder = folderOf(path_);
    if (!folder.empty() && !createDirs(folder)) return false;
    if (!writeFileAtomic(path_, doc_.text())) return false;
    // Cleared only after the file is written: a failed flush stays pending and the next one tries
    // again.
    dirty_ = false;
    return true;
}

} // namespace os
