/*
 * Maps the store straight onto the registry: a call builds a subkey from path_ and the key path,
 * opens it through Key, works on it and closes it again. No value is cached, so reads see what the
 * registry holds at that moment. Both reads go through queryValue(), which fetches type and bytes,
 * and convert from there. writeString(), writeInt() and createKey() return nothing; they note a
 * failure in failed_, which flush() reports.
 */
#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/os/AsciiText.h"
#include "platform/os/KeyValueStore.h"
#include "platform/os/WinText.h"

namespace os {
namespace {

constexpr std::string_view kUserHive = "HKEY_CURRENT_USER\\";

// The key under HKEY_CURRENT_USER that a key path names inside the store at root.
std::wstring subKey(const std::string& root, std::string_view keyPath) {
    // With root "Software\Ostrobelkin", the path "\Software\Ostrobelkin\Mervalunda\Forms" gives
    // section "Mervalunda\Forms" and so "Software\Ostrobelkin\Mervalunda\Forms". An empty section
    // names the root itself, without a trailing backslash.
    std::string section = KeyValueStore::sectionOf(keyPath);
    return win::widePath(section.empty() ? root : root + "\\" + section);
}

// An open registry key, closed when it goes out of scope.
class Key {
public:
    Key(const std::wstring& path, REGSAM access, bool create) {
        LONG rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, access, nullptr, &key_, nullptr)
                         : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key_);
        if (rc != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

std::optional<RawValue> queryValue(const std::string& root, std::string_view keyPath, std::string_view name) {
    Key key(subKey(root, keyPath), KEY_QUERY_VALUE, false);
    if (!key) return std::nullopt;
    std::wstring wideName = win::widen(name);
    RawValue value;
    DWORD size = 0;
    // The first pass has no buffer and learns only the size, say 8; the second reads into 8 bytes.
    // If another writer enlarges the value in between, ERROR_MORE_DATA brings the new size and the
    // next pass retries. Four passes bound the loop when the value keeps growing.
    for (int attempt = 0; attempt < 4; ++attempt) {
        LONG rc = RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &value.type,
                                   value.bytes.empty() ? nullptr : value.bytes.data(), &size);
        // Success without a buffer is final only for an empty value; otherwise it just reported
        // the size.
        if (rc == ERROR_SUCCESS && (!value.bytes.empty() || size == 0)) {
            value.bytes.resize(size);
            return value;
        }
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return std::nullopt;
        value.bytes.resize(size); // the value grew or we only asked its size: ask again
    }
    return std::nullopt;
}

std::string textOf(const RawValue& value) {
    // Registry text may come with or without closing nulls, and its byte count may be odd: 7 bytes
    // give 3 characters and the last byte is dropped.
    size_t chars = value.bytes.size() / sizeof(wchar_t);
    std::wstring text(chars, L'\0');
    if (chars > 0) std::memcpy(text.data(), value.bytes.data(), chars * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return win::narrow(text);
}

} // namespace

KeyValueStore::KeyValueStore(std::string location) : path_(std::move(location)) {
    // The key functions already start at HKEY_CURRENT_USER, so the hive name must not stay in the
    // path.
    if (path_.size() >= kUserHive.size() &&
        equalsNoCase(std::string_view(path_).substr(0, kUserHive.size()), kUserHive))
        path_.erase(0, kUserHive.size());
    while (!path_.empty() && (path_.back() == '\\' || path_.back() == '/')) path_.pop_back();
}

std::string KeyValueStore::defaultPath() {
    return "Software\\Ostrobelkin";
}

bool KeyValueStore::remove(const std::string& location) {
    // Deletes the key itself with everything below it.
    return RegDeleteTreeW(HKEY_CURRENT_USER, win::widePath(location).c_str()) == ERROR_SUCCESS;
}

bool KeyValueStore::keyExists(std::string_view keyPath) const {
    return bool(Key(subKey(path_, keyPath), KEY_READ, false));
}

bool KeyValueStore::valueExists(std::string_view keyPath, std::string_view name) const {
    return queryValue(path_, keyPath, name).has_value();
}

std::optional<std::string> KeyValueStore::readString(std::string_view keyPath, std::string_view name) const {
    std::optional<RawValue> v = queryValue(path_, keyPath, name);
    if (!v) return std::nullopt;
    if (v->type == REG_DWORD && v->bytes.size() == sizeof(DWORD)) {
        // The 32 bits are read as signed: 0xFFFFFFFF comes back as "-1".
        int32_t n;
        std::memcpy(&n, v->bytes.data(), sizeof(n));
        return std::to_string(n);
    }
    if (v->type == REG_SZ || v->type == REG_EXPAND_SZ) return textOf(*v);
    return std::nullopt;
}

std::optional<int32_t> KeyValueStore::readInt(std::string_view keyPath, std::string_view name) const {
    std::optional<RawValue> v = queryValue(path_, keyPath, name);
    if (!v) return std::nullopt;
    if (v->type == REG_DWORD && v->bytes.size() == sizeof(DWORD)) {
        int32_t n;
        std::memcpy(&n, v->bytes.data(), sizeof(n));
        return n;
    }
    if (v->type == REG_SZ || v->type == REG_EXPAND_SZ) return parseInt(textOf(*v));
    return std::nullopt;
}

void KeyValueStore::writeString(std::string_view keyPath, std::string_view name, std::string_view value) {
    Key key(subKey(path_, keyPath), KEY_SET_VALUE, true);
    std::wstring text = win::widen(value);
    // When the key did not open, || skips the write; |= keeps an earlier failure until flush().
    // The size counts the closing null: "ab" is 3 characters, 6 bytes.
    failed_ |= !key || RegSetValueExW(key.get(), win::widen(name).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                      DWORD((text.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS;
}

void KeyValueStore::writeInt(std::string_view keyPath, std::string_view name, int32_t value) {
    Key key(subKey(path_, keyPath), KEY_SET_VALUE, true);
    DWORD dword = static_cast<DWORD>(value);
    failed_ |= !key || RegSetValueExW(key.get(), win::widen(name).c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&dword), sizeof(dword)) != ERROR_SUCCESS;
}

bool KeyValueStore::deleteValue(std::string_view keyPath, std::string_view name) {
    // Opened without creating, so deleting from a missing key returns false and leaves no empty
    // key behind.
    Key key(subKey(path_, keyPath), KEY_SET_VALUE, false);
    return key && RegDeleteValueW(key.get(), win::widen(name).c_str()) == ERROR_SUCCESS;
}

void KeyValueStore::createKey(std::string_view keyPath) {
    failed_ |= !Key(subKey(path_, keyPath), KEY_READ, true);
}

bool KeyValueStore::flush() {
    bool ok = !failed_;
    // Each failure is reported once; the failed write itself is not repeated.
    failed_ = false;
    return ok;
}

} // namespace os
