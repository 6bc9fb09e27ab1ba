#pragma once
// The contour store of a part: 100 drawn single-cycle shapes of 2..8,192 points held in the
// part record, and the playable wave built from each on demand.
#include "engine/patch/XPatch.h"

namespace mv {

inline constexpr int kContourMaxBits = 13;

// A contour's point block is taken from the record's memory on first use (ContourPoints), not
// when the record is set up: most parts never use most of their 100 contours. A contour without
// a block has all its points 0.

// Marks every contour not built, zeroes the points of every existing block and frees the wave
// data a band-limited build left.
void ClearContours(XPatch& patch);
// Resets every contour's settings: 2 points, no band limiting, windows 1..1, no expressions.
// Existing points stay.
void InitContours(XPatch& patch);
// The points of a contour (0..99; null outside), its zeroed, 16-byte aligned block taken first
// when it has none. Throws when the memory cannot supply it.
float* ContourPoints(XPatch& patch, int contour);
// The contour's wave, rebuilt first when it has no data, is not built or force is set. A
// contour outside 0..99 gives null. Settings read from files are clamped first (Bits to 1..13,
// windows to at least 1). A contour without band limiting reads its points in place.
XWaveTable* GetContourWave(XPatch& patch, int contour, bool force);
// A contour's settings as its wave build reads them: read with relaxed loads and clamped (Bits
// to 1..13, windows to at least 1, MaxWindow to at least MinWindow).
struct XContourShape {
    int32_t Bits = 1, Bandlimit = 0, MinWindow = 1, MaxWindow = 1;
};
XContourShape ContourShapeOf(const XPatch& patch, int contour);
// Writes the clamped settings back, as a build does.
void SetContourShape(XPatch& patch, int contour, const XContourShape& shape);
// The wave of the settings built into w from points (borrowed when not band-limited), its blocks
// from the record's memory. False while no wave builder is installed (w then reads the points).
bool BuildContourWaveInto(XPatch& patch, const XContourShape& shape, float* points, XWaveTable& w);
// Gives the point blocks (and any wave data) back to the record's memory, with what was built
// aside for the record (FreeAsideSlots); run when the record is no longer in use.
void FreeContourBuffers(XPatch& patch);
// Frees every slot of the record's aside builds (XPreparedAside): waves and point blocks to the
// record's memory, comb lines to the heap. Off the audio thread, while no renderer installs them.
void FreeAsideSlots(XPatch& patch, bool readyToo);

} // namespace mv
