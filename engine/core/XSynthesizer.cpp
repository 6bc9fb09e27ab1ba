#include "engine/core/XSynthesizer.h"

#include "common/CommonUnit.h"
#include "common/IniFiles.h"
#include "common/Numbers.h"
#include "engine/core/EngineServices.h"
#include "engine/core/PluginPaths.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/patch/MemoryOwners.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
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

// The rate bases scale every rate-dependent coefficient by base / rate: past the highest rate a
// device runs at they only overflow the filters (1e9 peaked at 3e38, 1e308 gave NaN).
constexpr double kMinBaseRate = 44100.0;
constexpr double kMaxBaseRate = 192000.0;

// Pools below these (MiB) leave the mode's parts without room for their notes and effects: the
// default patch needs half of each at the highest rate (384 kHz; at 48 kHz an eighth).
constexpr int64_t kMinSinglePoolMiB = 128;
constexpr int64_t kMinMultiPoolMiB = 1024;

std::string settingText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A setting held to a value that works, or one the engine could not read: one line in the log,
// once per process, as every engine of a process reads the same file.
void logSetting(const std::string& text) {
    AppendToLogOnce("Settings: " + text + "\r\n");
}

std::string settingName(const char* section, const char* key) {
    return std::string("[") + section + "] " + key;
}

// An integer setting held to lo..hi; a value that is there but reads as no number gives def.
int32_t readHeldInteger(const XIniFile& ini, const char* section, const char* key, int32_t def, int32_t lo,
                        int32_t hi, const char* unit = "") {
    const std::string text = ini.ReadValue(section, key);
    int32_t value = def;
    if (!text.empty() && !TryParseInt(text, value)) {
        logSetting(settingName(section, key) + "=" + PrintableText(text) + " is not a number, the default " +
                   std::to_string(def) + " is used");
        return def;
    }
    const int32_t held = std::clamp(value, lo, hi);
    if (held != value)
        logSetting(settingName(section, key) + "=" + std::to_string(value) + " is held to " +
                   std::to_string(held) + unit);
    return held;
}

double heldBaseRate(const XIniFile& ini, const char* key, double def) {
    const std::string text = ini.ReadValue("Engine", key);
    double rate = def;
    if (!text.empty() && !TryParseFloat(text, rate)) {
        // "nan", "inf" or past the range of a double: no rate at all.
        logSetting(settingName("Engine", key) + "=" + PrintableText(text) + " is not a number, the default " +
                   settingText(def) + " is used");
        rate = def;
    }
    if (rate >= kMinBaseRate && rate <= kMaxBaseRate) return rate;
    const double held = rate > kMaxBaseRate ? kMaxBaseRate : kMinBaseRate;
    logSetting(settingName("Engine", key) + "=" + settingText(rate) + " is held to " + settingText(held));
    return held;
}

// Says why a settings file that is there gave nothing: every setting then takes its default.
void logUnreadSettings(const XIniFile& ini) {
    const char* why = nullptr;
    switch (ini.FileReadResult()) {
    case os::ReadResult::Ok:
    case os::ReadResult::Missing:
        return;
    case os::ReadResult::NotAFile:
        why = os::pathKind(ini.FileName()) == os::PathKind::Folder ? "is a folder" : "is not a regular file";
        break;
    case os::ReadResult::TooLarge:
        why = "is too large for a settings file";
        break;
    case os::ReadResult::Failed:
        why = "cannot be read";
        break;
    }
    logSetting(PrintableText(ini.FileName()) + " " + why + ", every setting takes its default");
}

// An embedding program passes the multi mode's ten outputs, or two that take them mixed.
int32_t heldEmbeddedOutputs(int32_t outputs) {
    if (outputs == XSynthesizer::kSingleOutputs || outputs == XSynthesizer::kMultiOutputs) return outputs;
    AppendToLog("Settings: [Engine] EmbeddedOutputs=" + std::to_string(outputs) + " is held to " +
                std::to_string(XSynthesizer::kMultiOutputs) + "\r\n");
    return XSynthesizer::kMultiOutputs;
}

std::mutex processValuesLock;
std::once_flag tuningBaseSet;

} // namespace

EngineProcessValues& ProcessValues() {
    static EngineProcessValues values;
    return values;
}

