#pragma once
// The work a patch load hands to other subsystems once the values are read: the patch
// preparation (optimizer, rates, effects), the sample oscillators and the FM operator-set
// import. Each fills its entries once at start-up, before any engine is created; an entry that
// is not filled is skipped, so a patch loads to the right values before those subsystems exist;
// its use is noted for the log (common/InstallNotes.h).
#include <string>
#include <vector>

#include "common/InstallNotes.h"
#include "engine/patch/XPatch.h"

namespace mv {

class TReadPatchFile;

struct XPatchLoadHooks {
    // Removes routes without effect and switches off modules that cannot be heard.
    void (*OptimizePatch)(XPatch& patch);
    // Binds sample slot 1..4 to the sample its SampleOscFile names.
    void (*LoadSampleOsc)(XPatch& patch, int slot);
    // The rate-dependent derived values and smoothing factors.
    void (*PrepareSampleRates)(XPatch& patch);
    void (*PrepareRateScaling)(XPatch& patch);
    // Creates (or re-creates) the part's effect objects and selects the effect chain.
    void (*CreatePatchEffects)(XPatch& patch, bool recreate);
    // Reads an FM operator set (a file with an [Operators] section) into the record.
    void (*ImportOperatorsPatch)(TReadPatchFile& reader, XPatch& patch);
};

// One note per entry, under the entry's name.
struct XPatchLoadHookNotes {
    XInstallNote OptimizePatch{"PatchLoadHooks", "OptimizePatch"};
    XInstallNote LoadSampleOsc{"PatchLoadHooks", "LoadSampleOsc"};
    XInstallNote PrepareSampleRates{"PatchLoadHooks", "PrepareSampleRates"};
    XInstallNote PrepareRateScaling{"PatchLoadHooks", "PrepareRateScaling"};
    XInstallNote CreatePatchEffects{"PatchLoadHooks", "CreatePatchEffects"};
    XInstallNote ImportOperatorsPatch{"PatchLoadHooks", "ImportOperatorsPatch"};
};

void InstallPatchLoadHooks(const XPatchLoadHooks& hooks);
const XPatchLoadHooks& PatchLoadHooks();
XPatchLoadHookNotes& PatchLoadHookNotes();
// "PatchLoadHooks.<entry>" for every entry not installed.
void ListMissingPatchLoadHooks(std::vector<std::string>& missing);

} // namespace mv
