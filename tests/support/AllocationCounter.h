#pragma once
// Counts heap allocations of the program while counting is on. A test executable that links
// AllocationCounter.cpp replaces the global operator new and delete with counting ones; under
// ThreadSanitizer, whose runtime owns them, the runtime's allocation hook counts instead.
namespace mvtest {

void StartCountingAllocations(); // resets the count
long StopCountingAllocations();  // the allocations since the start
// The allocations the calling thread has made since it started, counted whether counting is on
// or not: what one thread does while others run.
long ThreadAllocations();

} // namespace mvtest