XSynthesizer::XSynthesizer(vst::HostCallback host) : XPlugin(host) {
    std::fill(std::begin(unloadedVoices_), std::end(unloadedVoices_), -1);
    // Engines may be created on several threads: each reads the settings into its own copy,
    // starting from what the process holds, and hands the result back for the next engine.
    std::unique_lock hold(processValuesLock);
    Values = ProcessValues();
    EngineProcessValues& pv = Values;
    const bool hasHost = host != nullptr;
    int32_t clearOutput = 1;
    bool performanceDefault = false;
    bool ownHost = false;
    {
        XIniFile ini(CurrentPluginPaths().SettingsFilePath);

        logUnreadSettings(ini);
        pv.RealSampleBase = heldBaseRate(ini, "RealSampleBase", pv.RealSampleBase);
        pv.OversampleBase = heldBaseRate(ini, "OversampleBase", pv.RealSampleBase);
        clearOutput = ini.ReadInteger("Engine", "ClearOutput", 1) != 0 ? 1 : 0;
        SpeakerArrangementOn = ini.ReadInteger("Engine", "SpeakerArrangement", 1) != 0;

        if (hasHost) {
            ownHost = probeOwnHost(ini, performanceDefault);
            if (ownHost) {
                clearOutput = 0;
                SpeakerArrangementOn = false;
            }
            singleEngine_ = !ownHost && ini.ReadInteger("Engine", "DAWThreading", 0) == 0;
        } else {
            singleEngine_ = false; // the embedding interface always runs the multi mode
            EmbeddedOutputs =
                heldEmbeddedOutputs(ini.ReadInteger("Engine", "EmbeddedOutputs", kMultiOutputs));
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
            readMultiSettings(ini, performanceDefault);
            if (ownHost) PrecisionTimer = 0;
        }
        pv.OutputChannels = outputChannels_;

        pv.MaxWindow = readHeldInteger(ini, "Engine", "MaxWindow", pv.MaxWindow, 1, 4095);
        pv.DefaultSave = ini.ReadInteger("Engine", "DefaultSave", pv.DefaultSave);
        pv.Optimizer = ini.ReadInteger("Engine", "Optimizer", pv.Optimizer);
        const double gate = ini.ReadFloat("Engine", "OutputGate", OutputGate);
        OutputGate = std::isfinite(gate) ? static_cast<float>(gate) : OutputGate;
        pv.LegacyQFM = ini.ReadBool("Engine", "LegacyQFM", pv.LegacyQFM);
        // A reference note outside the keyboard or a pitch that is not a frequency would make
        // every note's frequency wrong: such values keep the previous ones.
        const int32_t baseNote = ini.ReadInteger("Engine", "BaseNote", pv.BaseNote);
        if (baseNote >= 0 && baseNote <= 127) pv.BaseNote = baseNote;
        const double basePitch = ini.ReadFloat("Engine", "BasePitch", pv.BasePitch);
        if (std::isfinite(basePitch) && basePitch > 0.0) pv.BasePitch = basePitch;
        // The note frequencies are the process's: the first engine's reference sets them, and
        // they never change under an engine that reads them. The table follows the reference here,
        // not only when the toolkit reads its settings: the engine alone plays in tune too.
        std::call_once(tuningBaseSet, [&pv] {
            SetTuningBase(pv.BaseNote, pv.BasePitch);
            InitNoteFrequencies();
        });
        pv.ProgramChange = ini.ReadInteger("MIDI", "ProgramChange", pv.ProgramChange ? 1 : 0) != 0;
        DeltaFrames = ini.ReadInteger("MIDI", "DeltaFrames", 1);

        if (singleEngine_ || DeltaFrames != 0) readMidiQueue(ini);

        pv.BootMessage = ini.ReadString("Boot", "Message", pv.BootMessage);
        pv.BootTimer = ini.ReadInteger("Boot", "Timer", pv.BootTimer);

        EngineServices().LoadEditorSettings(ini, ownHost, pv.PerformanceMode);
        // The control surface's controllers: status and port from the editor settings; without
        // them values that no event carries.
        const EngineEditorSettings editor = EngineServices().EditorSettings();
        ExternalControlStatus = editor.ExternalStatus;
        ExternalControlPort = editor.ExternalPort;

        // The engine's own pool, of the size its mode's setting asks for.
        memory_ = CreatePoolMemory(readPoolSize(ini));
    }
    ProcessValues() = Values;
    hold.unlock();
    AutoPatchSave = EngineServices().EditorSettings().AutoPatchSave;
    declareSurface(clearOutput);
    // The editor object is made at the first open; hosts read the flag before, and the record must
    // not change under them afterwards.
    setFlag(vst::effFlagsHasEditor, true);
    createGlobals();
}

