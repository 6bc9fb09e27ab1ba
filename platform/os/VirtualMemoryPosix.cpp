#include "platform/os/VirtualMemory.h"

#include "platform/os/Sanitizers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if MV_ADDRESS_SANITIZER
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
    if (bytes == 0) return true;
#if defined(MADV_POPULATE_WRITE)
    // One call instead of a page fault a page: in a virtual machine a fault costs tens of
    // microseconds. Kernels before 5.14 refuse the advice.
    if (::madvise(p, bytes, MADV_POPULATE_WRITE) != 0) return false;
#if MV_ADDRESS_SANITIZER
    // The checker reads a shadow byte for every 8 bytes at each access: its pages fault in too.
    std::size_t scale = 0, offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = ((std::uintptr_t(p) >> scale) + offset) / page * page;
    const std::uintptr_t to = (((std::uintptr_t(p) + bytes - 1) >> scale) + offset) / page * page + page;
    return ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#elif MV_THREAD_SANITIZER
    return false; // its shadow has a layout of its own: the caller's checked writes bring it in
#else
    return true;
#endif
#else
    (void)p;
    return false;
#endif
}

void decommitPages(void* p, std::size_t bytes) {
    if (bytes == 0) return;
    // A fresh mapping over the range drops the pages and their charge; it reads as zero later.
    ::mmap(p, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

std::int64_t residentBytes(const void* p, std::size_t bytes) {
    if (p == nullptr || bytes == 0) return 0;
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = std::uintptr_t(p) / page * page;
    const std::uintptr_t to = (std::uintptr_t(p) + bytes + page - 1) / page * page;
    std::vector<unsigned char> in((to - from) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return -1;
    std::int64_t pages = 0;
    for (unsigned char c : in) pages += c & 1;
    return pages * std::int64_t(page);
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
