#pragma once
// Patch file texts for tests: a patch with a few keys laid over another.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace mvtest {

// `base` with the keys of `extra` set: a key of a section `base` has is replaced there, other keys
// and sections are added. (A reader keeps the first of two sections of one name.)
inline std::string MergedPatch(const std::string& base, const std::string& extra) {
    struct Section {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Keys;
    };
    auto parse = [](const std::string& text) {
        std::vector<Section> sections;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = text.find_first_not_of("\r\n", end);
            if (start == std::string::npos) start = text.size();
            if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
                sections.push_back({line.substr(1, line.size() - 2), {}});
            } else if (const size_t eq = line.find('='); eq != std::string::npos && !sections.empty()) {
                sections.back().Keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
            }
        }
        return sections;
    };
    std::vector<Section> out = parse(base);
    for (const Section& add : parse(extra)) {
        auto s = std::find_if(out.begin(), out.end(), [&](const Section& x) { return x.Name == add.Name; });
        if (s == out.end()) {
            out.push_back(add);
            continue;
        }
        for (const auto& entry : add.Keys) {
            // (Clang 14 does not let a lambda capture a structured binding.)
            const auto& key = entry.first;
            auto k =
                std::find_if(s->Keys.begin(), s->Keys.end(), [&](const auto& x) { return x.first == key; });
            if (k == s->Keys.end())
                s->Keys.push_back(entry);
            else
                k->second = entry.second;
        }
    }
    std::string text;
    for (const Section& s : out) {
        text += "[" + s.Name + "]\r\n";
        for (const auto& [key, value] : s.Keys) text += key + "=" + value + "\r\n";
    }
    return text;
}

} // namespace mvtest