bool XSynthesizer::probeOwnHost(const XIniFile& ini, bool& performanceDefault) {
    EngineProcessValues& pv = Values;
    // Only a positive answer marks the own host: a foreign host may answer -1 ("no"), and taking
    // that for the own host would read past its time-info record and use answers as addresses.
    intptr_t answer = 0;
    if (ini.ReadInteger("Engine", "BASIC", 0) == 0) answer = hostCanDo("Dolvane");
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

void XSynthesizer::readMultiSettings(const XIniFile& ini, bool performanceDefault) {
    EngineProcessValues& pv = Values;
    pv.PerformanceMode = ini.ReadInteger("Editor", "Performance", performanceDefault ? 1 : 0) != 0;
    PartCount = 8;
    VoiceCount = kMaxVoices;
    EngineCount = kMaxEngines;
    PartsPerEngine = 2;
    outputChannels_ = kMultiOutputs;
    if (ini.ReadInteger("Engine", "Multithreading", 1) == 1) {
        FirstWorkerEngine = 2;
        WorkerMask = 14; // engines 2, 3, 4; the audio thread renders engine 1
    } else {
        FirstWorkerEngine = 1;
        WorkerMask = 15;
    }
    const int32_t queue = ini.ReadInteger("Engine", "Queue", -1);
    QueueMultiplier = queue < 0 ? queue : 0;
    if (queue <= 0)
        RingFrames = kDefaultRingFrames; // a negative setting follows the block size once it is known
    else
        RingFrames = std::clamp(queue, RenderRing::kMinFrames, RenderRing::kMaxFrames);
    // The host delays every other track by what is reported: no more than the longest ring the
    // engine itself can delay by. Every negative value means the ring's length, as -1 does.
    LatencySetting =
        readHeldInteger(ini, "Engine", "Latency", -1, INT32_MIN, RenderRing::kMaxFrames, " frames");
    if (LatencySetting < -1) {
        logSetting("[Engine] Latency=" + std::to_string(LatencySetting) +
                   " is held to -1 (the ring's length)");
        LatencySetting = -1;
    }
    UpdateLatency();
    ThreadPriority = std::min(ini.ReadInteger("Engine", "Priority", 2), 2);
    for (int e = 0; e < EngineCount; ++e)
        WorkerAffinity[e] = ini.ReadInteger("Engine", "CPU" + std::to_string(e + 1), 0);
    PrecisionTimer = ini.ReadInteger("Engine", "PrecisionTimer", 1);
}

int64_t XSynthesizer::readPoolSize(const XIniFile& ini) {
    const char* key = singleEngine_ ? "DAWMemory" : "Memory";
    const int64_t def = XGlobalMemory::PoolSizeMiB(!singleEngine_, 0);
    const std::string text = ini.ReadValue("Engine", key);
    if (text.empty()) return XGlobalMemory::PoolSizeMiB(!singleEngine_, 0);
    int32_t configured = 0;
    if (!TryParseInt(text, configured)) {
        logSetting(settingName("Engine", key) + "=" + PrintableText(text) + " is not a number, the default " +
                   std::to_string(def) + " is used");
        return def;
    }
    // Below what the mode's parts take at the highest rate, every note would find the pool full.
    const int64_t size = std::max(XGlobalMemory::PoolSizeMiB(!singleEngine_, configured),
                                  singleEngine_ ? kMinSinglePoolMiB : kMinMultiPoolMiB);
    if (size != configured)
        logSetting(settingName("Engine", key) + "=" + std::to_string(configured) + " is held to " +
                   std::to_string(size));
    return size;
}

void XSynthesizer::readMidiQueue(const XIniFile& ini) {
    const int32_t queue =
        std::clamp(ini.ReadInteger("MIDI", "Queue", kMinMidiQueue), kMinMidiQueue, kMaxMidiQueue);
    MidiQueueCells = 32 * queue;
    MidiQueue = std::make_unique<MidiFrameQueue>(MidiQueueCells);
}

void XSynthesizer::declareSurface(int32_t clearOutput) {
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

void XSynthesizer::createGlobals() {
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

void XSynthesizer::UpdateLatency() {
    if (LatencySetting == 0) return;
    const int32_t value = LatencySetting < 0 ? RingFrames : LatencySetting;
    if (value != ReportedLatency) {
        ReportedLatency = value;
        setInitialDelay(value);
    }
}

} // namespace mv
