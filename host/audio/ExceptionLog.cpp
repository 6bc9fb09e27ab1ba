/*
 * Turns a recorded plug-in failure into a log entry and a short text for display.
 * WriteExceptionLog sets the display text first, so it is there even when the append fails, then
 * has FormatExceptionLogEntry build the entry with the current local time.
 */
#include "host/audio/ExceptionLog.h"

#include "platform/os/Files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cxxabi.h>
#include <memory>

namespace dv {

namespace {

std::string readableType(const char* mangled) {
    if (mangled == nullptr || *mangled == 0) return "unknown";
    int status = 0;
    // The demangler allocates with malloc, hence std::free as the deleter; when it fails, the raw
    // name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

} // namespace

std::string LogTimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // Zeroed, so a failed conversion prints 1900-01-00 00:00:00 instead of stray values.
    std::tm local{};
    if (const std::tm* t = std::localtime(&now)) local = *t; // command thread only
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string FormatExceptionLogEntry(const std::string& time, const std::string& pluginFile,
                                    const HostCommand& failure) {
    char address[24];
    // Padded to eight digits, longer when needed: 6699 becomes 00001A2B.
    std::snprintf(address, sizeof address, "%08llX", static_cast<unsigned long long>(failure.address));
    std::string entry = time + ": " + pluginFile + "[" + std::to_string(failure.slot) + "]\r\n";
    entry += std::string(failure.where) + ": " + failure.message + " [" + readableType(failure.typeName) +
             " @ " + address + "]\r\n\r\n";
    return entry;
}

bool WriteExceptionLog(const std::string& folder, const std::string& pluginFile, const HostCommand& failure,
                       std::string& shown) {
    shown = std::string(failure.where) + ": " + failure.message;
    std::string path = folder;
    // An empty folder stays empty, which makes the log's path relative to the current directory.
    if (!path.empty() && path.back() != '/') path += '/';
    return os::appendFile(path + "Dolvane.log", FormatExceptionLogEntry(LogTimeNow(), pluginFile, failure));
}

} // namespace dv
