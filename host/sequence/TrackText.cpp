#include "host/sequence/TrackText.h"

namespace dv {

namespace {

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

char UpperChar(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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

void SplitStepPiece(std::string_view piece, std::vector<std::string>& out) {
    size_t i = 0;
    while (i < piece.size()) {
        char c = piece[i];
        if (IsBlank(c)) {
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

std::string_view TrimText(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string UpperText(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = UpperChar(c);
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i])) return false;
    return true;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

void PrepareTrackLine(std::string_view line, std::vector<std::string>& out) {
    std::string upper = UpperText(TrimText(line));
    std::string_view rest = upper;
    if (size_t p = rest.find("//"); p != std::string_view::npos) rest = TrimText(rest.substr(0, p));
    if (size_t p = rest.find(';'); p != std::string_view::npos) rest = TrimText(rest.substr(0, p));
    while (!rest.empty()) {
        size_t bar = rest.find('|');
        std::string_view piece = bar == std::string_view::npos ? rest : rest.substr(0, bar + 1);
        rest = bar == std::string_view::npos ? std::string_view() : TrimText(rest.substr(bar + 1));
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
