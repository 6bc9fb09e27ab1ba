/*
 * Builds the item texts of combos and the names that go into them. Each Add writes one line and
 * leaves the code out where the line number or the current run already yields it. For that,
 * running_, last_ and known_ follow what a reader of the text would derive, so calls must come in
 * item order. Literal forms and appended text clear known_, and only a written code of 0 or more
 * sets it again.
 */
#include "engine/editor/pages/EditorOptionText.h"

#include <algorithm>

namespace mv {

void XOptionText::startLine() {
    if (lines_ > 0) text_ += '\r';
    ++lines_;
}

void XOptionText::Add(std::string_view caption) {
    startLine();
    text_ += caption;
    if (known_ && running_) ++last_;
}

void XOptionText::Add(std::string_view caption, int32_t code) {
    const int32_t line = lines_;
    startLine();
    text_ += caption;
    // Until a run starts, codes are matched with line numbers, then with last_ + 1: codes 0, 1, 5,
    // 6 give plain, plain, "#5", plain.
    if (known_ && (running_ ? code == last_ + 1 : code == line)) {
        if (running_) last_ = code;
        return;
    }
    if (code < 0) {
        // "#-n" counts from the last at-sign base; naming the base 0 keeps it independent of
        // whatever stands before.
        text_ += "#0@" + std::to_string(code);
        return;
    }
    text_ += '#' + std::to_string(code);
    running_ = true;
    known_ = true;
    last_ = code;
}

void XOptionText::AddForm(std::string_view caption, std::string_view form) {
    startLine();
    text_ += caption;
    text_ += '#';
    text_ += form;
    known_ = false;
}

void XOptionText::Filler(int n) {
    for (int i = 0; i < n; ++i) {
        startLine();
        text_ += '_';
    }
}

void XOptionText::Append(std::string_view text, bool leadingBreak) {
    if (text.empty()) return;
    if (leadingBreak) {
        startLine();
    } else if (lines_ == 0) {
        lines_ = 1; // the text's first break leaves an empty line 0
    }
    text_ += text;
    lines_ += int32_t(std::count(text.begin(), text.end(), '\r'));
    known_ = false;
}

std::string AnchorBlock(std::string_view block, int32_t base) {
    std::string out(block);
    const size_t at = out.find('@');
    if (at != std::string::npos) out.insert(at, std::to_string(base));
    return out;
}

std::string MarkMatrixSeries(std::string_view name, bool comboSort) {
    std::string out(name);
    if (!comboSort) return out;
    const size_t start = out.starts_with('~') ? 1 : 0;
    // Longer names come first: in "MIDIModMatrix1" a match on "MIDIMod" would meet an M instead of
    // a digit and end the loop without a mark.
    for (std::string_view prefix : {"MIDIModMatrix", "NoteModMatrix", "ModMatrix", "MIDIMod", "NoteMod"}) {
        const size_t digit = start + prefix.size();
        if (out.compare(start, prefix.size(), prefix) != 0 || digit >= out.size()) continue;
        auto isDigit = [&](size_t i) { return i < out.size() && out[i] >= '0' && out[i] <= '9'; };
        if (isDigit(digit) && !isDigit(digit + 1)) out.insert(digit, "`");
        break;
    }
    return out;
}

std::string SeriesName(std::string_view prefix, int n, bool comboSort, std::string_view suffix) {
    std::string out(prefix);
    if (n >= 0 && n < 10) out += SortMark(comboSort);
    out += std::to_string(n);
    out += suffix;
    return out;
}

} // namespace mv
