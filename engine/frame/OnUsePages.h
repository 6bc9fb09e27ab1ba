#pragma once
// Zeroed memory whose pages come into memory at their first write or when populate() asks: what
// an engine makes for a part that may never play (a worker's ring, the queues between engines)
// takes address space only until then. Where the system reserves no address space it is a zeroed
// heap block, in memory from the start. Made, populated and freed off the audio thread.
#include <atomic>
#include <cstddef>
#include <memory>

namespace mv {

class OnUsePages {
public:
    OnUsePages() = default;
    explicit OnUsePages(std::size_t bytes);
    ~OnUsePages();
    OnUsePages(const OnUsePages&) = delete;
    OnUsePages& operator=(const OnUsePages&) = delete;

    void* data() const { return data_; }
    // Brings every page in (once; later calls return at once). Any thread but the audio thread.
    void populate();
    // Whether a page may hold something written: populated, or on the heap.
    bool populated() const { return populated_.load(); }

private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t reserved_ = 0; // 0: the heap block
    std::unique_ptr<unsigned char[]> heap_;
    std::atomic<bool> populated_{false}; // the unlocking threads may populate at once
};

} // namespace mv
