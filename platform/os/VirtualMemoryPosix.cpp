#include "platform/os/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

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

void decommitPages(void* p, std::size_t bytes) {
    if (bytes == 0) return;
    // A fresh mapping over the range drops the pages and their charge; it reads as zero later.
    ::mmap(p, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void releaseAddressSpace(void* p, std::size_t bytes) {
    if (p && bytes) ::munmap(p, bytes);
}

} // namespace os
