/*
 * Builds and finds the names of channels and MIDI devices, and reads typed settings from a
 * pluggable source. The lookups return a list index, where 0 is both the first entry and the
 * answer when nothing matches. The typed getters go through Value(), which asks the overrides
 * before the reader, and they fall back to the caller's default.
 */
#include "host/app/AudioMidiConfiguration.h"

#include "common/Numbers.h"
#include "platform/os/AsciiText.h"

namespace dv {

namespace {

std::string channelName(const std::vector<std::string>& names, size_t c) {
    std::string name = c < names.size() ? names[c] : std::string();
    if (name.size() > kChannelNameMax) name.resize(kChannelNameMax);
    return name;
}

std::string_view beforeBracket(std::string_view text) {
    return os::trimmed(text.substr(0, text.find('[')));
}

} // namespace

std::vector<ChannelItem> ChannelPairItems(std::string_view word,
                                          const std::vector<std::string>& channelNames) {
    std::vector<ChannelItem> items;
    const std::string w(word);
    // Numbers start at 1, and an odd last channel stands alone. For the word In and the channels
    // L, R and C, the items are In1+2 with In 1 + 2 [L + R], then In3 with In 3 [C].
    for (size_t c = 0; c < channelNames.size(); c += 2) {
        const std::string first = std::to_string(c + 1);
        if (c + 1 < channelNames.size()) {
            const std::string second = std::to_string(c + 2);
            items.push_back({w + first + "+" + second, w + " " + first + " + " + second + " [" +
                                                           channelName(channelNames, c) + " + " +
                                                           channelName(channelNames, c + 1) + "]"});
        } else {
            items.push_back({w + first, w + " " + first + " [" + channelName(channelNames, c) + "]"});
        }
    }
    return items;
}

int32_t LookupConfigurationName(const std::vector<std::string>& list, std::string_view name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (os::equalsNoCase(list[i], name)) return static_cast<int32_t>(i);
    return 0;
}

int32_t LookupMidiDeviceName(const std::vector<std::string>& list, std::string_view name) {
    // An index of 0 can mean a miss, so the search goes on unless the name is None.
    if (const int32_t exact = LookupConfigurationName(list, name);
        exact > 0 || os::equalsNoCase(name, "None"))
        return exact;
    if (name.find('[') == std::string_view::npos) return 0;
    const std::string_view stem = beforeBracket(name);
    // Keys [2] finds Keys [1] through the text before the bracket. Entry 0 is left out, and the
    // first match wins.
    for (size_t i = 1; i < list.size(); ++i)
        if (os::equalsNoCase(beforeBracket(list[i]), stem)) return static_cast<int32_t>(i);
    return 0;
}

std::optional<std::string> ConfigurationSource::Value(const std::string& key) const {
    for (const auto& [name, value] : overrides_)
        if (os::equalsNoCase(name, key)) return value;
    return reader_ ? reader_(key) : std::nullopt;
}

std::string ConfigurationSource::String(const std::string& key, const std::string& def) const {
    return Value(key).value_or(def);
}

bool ConfigurationSource::Bool(const std::string& key, bool def) const {
    const std::optional<std::string> v = Value(key);
    if (!v) return def;
    // Text from the first semicolon on is dropped, so "yes ; note" reads as true; String() keeps
    // such text. A number is true unless it is 0, and other words give def.
    std::string text = os::upperAscii(os::trimmed(v->substr(0, v->find(';'))));
    if (text.empty()) return def;
    if (text == "TRUE" || text == "T" || text == "YES") return true;
    if (text == "FALSE" || text == "F" || text == "NO") return false;
    int32_t n = 0;
    return mv::TryParseInt(text, n) ? n != 0 : def;
}

int32_t ConfigurationSource::Int(const std::string& key, int32_t def) const {
    const std::optional<std::string> v = Value(key);
    int32_t n = 0;
    // The trimmed view points into the temporary made by substr(), so the parse has to stay in the
    // same expression.
    return v && mv::TryParseInt(os::trimmed(v->substr(0, v->find(';'))), n) ? n : def;
}

ConfigurationSource::Reader ConfigurationSource::FileReader(const mv::XIniFile& ini, std::string section) {
    // The reader holds ini by reference, so ini must outlive it; section is owned by the reader.
    return [&ini, section = std::move(section)](const std::string& key) -> std::optional<std::string> {
        if (!ini.ValueExists(section, key)) return std::nullopt;
        return ini.ReadString(section, key, "");
    };
}

ConfigurationSource::Reader ConfigurationSource::RegistryReader(const mv::XRegistry& registry) {
    return [&registry](const std::string& key) -> std::optional<std::string> {
        // Only the registry uses the longer name; overrides are matched against the plain key
        // before this runs.
        const std::string name = os::equalsNoCase(key, "Oversample") ? "Audio.Oversample" : key;
        if (!registry.ValueExists(name)) return std::nullopt;
        return registry.ReadString(name);
    };
}

ConfigurationSource::Reader ConfigurationSource::NoReader() {
    // With this reader, settings come from the overrides or the caller's defaults alone.
    return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
}

} // namespace dv
