#pragma once
// The crash log. Plug-ins run inside the host's process, so one that crashes (a fault signal)
// ends it; before it goes, a signal handler appends to "Dolvane.log" which slot and plug-in was
// running and in which call, in the form of the exception log's entries. The handler uses only
// async-signal-safe calls (open, write, close, clock_gettime, raise) on buffers filled beforehand:
// the log's name, each slot's plug-in file, and a per-thread mark of the call under way.
#include <cstddef>
#include <cstdint>
#include <string>

namespace dv {

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (once) and sets the log
// file (its name is kept up to 1023 bytes). The local time offset is taken now.
void InstallCrashLog(const std::string& logFile);
// The plug-in file a slot holds from now on (empty: none). Command thread.
void SetCrashLogPlugin(int32_t slot, const std::string& file);

// Marks the calling thread as inside a call into a slot's plug-in while it lives (nests). where
// must be a string that lives for the whole run; opcode is the dispatcher's, -1 for other calls.
class PluginCallMark {
public:
    PluginCallMark(int32_t slot, const char* where, int32_t opcode = -1) noexcept;
    ~PluginCallMark();
    PluginCallMark(const PluginCallMark&) = delete;
    PluginCallMark& operator=(const PluginCallMark&) = delete;

private:
    int32_t slot_;
    const char* where_;
    int32_t opcode_;
};

// The entry the handler writes for signal sig at the given time (seconds since the epoch, local)
// on the calling thread, into out (at most size bytes); its length. Async-signal-safe.
size_t FormatCrashLogEntry(char* out, size_t size, int sig, int64_t localSeconds);

} // namespace dv
