#pragma once
// An ini text held in memory: sections of "key=value" lines, names compared without regard to
// ASCII case, order kept. Comments and unparsable lines are kept verbatim and never matched;
// blank lines are not stored (a section that ended with one is written with one). Keys are
// indexed per section, so a lookup costs the same in a section of ten lines or of ten thousand.
// CR LF line ends are written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

class IniDocument {
public:
    struct Line {
        std::string key;   // empty for comments and unparsable lines
        std::string value; // or the whole raw line when key is empty
    };
    class Section {
    public:
        std::string name;
        std::vector<Line> lines;
        bool blankAfter = false; // written with a blank line after its lines

        // The first line of the key (ASCII case ignored), or null.
        const Line* find(std::string_view key) const;

    private:
        friend class IniDocument;
        void index(uint32_t line);
        void reindex();
        std::vector<uint32_t> slots_; // line number + 1 by key hash; 0 is free
        uint32_t keyed_ = 0;          // lines with a key
    };

    // Limits no real file reaches; a text beyond them is refused (parse() is false, error() says
    // where). A maximal patch holds 8,193 lines in its largest section and about 400 sections.
    static constexpr size_t kMaxLine = 64 * 1024;
    static constexpr size_t kMaxSectionLines = 64 * 1024;
    static constexpr size_t kMaxSections = 16 * 1024;

    // False when the text broke a limit: what came before the fault is kept.
    bool parse(std::string_view text);
    const std::string& error() const { return error_; }
    std::string text() const; // CR LF line ends
    void clear() {
        sections_.clear();
        error_.clear();
    }

    const std::string* find(std::string_view section, std::string_view key) const;
    const Section* findSection(std::string_view name) const;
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

    std::vector<Section> sections_; // the first may have an empty name: lines before any header
    std::string error_;
};

} // namespace os
