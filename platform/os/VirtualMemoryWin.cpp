// windows.h first: the other system headers build on it.
#include <windows.h>

#include "platform/os/VirtualMemory.h"

namespace os {

std::size_t virtualMemoryGranularity() {
    static const std::size_t granularity = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const std::size_t page = info.dwPageSize;
        const std::size_t step = info.dwAllocationGranularity; // 64 KiB
        return page > step ? page : step;
    }();
    return granularity;
}

void* reserveAddressSpace(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

std::int64_t residentBytes(const void*, std::size_t) {
    return -1;
}

bool commitPages(void* p, std::size_t bytes) {
    return bytes == 0 || VirtualAlloc(p, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

bool populatePages(void* /*p*/, std::size_t bytes) {
    return bytes == 0;
}

void decommitPages(void* p, std::size_t bytes) {
    // The pages go back to the system and read as zero when committed again.
    if (bytes != 0) VirtualFree(p, bytes, MEM_DECOMMIT);
}

void releaseAddressSpace(void* p, std::size_t /*bytes*/) {
    // A reservation is released whole, by its base and a size of zero.
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}

// The loader maps a module's pages on use; no listing is walked here.
void prefaultModule(const void*) {}

} // namespace os
