#pragma once
// Work the patch model hands to other subsystems: the voice engine prepares patches, builds
// contour waves and releases the samples and effect objects it put into a record. Each
// subsystem installs its entries once at start-up, before any engine is created; an entry that
// is not installed does nothing (contours without a builder are read as raw points), and its use
// is noted for the log (common/InstallNotes.h).
#include <string>
#include <vector>

#include "common/InstallNotes.h"
#include "engine/patch/XWaveTable.h"

namespace mv {

struct XPatch;
class XWaveMemory;

struct XPatchServices {
    // Recomputes the derived values and routine slots of a patch.
    void (*PreparePatch)(XPatch& patch);
    // Releases the cached sample and the sample buffer of lane 0..3.
    void (*ReleaseSample)(XPatch& patch, int lane);
    // Frees the four effect objects of the record and clears their links.
    void (*ReleaseEffects)(XPatch& patch);
    // The effects' own derived values (the preparation's step after the lanes).
    void (*DeriveEffects)(XPatch& patch);
    // Fits the effect chain to the prepared values (the preparation's last effect step).
    void (*FitEffects)(XPatch& patch);
    // Creates (or, with recreate or when they were sized for another effect rate, builds anew)
    // the four effect objects for the record's settings.
    void (*CreateEffects)(XPatch& patch, bool recreate);
    // Empties the effect objects' lines and signal states in place (the part's renderer: nothing
    // taken or freed).
    void (*ClearEffects)(XPatch& patch);
    // Builds part wavetable 0..3 from its settings (its data is missing or its rebuild flag is set).
    void (*BuildPartWavetable)(XPatch& patch, int index);
    // Builds the wave of a contour (Bandlimit > 0) into table from count waves of 2^log2Size
    // points, with blocks of memory (the record's).
    void (*BuildContourWave)(XWaveTable& table, XWaveMemory& memory, float* source, int count, bool sinePhase,
                             bool commonNormalize, int bandlimit, int maxWindow, int minWindow, int log2Size);
};

// One note per entry, under the entry's name.
struct XPatchServiceNotes {
    XInstallNote PreparePatch{"PatchServices", "PreparePatch"};
    XInstallNote ReleaseSample{"PatchServices", "ReleaseSample"};
    XInstallNote ReleaseEffects{"PatchServices", "ReleaseEffects"};
    XInstallNote DeriveEffects{"PatchServices", "DeriveEffects"};
    XInstallNote FitEffects{"PatchServices", "FitEffects"};
    XInstallNote CreateEffects{"PatchServices", "CreateEffects"};
    XInstallNote ClearEffects{"PatchServices", "ClearEffects"};
    XInstallNote BuildPartWavetable{"PatchServices", "BuildPartWavetable"};
    XInstallNote BuildContourWave{"PatchServices", "BuildContourWave"};
};

void InstallPatchServices(const XPatchServices& services);
const XPatchServices& PatchServices();
XPatchServiceNotes& PatchServiceNotes();
// "PatchServices.<entry>" for every entry not installed.
void ListMissingPatchServices(std::vector<std::string>& missing);

} // namespace mv
