/*
 * Holds the edits made to a part's tuning table, centre and octave, and decides when the tuning is
 * recomputed from them. Typed changes go straight into the patch, set the edited flag and mark the
 * part modified; Retune applies them and clears the flag. Rebase and Save go through Retune, while
 * Load and Init replace the whole tuning and drop the pending flag.
 */
#include "engine/auxeditors/TuningEditState.h"

#include <algorithm>
#include <cmath>

#include "common/Numbers.h"
#include "common/RelaxedCells.h"
#include "engine/auxeditors/TuningFile.h"
#include "engine/patch/TuningTables.h"

namespace mv {

float TuningEditState::Note(int row) const {
    return row >= 0 && row < kTuningNotes ? LoadRelaxed(patch_.TuningTable[row]) : 0.0f;
}

bool TuningEditState::RowEditable(int row) const {
    if (row < 0 || row >= kTuningNotes) return false;
    if (patch_.Octave < -2 || patch_.Octave > 8) return true;
    // Octave -2 begins at row 0, so octave 3 opens rows 60..71.
    const int first = (patch_.Octave + 2) * 12;
    return row >= first && row < first + 12;
}

bool TuningEditState::TypeNote(int row, std::string_view text) {
    if (!RowEditable(row)) return false;
    double v = 0.0;
    if (!TryParseFloat(text, v) || !std::isfinite(v)) return false;
    // The voices read the table while it is typed into.
    StoreRelaxed(patch_.TuningTable[row], float(std::clamp(v, kMinFrequency, kMaxFrequency)));
    markEdited();
    return true;
}

void TuningEditState::SetCenter(int center) {
    if (center < 0 || center > 127 || center == patch_.Center) return;
    patch_.Center = center;
    markEdited();
}

void TuningEditState::SetOctave(int octave) {
    if (octave < kOctaveOff || octave > 8 || octave == patch_.Octave) return;
    patch_.Octave = octave;
    markEdited();
}

void TuningEditState::markEdited() {
    edited_ = true;
    part_.MarkModified();
}

void TuningEditState::Retune() {
    if (!edited_) return;
    // No lines: sanitises Center and Octave, expands the octave, builds the spare block, publishes.
    ApplyTuningLines(patch_, XStringList{});
    // Save writes these lines, so they are rebuilt once the edits have been applied.
    RebuildTuningLines(patch_);
    part_.TuningChanged();
    edited_ = false;
}

void TuningEditState::Rebase() {
    TemperOctave(patch_.TuningTable, patch_.Center);
    // Set by hand, because Retune returns at once when no edit is pending.
    edited_ = true;
    Retune();
}

void TuningEditState::Init() {
    delete patch_.TuningLines;
    // The patch owns its lines, and null stands for having none.
    patch_.TuningLines = nullptr;
    patch_.Center = kDefaultCenter;
    patch_.Octave = kOctaveOff;
    UseDefaultPitchLookup(patch_);
    float notes[kTuningNotes];
    CopyNoteFrequencies(notes);
    for (int n = 0; n < kTuningNotes; ++n) StoreRelaxed(patch_.TuningTable[n], notes[n]);
    reloaded();
}

bool TuningEditState::Load(const std::string& path) {
    // A refused file leaves the pending flag and the last file name as they were.
    if (!LoadTuningFile(patch_, path, &loadRefusal_)) return false;
    lastFile_ = path;
    reloaded();
    return true;
}

bool TuningEditState::Save(const std::string& path) {
    Retune();
    lastFile_ = path;
    return SaveTuningFile(patch_, path);
}

void TuningEditState::reloaded() {
    edited_ = false;
    part_.MarkModified();
    part_.TuningChanged();
}

} // namespace mv
