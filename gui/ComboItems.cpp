/*
 * Turns the text of an item list into captions with values and shares the result between combos.
 * ParseComboItems splits the text, walks the lines in order and passes one State through valueOf,
 * so a line's value can depend on the lines before it. Sorting comes last, when the values are
 * fixed. SharedComboItems puts a process-wide table in front of the parser and parses only when no
 * living list exists for the same text and flags.
 */
#include "gui/ComboItems.h"

#include "common/Numbers.h"
#include "platform/os/AsciiText.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace mv {
namespace {

// Takes CR, LF and CRLF each as one break. Empty lines inside the text are kept because lines are
// numbered by position, but a break at the very end adds no line.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (i == text.size() && start == i && !lines.empty() && i > 0) break; // a final line break
            lines.emplace_back(text.substr(start, i - start));
            if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    return lines;
}

std::optional<int32_t> number(std::string_view s) {
    int32_t v = 0;
    if (s.empty() || !TryParseInt(s, v)) return std::nullopt;
    return v;
}

// The grammar's running state.
struct State {
    int32_t last = -1;
    bool hasLast = false;
    // What +n and -n count from; it carries over to later lines.
    int32_t base = 0;
};

// The value of one value part; nullopt when it is no number (state then unchanged).
std::optional<int32_t> valueOf(std::string_view part, int32_t lineNumber, State& st) {
    if (part.empty()) return lineNumber;
    // setsLast makes a signed number count as the last value, which only the ^ form asks for; a
    // plain number does so in both forms.
    auto relative = [&](std::string_view rest, int32_t base, bool setsLast) -> std::optional<int32_t> {
        if (rest.empty() || rest == "+" || rest == "-") return lineNumber;
        if (rest.front() == '+' || rest.front() == '-') {
            const auto n = number(rest.substr(1));
            if (!n) return std::nullopt;
            // Unsigned arithmetic makes an overflow wrap around instead of being undefined.
            const int32_t v = rest.front() == '+' ? int32_t(uint32_t(base) + uint32_t(*n))
                                                  : int32_t(uint32_t(base) - uint32_t(*n));
            if (setsLast) st.last = v, st.hasLast = true;
            return v;
        }
        const auto n = number(rest);
        if (!n) return std::nullopt;
        st.last = *n;
        st.hasLast = true;
        return *n;
    };
    // After a#5 the line b#^+1 gives 6, with last now 6 and base 5. A following c without a value
    // part gets 7, and d#+3 then gives 5+3 = 8 while last stays 7.
    if (const size_t caret = part.find('^'); caret != std::string_view::npos) {
        const int32_t base = st.hasLast ? st.last : lineNumber;
        std::string_view rest = part.substr(caret + 1);
        if (rest.empty() || rest == "+" || rest == "-") {
            st.base = base;
            return lineNumber;
        }
        const State saved = st;
        const auto v = relative(rest, base, true);
        if (!v) {
            st = saved;
            return std::nullopt;
        }
        st.base = base;
        return v;
    }
    int32_t base = st.base;
    std::string_view rest = part;
    // 100@+2 gives 102 and keeps 100 as the base, so +3 on the next line gives 103.
    if (const size_t at = part.find('@'); at != std::string_view::npos) {
        if (at == 0) {
            base = lineNumber - 1;
        } else {
            const auto b = number(part.substr(0, at));
            if (!b) return std::nullopt;
            base = *b;
        }
        rest = part.substr(at + 1);
    }
    const State saved = st;
    const auto v = relative(rest, base, false);
    if (!v) {
        st = saved;
        return std::nullopt;
    }
    st.base = base;
    return v;
}

// Captions compare without regard to case; the grave accent, the pad of number texts, comes
// before every other character so that padded numbers sort by their value.
int sortKey(char c) {
    return c == '`' ? 0 : static_cast<unsigned char>(os::lowerAscii(c));
}

} // namespace

std::vector<XComboItem> ParseComboItems(std::string_view text, bool hideTilde, bool comboSort) {
    std::vector<XComboItem> items;
    State st;
    const std::vector<std::string> lines = splitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t lineNumber = int32_t(i);
        std::string line = lines[i];
        if (line.empty() || line.front() == '_') continue;
        if (line.front() == '~' && line != "~") {
            // A hidden line leaves the state alone. With the lines a#5, ~b and c, c gets 6 when b
            // is hidden and 7 when it is shown.
            if (hideTilde) continue;
            line.erase(0, 1);
        }
        const size_t hash = line.find('#');
        if (hash == std::string::npos || (hash > 0 && line[hash - 1] == '\\')) {
            if (hash != std::string::npos) line.erase(hash - 1, 1);
            int32_t v = lineNumber;
            if (st.hasLast) v = ++st.last;
            items.push_back({line, v});
            continue;
        }
        // The first # is tried before the last. Bright#2#5 fails with 2#5, then reads 5 and keeps
        // Bright#2 as its caption. The failed try must not change the state, as the second one
        // starts from it.
        if (auto v = valueOf(std::string_view(line).substr(hash + 1), lineNumber, st)) {
            items.push_back({line.substr(0, hash), *v});
            continue;
        }
        const size_t lastHash = line.rfind('#');
        if (lastHash != hash) {
            if (auto v = valueOf(std::string_view(line).substr(lastHash + 1), lineNumber, st)) {
                items.push_back({line.substr(0, lastHash), *v});
                continue;
            }
        }
        items.push_back({line, lineNumber});
    }
    if (comboSort) {
        std::stable_sort(items.begin(), items.end(), [](const XComboItem& a, const XComboItem& b) {
            return std::lexicographical_compare(a.Caption.begin(), a.Caption.end(), b.Caption.begin(),
                                                b.Caption.end(),
                                                [](char x, char y) { return sortKey(x) < sortKey(y); });
        });
        // The accents may go only after sorting, which needs them: a 2 padded with one comes
        // before 10, a bare 2 after it.
        if (text.find('`') != std::string_view::npos)
            for (XComboItem& item : items) std::erase(item.Caption, '`');
    }
    return items;
}

} // namespace mv

namespace mv {

XComboItemList SharedComboItems(std::string_view text, bool hideTilde, bool comboSort) {
    // Weak references: a list lives while a combo holds it, then the next window parses again.
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<const std::vector<XComboItem>>, std::less<>> made;
    std::string key;
    key.reserve(text.size() + 2);
    // The flags are part of the key since they change the parsed list.
    key += hideTilde ? '1' : '0';
    key += comboSort ? '1' : '0';
    key += text;
    // Held during parsing too, so that two callers can't both make a list of the same text.
    std::lock_guard guard(lock);
    XComboItemList list;
    auto it = made.find(key);
    if (it != made.end())
        if (auto held = it->second.lock()) {
            list.list_ = std::move(held);
            return list;
        }
    list.list_ = std::make_shared<const std::vector<XComboItem>>(ParseComboItems(text, hideTilde, comboSort));
    made[std::move(key)] = list.list_;
    return list;
}

} // namespace mv
