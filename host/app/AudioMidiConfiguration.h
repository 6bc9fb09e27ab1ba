#pragma once
// The audio and MIDI configuration's names and values: the list names and captions of a driver's
// channel pairs, the lookups of stored names (with the bracket rule for MIDI devices), and the
// reader of the configuration's keys from its home (a settings or project file section, or the
// registry). The menus and what a choice does are the host's (DolvaneHost).
#include "common/IniFiles.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

constexpr size_t kChannelNameMax = 31;

struct ChannelItem {
    std::string Name;    // "Output1+2", stored in the configuration
    std::string Caption; // "Output 1 + 2 [Out 1 + Out 2]", shown in the menu
};

// One item per channel pair of a driver (word "Output" or "Input"), a single last channel alone.
std::vector<ChannelItem> ChannelPairItems(std::string_view word,
                                          const std::vector<std::string>& channelNames);

// Position of name in the list (any case), 0 (None) when absent.
int32_t LookupConfigurationName(const std::vector<std::string>& list, std::string_view name);
// The same for a MIDI device; a name with "[" that is not found matches an entry whose text before
// its first "[" equals the name's text before its first "[" (both trimmed).
int32_t LookupMidiDeviceName(const std::vector<std::string>& list, std::string_view name);

struct ConfigurationLists {
    std::vector<std::string> OutputNames{"None"};
    std::vector<std::string> InputNames{"None"};
    std::vector<std::string> MidiNames{"None"};
};

struct AudioMidiSelection {
    int32_t DriverIndex = -1;           // menu position: 0 "None", n driver n-1
    std::array<int32_t, 4> MidiInput{}; // 0 none, d+1 device d
    std::array<int32_t, 4> MidiPorts{0, 1, 2, 0};
    int32_t ControlRouting = 0;
    int32_t ConfigurationSource = 0; // 0 System, 1 Project
    bool ConfigurationModified = false;
};

// The configuration's keys as a file names them ("Oversample", "ASIO.Driver", "MIDI.Input0", ...),
// read from wherever the configuration lives; values the overrides name win.
class ConfigurationSource {
public:
    using Reader = std::function<std::optional<std::string>(const std::string& key)>;
    ConfigurationSource(Reader reader, std::map<std::string, std::string> overrides = {})
        : reader_(std::move(reader)), overrides_(std::move(overrides)) {}

    std::optional<std::string> Value(const std::string& key) const;
    std::string String(const std::string& key, const std::string& def) const;
    bool Bool(const std::string& key, bool def) const;
    int32_t Int(const std::string& key, int32_t def) const;

    static Reader FileReader(const mv::XIniFile& ini, std::string section);
    // The registry names Oversample "Audio.Oversample"; the other values as the file's keys.
    static Reader RegistryReader(const mv::XRegistry& registry);
    static Reader NoReader();

private:
    Reader reader_;
    std::map<std::string, std::string> overrides_;
};

} // namespace dv
