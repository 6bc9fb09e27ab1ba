#pragma once
#include <cstdint>

namespace os {

void sleepMs(unsigned ms);  // Sleep(n)
void yieldThread();         // Sleep(0): give up the rest of the time slice
int64_t counterNow();       // high-resolution counter
int64_t counterFrequency(); // ticks per second of counterNow

} // namespace os
