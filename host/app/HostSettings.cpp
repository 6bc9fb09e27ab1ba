/*
 * Parses the program's arguments and turns the settings file into plain structs with defaults and
 * limits applied. Section names are settled first: a computer name and an instance suffix select
 * the most specific section the file holds, and the values are then read from it. ReadHostSettings
 * covers the engine, editor, MIDI and configuration values. The live set takes two steps,
 * ResolveLiveSetSections and then ReadLiveSetSettings with its result. Nothing is kept between
 * calls.
 */
#include "host/app/HostSettings.h"

#include "common/Numbers.h"
#include "platform/os/AsciiText.h"

#include <algorithm>
#include <climits>

namespace dv {

namespace {

constexpr int32_t kMaxFrame = 8192;
constexpr int32_t kMaxPriority = 15;
constexpr int32_t kMaxPort = 2;

bool argStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && os::equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && os::equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace

HostCommandLine ParseHostCommandLine(const std::vector<std::string>& args) {
    HostCommandLine line;
    for (const std::string& arg : args) {
        if (argStartsWith(arg, "/Instance")) {
            int32_t n = 0;
            // The number follows the nine characters of "/Instance"; text that does not parse
            // counts as 1, so "/Instance2" gives 2 and "/Instancex" gives 1.
            line.Instance = mv::TryParseInt(std::string_view(arg).substr(9), n) ? n : 1;
        } else if (endsWithNoCase(arg, ".ini")) {
            line.SettingsFile = arg;
        } else {
            line.Project = arg;
        }
    }
    // Other numbers, negative ones included, become 2, so "/Instance7" runs as instance 2.
    if (line.Instance != 0 && line.Instance != 1) line.Instance = 2;
    return line;
}

std::string InstanceSuffixOf(int32_t instance) {
    return instance == 0 ? std::string() : "." + std::to_string(instance);
}

std::string ResolveSection(const mv::IniFileBase& ini, const std::string& name, const std::string& computer) {
    const std::string own = name + computer;
    return !computer.empty() && ini.SectionExists(own) ? own : name;
}

// Candidates run from most to least specific and the first one present wins. For instance 1 on
// computer "PC" they are "ConfigurationPC.1", "Configuration.1", "ConfigurationPC" and
// "Configuration". With none present the plain name is still returned, so later reads get their
// defaults, and exists tells the difference.
std::string ResolveConfigurationSection(const mv::IniFileBase& ini, int32_t instance,
                                        const std::string& computer, bool& exists) {
    const std::string n = InstanceSuffixOf(instance);
    std::vector<std::string> order;
    if (instance > 0) {
        order.push_back("Configuration" + computer + n);
        order.push_back("Configuration" + n);
    }
    order.push_back("Configuration" + computer);
    order.push_back("Configuration");
    for (const std::string& s : order)
        if (ini.SectionExists(s)) {
            exists = true;
            return s;
        }
    exists = false;
    return "Configuration";
}

int32_t LimitFrame(int32_t frame) {
    // Below -8192 a divisor larger than any block gives the same one-sample frames, and the most
    // negative number could not be negated.
    return std::clamp(frame, -kMaxFrame, kMaxFrame);
}

HostSettings ReadHostSettings(const mv::XIniFile& ini, int32_t instance, const std::string& computer) {
    HostSettings s;
    const std::string n = InstanceSuffixOf(instance);
    const std::string engine = ResolveSection(ini, "Engine", computer);
    s.Frame = LimitFrame(ini.ReadInteger(engine, "Frame", s.Frame));
    s.MidiFrame = ini.ReadBool(engine, "MidiFrame", s.MidiFrame);
    s.Priority = std::min(ini.ReadInteger(engine, "Priority", s.Priority), kMaxPriority);
    s.SampleRate = ini.ReadInteger(engine, "SampleRate", s.SampleRate);
    s.WaveIndex = ini.ReadInteger(engine, "WaveIndex", s.WaveIndex);
    s.Threading = ini.ReadInteger(engine, "Threading", s.Threading);
    // A negative number is taken as its 32-bit pattern before it widens to the 64-bit field: -1
    // gives 0xFFFFFFFF, not all 64 bits.
    s.ThreadCpu = static_cast<uint32_t>(ini.ReadInteger(engine, "ThreadCPU" + n, 0));
    s.EditorCpu = static_cast<uint32_t>(ini.ReadInteger(engine, "EditorCPU" + n, 0));
    s.Sleep = ini.ReadInteger(engine, "Sleep", s.Sleep);
    s.Sleeper = ini.ReadInteger(engine, "Sleeper", s.Sleeper);
    s.Recording = ini.ReadInteger(engine, "Recording", s.Recording);

    s.Bottom = ini.ReadBool(ResolveSection(ini, "Editor", computer), "Bottom", s.Bottom);

    const std::string midi = ResolveSection(ini, "MIDI", computer);
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t port = ini.ReadInteger(midi, "Port" + std::to_string(i), 0);
        // A missing, zero or negative port leaves the slot's default, and numbers above 2 become
        // 2.
        if (port > 0) s.MidiPorts[static_cast<size_t>(i)] = std::min(port, kMaxPort);
    }

