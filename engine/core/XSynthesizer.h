#pragma once
// The engine object: a VST 2 instrument and the handle of the embedding interface. It reads the
// engine settings, finds out whether it runs under the own host, chooses the single-engine or the
// multi mode and declares its parameters, pins and speakers to the host.
#include "engine/core/EngineState.h"
#include "engine/core/MidiFrameQueue.h"
#include "engine/core/XPlugin.h"
#include "engine/core/XSynthGlobals.h"
#include "engine/patch/XEngineRates.h"
#include "platform/os/Thread.h"
#include "platform/vst2/VstTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mv {

class XIniFile;
class XInterface; // the editor object; arrives with the editor
class XMulti;     // a timbral part; arrives with the parts

// Values shared by every engine of a process. A setting's default is its current value, so a
// second engine starts from what the first one read.
struct EngineProcessValues {
    intptr_t HostWindowHandle = 0; // the own host's answer to can-do "Dolvane"
    int32_t OwnHostPortMask = 0;   // $F0 under the own host; every own-host test asks for non-zero
    bool SingleEngineMode = false;
    bool PerformanceMode = false;
    int32_t OutputChannels = 2;
    double RealSampleBase = 44100.0;
    double OversampleBase = 44100.0;
    int32_t MaxWindow = 1023;
    int32_t DefaultSave = 0;
    int32_t Optimizer = 1;
    bool LegacyQFM = false;
    int32_t BaseNote = 69;
    double BasePitch = 440.0;
    bool ProgramChange = false;
    std::string BootMessage;
    int32_t BootTimer = 2560;
};
EngineProcessValues& ProcessValues();

inline bool OwnHost() {
    return ProcessValues().OwnHostPortMask != 0;
}

// The embedding interface's modification callback.
using ModifyCallback = void (*)(void* user);

class XSynthesizer : public XPlugin {
public:
    static constexpr int32_t kUniqueId = vst::fourCC('Z', 'Q', '4', '8');
    static constexpr int32_t kVendorVersion = 480;
    static constexpr int32_t kInputs = 4;
    static constexpr int32_t kBaseParameters = 129;        // parameter 0 and the 128 automation values
    static constexpr int32_t kAutomationParameters = 6874; // the editor's registry, with "Automation" on
    static constexpr int32_t kMultiOutputs = 10;
    static constexpr int32_t kSingleOutputs = 2;

    // Reads the settings and declares the plug-in; host is null for the embedding interface.
    explicit XSynthesizer(vst::HostCallback host);
    ~XSynthesizer() override;

    // Parameters, programs, pins and speakers.
    float getParameter(int32_t index) override;
    void setParameter(int32_t index, float value) override;
    std::string getParameterDisplay(int32_t index) override;
    std::string getParameterLabel(int32_t index) override;
    std::string getParameterName(int32_t index) override;
    std::string getProgramName() override { return "Multi Mode"; }
    int32_t getVendorVersion() override { return kVendorVersion; }
    bool getInputProperties(int32_t index, vst::VstPinProperties* properties) override;
    bool getOutputProperties(int32_t index, vst::VstPinProperties* properties) override;
    bool getSpeakerArrangement(vst::VstSpeakerArrangement** input,
                               vst::VstSpeakerArrangement** output) override;

    // Audio and MIDI (audio thread).
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    int32_t processEvents(vst::VstEvents* events) override;

    // Offers one queued or direct message to the parts in order until one claims it; false when
    // the engine is suspended (the message then stays where it is).
    bool DispatchMidiToParts(uint32_t cell);
    // The status and port of the external control surface's controllers (from the editor settings).
    uint8_t ExternalControlStatus = 0xBF;
    uint8_t ExternalControlPort = 0xFF;

    // Rate, block size, latency and tempo (dispatcher thread, under the engine lock).
    void setSampleRate(float rate) override;
    void setBlockSize(int32_t frames) override;
    void resume() override;
    void ResizeMidiQueue();
    void ApplyTempo(double beatsPerMinute);
    void UpdateMasterEQ(int band);

    // First open: tables, part records, parts, voices, workers; then what the host set earlier.
    void Initialize() override;
    void DistributeVoices();
    // Points every part's two internal inputs at the pairs its input sources name.
    void ResolvePartInputs();

    // The engine lock: stops rendering of every part and returns when no renderer is inside.
    void LockEngine();
    void UnlockEngine();
    // The editor's part lock: stops the engine that renders part n (1-based) and keeps MIDI away
    // from its parts; returns when neither its renderer nor a MIDI handler is inside.
    void LockPartEngine(int n);
    void UnlockPartEngine(int n);
    // Tells the renderers which engines have voices; run by every unlock, since voice counts
    // change only under a lock.
    void PublishVoiceCounts(int engine = 0); // 0: every engine
    // Raised while a MIDI message is being handed to the parts (audio thread).
    std::atomic<int32_t> MidiBusy{0};
    // Wakes the audio thread when it waits for this record's engine and the record is free.
    void FlushDeferredPartSignal(XPatch& record);
    // Stops the engine for good after a failure (until the next complete rate change).
    void HaltEngine();

