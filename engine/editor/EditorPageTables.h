#pragma once
// The page tables (one file per page). Each is constexpr data for the generic page builder.
#include "engine/editor/options/EditorPageRow.h"

#include <span>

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

} // namespace mv
