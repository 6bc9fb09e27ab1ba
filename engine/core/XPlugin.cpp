/*
 * Before the first open(), setSampleRate and setChunk only mark or copy what the host gives. The
 * first open() runs Initialize, which replays both through the virtual calls, the rate before the
 * chunk, so an override gets them as if the host had just sent them. SuspendCounter carries the
 * open, close, suspend and resume state. The free functions at the end write the log, where a hook
 * installed during static initialization also sends dispatch exceptions.
 */
#include "engine/core/XPlugin.h"

#include "engine/core/InstallCheck.h"
#include "engine/core/PluginPaths.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "platform/os/Time.h"

#include <cstring>
#include <mutex>
#include <set>

namespace mv {

namespace {

constexpr int32_t kHostProjectFolderOpcode = 53;
constexpr int32_t kHostMissingPatchOpcode = 54;

// Every exception that a host call raises ends as one log line.
const bool dispatchHookSet = (vst::setDispatchExceptionHook(&ReportDispatchException), true);

} // namespace

XPlugin::XPlugin(vst::HostCallback host) : AudioEffectX(host) {
    (void)dispatchHookSet;
}

XPlugin::~XPlugin() = default;

void XPlugin::setSampleRate(float rate) {
    AudioEffectX::setSampleRate(rate);
    if (!Opened) DeferredFlags |= kRateWaiting;
}

void XPlugin::open() {
    if (!Opened) {
        // Set before Initialize, whose setSampleRate and setChunk calls test it: otherwise the
        // replayed chunk would be stored again.
        Opened = true;
        Initialize();
    }
    // A reopen after close() skips Initialize and only lifts the suspension.
    SuspendCounter = 0;
}

void XPlugin::close() {
    SuspendCounter = kSuspended;
    LogUninstalledUses();
    AudioEffectX::close();
}

void XPlugin::suspend() {
    SuspendCounter = kSuspended;
    AudioEffectX::suspend();
}

void XPlugin::resume() {
    AudioEffectX::resume();
    // True at the first resume only; a later one clears the flag, even if Initialize has set it
    // since.
    PlayNotePending = !ResumedOnce;
    ResumedOnce = true;
    // Cleared last, so a thread that reads this 0 also sees the new PlayNotePending; suspend()
    // raises it first, in mirror order.
    SuspendCounter = 0;
}

void XPlugin::RefreshPartPathRoot() {
    const auto* folder = reinterpret_cast<const char*>(callHost(kHostProjectFolderOpcode));
    // A host that does not name one leaves the current folder.
    std::string root = folder != nullptr && *folder != 0 ? std::string(folder) : os::currentDir();
    // With '/' as separator, "/proj" and "/proj/" both give "/proj/X"; an empty folder gives plain
    // "X".
    if (!root.empty() && root.back() != '/' && root.back() != '\\') root += os::pathSeparator();
    PartPathRoot = root + "X";
}

void XPlugin::ReportMissingPatch(const std::string& fileName) {
    if (AskHostForPathRoot) callHost(kHostMissingPatchOpcode, 0, 0, const_cast<char*>(fileName.c_str()));
}

int32_t XPlugin::setChunk(void* data, int32_t size, bool /*isPreset*/) {
    if (AskHostForPathRoot) RefreshPartPathRoot();
    if (data != nullptr && size > 0 && !Opened) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The copy outlives the host's buffer, and assign replaces an earlier chunk: the last one
        // before opening counts.
        DeferredChunk.assign(bytes, bytes + size);
        DeferredFlags |= kChunkWaiting;
    }
    // Also 1 when nothing was stored: null data, a size of 0 or less, or an engine already open.
    return 1;
}

intptr_t XPlugin::canDo(std::string_view text) {
    if (text == "Close") return CloseBusy.load();
    return AudioEffectX::canDo(text);
}

bool XPlugin::getVendorString(std::string& text) {
    text = "Ostrobelkin";
    return true;
}

void XPlugin::Initialize() {
    Initialized = true;
    // The rate the host set before opening, or the default: an engine whose host never sets
    // one still renders.
    setSampleRate(getSampleRate());
    if ((DeferredFlags & kChunkWaiting) && !DeferredChunk.empty()) {
        std::vector<uint8_t> chunk;
        // The swap empties DeferredChunk before the call and frees the bytes when the block ends.
        chunk.swap(DeferredChunk);
        setChunk(chunk.data(), static_cast<int32_t>(chunk.size()), false);
    }
    // kRateWaiting needs no test, since the rate is applied above in either case.
    DeferredFlags = 0;
    PlayNotePending = true;
}

void XPlugin::Yield() {
    os::sleepMs(1);
}

void AppendToLog(std::string_view text) {
    try {
        const std::string& log = CurrentPluginPaths().LogFilePath;
        if (log.empty()) return;
        const std::string folder = os::folderOf(log);
        if (!folder.empty()) os::createDirs(folder);
        os::appendFile(log, text);
    } catch (...) {
        // Logging never fails the caller.
    }
}

void AppendToLogOnce(const std::string& line) {
    static std::mutex lock;
    static std::set<std::string> logged;
    std::lock_guard hold(lock);
    // The line is recorded before it is written, so a failed write is not tried again. The lock
    // also covers the write.
    if (logged.insert(line).second) AppendToLog(line);
}

std::string PrintableText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape(c);
            else
                out += char(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence (no overlong forms, no surrogates, at most U+10FFFF) stays.
        const size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 0;
        // The length test keeps a cut-off sequence from being read past the end: a final E2 82
        // becomes \xE2\x82.
        bool valid = n != 0 && i + n <= text.size();
        for (size_t k = 1; valid && k < n; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && n >= 3) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            // The second byte decides: E0 below A0 and F0 below 90 are overlong, ED from A0 is a
            // surrogate, F4 from 90 exceeds U+10FFFF.
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
                (c == 0xF4 && c1 >= 0x90))
                valid = false;
        }
        if (!valid) {
            // Only the lead byte is escaped and the scan resumes right after it, so C3 41 gives
            // \xC3A and the letter survives.
            escape(c);
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

void ReportDispatchException(const std::exception* error, const std::string& text) {
    std::string line = text;
    if (error != nullptr && !text.empty()) {
        line += " Exception: ";
        line += error->what();
        line += " [" + vst::exceptionClassName(*error) + "]";
    }
    // AppendToLog adds no line end, so each caller brings its own.
    line += "\r\n";
    AppendToLog(line);
}

} // namespace mv
