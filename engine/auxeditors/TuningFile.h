#pragma once
// Tuning files (".zqt"): the tuning lines of a part as plain text, CR LF, "." decimals.
#include <string>

#include "engine/patch/XPatch.h"

namespace mv {

// Loads a tuning file into the part: the table starts from the engine's note frequencies,
// "Center" (0..127, else 60) and "Octave" (-3..8, else -3) are taken from the file, the file's
// lines become the part's tuning lines and are applied. Lines that are not note lines and
// values that do not read are skipped. False when the file cannot be read or gives a note a
// frequency outside 1..24,000 Hz (zero, negative, NaN, huge); the part is then unchanged and
// refusal (when given) says why.
bool LoadTuningFile(XPatch& patch, const std::string& path, std::string* refusal = nullptr);
// Writes the part's tuning lines as they stand (no lines when it has none).
bool SaveTuningFile(XPatch& patch, const std::string& path);

} // namespace mv
