// windows.h first: the other system headers build on it.
#include <windows.h>

#include <timeapi.h>

#include "platform/os/SystemInfo.h"
#include "platform/os/WinText.h"

namespace os {

std::string computerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &n)) return std::string();
    return win::narrow(std::wstring_view(name, n));
}

void setFinestTimerResolution() {
    // Sleeps and waits fire within a millisecond instead of the default 15.6 ms tick.
    TIMECAPS caps{};
    const UINT period = timeGetDevCaps(&caps, sizeof caps) == MMSYSERR_NOERROR ? caps.wPeriodMin : 1;
    timeBeginPeriod(period);
}

} // namespace os
