/*
 * Turns ini text into a list of sections holding lines and back, with a hash index in each section
 * for lookups by key. parse splits the text and fills lines and index together; find, set and
 * erase first walk the sections for the name, then probe that section's slots_. The slots store
 * positions in lines, so whatever adds or removes a line must keep the index in step: index()
 * after an append, reindex() after a removal.
 */
#include "platform/os/IniDocument.h"

#include "platform/os/AsciiText.h"

namespace os {
namespace {

uint32_t hashNoCase(std::string_view s) {
    uint32_t h = 2166136261u;
    // Hashes the lower-case form, so keys that differ only in ASCII case start at the same slot.
    for (char c : s) h = (h ^ static_cast<unsigned char>(lowerAscii(c))) * 16777619u;
    return h;
}

} // namespace

const IniDocument::Line* IniDocument::Section::find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    // The table starts at 16 slots and doubles, so its size is a power of two and the mask
    // replaces a division: in 16 slots a probe at 15 goes on at 0.
    const size_t mask = slots_.size() - 1;
    for (size_t i = hashNoCase(key) & mask;; i = (i + 1) & mask) {
        const uint32_t slot = slots_[i];
        if (!slot) return nullptr;
        const Line& l = lines[slot - 1];
        if (equalsNoCase(l.key, key)) return &l;
    }
}

// Adds line (which has a key) to the index unless an earlier line holds the same key: the
// first line of a key is the one read.
void IniDocument::Section::index(uint32_t line) {
    // At most half full, so a probe ends soon at a free slot.
    if (2 * (size_t(keyed_) + 1) > slots_.size()) {
        // The ninth key does not fit the first 16 slots, as 2 * 9 is above 16, and moves the
        // section to 32.
        const size_t size = slots_.empty() ? 16 : 2 * slots_.size();
        slots_.assign(size, 0);
        keyed_ = 0;
        // Puts back the lines before this one; the doubled table has room, so these calls do not
        // grow it again.
        for (uint32_t i = 0; i < line; ++i)
            if (!lines[i].key.empty()) index(i);
    }
    const size_t mask = slots_.size() - 1;
    const std::string& key = lines[line].key;
    for (size_t i = hashNoCase(key) & mask;; i = (i + 1) & mask) {
        const uint32_t slot = slots_[i];
        if (!slot) {
            slots_[i] = line + 1;
            ++keyed_;
            return;
        }
        if (equalsNoCase(lines[slot - 1].key, key)) return;
    }
}

void IniDocument::Section::reindex() {
    // An erased line shifts the ones after it, and a later line with the same key may now be the
    // first, so the index is built anew.
    slots_.clear();
    keyed_ = 0;
    for (uint32_t i = 0; i < lines.size(); ++i)
        if (!lines[i].key.empty()) index(i);
}

bool IniDocument::parse(std::string_view text) {
    // Editors on Windows like to start a UTF-8 file with a byte-order mark; it is no text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    clear();
    // Takes the lines before any header; dropped at the end when there were none.
    sections_.push_back(Section{});
    bool blank = false; // blank lines since the last stored one
    size_t pos = 0;
    size_t number = 0;
    auto refuse = [&](std::string why) {
        error_ = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    bool ok = true;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        pos = end;
        // CR LF, a lone CR and a lone LF each end one line.
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
        ++number;
        if (raw.size() > kMaxLine) {
            ok = refuse("longer than " + std::to_string(kMaxLine) + " bytes");
            break;
        }

        const std::string_view line = trimmed(raw);
        if (line.empty()) {
            blank = true;
            continue;
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // The nameless front section does not count towards the limit, hence > rather than >=.
            if (sections_.size() > kMaxSections) {
                ok = refuse("more than " + std::to_string(kMaxSections) + " sections");
                break;
            }
            sections_.back().blankAfter = blank;
            blank = false;
            sections_.push_back(Section{});
            sections_.back().name = std::string(trimmed(line.substr(1, line.size() - 2)));
            continue;
        }
        blank = false;
        Section& s = sections_.back();
        if (s.lines.size() >= kMaxSectionLines) {
            ok = refuse("section [" + s.name + "] holds more than " + std::to_string(kMaxSectionLines) +
                        " lines");
            break;
        }
        const size_t eq = line.find('=');
        // A commented-out setting such as ";a=1" has an '=' too, and must not become a key.
        const bool comment = line.front() == ';' || line.front() == '#';
        const std::string_view key =
            eq == std::string_view::npos ? std::string_view{} : trimmed(line.substr(0, eq));
        if (comment || key.empty()) {
            s.lines.push_back(Line{{}, std::string(raw)});
            continue;
        }
        // Split at the first '=': "a = b=c" gives the key "a" and the value "b=c".
        s.lines.push_back(Line{std::string(key), std::string(trimmed(line.substr(eq + 1)))});
        s.index(uint32_t(s.lines.size() - 1));
    }
    sections_.back().blankAfter = blank;
    if (sections_.front().lines.empty()) sections_.erase(sections_.begin());
    return ok;
}

std::string IniDocument::text() const {
    std::string out;
    for (const Section& s : sections_) {
        // Only a nameless section at the front goes without a header; one further on is written as
        // "[]" so that its lines stay apart.
        if (!s.name.empty() || &s != &sections_.front()) out += "[" + s.name + "]\r\n";
        for (const Line& l : s.lines) {
            if (l.key.empty())
                out += l.value;
            else
                out += l.key + "=" + l.value;
            out += "\r\n";
        }
        if (s.blankAfter) out += "\r\n";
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
    const Line* l = s->find(key);
    return l ? &l->value : nullptr;
}

bool IniDocument::sectionExists(std::string_view section) const {
    return findSection(section) != nullptr;
}

void IniDocument::addSection(std::string_view section) {
    if (findSection(section)) return;
    // A blank line keeps the new section apart from the one before.
    if (!sections_.empty() && !sections_.back().lines.empty()) sections_.back().blankAfter = true;
    sections_.push_back(Section{});
    sections_.back().name = std::string(section);
}

void IniDocument::set(std::string_view section, std::string_view key, std::string_view value) {
    Section* s = findSection(section);
    if (!s) {
        addSection(section);
        // addSection may move the sections in memory, and the new one is at the end.
        s = &sections_.back();
    }
    if (const Line* l = s->find(key)) {
        // find returns a const pointer; its distance from the first line gives the index of the
        // line to change.
        s->lines[size_t(l - s->lines.data())].value = std::string(value);
        return;
    }
    s->lines.push_back(Line{std::string(key), std::string(value)});
    s->index(uint32_t(s->lines.size() - 1));
}

bool IniDocument::erase(std::string_view section, std::string_view key) {
    Section* s = findSection(section);
    if (!s) return false;
    const Line* l = s->find(key);
    if (!l) return false;
    s->lines.erase(s->lines.begin() + (l - s->lines.data()));
    s->reindex();
    return true;
}

void IniDocument::eraseSection(std::string_view section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (equalsNoCase(it->name, section)) {
            // Erasing invalidates the iterator, so the search stops here; a later section of the
            // same name stays.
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
