// Counts heap allocations made inside a plug-in's process calls. Two counters serve: the sanitizer
// runtime's allocation hooks when this program is built with a sanitizer, else the counting allocator
// of libmv_alloccount.so when the program runs with it in LD_PRELOAD (the battery starts the allocation
// check that way). Only allocations on the thread inside an AllocationWindow are counted.
#pragma once

namespace vsthost::validate {

// Which counter is present: "sanitizer hooks", "LD_PRELOAD counter" or nullptr for none.
const char* allocationCounter();
// The number of allocations counted so far in this process.
long allocationCount();

// Counting is on for the calling thread while one of these lives.
class AllocationWindow {
public:
    AllocationWindow();
    ~AllocationWindow();
    AllocationWindow(const AllocationWindow&) = delete;
    AllocationWindow& operator=(const AllocationWindow&) = delete;

private:
    bool armed_;
};

} // namespace vsthost::validate
