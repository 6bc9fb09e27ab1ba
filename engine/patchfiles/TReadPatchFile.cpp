/*
 * Reads patch text into an IniDocument and answers key lookups from it. Load first walks the raw
 * text to note the first binary and the first stray line, then parses, then maps lower-case
 * section names to the parsed sections. SetSection picks the section that Find and the keyed reads
 * built on it use, so it has to come before them. Value and the functions that take a section name
 * leave that choice alone.
 */
#include "engine/patchfiles/TReadPatchFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/Numbers.h"
#include "engine/patchfiles/PatchFiles.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

namespace mv {
namespace {

// Patch files with every contour at full size stay well below this.
constexpr size_t kMaxPatchFileBytes = size_t(64) << 20;

std::string LowerSectionName(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = os::lowerAscii(c);
    return out;
}

} // namespace

int32_t PatchInt(std::string_view text) {
    int32_t v = 0;
    return TryParseInt(text, v) ? v : 0;
}

float PatchFloat(std::string_view text) {
    double v = 0;
    // Beyond the float range a value is held to it, never read as an infinity.
    return TryParseFloat(text, v) && !std::isnan(v)
               ? float(std::clamp(v, -double(std::numeric_limits<float>::max()),
                                  double(std::numeric_limits<float>::max())))
               : 0.0f;
}

int32_t PatchWaveRef(std::string_view text) {
    int32_t v = 0;
    // A text that TryParseInt refuses is read as unsigned next: 4294967295 keeps its 32 bits as
    // -1. Text left over after the digits gives 0.
    if (TryParseInt(text, v)) return v;
    const std::string_view t = os::trimmed(text);
    uint32_t u = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), u);
    return ec == std::errc() && end == t.data() + t.size() ? int32_t(u) : 0;
}

int PointIndex(std::string_view key) {
    // At most five digits keep n at 99999 or less, so the sum cannot overflow.
    if (key.empty() || key.size() > 5 || (key.size() > 1 && key[0] == '0')) return -1;
    int n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

TReadPatchFile::TReadPatchFile(const std::string& fileName) {
    // Leaves the object without sections, so every lookup finds nothing and the caller's values
    // stay as they are.
    if (fileName.empty() || !os::fileExists(fileName)) return;
    std::string text;
    switch (os::readFileChecked(fileName, text, kMaxPatchFileBytes)) {
    case os::ReadResult::Ok:
        break;
    case os::ReadResult::TooLarge:
        throw EPatchFileError(fileName + ": the file is too large (a patch file holds at most " +
                              std::to_string(kMaxPatchFileBytes >> 20) + " MB)");
    case os::ReadResult::NotAFile: // replaced since it was looked at
        throw EPatchFileError(fileName + ": is not a regular file");
    default:
        throw EPatchFileError(fileName + ": the file cannot be read");
    }
    Load(text, fileName);
}

TReadPatchFile TReadPatchFile::FromText(std::string_view text) {
    TReadPatchFile r;
    r.Load(text, "the patch text");
    return r;
}

void TReadPatchFile::Load(std::string_view text, std::string_view fileName) {
    int line = 1;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // One step past the end acts as a line break, so a last line without one is checked too.
        const char c = i < text.size() ? text[i] : '\n';
        if (c == '\r' || c == '\n') {
            if (!strayLine_) {
                const std::string_view l = os::trimmed(text.substr(start, i - start));
                const bool header = l.size() >= 2 && l.front() == '[' && l.back() == ']';
                const bool comment = !l.empty() && (l.front() == ';' || l.front() == '#');
                const size_t eq = l.find('=');
                // A line that begins with = has no key and counts as stray as well.
                if (!l.empty() && !header && !comment && (eq == std::string_view::npos || eq == 0))
                    strayLine_ = line;
            }
            // CR LF is one break, as is a lone CR or LF; without this skip each CR LF would count
            // as two lines.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++line;
            start = i + 1;
        } else if (!binaryLine_ && static_cast<unsigned char>(c) < ' ' && c != '\t') {
            // The unsigned comparison leaves out bytes from 0x80 up, which a signed char would
            // make negative and so binary.
            binaryLine_ = line;
        }
    }
    if (!ini_.parse(text)) throw EPatchFileError(std::string(fileName) + ": " + ini_.error());
    // emplace keeps the first of several sections whose names differ only in case. The map holds
    // pointers into ini_, so ini_ must not be parsed again while they are in use.
    for (const Section& s : ini_.sections()) sections_.emplace(LowerSectionName(s.name), &s);
}

const TReadPatchFile::Section* TReadPatchFile::FindSection(std::string_view name) const {
    auto it = sections_.find(LowerSectionName(name));
    return it == sections_.end() ? nullptr : it->second;
}

void TReadPatchFile::SetSection(std::string_view name) {
    sectionName_ = name;
    // An unknown name gives null, and every keyed read then reports a missing key.
    section_ = FindSection(name);
}

const std::string* TReadPatchFile::Find(std::string_view name, int index) const {
    if (!section_) return nullptr;
    const Line* l = nullptr;
    if (index < 0) {
        l = section_->find(name);
    } else {
        // name "." digits; patch key names are short, so the text is built on the stack.
        char buffer[96];
        // 13 leaves room for the point and the ten digits of the largest int32_t, so to_chars
        // cannot run out of space. Names over 83 characters take the string path.
        if (name.size() + 13 > sizeof buffer) {
            l = section_->find(std::string(name) + "." + std::to_string(index));
            return l ? &l->value : nullptr;
        }
        std::memcpy(buffer, name.data(), name.size());
        buffer[name.size()] = '.';
        auto [end, ec] = std::to_chars(buffer + name.size() + 1, buffer + sizeof buffer, index);
        l = section_->find(std::string_view(buffer, size_t(end - buffer)));
    }
    return l ? &l->value : nullptr;
}

bool TReadPatchFile::ReadInt(std::string_view name, int32_t& value, int index) const {
    const std::string* v = Find(name, index);
    if (!v) return false;
    value = PatchInt(*v);
    return true;
}

bool TReadPatchFile::ReadFloat(std::string_view name, float& value, int index) const {
    const std::string* v = Find(name, index);
    if (!v) return false;
    value = PatchFloat(*v);
    return true;
}

bool TReadPatchFile::ReadStr(std::string_view name, std::string& value, int index) const {
    const std::string* v = Find(name, index);
    if (!v) return false;
    value = *v;
    return true;
}

const std::string* TReadPatchFile::Value(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    const Line* l = s->find(key);
    return l ? &l->value : nullptr;
}

std::string TReadPatchFile::ReadString(std::string_view section, std::string_view key,
                                       std::string_view def) const {
    const std::string* v = Value(section, key);
    return v ? *v : std::string(def);
}

int32_t TReadPatchFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
    const std::string* v = Value(section, key);
    int32_t n = 0;
    // Unlike ReadInt, which stores 0, a value that is no number gives def here.
    return v && TryParseInt(*v, n) ? n : def;
}

std::vector<std::string> TReadPatchFile::SectionLines(std::string_view section) const {
    std::vector<std::string> lines;
    if (const Section* s = FindSection(section))
        for (const Line& l : s->lines)
            if (!l.key.empty()) lines.push_back(l.key + "=" + l.value);
    return lines;
}

} // namespace mv
