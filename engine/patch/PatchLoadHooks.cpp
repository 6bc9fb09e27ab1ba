/*
 * Holds one process-wide table of load callbacks and their notes, handed out by reference without
 * a lock.
 */
#include "engine/patch/PatchLoadHooks.h"

namespace mv {
namespace {

XPatchLoadHooks hooks{};
XPatchLoadHookNotes notes;

} // namespace

void InstallPatchLoadHooks(const XPatchLoadHooks& h) {
    // The whole table is replaced, so a caller that fills only some entries must start from a copy
    // of PatchLoadHooks(), or the others are lost.
    hooks = h;
}

const XPatchLoadHooks& PatchLoadHooks() {
    return hooks;
}

XPatchLoadHookNotes& PatchLoadHookNotes() {
    return notes;
}

void ListMissingPatchLoadHooks(std::vector<std::string>& missing) {
    const XPatchLoadHooks& h = hooks;
    // Stops the build when an entry is added, until the list below and this count are extended.
    static_assert(sizeof(XPatchLoadHooks) == 6 * sizeof(void (*)()), "every entry is listed below");
    ListIfMissing(h.OptimizePatch != nullptr, notes.OptimizePatch, missing);
    ListIfMissing(h.LoadSampleOsc != nullptr, notes.LoadSampleOsc, missing);
    ListIfMissing(h.PrepareSampleRates != nullptr, notes.PrepareSampleRates, missing);
    ListIfMissing(h.PrepareRateScaling != nullptr, notes.PrepareRateScaling, missing);
    ListIfMissing(h.CreatePatchEffects != nullptr, notes.CreatePatchEffects, missing);
    ListIfMissing(h.ImportOperatorsPatch != nullptr, notes.ImportOperatorsPatch, missing);
}

} // namespace mv
