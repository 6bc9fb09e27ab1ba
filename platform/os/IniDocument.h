#pragma once
// An ini text held in memory: sections of "key=value" lines, names compared without regard to
// ASCII case, order kept. It parses anything (bad lines are kept verbatim and never matched)
// and writes CR LF line ends.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

class IniDocument {
public:
    struct Line {
        std::string key;   // empty for comments, blank and unparsable lines
        std::string value; // or the whole raw line when key is empty
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    // Longest line kept; longer lines are cut, so a garbage file cannot make one huge entry.
    static constexpr size_t kMaxLine = 64 * 1024;

    void parse(std::string_view text);
    std::string text() const; // CR LF line ends
    void clear() { sections_.clear(); }

    const std::string* find(std::string_view section, std::string_view key) const;
    bool sectionExists(std::string_view section) const;
    // Sets or adds the value; the section is created at the end when missing.
    void set(std::string_view section, std::string_view key, std::string_view value);
    bool erase(std::string_view section, std::string_view key);
    void addSection(std::string_view section); // no-op when it exists
    void eraseSection(std::string_view section);
    std::vector<std::string> sectionNames() const;
    std::vector<std::string> keys(std::string_view section) const;

    const std::vector<Section>& sections() const { return sections_; }

private:
    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;

    std::vector<Section> sections_; // the first may have an empty name: lines before any header
};

} // namespace os
