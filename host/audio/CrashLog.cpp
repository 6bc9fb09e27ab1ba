#include "host/audio/CrashLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace dv {

namespace {

constexpr size_t kPathBytes = 1024;
constexpr int32_t kSlots = 3;

// Filled by the command thread; the handler reads a length first, so a name being replaced reads
// as empty rather than half old, half new.
char gLogFile[kPathBytes];
std::atomic<size_t> gLogFileLength{0};
char gPlugins[kSlots][kPathBytes];
std::atomic<size_t> gPluginLengths[kSlots];
std::atomic<int64_t> gUtcOffset{0};
std::atomic<bool> gInstalled{false};

thread_local int32_t tSlot = -1;
thread_local const char* tWhere = nullptr;
thread_local int32_t tOpcode = -1;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// A bounded writer into a caller's buffer; nothing here allocates or locks.
struct Out {
    char* p;
    size_t size;
    size_t n = 0;
    void text(const char* s, size_t length) {
        for (size_t i = 0; i < length && n + 1 < size; ++i) p[n++] = s[i];
    }
    void text(const char* s) { text(s, std::strlen(s)); }
    void number(int64_t v, int width = 0) {
        char digits[24];
        int k = 0;
        const bool negative = v < 0;
        uint64_t u = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        do {
            digits[k++] = char('0' + u % 10);
            u /= 10;
        } while (u != 0 && k < 20);
        while (k < width && k < 20) digits[k++] = '0';
        if (negative) text("-", 1);
        while (k > 0) text(&digits[--k], 1);
    }
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil(int64_t days, int64_t& y, int& m, int& d) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

extern "C" void onCrashSignal(int sig) {
    const int saved = errno;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char entry[3 * kPathBytes];
    const size_t length =
        FormatCrashLogEntry(entry, sizeof entry, sig, int64_t(now.tv_sec) + gUtcOffset.load());
    const size_t pathLength = gLogFileLength.load();
    if (pathLength > 0) {
        char path[kPathBytes];
        std::memcpy(path, gLogFile, pathLength);
        path[pathLength] = 0;
        const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t w = write(fd, entry, length);
            close(fd);
        }
    }
    static const char kSaid[] = "dolvane: a crash; Dolvane.log tells which plug-in was running\n";
    [[maybe_unused]] ssize_t w = write(2, kSaid, sizeof kSaid - 1);
    errno = saved;
    // The handler was reset on entry: the default action ends the process once this returns.
    raise(sig);
}

} // namespace

size_t FormatCrashLogEntry(char* buffer, size_t size, int sig, int64_t localSeconds) {
    if (size == 0) return 0;
    Out out{buffer, size};
    int64_t y = 0;
    int m = 0, d = 0;
    const int64_t days = (localSeconds >= 0 ? localSeconds : localSeconds - 86399) / 86400;
    const int64_t rest = localSeconds - days * 86400;
    civil(days, y, m, d);
    out.number(y, 4);
    out.text("-");
    out.number(m, 2);
    out.text("-");
    out.number(d, 2);
    out.text(" ");
    out.number(rest / 3600, 2);
    out.text(":");
    out.number(rest / 60 % 60, 2);
    out.text(":");
    out.number(rest % 60, 2);
    out.text(": ");
    const int32_t slot = tSlot;
    if (slot >= 0 && slot < kSlots) {
        out.text(gPlugins[slot], std::min(gPluginLengths[slot].load(), kPathBytes - 1));
        out.text("[");
        out.number(slot);
        out.text("]\r\n");
        out.text(tWhere != nullptr ? tWhere : "a call");
        if (tOpcode >= 0) {
            out.text(" (opcode ");
            out.number(tOpcode);
            out.text(")");
        }
        out.text(": ");
        out.text(signalName(sig));
        out.text(" [the plug-in crashed the host]\r\n\r\n");
    } else {
        out.text("dolvane\r\n");
        out.text(signalName(sig));
        out.text(" outside any plug-in call\r\n\r\n");
    }
    buffer[out.n] = 0;
    return out.n;
}

void InstallCrashLog(const std::string& logFile) {
    const size_t length = std::min(logFile.size(), kPathBytes - 1);
    gLogFileLength.store(0);
    std::memcpy(gLogFile, logFile.data(), length);
    gLogFileLength.store(length);
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) != nullptr) gUtcOffset.store(local.tm_gmtoff);
    if (gInstalled.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = onCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int sig : kSignals) sigaction(sig, &action, nullptr);
}

void SetCrashLogPlugin(int32_t slot, const std::string& file) {
    if (slot < 0 || slot >= kSlots) return;
    const size_t length = std::min(file.size(), kPathBytes - 1);
    gPluginLengths[slot].store(0);
    std::memcpy(gPlugins[slot], file.data(), length);
    gPluginLengths[slot].store(length);
}

PluginCallMark::PluginCallMark(int32_t slot, const char* where, int32_t opcode) noexcept
    : slot_(tSlot), where_(tWhere), opcode_(tOpcode) {
    tSlot = slot;
    tWhere = where;
    tOpcode = opcode;
}

PluginCallMark::~PluginCallMark() {
    tSlot = slot_;
    tWhere = where_;
    tOpcode = opcode_;
}

} // namespace dv
