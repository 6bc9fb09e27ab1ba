#pragma once
// Writes combo item texts line by line and picks for each item the shortest code form that the
// item grammar (gui/ComboItems.h) reads back as the wanted code: a plain caption where
// the line number or the running code already gives it, "#n" where a new run starts, "#0@-n"
// for a negative code (which must not start a run).
#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

class XOptionText {
public:
    // A caption whose code is whatever the grammar gives it here (line number or run).
    void Add(std::string_view caption);
    void Add(std::string_view caption, int32_t code);
    // A caption with a literal code part ("@+1", "+55", "$FF", "%d" ...); the running code is
    // unknown afterwards, so the next coded item is written with its code.
    void AddForm(std::string_view caption, std::string_view form);
    // n dropped lines (each an underscore) that keep the following line numbers.
    void Filler(int n);
    // A ready text of one or more lines; with leadingBreak false the text already begins with
    // its own carriage return (entries written each after a CR). The running code is unknown
    // afterwards.
    void Append(std::string_view text, bool leadingBreak = true);

    int32_t Lines() const { return lines_; }
    const std::string& Text() const { return text_; }
    std::string Take() { return std::move(text_); }

private:
    void startLine();

    std::string text_;
    int32_t lines_ = 0;
    bool running_ = false;
    bool known_ = true;
    int32_t last_ = 0;
};

// The block with base inserted before its first at sign: its first item, written "#@+1", then
// gets base + 1 wherever the block stands.
std::string AnchorBlock(std::string_view block, int32_t base);

// The grave accent that sorts one-digit numbers before two-digit ones when ComboSort is on.
inline std::string_view SortMark(bool comboSort) {
    return comboSort ? "`" : "";
}

// name with the sort mark put before the number of a ModMatrix, MIDIModMatrix, NoteModMatrix,
// MIDIMod or NoteMod series when that number has one digit ("ModMatrix`1Amount").
std::string MarkMatrixSeries(std::string_view name, bool comboSort);

// prefix + mark + n: the mark only before a one-digit n.
std::string SeriesName(std::string_view prefix, int n, bool comboSort, std::string_view suffix = {});

} // namespace mv
