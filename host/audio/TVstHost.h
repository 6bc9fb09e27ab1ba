#pragma once
// The VST 2 host component: one host object with its three plug-in slots, its answers to the
// plug-ins (vendor, version, can-dos, block size, time information) and the own host's additions
// (instance number, performance flag, the per-part name table).
#include "host/audio/TVstPlugin.h"
#include "host/audio/TVstTimeInformation.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

// The host's can-do set, bit 0 first.
enum THostCanDo : uint32_t {
    hcdSendVstEvents,
    hcdSendVstMidiEvent,
    hcdSendVstTimeInfo,
    hcdReceiveVstEvents,
    hcdReceiveVstMidiEvent,
    hcdReceiveVstTimeInfo,
    hcdReportConnectionChanges,
    hcdAcceptIOChanges,
    hcdSizeWindow,
    hcdAsyncProcessing,
    hcdOffline,
    hcdSupplyIdle,
    hcdSupportShell,
    hcdOpenFileSelector,
    hcdCloseFileSelector,
    hcdEditFile,
    hcdShellCategory,
    hcdStartStopProcess,
    hcdCount
};

constexpr int32_t kPartNameCount = 48;
constexpr int32_t kSlotCount = 3;

class TVstHost {
public:
    // slots: how many plug-in items the host holds (the program: three).
    explicit TVstHost(int32_t slots = kSlotCount);
    ~TVstHost();
    TVstHost(const TVstHost&) = delete;
    TVstHost& operator=(const TVstHost&) = delete;

    int32_t LatencyInput = 0;
    int32_t LatencyOutput = 0;
    int32_t Language = 1; // English
    int32_t NumAutomatableParameters = 0;
    int32_t ParameterQuantization = 0;
    std::string ProductString = "Dolvane";
    std::string VendorString = "Ostrobelkin";
    int32_t VendorVersion = 101;
    int32_t VstVersion = 2300;
    uint32_t CanDos = 0x20FFF;
    int32_t InstanceNumber = 0;
    bool PerformanceMode = false;
    // Answer to the can-do "Dolvane": the program's main window; 0 (as in the test host) keeps the
    // engine in its foreign-host mode.
    intptr_t AppWindowHandle = 0;
    // A tool's look at every can-do text a plug-in asks (any thread); unset in the program.
    std::function<void(std::string_view)> CanDoObserver;
    // Runs a change of an open plug-in (switched off and on again around it) under a time limit;
    // false when the plug-in did not return and its slot was given up. Unset: the change runs
    // directly on the caller's thread.
    std::function<bool(TVstPlugin& plugin, const std::function<void()>& change)> WatchChange;

    TVstTimeInformation VstTimeInfo;

    const std::string& PluginDir() const { return pluginDir_; }
    void SetPluginDir(std::string dir) { pluginDir_ = std::move(dir); }
    // The folder the engine takes its patch paths from (the project's, else the program's), ending in
    // a separator; the own host's private opcode answers it. Command thread.
    const std::string& ProjectFolder() const { return projectFolder_; }
    void SetProjectFolder(std::string folder) { projectFolder_ = std::move(folder); }

    // The files a plug-in said it did not find (the engine's patches), kept until taken. Any thread.
    void NoteMissingFile(std::string file);
    std::vector<std::string> TakeMissingFiles();

    int32_t BlockSize() const { return blockSize_.load(); }
    // A change reaches every plug-in at once; callers quiet the real-time path first.
    void SetBlockSize(int32_t frames);
    // The process level every slot answers (a slot keeps it across loads).
    void SetProcessLevel(uint8_t level);
    double Tempo() const { return VstTimeInfo.Tempo(); }
    void SetTempo(double tempo) { VstTimeInfo.SetTempo(tempo); }

    int32_t SlotCount() const { return static_cast<int32_t>(plugins_.size()); }
    TVstPlugin& VstPlugins(int32_t slot) { return *plugins_[static_cast<size_t>(slot)]; }

    // The per-part name table of the own host: 48 zero-terminated texts, all empty at the start.
    const char* const* PartNames() const { return partNames_.data(); }
    void SetPartName(int32_t index, const char* text);
    void ClearPartNames();

    // Every host object in creation order; null entries are free places.
    static constexpr int32_t kMaxHosts = 16;
    static TVstHost* HostAt(int32_t index);
    // The plug-in whose entry point is running, else null.
    static std::atomic<TVstPlugin*> PluginUnderLoad;

private:
    std::vector<std::unique_ptr<TVstPlugin>> plugins_;
    std::string pluginDir_;
    std::string projectFolder_;
    std::mutex missingLock_;
    std::vector<std::string> missingFiles_;
    std::atomic<int32_t> blockSize_{2048};
    std::array<const char*, kPartNameCount> partNames_{};
};

// The host's answer to a can-do text (exact case, at most 255 characters).
intptr_t HostCanDo(const TVstHost* host, const char* text);

} // namespace dv
