#include "platform/os/SystemInfo.h"

#include <sys/prctl.h>
#include <unistd.h>

namespace os {

std::string computerName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

void setFinestTimerResolution() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); // 1 ns: timers fire as soon as they are due
}

} // namespace os
