#pragma once
// The patch rows of synth_compare_bench --rows: the shipped patches as they are (the voice count
// alone set), the bench's own patches of bench/patches, FM with its operators wired through their
// inputs, one row per oscillator mode, the sample and grain oscillators on a looped WAV, and rows
// with generators muted beside the same patch without. Rows whose patch is made here write it
// into the bench's private folder.
#include <filesystem>
#include <string>
#include <vector>

namespace compare {

// A row by the name --once takes, its title and the engine's patch file (empty: the shipped
// default beside the library).
struct PatchRow {
    std::string Name;
    std::string Title;
    std::string Patch;
};

// The rows, their patch files written under `folder` where they are made here.
std::vector<PatchRow> PatchRows(const std::filesystem::path& folder, int voices);

} // namespace compare
