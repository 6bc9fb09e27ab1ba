#pragma once
// The page tables (one file per page). Each is constexpr data for the generic page builder.
#include "engine/editor/pages/EditorPageRow.h"

#include <span>
#include <string>

namespace mv {

std::span<const XPageRow> OscMainRows();     // page 9, Osc/Main
std::span<const XPageRow> OscAuxRows();      // page 10, Osc/Aux
std::span<const XPageRow> Qfm1Rows();        // page 0, QFM/1
std::span<const XPageRow> Qfm2Rows();        // page 1, QFM/2
std::span<const XPageRow> Matrix16Rows();    // page 16, Matrix/16
std::span<const XPageRow> Matrix32Rows();    // page 17, Matrix/32
std::span<const XPageRow> MidiModRows();     // page 18, MIDI/Mod
std::span<const XPageRow> NoteModRows();     // page 19, Note/Mod
std::span<const XPageRow> SpecModRows();     // page 20, Spec/Mod
std::span<const XPageRow> MixerRows();       // page 11, Mixer/FM
std::span<const XPageRow> FilterMorphRows(); // page 2, Filter/Morph
std::span<const XPageRow> FilterAmpRows();   // page 12, Filter/Amp
std::span<const XPageRow> LfoCombRows();     // page 13, LFO/Comb
std::span<const XPageRow> EnvMainRows();     // page 14, Env/Main
std::span<const XPageRow> EnvAuxRows();      // page 15, Env/Aux
std::span<const XPageRow> EnvModRows();      // page 3, Env/Mod

// Effect, patch and browser pages.
std::span<const XPageRow> StepSeqRows();      // page 7, Step/Seq
std::span<const XPageRow> ChorusRows();       // page 5, Chorus/FX
std::span<const XPageRow> PatchFxRows();      // page 21, Patch/FX: the first pass
std::span<const XPageRow> ReverbFxRows();     // page 6, Reverb/FX
std::span<const XPageRow> PatchVoiceRows();   // Patch/FX, second pass: the Voice column
std::span<const XPageRow> PatchCommandRows(); // Patch/FX, third pass: the patch commands
std::span<const XPageRow> EditModRows();      // page 4, Edit/Mod
std::span<const XPageRow> BrowserRows();      // page 26, Browser

// Wavetable pages 22..25, built on demand (EditorPageWavetable.cpp).
struct XPatchField;
std::span<const XPageRow> WavetableRows(int32_t w); // "WT #w", w = 1..4
// The fields outside the sound parameters those pages bind: the part wavetables' settings and
// slots, the generators' size and normalisation.
std::span<const XPatchField> WavetablePageFields();
// The Size, Bandlimit, Source and Reduction items; null for another list.
const std::string* WavetableListText(XOptionList list);
// The "Wave" combos' items from the bank wave names: about 13,600 lines.
std::string WaveSlotItemText(const std::string& bankWaveNames);

} // namespace mv
