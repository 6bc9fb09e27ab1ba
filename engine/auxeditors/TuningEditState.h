#pragma once
// The tuning window's edited state over a part's tuning (the tables of engine/patch/TuningTables):
// typed rows, the centre and the octave mode only store and mark; Retune, Rebase, Load and Init
// recompute, always through the tables' publish path (the new lookup is built into the part's
// spare block and then published, Init points the part back at the shared lookup), so the audio
// thread never sees a half-built or freed table. Save and closing first retune pending edits, so
// a file or the part never misses what was typed.
#include <string>
#include <string_view>

#include "engine/auxeditors/AuxPartAccess.h"
#include "engine/patch/XPatch.h"

namespace mv {

class TuningEditState {
public:
    static constexpr double kMinFrequency = 1.0, kMaxFrequency = 24000.0;

    TuningEditState(XPatch& patch, IAuxPartAccess& part) : patch_(patch), part_(part) {}

    bool Edited() const { return edited_; }
    float Note(int row) const;
    int Center() const { return patch_.Center; }
    int Octave() const { return patch_.Octave; }
    // Octave mode: only the source octave's rows are editable and shown bold.
    bool RowEditable(int row) const;
    bool RowBold(int row) const { return patch_.Octave >= -2 && RowEditable(row); }

    // A typed row: trimmed text as a float clamped to 1..24,000; unreadable or non-finite text
    // keeps the entry. False when nothing was stored.
    bool TypeNote(int row, std::string_view text);
    void SetCenter(int center); // 0..127, else ignored
    void SetOctave(int octave); // -3 (off) .. 8, else ignored

    // Applies pending edits (nothing while none are pending).
    void Retune();
    // Equal-tempers the centre's octave from the centre note and applies at once.
    void Rebase();
    // Back to the engine's note frequencies, centre 60, octave mode off, no lines.
    void Init();
    bool Load(const std::string& path);
    // Why the last Load refused its file.
    const std::string& LoadRefusal() const { return loadRefusal_; }
    // Pending edits are retuned first, so the file holds what the rows show.
    bool Save(const std::string& path);
    // The window goes: pending edits reach the part.
    void Close() { Retune(); }

    const std::string& LastFileName() const { return lastFile_; }

private:
    void markEdited();
    void reloaded();

    XPatch& patch_;
    IAuxPartAccess& part_;
    bool edited_ = false;
    std::string lastFile_;
    std::string loadRefusal_;
};

} // namespace mv
