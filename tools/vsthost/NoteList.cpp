/*
 * Turns a line-based text of notes into Note records. parseNoteList cuts the text into lines,
 * drops comments and hands each word to parseEntry, which reads the key through parseKey and then
 * the marked fields. The helpers share one habit: takeUntil moves a string_view forward over the
 * caller's text, so nothing is copied until an error message is built. The first bad entry stops
 * the parse.
 */
#include "tools/vsthost/NoteList.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace vsthost {

namespace {

// The whole text has to be the number: "12x" fails because end stops at the x, yet value then
// already holds 12. Use value only after true.
bool parseInt(std::string_view text, int& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseSeconds(std::string_view text, double& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", hence the isfinite test.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) && value >= 0.0;
}

// Splits text at the first of the separators, returning the head and leaving the rest (from the separator).
std::string_view takeUntil(std::string_view& text, std::string_view separators) {
    size_t at = text.find_first_of(separators);
    std::string_view head = text.substr(0, at);
    text.remove_prefix(at == std::string_view::npos ? text.size() : at);
    return head;
}

bool parseEntry(std::string_view entry, Note& note, std::string& error) {
    std::string_view rest = entry;
    note = Note{};
    // takeUntil leaves the mark at the front of rest, where the loop below picks it up to choose
    // the field. An entry such as ":90" has an empty key and is refused here.
    note.key = parseKey(takeUntil(rest, ":@/"));
    if (note.key < 0) {
        error = "bad note \"" + std::string(entry) + "\"";
        return false;
    }
    while (!rest.empty()) {
        char mark = rest.front();
        rest.remove_prefix(1);
        std::string_view field = takeUntil(rest, ":@/");
        bool ok = true;
        if (mark == ':') {
            ok = parseInt(field, note.velocity) && note.velocity >= 1 && note.velocity <= 127;
        } else if (mark == '@') {
            size_t dash = field.find('-');
            ok = parseSeconds(field.substr(0, dash), note.start);
            if (ok && dash != std::string_view::npos)
                ok = parseSeconds(field.substr(dash + 1), note.end) && note.end > note.start;
        } else {
            ok = parseInt(field, note.channel) && note.channel >= 1 && note.channel <= 16;
            note.channel -= 1;
        }
        if (!ok) {
            error = "bad field \"" + std::string(1, mark) + std::string(field) + "\" in \"" +
                    std::string(entry) + "\"";
            return false;
        }
    }
    return true;
}

// A "#" that starts a word begins a comment; inside a word it is a sharp.
std::string_view withoutComment(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
    return line;
}

} // namespace

int parseKey(std::string_view text) {
    int key = -1;
    if (text.empty()) return -1;
    if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        if (!parseInt(text, key)) return -1;
        return key >= 0 && key <= 127 ? key : -1;
    }
    static constexpr int kSteps[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G') return -1;
    int semitone = kSteps[letter - 'A'];
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '#' || text[0] == 'b')) {
        semitone += text[0] == '#' ? 1 : -1;
        text.remove_prefix(1);
    }
    int octave = 0;
    if (!parseInt(text, octave)) return -1;
    // F#3 gives (3 + 1) * 12 + 5 + 1 = 54. Cb4 gives 60 - 1 = 59, the same key as B3.
    key = (octave + 1) * 12 + semitone;
    return key >= 0 && key <= 127 ? key : -1;
}

bool parseNoteList(std::string_view text, std::vector<Note>& notes, std::string& error) {
    // After a failure, notes still holds the entries read before the bad one.
    notes.clear();
    while (!text.empty()) {
        std::string_view line = takeUntil(text, "\n");
        // Steps over the line end that takeUntil left in front; without this the loop would never
        // advance.
        if (!text.empty()) text.remove_prefix(1);
        line = withoutComment(line);
        while (!line.empty()) {
            size_t start = line.find_first_not_of(" \t\r,;");
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            std::string_view entry = takeUntil(line, " \t\r,;");
            Note note;
            if (!parseEntry(entry, note, error)) return false;
            notes.push_back(note);
        }
    }
    return true;
}

} // namespace vsthost
