/*
 * Reserves and commits whole pages for a block, or falls back to the heap, and brings the pages in
 * on request.
 */
#include "engine/frame/OnUsePages.h"

#include <atomic>

#include "platform/os/VirtualMemory.h"

namespace mv {

namespace {
constexpr std::size_t kPage = 4096; // the smallest page there is
} // namespace

OnUsePages::OnUsePages(std::size_t bytes) : bytes_(bytes) {
    if (bytes == 0) return;
    const std::size_t step = os::virtualMemoryGranularity();
    // Rounded up to whole steps: 5000 bytes at a step of 4096 take 8192.
    const std::size_t reserved = (bytes + step - 1) / step * step;
    void* p = os::reserveAddressSpace(reserved);
    if (p != nullptr && os::commitPages(p, reserved)) {
        data_ = p;
        reserved_ = reserved;
        return;
    }
    if (p != nullptr) os::releaseAddressSpace(p, reserved);
    heap_ = std::make_unique<unsigned char[]>(bytes); // zeroed
    data_ = heap_.get();
    // Keeps populate() from asking for pages of a heap block, whose reserved_ is 0.
    populated_.store(true);
}

OnUsePages::~OnUsePages() {
    if (reserved_ != 0) os::releaseAddressSpace(data_, reserved_);
}

void OnUsePages::populate() {
    // The exchange lets one thread through; another may return before the pages are in.
    if (data_ == nullptr || populated_.exchange(true)) return;
    if (os::populatePages(data_, reserved_)) return;
    // A write that adds nothing brings each page in.
    auto* bytes = static_cast<unsigned char*>(data_);
    for (std::size_t at = 0; at < bytes_; at += kPage)
        std::atomic_ref<unsigned char>(bytes[at]).fetch_or(0, std::memory_order_relaxed);
}

} // namespace mv
