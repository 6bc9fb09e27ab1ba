/*
 * Appends an entry about a crash from inside a signal handler, using data prepared beforehand.
 * Ordinary code keeps the log's name, the plug-in names and the UTC offset in fixed storage, and
 * PluginCallMark keeps the current call in thread-local variables. onCrash lets
 * FormatCrashLogEntry join them on the thread that took the signal, so the entry names that
 * thread's call and not another's. InstallCrashLog has to run first: it sets the file and installs
 * the handler.
 */
#include "host/audio/CrashLog.h"

#include "platform/os/FaultSignals.h"

#include <algorithm>
#include <atomic>
#include <cstring>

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

// A bounded writer into a caller's buffer; nothing here allocates or locks.
struct Out {
    char* p;
    size_t size;
    size_t n = 0;
    void text(const char* s, size_t length) {
        // Holds back one byte for the closing zero, so text that does not fit is cut: a size of 8
        // takes 7 characters.
        for (size_t i = 0; i < length && n + 1 < size; ++i) p[n++] = s[i];
    }
    void text(const char* s) { text(s, std::strlen(s)); }
    void number(int64_t v, int width = 0) {
        char digits[24];
        int k = 0;
        const bool negative = v < 0;
        // Negated as unsigned, since the magnitude of the lowest int64_t does not fit int64_t.
        // Digits come out lowest first and are then written backwards.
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
    // Counts from 1 March of year 0, which puts the leap day last in the year. For day 0: era 4,
    // doe 135080, yoe 369, doy 306, mp 10, so d is 1, m is 1 and y is 369 + 1600 + 1 = 1970.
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

void onCrash(int sig) {
    char entry[3 * kPathBytes];
    const size_t length =
        FormatCrashLogEntry(entry, sizeof entry, sig, os::wallSecondsSignalSafe() + gUtcOffset.load());
    const size_t pathLength = gLogFileLength.load();
    if (pathLength > 0) {
        char path[kPathBytes];
        std::memcpy(path, gLogFile, pathLength);
        path[pathLength] = 0;
        os::appendFileSignalSafe(path, entry, length);
    }
    static const char kSaid[] = "dolvane: a crash; Dolvane.log tells which plug-in was running\n";
    os::writeStandardErrorSignalSafe(kSaid, sizeof kSaid - 1);
}

} // namespace

size_t FormatCrashLogEntry(char* buffer, size_t size, int sig, int64_t localSeconds) {
    if (size == 0) return 0;
    Out out{buffer, size};
    int64_t y = 0;
    int m = 0, d = 0;
    // Rounds down also before 1970, which keeps rest within 0..86399: -1 gives day -1 and rest
    // 86399, written as 23:59:59.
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
        // The name is copied in without a closing zero, so its length bounds it; a length of 0
        // leaves just the slot in brackets.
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
        out.text(os::faultSignalName(sig));
        out.text(" [the plug-in crashed the host]\r\n\r\n");
    } else {
        out.text("dolvane\r\n");
        out.text(os::faultSignalName(sig));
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
    gUtcOffset.store(os::localUtcOffsetSeconds());
    // A later call changes the file and the offset but leaves the handler as it is.
    if (!gInstalled.exchange(true)) os::installFaultHandler(onCrash);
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
    // The initializers have saved the outer mark before it is overwritten here; the destructor
    // puts it back, down to slot -1 outside any call.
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
