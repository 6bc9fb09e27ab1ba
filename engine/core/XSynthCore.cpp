#include "engine/core/XSynthCore.h"

#include "common/CommonUnit.h"
#include "engine/core/EngineServices.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/patch/MemoryOwners.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace mv {

namespace {

constexpr int32_t kDefaultRingFrames = 960;
constexpr int32_t kMinMidiQueue = 2048;
// 32 cells per frame; a larger queue would only waste memory (and overflow the cell count).
constexpr int32_t kMaxMidiQueue = 65536;
constexpr int32_t kHostPartNamesOpcode = 50;
constexpr size_t kTimeInfoSize = sizeof(vst::VstTimeInfo);

std::mutex processValuesLock;
std::once_flag tuningBaseSet;

} // namespace

EngineProcessValues& ProcessValues() {
    static EngineProcessValues values;
    return values;
}

EngineProcessValues ProcessValuesNow() {
    std::lock_guard hold(processValuesLock);
    return ProcessValues();
}

XSynthCore::XSynthCore(vst::HostCallback host, const CoreSettings& settings) : XPlugin(host) {
    // Engines may be created on several threads: each takes the settings into its own copy,
    // starting from what the process holds, and hands the result back for the next engine.
    std::unique_lock hold(processValuesLock);
    Values = ProcessValues();
    EngineProcessValues& pv = Values;
    const bool hasHost = host != nullptr;
    int32_t clearOutput = settings.ClearOutput ? 1 : 0;
    bool performanceDefault = false;
    bool ownHost = false;
    pv.RealSampleBase = settings.RealSampleBase;
    pv.OversampleBase = settings.OversampleBase;
    SpeakerArrangementOn = settings.SpeakerArrangement;

    if (hasHost) {
        ownHost = probeOwnHost(settings.SkipHostProbe, performanceDefault);
        if (ownHost) {
            clearOutput = 0;
            SpeakerArrangementOn = false;
        }
        singleEngine_ = !ownHost && !settings.DawThreading;
    } else {
        singleEngine_ = false; // the embedding interface always runs the multi mode
        EmbeddedOutputs = settings.EmbeddedOutputs;
    }
    pv.SingleEngineMode = singleEngine_;

    if (singleEngine_) {
        PartCount = 1;
        VoiceCount = 16;
        EngineCount = 1;
        FirstWorkerEngine = 2;
        WorkerMask = 0;
        PartsPerEngine = 0;
        outputChannels_ = kSingleOutputs;
        SpeakerArrangementOn = false;
    } else {
        applyMultiSettings(settings, performanceDefault);
        if (ownHost) PrecisionTimer = 0;
    }
    pv.OutputChannels = outputChannels_;

    pv.MaxWindow = settings.MaxWindow;
    pv.DefaultSave = settings.DefaultSave;
    pv.Optimizer = settings.Optimizer;
    OutputGate = settings.OutputGate;
    pv.LegacyQFM = settings.LegacyQFM;
    pv.BaseNote = settings.BaseNote;
    pv.BasePitch = settings.BasePitch;
    // The note frequencies are the process's: the first engine's reference sets them, and they
    // never change under an engine that reads them. The table follows the reference here, not
    // only when the toolkit reads its settings: the engine alone plays in tune too.
    std::call_once(tuningBaseSet, [&pv] {
        SetTuningBase(pv.BaseNote, pv.BasePitch);
        InitNoteFrequencies();
    });
    pv.ProgramChange = settings.ProgramChange;
    DeltaFrames = settings.DeltaFrames;

    // Without DeltaFrames the multi mode still needs the queue: a message for a part that is
    // locked (an edit, a patch load) waits in it for the next block instead of being lost. Its
    // cells take memory only where written.
    MidiQueueCells = 32 * std::clamp(settings.MidiQueue, kMinMidiQueue, kMaxMidiQueue);
    MidiQueue = std::make_unique<MidiFrameQueue>(MidiQueueCells);

    pv.BootMessage = settings.BootMessage;
    pv.BootTimer = settings.BootTimer;

    EngineServices().LoadEditorSettings(ownHost, pv.PerformanceMode);
    // The control surface's controllers: status and port from the editor settings; without them
    // values that no event carries.
    const EngineEditorSettings editor = EngineServices().EditorSettings();
    ExternalControlStatus = editor.ExternalStatus;
    ExternalControlPort = editor.ExternalPort;

    // The engine's own pool, of the size its mode's setting asks for.
    const int64_t poolMiB = singleEngine_ ? settings.SinglePoolMiB : settings.MultiPoolMiB;
    memory_ = CreatePoolMemory(poolMiB > 0 ? poolMiB : XGlobalMemory::PoolSizeMiB(!singleEngine_, 0));
    ProcessValues() = Values;
    hold.unlock();
    AutoPatchSave = EngineServices().EditorSettings().AutoPatchSave;
    declareSurface(clearOutput);
    if (singleEngine_) getAeffect()->processReplacing = &singleEntry;
    // The editor object is made at the first open; hosts read the flag before, and the record must
    // not change under them afterwards.
    setFlag(vst::effFlagsHasEditor, true);
    createGlobals();
}

