// Settings files from anywhere: every key with its limits, the sections of each instance and
// computer, the live set and its reordering, the configuration's keys and MIDI device names.
#include "host/app/AudioMidiConfiguration.h"
#include "host/app/HostSettings.h"
#include "host/app/LiveSet.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses one input twice: as settings text, resolved for three instances with and without a
// computer suffix, and then, split at newlines, as command-line arguments. Each pass reads from
// the same parsed ini, builds its own live set and looks up device names through a configuration
// source. A result outside its permitted range traps, which ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    mv::XIniFile ini("");
    ini.LoadFromText(text);
    for (int32_t instance = 0; instance < 3; ++instance)
        for (const char* computer : {"", ".PC1"}) {
            const dv::HostSettings s = dv::ReadHostSettings(ini, instance, computer);
            if (s.Frame > 8192 || s.Frame < -8192 || s.Priority > 15) __builtin_trap();
            for (int32_t port : s.MidiPorts)
                if (port < 0 || port > 2) __builtin_trap();
            // Only instance 0 may come back with LiveSave set, whatever the text says.
            if (instance > 0 && s.LiveSave) __builtin_trap();
            const dv::LiveSetSettings live =
                dv::ReadLiveSetSettings(ini, dv::ResolveLiveSetSections(ini, instance, computer));
            dv::LiveSet set;
            set.Build(live.Entries, live.Done, 96, 380);
            // Up to eight moves, reusing the text's own bytes as pairs: bytes 10 and 3 give
            // Drop(2, 3). Positions run from 0 to 7 whatever the set's count.
            for (size_t i = 0; i + 1 < size && i < 16; i += 2) set.Drop(data[i] % 8, data[i + 1] % 8);
            // After any reordering, each button's tag must still equal its entry's index.
            for (int32_t e = 0; e < set.Count(); ++e)
                if (set.Entries[static_cast<size_t>(e)].Button.Tag != e) __builtin_trap();

            bool exists = false;
            const std::string section = dv::ResolveConfigurationSection(ini, instance, computer, exists);
            const dv::ConfigurationSource source(dv::ConfigurationSource::FileReader(ini, section));
            const std::vector<std::string> names{"None", "Keys [hw:1]", "Pads"};
            for (int32_t i = 0; i < 4; ++i) {
                const int32_t found =
                    dv::LookupMidiDeviceName(names, source.String("MIDI.Input" + std::to_string(i), "None"));
                // The result must index the three names, even when the configured name matches
                // none.
                if (found < 0 || found > 2) __builtin_trap();
            }
            (void)source.Bool("Oversample", false);
            (void)source.Int("MIDI.Control", 0);
        }
    std::vector<std::string> args;
    size_t start = 0;
    // Running to size() inclusive also emits the text after the last newline, so "a\nb" gives two
    // arguments and empty input gives one empty argument.
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            args.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    const dv::HostCommandLine line = dv::ParseHostCommandLine(args);
    if (line.Instance < 0 || line.Instance > 2) __builtin_trap();
    return 0;
}
