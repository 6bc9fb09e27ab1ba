/*
 * Turns the text of a track file into one flat list of upper-case strings. The text is split into
 * lines, each line loses its comments and is cut after every bar sign, and the first character of
 * a piece decides whether it stays whole or is broken into step tokens. Everything is appended to
 * the same vector, so order is kept but line boundaries are not.
 */
#include "host/sequence/TrackText.h"

#include "platform/os/AsciiText.h"

namespace dv {

namespace {

bool StartsStepPiece(char c) {
    switch (c) {
    case '!':
    case '(':
    case '*':
    case '.':
    case '<':
    case '[':
    case '\\':
    case '{':
        return true;
    default:
        return c >= '0' && c <= '9';
    }
}

bool IsBracketOpen(char c) {
    return c == '!' || c == '(' || c == '<' || c == '[' || c == '{';
}
bool IsBracketClose(char c) {
    return c == '!' || c == ')' || c == '>' || c == ']' || c == '}';
}

// Blanks outside brackets only separate tokens: "12__ (3 4)|" gives "1", "2__", "(3 4)" and "|".
// Any closing character ends a bracket, whichever one opened it, and an unclosed bracket runs to
// the end of the piece.
void SplitStepPiece(std::string_view piece, std::vector<std::string>& out) {
    size_t i = 0;
    while (i < piece.size()) {
        char c = piece[i];
        if (os::isBlank(c)) {
            ++i;
            continue;
        }
        size_t start = i++;
        if (IsBracketOpen(c)) {
            while (i < piece.size() && !IsBracketClose(piece[i])) ++i;
            if (i < piece.size()) ++i; // the closing character belongs to the token
        } else {
            while (i < piece.size() && piece[i] == '_') ++i;
        }
        out.emplace_back(piece.substr(start, i - start));
    }
}

} // namespace

std::vector<std::string> SplitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // Skips the LF of a CR LF pair, which would otherwise add an empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A break at the very end adds no empty line: "A\n" gives just "A".
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

void PrepareTrackLine(std::string_view line, std::vector<std::string>& out) {
    std::string upper = os::upperAscii(os::trimmed(line));
    std::string_view rest = upper;
    if (size_t p = rest.find("//"); p != std::string_view::npos) rest = os::trimmed(rest.substr(0, p));
    if (size_t p = rest.find(';'); p != std::string_view::npos) rest = os::trimmed(rest.substr(0, p));
    while (!rest.empty()) {
        size_t bar = rest.find('|');
        std::string_view piece = bar == std::string_view::npos ? rest : rest.substr(0, bar + 1);
        rest = bar == std::string_view::npos ? std::string_view() : os::trimmed(rest.substr(bar + 1));
        if (piece.empty()) continue;
        if (StartsStepPiece(piece[0]))
            SplitStepPiece(piece, out);
        else
            out.emplace_back(piece);
    }
}

std::vector<std::string> PrepareTrackText(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& line : SplitTextLines(text)) PrepareTrackLine(line, out);
    return out;
}

} // namespace dv