bool XSynthCore::probeOwnHost(bool skip, bool& performanceDefault) {
    EngineProcessValues& pv = Values;
    // Only a positive answer marks the own host: a foreign host may answer -1 ("no"), and taking
    // that for the own host would read past its time-info record and use answers as addresses.
    intptr_t answer = 0;
    if (!skip) answer = hostCanDo("Dolvane");
    pv.HostWindowHandle = answer > 0 ? answer : 0;
    pv.OwnHostPortMask = pv.HostWindowHandle != 0 ? 0xF0 : 0;
    if (pv.OwnHostPortMask == 0) return false;

    AskHostForPathRoot = true;
    RefreshPartPathRoot();
    hostCanDo("Mervalunda"); // tells the host which slot holds its engine
    // As with "Dolvane", only a positive answer is a yes (a foreign -1 means no).
    performanceDefault = hostCanDo("Performance") > 0;
    auto* timeInfo = reinterpret_cast<const uint8_t*>(callHost(vst::audioMasterGetTime, 0, 0));
    if (timeInfo != nullptr) {
        double speed = 0.0;
        std::memcpy(&speed, timeInfo + kTimeInfoSize, sizeof(speed));
        SpeedFactor = (std::isfinite(speed) && speed > 0.0) ? static_cast<float>(speed) : 1.0f;
        if (!(SpeedFactor > 0.0f) || !std::isfinite(SpeedFactor)) SpeedFactor = 1.0f;
        SpeedReciprocal = SpeedFactor == 1.0f ? 1.0f : 1.0f / SpeedFactor;
    }
    HostPartNames = reinterpret_cast<const void*>(callHost(kHostPartNamesOpcode));
    return true;
}

bool XSynthCore::RenderMayWait() {
    return !hasHost() || callHost(vst::audioMasterGetCurrentProcessLevel) == vst::kVstProcessLevelOffline;
}

void XSynthCore::applyMultiSettings(const CoreSettings& settings, bool performanceDefault) {
    EngineProcessValues& pv = Values;
    pv.PerformanceMode = settings.Performance.value_or(performanceDefault);
    PartCount = 8;
    VoiceCount = kMaxVoices;
    EngineCount = kMaxEngines;
    PartsPerEngine = 2;
    outputChannels_ = kMultiOutputs;
    if (settings.AudioThreadRendersEngine1) {
        FirstWorkerEngine = 2;
        WorkerMask = 14; // engines 2, 3, 4; the audio thread renders engine 1
    } else {
        FirstWorkerEngine = 1;
        WorkerMask = 15;
    }
    const int32_t queue = settings.Queue;
    QueueMultiplier = queue < 0 ? queue : 0;
    if (queue <= 0)
        RingFrames = kDefaultRingFrames; // a negative setting follows the block size once it is known
    else
        RingFrames = std::clamp(queue, RenderRing::kMinFrames, RenderRing::kMaxFrames);
    LatencySetting = std::clamp(settings.Latency, -1, RenderRing::kMaxFrames);
    UpdateLatency();
    ThreadPriority = std::min(settings.Priority, 2);
    for (int e = 0; e < EngineCount; ++e) WorkerAffinity[e] = settings.Cpu[e];
    PrecisionTimer = settings.PrecisionTimer;
}

void XSynthCore::declareSurface(int32_t clearOutput) {
    const bool automation = !OwnHost() && EngineServices().EditorSettings().Automation;
    ParameterCount = kBaseParameters + (automation ? kAutomationParameters : 0);
    if (getHostCallback() != nullptr) declare(0, ParameterCount);
    setNumInputs(kInputs);
    setNumOutputs(outputChannels_);
    ClearOutputPairs = clearOutput * outputChannels_ / 2;
    canProcessReplacing(true);
    isSynth(true);
    setUniqueID(kUniqueId);
    programsAreChunks(true);
    // The record was reset above; a latency found while reading the settings is reported again.
    if (ReportedLatency != 0) setInitialDelay(ReportedLatency);
    suspend(); // processing stays off until the host resumes
}

void XSynthCore::createGlobals() {
    // The pool's first block; its memory is zeroed.
    MemoryOwnerScope owner(MemoryOwner::EngineRecord);
    globals_ = new (memory_->Alloc(sizeof(XSynthGlobals))) XSynthGlobals{};
    SynthGlobalsSetup setup;
    setup.ringFrames = RingFrames;
    setup.workerMask = WorkerMask;
    setup.engineCount = EngineCount;
    setup.midiFrameQueue = MidiQueue.get();
    setup.owner = this;
    setup.outputGate = OutputGate;
    setup.multiMode = !singleEngine_;
    FillSynthGlobals(*globals_, setup);
}

void XSynthCore::UpdateLatency() {
    if (LatencySetting == 0) return;
    const int32_t value = LatencySetting < 0 ? RingFrames : LatencySetting;
    if (value != ReportedLatency) {
        ReportedLatency = value;
        setInitialDelay(value);
    }
}

} // namespace mv
