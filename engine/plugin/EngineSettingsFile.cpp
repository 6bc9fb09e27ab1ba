#include "engine/plugin/EngineSettingsFile.h"

#include "common/CommonUnit.h"
#include "common/IniFiles.h"
#include "common/Numbers.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace mv {

namespace {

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
    if (outputs == XSynthCore::kSingleOutputs || outputs == XSynthCore::kMultiOutputs) return outputs;
    AppendToLog("Settings: [Engine] EmbeddedOutputs=" + std::to_string(outputs) + " is held to " +
                std::to_string(XSynthCore::kMultiOutputs) + "\r\n");
    return XSynthCore::kMultiOutputs;
}

// [Engine] "DAWMemory" (single-engine mode) or "Memory" (multi mode) in MiB, held to what the
// mode's parts need.
int64_t readPoolSize(const XIniFile& ini, bool multi) {
    const char* key = multi ? "Memory" : "DAWMemory";
    const int64_t def = XGlobalMemory::PoolSizeMiB(multi, 0);
    const std::string text = ini.ReadValue("Engine", key);
    if (text.empty()) return def;
    int32_t configured = 0;
    if (!TryParseInt(text, configured)) {
        logSetting(settingName("Engine", key) + "=" + PrintableText(text) + " is not a number, the default " +
                   std::to_string(def) + " is used");
        return def;
    }
    // Below what the mode's parts take at the highest rate, every note would find the pool full.
    const int64_t size =
        std::max(XGlobalMemory::PoolSizeMiB(multi, configured), multi ? kMinMultiPoolMiB : kMinSinglePoolMiB);
    if (size != configured)
        logSetting(settingName("Engine", key) + "=" + std::to_string(configured) + " is held to " +
                   std::to_string(size));
    return size;
}

} // namespace

CoreSettings ReadCoreSettings(const XIniFile& ini, const EngineProcessValues& current, bool embedded) {
    CoreSettings s;
    logUnreadSettings(ini);
    s.RealSampleBase = heldBaseRate(ini, "RealSampleBase", current.RealSampleBase);
    s.OversampleBase = heldBaseRate(ini, "OversampleBase", s.RealSampleBase);
    s.ClearOutput = ini.ReadInteger("Engine", "ClearOutput", 1) != 0;
    s.SpeakerArrangement = ini.ReadInteger("Engine", "SpeakerArrangement", 1) != 0;
    s.SkipHostProbe = ini.ReadInteger("Engine", "BASIC", 0) != 0;
    s.DawThreading = ini.ReadInteger("Engine", "DAWThreading", 0) != 0;
    if (embedded)
        s.EmbeddedOutputs =
            heldEmbeddedOutputs(ini.ReadInteger("Engine", "EmbeddedOutputs", XSynthCore::kMultiOutputs));

    // Absent or no number: the own host's answer decides.
    if (const int32_t performance = ini.ReadInteger("Editor", "Performance", INT32_MIN);
        performance != INT32_MIN)
        s.Performance = performance != 0;
    s.AudioThreadRendersEngine1 = ini.ReadInteger("Engine", "Multithreading", 1) == 1;
    s.Queue = ini.ReadInteger("Engine", "Queue", -1);
    // The host delays every other track by what is reported: no more than the longest ring the
    // engine itself can delay by. Every negative value means the ring's length, as -1 does.
    s.Latency = readHeldInteger(ini, "Engine", "Latency", -1, INT32_MIN, RenderRing::kMaxFrames, " frames");
    if (s.Latency < -1) {
        logSetting("[Engine] Latency=" + std::to_string(s.Latency) + " is held to -1 (the ring's length)");
        s.Latency = -1;
    }
    s.Priority = std::min(ini.ReadInteger("Engine", "Priority", 2), 2);
    for (int e = 0; e < 4; ++e) s.Cpu[e] = ini.ReadInteger("Engine", "CPU" + std::to_string(e + 1), 0);
    s.PrecisionTimer = ini.ReadInteger("Engine", "PrecisionTimer", 1);

    s.MaxWindow = readHeldInteger(ini, "Engine", "MaxWindow", current.MaxWindow, 1, 4095);
    s.DefaultSave = ini.ReadInteger("Engine", "DefaultSave", current.DefaultSave);
    s.Optimizer = ini.ReadInteger("Engine", "Optimizer", current.Optimizer);
    const double gate = ini.ReadFloat("Engine", "OutputGate", s.OutputGate);
    if (std::isfinite(gate)) s.OutputGate = static_cast<float>(gate);
    s.LegacyQFM = ini.ReadBool("Engine", "LegacyQFM", current.LegacyQFM);
    // A reference note outside the keyboard or a pitch that is not a frequency would make every
    // note's frequency wrong: such values keep the previous ones.
    s.BaseNote = ini.ReadInteger("Engine", "BaseNote", current.BaseNote);
    if (s.BaseNote < 0 || s.BaseNote > 127) s.BaseNote = current.BaseNote;
    s.BasePitch = ini.ReadFloat("Engine", "BasePitch", current.BasePitch);
    if (!std::isfinite(s.BasePitch) || s.BasePitch <= 0.0) s.BasePitch = current.BasePitch;
    s.SinglePoolMiB = readPoolSize(ini, false);
    s.MultiPoolMiB = readPoolSize(ini, true);

    s.ProgramChange = ini.ReadInteger("MIDI", "ProgramChange", current.ProgramChange ? 1 : 0) != 0;
    s.DeltaFrames = ini.ReadInteger("MIDI", "DeltaFrames", 1);
    s.MidiQueue = ini.ReadInteger("MIDI", "Queue", s.MidiQueue);

    s.BootMessage = ini.ReadString("Boot", "Message", current.BootMessage);
    s.BootTimer = ini.ReadInteger("Boot", "Timer", current.BootTimer);
    return s;
}

CoreSettings ReadCoreSettingsFile(bool embedded) {
    const XIniFile ini(CurrentPluginPaths().SettingsFilePath);
    return ReadCoreSettings(ini, ProcessValuesNow(), embedded);
}

} // namespace mv
