#pragma once
// Facts of the machine the host names its settings after, and its timer resolution.
#include <string>

namespace os {

// The machine's name as the system gives it; "" when it cannot be read.
std::string computerName();
// Asks for the finest timer resolution the system offers to this process's sleeps and waits.
void setFinestTimerResolution();

} // namespace os
