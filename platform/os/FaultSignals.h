#pragma once
// Fault signals, for a crash log: a handler that runs when the process faults (a bad memory
// access, an illegal instruction, an arithmetic fault, an abort), and the async-signal-safe calls
// such a handler may make. Where the system has no such signals nothing is installed.
#include <cstddef>
#include <cstdint>

namespace os {

using FaultHandler = void (*)(int signal);

// Installs handler for the fault signals; it runs once, and after it returns the signal's default
// action ends the process. False where nothing could be installed.
bool installFaultHandler(FaultHandler handler);

// Async-signal-safe, for the handler: appends bytes to a file (made when missing); writes bytes to
// the standard error stream; the signal's name ("SIGSEGV"); the wall clock in whole seconds since
// 1970 (UTC).
bool appendFileSignalSafe(const char* path, const char* bytes, size_t size);
void writeStandardErrorSignalSafe(const char* bytes, size_t size);
const char* faultSignalName(int signal);
int64_t wallSecondsSignalSafe();

// Not for the handler: the local time's offset from UTC now, in seconds.
int64_t localUtcOffsetSeconds();

} // namespace os
