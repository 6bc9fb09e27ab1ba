/*
 * Answers questions about paths, and reads, writes and lists files, with plain POSIX calls.
 * Queries ask stat, which follows symbolic links, so a link counts as what it points to. Both
 * writers share writeAll; the atomic one goes through a synced temporary file and a rename, the
 * appending one straight to the target.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

namespace os {
namespace {

// A write may take only part of the data, so the rest is offered again: of 10 bytes with 4 taken,
// the next call gets 6. A call interrupted by a signal is repeated.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

} // namespace

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PathKind pathKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISREG(st.st_mode)) return PathKind::File;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other; // FIFOs, devices, sockets
}

bool fileWritable(const std::string& path) {
    struct stat st {};
    // Reads the mode bits alone, not the caller's rights: 0444 gives false and 0644 gives true,
    // whoever asks.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool dirExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool createDirs(const std::string& path) {
    if (path.empty()) return false;
    if (dirExists(path)) return true;
    size_t slash = path.find_last_of('/');
    // Parents come first: "a/b/c" recurses to "a/b" and then "a", which has no slash. A slash at
    // position 0 is the root and needs no making.
    if (slash != std::string::npos && slash > 0 && !createDirs(path.substr(0, slash))) return false;
    // mkdir also fails when another process made the folder meanwhile, which still counts as
    // success.
    return ::mkdir(path.c_str(), 0777) == 0 || dirExists(path);
}

bool deleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

ReadResult readFileChecked(const std::string& path, std::string& out, size_t maxBytes) {
    out.clear();
    // Non-blocking, so that a FIFO without a writer does not hold the caller at open().
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::NotAFile;
    }
    if (size_t(st.st_size) > maxBytes) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    out.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            out.clear();
            return ReadResult::Failed;
        }
        if (n == 0) break;
        if (out.size() + size_t(n) > maxBytes) { // grew while read
            ::close(fd);
            out.clear();
            return ReadResult::TooLarge;
        }
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return ReadResult::Ok;
}

bool writeFileAtomic(const std::string& path, std::string_view data) {
    std::string tmp =
        path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
    // O_EXCL refuses a name already in use rather than writing into that file.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Synced before the rename, so that the target's name is not moved to data still waiting to
    // reach the disk.
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    // close is called first in the expression so that the descriptor is released after a failed
    // write too.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool appendFile(const std::string& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data);
    return (::close(fd) == 0) && ok;
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(std::move(name));
    }
    ::closedir(d);
    return out;
}

std::string findFileCaseInsensitive(const std::string& dir, const std::string& name) {
    std::string base = dir.empty() ? std::string(".") : dir;
    std::string exact = base + "/" + name;
    // The exact spelling wins where a folder holds names that differ only in case.
    if (fileExists(exact)) return exact;
    for (const std::string& entry : listDir(base))
        if (equalsNoCase(entry, name)) return base + "/" + entry;
    return {};
}

} // namespace os
