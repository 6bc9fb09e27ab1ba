#pragma once
// The patch optimizer: simplifies a patch's modulation without changing its sound. It clears
// routes that can have no effect, moves controller routes into the MIDI matrix and note routes
// into the note matrix, packs every matrix towards its first rows (renumbering references to the
// moved routes' amounts) and, for patches with the old optimisation marker (Optimize 1), converts
// a few old routings and switches off modules nothing can hear.
//
// Only the sound parameters change; the caller prepares the patch afterwards. Runs on the GUI
// thread with the part locked.
#include <cstdint>

#include "engine/patch/XPatch.h"

namespace mv {

void OptimizePatch(XPatch& patch);

// The matrices of a part, for code that walks routes generically (the optimizer, the tests).
enum class XMatrix : uint8_t { Mod, MidiMod, NoteMod, OffMod };

struct XMatrixInfo {
    int32_t Routes;
    int32_t OutputId; // ModSourceId of route 0
    int32_t AmountId; // ModDestId of route 0's amount
    int32_t FirstRow; // the direct-modulation row number of row 1
};
const XMatrixInfo& MatrixInfo(XMatrix m);

// Whether any id field of the patch reads the output of route k (0-based) of matrix m.
bool RouteOutputUsed(const XPatch& patch, XMatrix m, int32_t k);
// Resets route k to the defaults of a fresh patch.
void ClearRoute(XPatch& patch, XMatrix m, int32_t k);

} // namespace mv