    // The message of a failure on the audio thread, for the GUI side to show; empty when none.
    std::string TakeRenderError();

    EngineState& Engine(int e) { return *engines_[e - 1]; } // e = 1..EngineCount
    XPatch* PartRecord(int index) const;                    // 1..32
    XPatch* LeaderRecord(int e) const;

    // Tells the host (and an embedding program) that the setup changed.
    void SetModified();
    // Reports the latency that the settings and the ring length give.
    void UpdateLatency();

    bool SingleEngine() const { return singleEngine_; }
    int32_t OutputChannels() const { return outputChannels_; }
    XSynthGlobals* Globals() const { return globals_.get(); }

    int32_t ParameterCount = kBaseParameters; // declared to the host: 129, or 7003 with "Automation"
    int32_t WorkerAffinity[kMaxEngines] = {};
    std::unique_ptr<MidiFrameQueue> MidiQueue; // the DeltaFrames queue, null when absent
    int32_t QueueMultiplier = 0;
    int32_t DeltaFrames = 1;
    int32_t MidiQueueCells = 0;
    int32_t LatencySetting = -1;
    int32_t ReportedLatency = 0;
    int32_t ThreadPriority = 2;
    int32_t RingFrames = 0;
    int32_t WorkerMask = 0;
    int64_t RenderStart = 0;
    int64_t RenderEnd = 0;
    float OutputGate = 5e-07f;
    vst::SpeakerArrangementOf<kMultiOutputs> InputArrangement{};
    vst::SpeakerArrangementOf<kMultiOutputs> OutputArrangement{};
    bool ChunkApplied = false;
    bool SpeakerArrangementOn = true;
    int32_t ClearOutputPairs = 0;
    int32_t VoiceCount = 0;
    int32_t EngineCount = 0;
    int32_t PartsPerEngine = 0;
    int32_t FirstWorkerEngine = 2;
    int32_t PrecisionTimer = 0;
    int32_t FramesRendered = 0;
    int64_t RenderTicks = 0;
    float SamplesPerWholeNote = 44100.0f * 240.0f / 125.0f;
    XMulti* Parts[kMaxParts] = {};
    XMulti* Leaders[kMaxEngines] = {};
    const void* HostPartNames = nullptr; // the own host's table of per-part names
    XInterface* Interface = nullptr;     // the editor object
    void* ModifyUser = nullptr;
    ModifyCallback ModifyProc = nullptr;

    // Engine-wide audio values.
    float EngineSampleRate = 44100.0f;
    float FrequencyLimit = 44100.0f;
    int32_t FramesPerSecond = 44100;
    float MasterEqFrequency[3] = {};
    float MasterEqWidth[3] = {};
    float MasterEqGain[3] = {};
    alignas(16) float MasterEqRows[3][5][4] = {};
    int32_t MasterEqTop = 0; // highest band with a non-zero frequency, times 16
    // The rates every part of this engine derives its values from (the parts hold a pointer).
    XEngineRates PartRates{44100.0f, 22050.0f, 44100.0f, 44100.0f, 0};

private:
    friend struct EngineRenderer;
    bool probeOwnHost(const XIniFile& ini, bool& performanceDefault);
    void readMultiSettings(const XIniFile& ini, bool performanceDefault);
    void readMidiQueue(const XIniFile& ini);
    void declareSurface(int32_t clearOutput);
    void createGlobals();

    void processFailed(const std::exception* error) noexcept override;
    void startWorkers();
    void stopWorkers();
    void workerLoop(int engine);
    void releaseEngine();

    std::unique_ptr<XSynthGlobals> globals_;
    void* partBlock_ = nullptr; // the allocation behind the 32 part records
    XPatch* partRecords_ = nullptr;
    void* voiceBlocks_[kMaxVoices] = {};
    std::unique_ptr<EngineState> engines_[kMaxEngines];
    std::unique_ptr<os::Thread> workers_[kMaxEngines];
    std::unique_ptr<OutputDelay> engine1Delay_; // when the audio thread renders engine 1 beside workers
    bool setupLocks_ = true; // new part records are locked until the first complete rate change
    char renderError_[512] = {};
    std::atomic<bool> renderErrorPending_{false};
    bool singleEngine_ = false;
    int32_t outputChannels_ = kMultiOutputs;
};

} // namespace mv
