#pragma once
// What the patch preparation and the voice binding read besides the patch: the voice engine's
// table set (wave tables, registries and lookup tables, with their gather origin) and the
// process-wide id tables. The table set is handed over once, when the engine has built it;
// until then waves, curves and shapes resolve to nothing (gather base 0, size 0) and rates,
// routines and addresses are prepared as usual.
#include <atomic>
#include <cstdint>

namespace mv {

class XDspTables;
class ParameterOffsetTables;
struct XLookupTables;

// Hands the table set to the preparation and its gather origin to the voice kernels (null takes
// them back). Set once per process, before any engine prepares patches, and kept while any engine
// runs. The preparation loads bank and user waves into it on demand.
void SetPreparationTables(XDspTables* tables);
namespace detail {
extern std::atomic<XDspTables*> preparationTables;
}
// Inline: the oscillators' control ticks ask whether there is a table set.
inline XDspTables* PreparationTables() {
    return detail::preparationTables.load();
}
// The lookup tables (curves, sines, formant tables) the preparation reads values from: the table
// set's, else the ones handed over here (the process's lookup tables, before a table set exists).
void SetPreparationLookup(const XLookupTables* lookup);
const XLookupTables* PreparationLookup();

// The id tables, built from the voice engine's layout on first use.
const ParameterOffsetTables& PreparationIds();

// The gather base of p: floats from the table set's origin. A table out of the origin's reach (or
// any table while there is no table set) gives the base of the set's zero block, or 0.
int32_t GatherBaseOf(const void* p);
// The base of operator wave-table entry 1..8 (entry 1 for other values).
int32_t OperatorWaveBase(int32_t entry);

} // namespace mv
