#pragma once
#include <cstdint>

namespace os {

void sleepMs(unsigned ms); // Sleep(n)
void yieldThread();        // Sleep(0): give up the rest of the time slice
// A high-resolution monotonic counter, in nanoseconds on every system (code may mix its values
// with nanosecond spans); counterFrequency says so for callers that scale by it.
int64_t counterNow();
int64_t counterFrequency(); // ticks per second of counterNow: 1e9
// The CPU time the whole process (every thread, user and system) has used, in seconds: what a
// benchmark reports beside wall time, so the machine's other load does not enter it.
double processCpuSeconds();

} // namespace os
