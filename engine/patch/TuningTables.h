#pragma once
// The tuning of a part: its 137-note table, centre note, octave mode and tuning lines, and the
// pitch lookup of 32,770 ratios the voices read. Entry k of a lookup stands for a pitch of
// k * 11 / 8192 - 22 octaves from the centre note; its value is the frequency ratio of that
// pitch to the centre note. Entry 16,384 is the centre itself.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "engine/patch/XPatch.h"

namespace mv {

inline constexpr int kPitchLookupSize = 32770;
inline constexpr int kPitchLookupCentre = 16384;
// A lookup block holds, after its entries, the tuned centre's frequency over the engine's own
// frequency of that note (1 for equal temperament): readers that take a ratio to the centre as
// a key-tracking factor (filters, comb) multiply by it, so the centre's entry moves the centre
// alone and never every other key's cutoff.
inline constexpr int kPitchLookupCentreScale = kPitchLookupSize;
inline constexpr int kPitchLookupBlockFloats = kPitchLookupSize + 2;
inline float PitchLookupCentreScale(const float* lookup) {
    return lookup[kPitchLookupCentreScale];
}
inline constexpr int kDefaultCenter = 60;
inline constexpr int kOctaveOff = -3;

// The shared lookup of equal temperament: entry k = 2^((k - 16384) * 11 / 8192), the last
// entry repeating the one before. Built on first use, never written afterwards.
const float* DefaultPitchLookup();
// The same table without the first-use check, for the audio thread (the check's call_once writes
// thread-local state, a page fault in a fresh audio thread): every patch record's setup has
// built it before a voice of that part starts.
const float* BuiltDefaultPitchLookup();

// The note frequencies of the engine (the editor's base note and pitch), notes 0..136.
void CopyNoteFrequencies(float* table);

// Fills entries 0..32,768 of a lookup from a 137-note table around the centre note (clamped to
// 0..136); entry 32,769 repeats entry 32,768. The entries within one step of a whole note hold
// that note's value, so a reader at the note reads its own entry and no neighbour's; what the
// interpolation of two neighbours gives stays inside the frequencies a table may hold.
void BuildPitchTable(float* lookup, const float* table, int center);
// Fills every other octave of the table from the source octave (octave -2..8, notes
// (octave + 2) * 12 .. + 11) by powers of two. Other octave values do nothing.
void ExpandOctaveTuning(float* table, int octave);
// Makes the other notes of the note's octave equal-tempered relative to the note.
void TemperOctave(float* table, int note);

// The frequencies a note of a tuning may have, as the tuning window's fields take them.
inline constexpr double kLowestTuningFrequency = 1.0;
inline constexpr double kHighestTuningFrequency = 24000.0;
// The note a tuning line names (-1: none) and, when it names one, whether its text reads as a
// number (number) and that number is a frequency a note may have (usable).
struct XTuningLine {
    int Note = -1;
    bool Number = false;
    bool Usable = false;
    float Frequency = 0.0f;
};
XTuningLine ReadTuningLine(std::string_view line);

// Applies tuning lines ("<note>=<frequency>") to the part's table and rebuilds its own lookup
// around Center. Center and Octave are set by the caller; values outside 0..127 and -3..8 are
// put back to 60 and -3 first, so that nothing reads outside the table. A frequency that is no
// number, or outside 1..24,000 Hz (zero, negative, NaN, huge), keeps the note's entry: no line
// touches a note it does not name.
void ApplyTuningLines(XPatch& patch, const XStringList& lines);
// Points the part back at the shared lookup. The part's own blocks stay until it is finalised,
// so a voice that is still reading one never reads freed memory.
void UseDefaultPitchLookup(XPatch& patch);
// Frees the part's own lookup blocks (the record is no longer in use).
void FreePitchLookups(XPatch& patch);

// The lookup the voices read now.
inline const float* CurrentPitchLookup(const XPatch& patch) {
    return std::atomic_ref<float*>(const_cast<XPatch&>(patch).PitchLookup).load(std::memory_order_acquire);
}

// The tuning lines of the part's current tuning, as a tuning file and a patch's [Tuning]
// section store them: "Center=" when not 60, "Octave=" in octave mode, then the source octave's
// 12 notes (octave mode) or every note that differs from the engine's note frequencies.
XStringList BuildTuningLines(const XPatch& patch);
// Replaces the part's tuning lines with BuildTuningLines.
void RebuildTuningLines(XPatch& patch);

} // namespace mv
