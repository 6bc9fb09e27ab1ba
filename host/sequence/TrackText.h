#pragma once
// Reading track files: the preparation of a track's lines for the compiler.

#include <string>
#include <string_view>
#include <vector>

namespace dv {

// Splits a file's text at CR LF, LF or CR.
std::vector<std::string> SplitTextLines(std::string_view text);

// Prepares one line of a track file and appends the resulting lines to out: upper case, "//" and
// ";" comments cut, pieces cut after every "|", step pieces split into one token per line.
void PrepareTrackLine(std::string_view line, std::vector<std::string>& out);

// PrepareTrackLine over every line of a file's text.
std::vector<std::string> PrepareTrackText(std::string_view text);

} // namespace dv