    s.ConfigurationSection = ResolveConfigurationSection(ini, instance, computer, s.IniHasConfiguration);
    const std::string& c = s.ConfigurationSection;
    s.AutoLive = ini.ReadInteger(c, "AutoLive", s.AutoLive);
    const int32_t fadeSeconds = ini.ReadInteger(c, "FadeOut", 1);
    // Limited before the multiplication, since signed overflow would be undefined: the largest
    // value kept is 2147483 seconds, giving 2147483000 ms.
    s.FadeOutMs = std::clamp(fadeSeconds, INT32_MIN / 1000, INT32_MAX / 1000) * 1000;
    s.FastLoad = ini.ReadBool(c, "FastLoad", s.FastLoad);
    // Instances 1 and 2 have LiveSave off whatever the file says.
    s.LiveSave = ini.ReadBool(c, "LiveSave", s.LiveSave) && instance == 0;
    s.Performance = ini.ReadBool(c, "Performance", s.Performance);
    return s;
}

// Only the LiveSet section is looked for; the WaveSet name follows the same choice unchecked.
// LiveDone keeps the computer name even when the list is a shared one, so each computer has its
// own done marks: with only "LiveSet.1" present, instance 1 on "PC" gets "LiveSet.1",
// "LiveDonePC.1" and "WaveSet.1".
LiveSetSections ResolveLiveSetSections(const mv::IniFileBase& ini, int32_t instance,
                                       const std::string& computer) {
    const std::string n = InstanceSuffixOf(instance);
    if (instance > 0) {
        if (ini.SectionExists("LiveSet" + computer + n))
            return {"LiveSet" + computer + n, "LiveDone" + computer + n, "WaveSet" + computer + n};
        if (ini.SectionExists("LiveSet" + n))
            return {"LiveSet" + n, "LiveDone" + computer + n, "WaveSet" + n};
    }
    if (!computer.empty() && ini.SectionExists("LiveSet" + computer))
        return {"LiveSet" + computer, "LiveDone" + computer, "WaveSet" + computer};
    return {"LiveSet", "LiveDone" + computer, "WaveSet"};
}

LiveSetSettings ReadLiveSetSettings(const mv::IniFileBase& ini, const LiveSetSections& sections) {
    LiveSetSettings live;
    live.Sections = sections;
    for (const std::string& key : ini.ReadSection(sections.LiveSet)) {
        // Read with the key as stored, before trimming and the removal of the star change the
        // name.
        const std::string value = ini.ReadString(sections.LiveSet, key, "");
        std::string name(os::trimmed(key));
        if (name.empty() || name[0] == ';') continue;
        if (name[0] == '*') {
            name.erase(0, 1);
            live.StartEntry = name;
        }
        live.Entries.emplace_back(name, value);
        // Pushed together with the entry so that Done and Entries share one index; the lookup uses
        // the name without its star.
        live.Done.push_back(os::trimmed(ini.ReadString(sections.LiveDone, name, "0")) == "1");
    }
    for (const std::string& key : ini.ReadSection(sections.WaveSet))
        live.WaveSet.emplace_back(key, ini.ReadString(sections.WaveSet, key, ""));
    return live;
}

} // namespace dv
