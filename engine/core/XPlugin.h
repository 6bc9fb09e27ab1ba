#pragma once
// The engine's layer over the VST 2 plug-in base: holds back a sample rate or chunk that a host
// gives before the engine is ready, keeps processing off until the host resumes, answers the
// can-do "Close", and writes the engine log.
#include "engine/dsp/samples/XSampleCache.h"
#include "platform/vst2/AudioEffectX.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

using SplashFactory = void* (*)();

class XPlugin : public vst::AudioEffectX {
public:
    static constexpr int32_t kSuspended = 0x0FFFFFFF;

    explicit XPlugin(vst::HostCallback host);
    ~XPlugin() override;

    void setSampleRate(float rate) override;
    void open() override;
    void close() override;
    void suspend() override;
    void resume() override;
    int32_t setChunk(void* data, int32_t size, bool isPreset) override;
    intptr_t canDo(std::string_view text) override;
    bool getVendorString(std::string& text) override;
    std::string getProgramName() override { return "Single Mode"; }

    // The first open's work; applies what was held back. Subclasses call it as their last step.
    virtual void Initialize();
    // A pause that long loads may take.
    virtual void Yield();

    // Under the own host: the project's folder and "X"; patch paths are relative to it. The host
    // names the folder (it never changes the process's current folder), so the root is asked again
    // whenever a chunk arrives or is asked for.
    std::string PartPathRoot;
    bool AskHostForPathRoot = false;
    void RefreshPartPathRoot();
    // Tells the own host that a part's patch file was not found (it says so in its window and log).
    void ReportMissingPatch(const std::string& fileName);
    bool Initialized = false;
    bool Opened = false;
    bool ModifyGuard = false;
    std::atomic<bool> PlayNotePending{false};
    std::atomic<bool> AudioBusy{false};
    bool ResumedOnce = false;
    std::atomic<bool> RateReady{false};
    std::atomic<bool> Destroying{false};
    std::vector<uint8_t> ChunkBuffer;
    std::vector<uint8_t> DeferredChunk;
    int32_t PartCount = 0;
    std::atomic<int32_t> CloseBusy{0};
    // 0: processing allowed; kSuspended: created, closed or suspended; the engine lock adds 1.
    std::atomic<int32_t> SuspendCounter{kSuspended};
    uint8_t DeferredFlags = 0;
    SplashFactory SplashFactoryProc = nullptr;
    float SpeedReciprocal = 1.0f;
    // The decoded samples the parts' sample slots play; it outlives the part records.
    XSampleCache Samples;
    float SpeedFactor = 1.0f;

    static constexpr uint8_t kChunkWaiting = 1;
    static constexpr uint8_t kRateWaiting = 2;
};

// Appends the text as it stands to the engine log, creating its folder; never fails the caller.
void AppendToLog(std::string_view text);
// The same for a line the log needs only once per process (a setting every engine of a process
// reads, a rate every instance of a host is given).
void AppendToLogOnce(const std::string& line);
// Text from outside (a path read from a chunk or a file) made safe for one log line: valid UTF-8
// stays as it is; control characters and bytes that are no UTF-8 become \xNN.
std::string PrintableText(std::string_view text);
// One log line for an exception caught at the host boundary: the text, then " Exception: ",
// the message and the class in brackets (only when there is an exception and a text), then CR LF.
void ReportDispatchException(const std::exception* error, const std::string& text);

} // namespace mv
