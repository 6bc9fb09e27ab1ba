#pragma once
// The host's command line and its settings file "Dolvane.ini": every key with its default and
// limits, the sections chosen by computer and instance suffix, and the live set's sections.
#include "common/IniFiles.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dv {

struct HostCommandLine {
    int32_t Instance = 0;     // "/Instance<n>": 0, 1 or 2
    std::string SettingsFile; // an argument ending in ".ini"
    std::string Project;      // any other argument; the last one wins
};

// Reads the program's own arguments (options for the headless runner are not among them).
HostCommandLine ParseHostCommandLine(const std::vector<std::string>& args);
// "" for instance 0, else "." and the number.
std::string InstanceSuffixOf(int32_t instance);

struct HostSettings {
    // [Engine]
    int32_t Frame = -1;
    bool MidiFrame = true;
    int32_t Priority = 15;
    int32_t SampleRate = 0;
    int32_t WaveIndex = 1;
    int32_t Threading = 1;
    uint64_t ThreadCpu = 0;
    uint64_t EditorCpu = 0;
    int32_t Sleep = 1;
    int32_t Sleeper = 1024;
    int32_t Recording = 480;
    // [Editor]
    bool Bottom = true;
    // [MIDI]
    std::array<int32_t, 4> MidiPorts{0, 1, 2, 0};
    // [Configuration]
    int32_t AutoLive = 0;
    int32_t FadeOutMs = 1000;
    bool FastLoad = true;
    bool LiveSave = false;
    bool Performance = false;
    // The Configuration section as resolved, and whether the file holds it.
    std::string ConfigurationSection = "Configuration";
    bool IniHasConfiguration = false;
};

// A section's name in this file: name + computer suffix when the file has that section, else name.
std::string ResolveSection(const mv::IniFileBase& ini, const std::string& name, const std::string& computer);
// The Configuration section of an instance (file or project), and whether it exists.
std::string ResolveConfigurationSection(const mv::IniFileBase& ini, int32_t instance,
                                        const std::string& computer, bool& exists);

HostSettings ReadHostSettings(const mv::XIniFile& ini, int32_t instance, const std::string& computer);

// Clamps a MIDI frame length as the settings and projects give it.
int32_t LimitFrame(int32_t frame);

struct LiveSetSections {
    std::string LiveSet;
    std::string LiveDone;
    std::string WaveSet;
};
LiveSetSections ResolveLiveSetSections(const mv::IniFileBase& ini, int32_t instance,
                                       const std::string& computer);

struct LiveSetSettings {
    LiveSetSections Sections;
    // name and project, in file order
    std::vector<std::pair<std::string, std::string>> Entries;
    std::vector<bool> Done;
    std::string StartEntry; // the entry marked with "*"
    // name and wave file
    std::vector<std::pair<std::string, std::string>> WaveSet;
};
LiveSetSettings ReadLiveSetSettings(const mv::IniFileBase& ini, const LiveSetSections& sections);

} // namespace dv
