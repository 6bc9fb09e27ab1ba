/*
 * Owns the plug-in slots and keeps the process-wide list through which a host object can be found
 * by index. Settings flow from here to the slots: a new block size or process level is passed on
 * to them, while questions from plug-ins are answered from the host's fields. The list and the
 * block size are atomics and the missing files sit behind a mutex, because other threads touch
 * them; the part name table has no such guard.
 */
#include "host/audio/TVstHost.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace dv {

namespace {

// The host list: fixed places written on the command thread, read lock-free by the callback.
std::array<std::atomic<TVstHost*>, TVstHost::kMaxHosts> hostList{};

// One shared empty text stands for "no name", so entries of the part table are never null.
constexpr const char* kNoName = "";

} // namespace

// Set by TVstPlugin::createEffect just around the entry point, when the slot has no effect record
// yet that could identify it.
std::atomic<TVstPlugin*> TVstHost::PluginUnderLoad{nullptr};

TVstHost* TVstHost::HostAt(int32_t index) {
    if (index < 0 || index >= kMaxHosts) return nullptr;
    return hostList[static_cast<size_t>(index)].load();
}

// The slots are built before the host enters the list, so whoever finds it there finds them
// complete. With all 16 places taken the host still works, but HostAt does not return it.
TVstHost::TVstHost(int32_t slots) {
    partNames_.fill(kNoName);
    for (int32_t i = 0; i < slots; ++i) plugins_.push_back(std::make_unique<TVstPlugin>(this, i));
    for (auto& place : hostList) {
        // Set anew for each place, because a failed exchange overwrites it with the host found
        // there.
        TVstHost* none = nullptr;
        if (place.compare_exchange_strong(none, this)) break;
    }
}

TVstHost::~TVstHost() {
    // A thread left inside an abandoned plug-in's call still uses its slot object: those are kept
    // for the rest of the process (reachable, so no leak checker counts them).
    static auto* givenUp = new std::vector<std::unique_ptr<TVstPlugin>>;
    for (auto& plugin : plugins_)
        if (plugin && plugin->Abandoned()) givenUp->push_back(std::move(plugin));
    // Destroying the slots closes their plug-ins, which may call back meanwhile; the host
    // therefore leaves the list only afterwards. Entries moved out above are null by now.
    plugins_.clear();
    for (auto& place : hostList) {
        TVstHost* self = this;
        if (place.compare_exchange_strong(self, nullptr)) break;
    }
}

void TVstHost::SetBlockSize(int32_t frames) {
    if (frames <= 0 || frames == blockSize_.load()) return;
    // Stored before the slots are told, so a plug-in that asks during its own change already gets
    // the new size. Slots opened later read it in openPlugin.
    blockSize_.store(frames);
    for (auto& plugin : plugins_)
        if (plugin->Effect() != nullptr) plugin->SetBlockSize(frames);
}

void TVstHost::NoteMissingFile(std::string file) {
    const std::lock_guard<std::mutex> hold(missingLock_);
    if (std::find(missingFiles_.begin(), missingFiles_.end(), file) == missingFiles_.end())
        missingFiles_.push_back(std::move(file));
}

std::vector<std::string> TVstHost::TakeMissingFiles() {
    const std::lock_guard<std::mutex> hold(missingLock_);
    return std::exchange(missingFiles_, {});
}

void TVstHost::SetProcessLevel(uint8_t level) {
    for (auto& plugin : plugins_) plugin->CurrentProcessLevel.store(level);
}

// Only the pointer is kept: the caller's text must outlive its place in the table. Null puts the
// empty text back.
void TVstHost::SetPartName(int32_t index, const char* text) {
    if (index < 0 || index >= kPartNameCount) return;
    partNames_[static_cast<size_t>(index)] = text != nullptr ? text : kNoName;
}

void TVstHost::ClearPartNames() {
    partNames_.fill(kNoName);
}

intptr_t HostCanDo(const TVstHost* host, const char* text) {
    if (host == nullptr || text == nullptr) return 0;
    // The order must match THostCanDo, since a text's position here is its bit in CanDos.
    static constexpr const char* kTexts[hcdCount] = {"sendVstEvents",
                                                     "sendVstMidiEvent",
                                                     "sendVstTimeInfo",
                                                     "receiveVstEvents",
                                                     "receiveVstMidiEvent",
                                                     "receiveVstTimeInfo",
                                                     "reportConnectionChanges",
                                                     "acceptIOChanges",
                                                     "sizeWindow",
                                                     "asyncProcessing",
                                                     "offline",
                                                     "supplyIdle",
                                                     "supportShell",
                                                     "openFileSelector",
                                                     "closeFileSelector",
                                                     "editFile",
                                                     "shellCategory",
                                                     "startStopProcess"};
    // The limit bounds the read when no NUL comes. A longer text is cut to 255 characters and then
    // matches nothing, as the known texts are far shorter.
    const size_t length = strnlen(text, 255);
    auto is = [&](const char* known) {
        return std::strlen(known) == length && std::memcmp(known, text, length) == 0;
    };
    if (host->CanDoObserver) host->CanDoObserver(std::string_view(text, length));
    // With the default 0x20FFF, bits 0 to 11 and 17 are set: "supplyIdle" (11) and
    // "startStopProcess" (17) answer 1, "supportShell" (12) answers 0.
    for (uint32_t i = 0; i < hcdCount; ++i)
        if (is(kTexts[i])) return (host->CanDos >> i) & 1u;
    if (is("Dolvane")) return host->AppWindowHandle;
    if (is("Performance")) return host->PerformanceMode ? 1 : 0;
    return 0;
}

} // namespace dv
