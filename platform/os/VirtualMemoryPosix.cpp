#include "platform/os/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OS_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(OS_ADDRESS_SANITIZER)
#define OS_ADDRESS_SANITIZER 1
#endif
#if defined(OS_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace os {

std::size_t virtualMemoryGranularity() {
    static const std::size_t granularity = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        // Windows reserves in 64 KiB steps; using the same step keeps both builds alike.
        const std::size_t step = 64 * 1024;
        return page > 0 && std::size_t(page) > step ? std::size_t(page) : step;
    }();
    return granularity;
}

void* reserveAddressSpace(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool commitPages(void* p, std::size_t bytes) {
    return bytes == 0 || ::mprotect(p, bytes, PROT_READ | PROT_WRITE) == 0;
}

bool populatePages(void* p, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
    // Linux 5.14 on: the kernel faults the range in itself, a trap per page saved.
    if (bytes == 0) return true;
    if (::madvise(p, bytes, MADV_POPULATE_WRITE) != 0) return false;
#if defined(OS_ADDRESS_SANITIZER)
    // An instrumented write reads the sanitizer's shadow of its address first: a scan of the range
    // makes that shadow present as well.
    (void)__asan_region_is_poisoned(p, bytes);
#endif
    return true;
#else
    (void)p;
    (void)bytes;
    return false;
#endif
}

void decommitPages(void* p, std::size_t bytes) {
    if (bytes == 0) return;
    // A fresh mapping over the range drops the pages and their charge; it reads as zero later.
    ::mmap(p, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void releaseAddressSpace(void* p, std::size_t bytes) {
    if (p && bytes) ::munmap(p, bytes);
}

// Reads one byte of a mapped page. The page may hold any of the module's data, also the padding
// an address sanitizer keeps between globals, so the read is not checked.
__attribute__((no_sanitize_address, noinline)) static void touchPage(std::uintptr_t address) {
    (void)*reinterpret_cast<const volatile char*>(address);
}

void prefaultModule(const void* address) {
#if defined(__linux__)
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return;
    struct Mapping {
        std::uintptr_t from = 0, to = 0;
        char perms[5] = {};
        std::string path;
    };
    auto next = [maps](Mapping& m) {
        char line[4096];
        if (!std::fgets(line, sizeof line, maps)) return false;
        unsigned long from = 0, to = 0;
        int pathAt = 0;
        m.perms[0] = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &from, &to, m.perms, &pathAt) < 3) pathAt = 0;
        m.from = from;
        m.to = to;
        m.path = pathAt > 0 ? std::string(line + pathAt) : std::string();
        while (!m.path.empty() && (m.path.back() == '\n' || m.path.back() == '\r')) m.path.pop_back();
        return true;
    };
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
    std::string module;
    Mapping m;
    while (next(m))
        if (at >= m.from && at < m.to) {
            module = m.path;
            break;
        }
    if (!module.empty() && module[0] == '/') {
        std::rewind(maps);
        const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        while (next(m)) {
            if (m.path != module || m.perms[0] != 'r') continue;
            for (std::uintptr_t a = m.from; a < m.to; a += page) touchPage(a);
        }
    }
    std::fclose(maps);
#else
    (void)address;
#endif
}

} // namespace os
