#pragma once
// The limits of the stored values of a part (the range lines of XPatchSound.inc) and the holding
// that keeps a record inside them. A value from a file, a chunk or a host is held before anything
// reads it.
#include <cstddef>
#include <cstdint>
#include <span>

namespace mv {

struct XPatch;

struct XFieldLimits {
    const char* Name; // the field of XPatch
    uint32_t Offset;  // byte position in XPatch
    uint32_t Count;   // 32-bit values
    bool IsFloat;
    double Lo, Hi;
};

// Every range of the record's fields, one per field, in record order.
std::span<const XFieldLimits> PatchFieldLimits();
// The limits of the 32-bit cell at byte position pos, or null when its field has none.
const XFieldLimits* PatchCellLimits(size_t pos);

// The held form of one value (NaN and denormals: the value of the range nearest 0).
float HeldFloat(float x, const XFieldLimits& limits);
int32_t HeldInt(int32_t x, const XFieldLimits& limits);

// Holds the cell at byte position pos; true when it changed.
bool HoldPatchCell(XPatch& p, size_t pos);
// The same for a cell given by its address inside p.
bool HoldPatchCell(XPatch& p, const void* cell);
// A float cell of p as a file stores it: held to its limits, or (a field without limits) NaN as 0
// and infinities as the largest finite values.
float HeldPatchValue(const XPatch& p, const float& cell);
// Holds every cell that has limits; the count of cells it changed.
int HoldPatchValues(XPatch& p);

} // namespace mv
