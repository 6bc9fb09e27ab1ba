#include "platform/os/IniDocument.h"

#include "platform/os/AsciiText.h"

namespace os {

void IniDocument::parse(std::string_view text) {
    // Editors on Windows like to start a UTF-8 file with a byte-order mark; it is no text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    sections_.clear();
    sections_.push_back(Section{});
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
        if (raw.size() > kMaxLine) raw = raw.substr(0, kMaxLine);

        std::string_view line = trimmed(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            sections_.push_back(Section{std::string(trimmed(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        size_t eq = line.find('=');
        bool comment = !line.empty() && (line.front() == ';' || line.front() == '#');
        if (eq == std::string_view::npos || eq == 0 || comment) {
            sections_.back().lines.push_back(Line{{}, std::string(raw)});
            continue;
        }
        std::string_view key = trimmed(line.substr(0, eq));
        if (key.empty()) {
            sections_.back().lines.push_back(Line{{}, std::string(raw)});
            continue;
        }
        sections_.back().lines.push_back(Line{std::string(key), std::string(trimmed(line.substr(eq + 1)))});
    }
    if (sections_.front().lines.empty()) sections_.erase(sections_.begin());
}

std::string IniDocument::text() const {
    std::string out;
    for (const Section& s : sections_) {
        if (!s.name.empty() || &s != &sections_.front()) out += "[" + s.name + "]\r\n";
        for (const Line& l : s.lines) {
            if (l.key.empty())
                out += l.value;
            else
                out += l.key + "=" + l.value;
            out += "\r\n";
        }
    }
    return out;
}

IniDocument::Section* IniDocument::findSection(std::string_view name) {
    for (Section& s : sections_)
        if (equalsNoCase(s.name, name)) return &s;
    return nullptr;
}

const IniDocument::Section* IniDocument::findSection(std::string_view name) const {
    for (const Section& s : sections_)
        if (equalsNoCase(s.name, name)) return &s;
    return nullptr;
}

const std::string* IniDocument::find(std::string_view section, std::string_view key) const {
    const Section* s = findSection(section);
    if (!s) return nullptr;
    for (const Line& l : s->lines)
        if (!l.key.empty() && equalsNoCase(l.key, key)) return &l.value;
    return nullptr;
}

bool IniDocument::sectionExists(std::string_view section) const {
    return findSection(section) != nullptr;
}

void IniDocument::addSection(std::string_view section) {
    if (findSection(section)) return;
    // A blank line keeps the new section apart from the one before.
    if (!sections_.empty()) {
        auto& prev = sections_.back().lines;
        if (!prev.empty() && !(prev.back().key.empty() && trimmed(prev.back().value).empty()))
            prev.push_back(Line{});
    }
    sections_.push_back(Section{std::string(section), {}});
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    Section* s = findSection(section);
    if (!s) {
        addSection(section);
        s = &sections_.back();
    }
    for (Line& l : s->lines)
        if (!l.key.empty() && equalsNoCase(l.key, key)) {
            l.value = std::string(value);
            return;
        }
    // Keep trailing blank lines after the new key so sections stay visually apart.
    auto at = s->lines.end();
    while (at != s->lines.begin() && (at - 1)->key.empty() && trimmed((at - 1)->value).empty()) --at;
    s->lines.insert(at, Line{std::string(key), std::string(value)});
}

bool IniDocument::erase(std::string_view section, std::string_view key) {
    Section* s = findSection(section);
    if (!s) return false;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
        if (!it->key.empty() && equalsNoCase(it->key, key)) {
            s->lines.erase(it);
            return true;
        }
    return false;
}

void IniDocument::eraseSection(std::string_view section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (equalsNoCase(it->name, section)) {
            sections_.erase(it);
            return;
        }
}

std::vector<std::string> IniDocument::sectionNames() const {
    std::vector<std::string> out;
    for (const Section& s : sections_)
        if (!s.name.empty()) out.push_back(s.name);
    return out;
}

std::vector<std::string> IniDocument::keys(std::string_view section) const {
    std::vector<std::string> out;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (!l.key.empty()) out.push_back(l.key);
    return out;
}

} // namespace os
