/*
 * Reads and writes a part's tuning as text lines. Loading checks the lines first, then hands them
 * to the part, resets its table and applies them; saving joins the part's lines again with CR LF.
 */
#include "engine/auxeditors/TuningFile.h"

#include "common/Numbers.h"
#include "engine/patch/TuningTables.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

namespace mv {
namespace {

// CR, LF and CR LF each count as one line end. Empty lines stay as entries, so the line number in
// a refusal matches the file; a line end at the very end adds no entry.
XStringList SplitLines(const std::string& text) {
    XStringList lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end;
        if (start < text.size() && text[start] == '\r') ++start;
        if (start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

// The integer value of the first line named name, or fallback when it is missing, does not read
// or lies outside lo..hi.
int32_t NamedValue(const XStringList& lines, std::string_view name, int32_t lo, int32_t hi,
                   int32_t fallback) {
    for (const std::string& line : lines) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || !os::equalsNoCase(std::string_view(line).substr(0, eq), name))
            continue;
        int32_t v = 0;
        // The first line with the name decides: when its value is bad, later lines of that name
        // are not tried.
        if (!TryParseInt(std::string_view(line).substr(eq + 1), v) || v < lo || v > hi) return fallback;
        return v;
    }
    return fallback;
}

} // namespace

bool LoadTuningFile(XPatch& p, const std::string& path, std::string* refusal) {
    std::string text;
    if (!os::readFile(path, text)) {
        if (refusal) *refusal = path + ": cannot be read";
        return false;
    }
    XStringList lines = SplitLines(text);
    // This check runs before the first write to the part, which is what leaves it unchanged on a
    // refusal.
    for (size_t i = 0; i < lines.size(); ++i) {
        const XTuningLine t = ReadTuningLine(lines[i]);
        // Only a line that names a note and gives a number that is not usable refuses the file.
        if (t.Note < 0 || !t.Number || t.Usable) continue;
        if (refusal)
            *refusal = path + ": line " + std::to_string(i + 1) + ", \"" + lines[i].substr(0, 40) +
                       "\": a note's frequency must lie between 1 and 24000 Hz";
        return false;
    }
    if (!p.TuningLines) p.TuningLines = new XStringList;
    *p.TuningLines = std::move(lines);
    // Notes the file does not mention keep these frequencies, as its lines are applied on top.
    CopyNoteFrequencies(p.TuningTable);
    p.Center = NamedValue(*p.TuningLines, "Center", 0, 127, kDefaultCenter);
    p.Octave = NamedValue(*p.TuningLines, "Octave", kOctaveOff, 8, kOctaveOff);
    ApplyTuningLines(p, *p.TuningLines);
    return true;
}

bool SaveTuningFile(XPatch& p, const std::string& path) {
    if (!p.TuningLines) p.TuningLines = new XStringList;
    std::string text;
    for (const std::string& line : *p.TuningLines) text += line + "\r\n";
    return os::writeFileAtomic(path, text);
}

} // namespace mv
