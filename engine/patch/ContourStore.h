#pragma once
// The contour store of a part: 100 drawn single-cycle shapes of 2..8,192 points held in the
// part record, and the playable wave built from each on demand.
#include "engine/patch/XPatch.h"

namespace mv {

inline constexpr int kContourMaxBits = 13;

// Marks every contour not built, zeroes the points of every existing block and frees the wave
// data a band-limited build left.
void ClearContours(XPatch& patch);
// Gives every contour its point block (zeroed, 16-byte aligned) when it has none, and resets its
// settings: 2 points, no band limiting, windows 1..1, no expressions. Existing points stay.
void InitContours(XPatch& patch);
// The contour's wave, rebuilt first when it has no data, is not built or force is set. A
// contour outside 0..99 gives null. Settings read from files are clamped first (Bits to 1..13,
// windows to at least 1). A contour without band limiting reads its points in place.
XWaveTable* GetContourWave(XPatch& patch, int contour, bool force);
// Frees the point blocks (and any wave data); run when the record is no longer in use.
void FreeContourBuffers(XPatch& patch);

} // namespace mv
