#pragma once
#include <cstdint>

namespace os {

void sleepMs(unsigned ms); // Sleep(n)
void yieldThread();        // Sleep(0): give up the rest of the time slice
// A high-resolution monotonic counter, in nanoseconds on every system (code may mix its values
// with nanosecond spans); counterFrequency says so for callers that scale by it.
int64_t counterNow();
int64_t counterFrequency(); // ticks per second of counterNow: 1e9

} // namespace os
