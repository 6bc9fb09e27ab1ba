#pragma once
// The patch utility edits without a window: the block copies main oscillators <-> aux oscillators
// and filter A <-> filter B, with the modulation routing moved to the block's new place and the
// modes translated to the nearest mode of the target block. They change stored fields only; the
// caller runs them inside ApplyPatchEdit's edit step, which prepares the patch and rebinds the
// voices under the part's lock.
#include <cstdint>
#include <span>

namespace mv {

struct XPatch;

struct XIdPair {
    int32_t First, Second;
};

// The remap tables (ranges expanded to pairs).
std::span<const XIdPair> OscillatorDestinationPairs(); // 80 pairs
std::span<const XIdPair> OscillatorSourcePairs();      // 12 pairs
std::span<const XIdPair> FilterDestinationPairs();     // 22 pairs
std::span<const XIdPair> FilterSourcePairs();          // 4 pairs

// Every modulation destination field: first -> second (back: second -> first), pairs in order.
void RemapModDestinations(XPatch& p, std::span<const XIdPair> pairs, bool back);
// The signal inputs of the groups in flags (bit 0 oscillator FM, 1 aux oscillator FM, 2 filter B
// inputs, 3 filter A inputs), the inputs always remapped, and the modulation sources (+512).
void RemapModSources(XPatch& p, std::span<const XIdPair> pairs, uint32_t flags, bool back);

int32_t AuxOscModeForOscMode(int32_t oscMode);
int32_t OscModeForAuxOscMode(int32_t auxOscMode);

void CopyOscillatorsToAux(XPatch& p);
void CopyAuxToOscillators(XPatch& p);
// Filter A (AuxFilter*) onto filter B (Filter*): the type from A's mix levels. Filter B's mode is
// left to the caller (its button switches it on).
void CopyFilterAToB(XPatch& p);
void CopyFilterBToA(XPatch& p);

} // namespace mv
