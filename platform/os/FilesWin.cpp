/*
 * Does the file work on Win32: paths go through widePath to the wide-character calls, and names
 * found come back through win::narrow. The path queries read one attribute word, where
 * INVALID_FILE_ATTRIBUTES stands for a path that is missing or cannot be queried. Reading and
 * writing hold their handle in a FileHandle, so early returns close it; the writers call close()
 * themselves because its result counts towards success.
 */
#include <windows.h>

#include <random>

#include "platform/os/Files.h"
#include "platform/os/WinText.h"

namespace os {

using win::widePath;

namespace {

DWORD attributesOf(const std::string& path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(widePath(path).c_str());
}

bool writeAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        // WriteFile takes a 32-bit length, so the data goes out in pieces of at most 0x40000000
        // bytes (1 GiB): 2.5 GiB takes writes of 1, 1 and 0.5 GiB.
        DWORD chunk = data.size() > 0x40000000u ? 0x40000000u : DWORD(data.size());
        DWORD written = 0;
        // Zero bytes written is a failure too, since the loop would otherwise make no progress
        // towards its end.
        if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
        data.remove_prefix(written);
    }
    return true;
}

// Closes the handle when it goes out of scope.
struct FileHandle {
    HANDLE h;
    explicit FileHandle(HANDLE handle) : h(handle) {}
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return h != INVALID_HANDLE_VALUE; }
    bool close() {
        bool ok = CloseHandle(h) != 0;
        // Marks the handle as gone so that the destructor does not close it a second time.
        h = INVALID_HANDLE_VALUE;
        return ok;
    }
};

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

bool fileExists(const std::string& path) {
    DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

PathKind pathKind(const std::string& path) {
    const DWORD a = attributesOf(path);
    if (a == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    // Whatever has attributes and is no folder counts as a file; Other is not returned here.
    return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

bool fileWritable(const std::string& path) {
    DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (a & FILE_ATTRIBUTE_READONLY) == 0;
}

bool dirExists(const std::string& path) {
    DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool createDirs(const std::string& path) {
    if (path.empty()) return false;
    if (dirExists(path)) return true;
    size_t slash = path.find_last_of("/\\");
    // Stop at a drive ("C:") or the root; everything above them exists or never will.
    if (slash != std::string::npos && slash > 0 && !(slash == 2 && path[1] == ':')) {
        // For "a//b" the cut at the last separator leaves "a/", and the loop below strips it to
        // "a" before the recursion.
        std::string parent = path.substr(0, slash);
        while (!parent.empty() && isSeparator(parent.back())) parent.pop_back();
        if (!parent.empty() && !createDirs(parent)) return false;
    }
    // Creation fails as well when the folder appeared since the check above, so a second look
    // decides.
    return CreateDirectoryW(widePath(path).c_str(), nullptr) != 0 || dirExists(path);
}

bool deleteFile(const std::string& path) {
    return DeleteFileW(widePath(path).c_str()) != 0;
}

bool renameFile(const std::string& from, const std::string& to) {
    // As on POSIX, an existing target is replaced.
    return MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

ReadResult readFileChecked(const std::string& path, std::string& out, size_t maxBytes) {
    out.clear();
    // Full sharing lets the file be read while another program has it open for writing, renames it
    // or deletes it.
    FileHandle file(CreateFileW(widePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                      : ReadResult::Failed;
    }
    // Names such as NUL open like files but are not on a disk.
    if (GetFileType(file.h) != FILE_TYPE_DISK) return ReadResult::NotAFile;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.h, &size) || size.QuadPart < 0) return ReadResult::Failed;
    if (uint64_t(size.QuadPart) > maxBytes) return ReadResult::TooLarge;
    out.reserve(size_t(size.QuadPart));
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.h, buf, sizeof(buf), &n, nullptr)) {
            out.clear();
            return ReadResult::Failed;
        }
        if (n == 0) break;
        // The size was checked before reading, but the file may have grown since, so the limit is
        // applied to the bytes read too.
        if (out.size() + n > maxBytes) {
            out.clear();
            return ReadResult::TooLarge;
        }
        out.append(buf, n);
    }
    return ReadResult::Ok;
}

bool writeFileAtomic(const std::string& path, std::string_view data) {
    std::string tmp =
        path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(std::random_device{}());
    std::wstring wideTmp = widePath(tmp);
    bool ok;
    {
        // No sharing and CREATE_NEW: others cannot open the half-written file, and an existing
        // file of that name is refused.
        FileHandle file(CreateFileW(wideTmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return false;
        ok = writeAll(file.h, data) && FlushFileBuffers(file.h) != 0;
        ok = file.close() && ok;
    }
    // Replaces the old file in one step, and only once the new one is on disk.
    if (ok)
        ok = MoveFileExW(wideTmp.c_str(), widePath(path).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileW(wideTmp.c_str());
    return ok;
}

bool appendFile(const std::string& path, std::string_view data) {
    // With append access alone, the system puts each write at the end of the file, wherever that
    // is by then.
    FileHandle file(CreateFileW(widePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    bool ok = writeAll(file.h, data);
    return file.close() && ok;
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> out;
    if (dir.empty()) return out;
    std::wstring pattern = widePath(dir);
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") out.push_back(win::narrow(name));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return out;
}

std::string findFileCaseInsensitive(const std::string& dir, const std::string& name) {
    std::string base = dir.empty() ? std::string(".") : dir;
    std::string prefix = isSeparator(base.back()) ? base : base + "\\";
    // The file system ignores case already; the search answers with the name as stored. Names
    // with wildcards cannot exist and must not act as patterns.
    if (name.empty() || name.find_first_of("*?") != std::string::npos) return {};
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(widePath(prefix + name).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return {};
    // The one answer is already in entry, so the search can end before it is read.
    FindClose(find);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    size_t leaf = name.find_last_of("/\\");
    // cFileName holds the last component only, so folders within name are put back as the caller
    // wrote them: "Sub/A.TXT" found as "a.txt" gives "Sub/a.txt" after the prefix.
    std::string folders = leaf == std::string::npos ? std::string() : name.substr(0, leaf + 1);
    return prefix + folders + win::narrow(entry.cFileName);
}

} // namespace os
