#pragma once
// What the voice kernels and the filter control read of the process's tables: the gather origin
// that every curve base counts from, and the tangent table of the cutoffs. Both are installed
// once, when the process's tables are built, before any engine renders. Until a table set gives
// its origin (and in a 64-bit build whose tables have none) the origin is a block of zeros: every
// binding then has base 0, so every curve reads 0 and no base can reach outside the block.
namespace mv {

struct XKernelTables {
    const float* Origin;
    const float* TanTable; // tan(pi i / 4096), i = 0..1024, and a guard entry
};

namespace detail {
extern XKernelTables kernelTables;
}
// Read on every render step: inline.
inline const XKernelTables& KernelTables() {
    return detail::kernelTables;
}
// The table set's gather origin (null in a 32-bit build is address 0).
void InstallKernelOrigin(const float* origin);
// Back to the zero block, when no table set is in use: every base is then 0, and address 0 (a
// 32-bit table set's origin) must not be read through it.
void RemoveKernelOrigin();
// The lookup tables' TanTable; null gives the zero table (every cutoff coefficient 0).
void InstallKernelTanTable(const float* tanTable);

} // namespace mv
