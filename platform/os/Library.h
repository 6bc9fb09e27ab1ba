#pragma once
// A shared library loaded at run time (a plug-in).
#include <string>

namespace os {

class Library {
public:
    Library() = default;
    ~Library() { close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    Library(Library&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Library& operator=(Library&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }

    // Loads the library with all its symbols resolved now; on failure error (when given) tells why.
    bool open(const std::string& path, std::string* error = nullptr);
    // Address of an exported symbol; null when the library is not open or has no such export.
    void* symbol(const char* name) const;
    void close();
    bool isOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

} // namespace os
