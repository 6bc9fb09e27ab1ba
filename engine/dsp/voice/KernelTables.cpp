#include "engine/dsp/voice/KernelTables.h"

namespace mv {
namespace {

// Large enough for the longest table a binding can name without a table set (a contour of 8192
// points and its guard).
alignas(16) const float kZeros[8200] = {};

XKernelTables tables{kZeros, kZeros};

} // namespace

const XKernelTables& KernelTables() {
    return tables;
}

void InstallKernelOrigin(const float* origin) {
    tables.Origin = origin == nullptr && sizeof(void*) == 8 ? kZeros : origin;
}

void RemoveKernelOrigin() {
    tables.Origin = kZeros;
}

void InstallKernelTanTable(const float* tanTable) {
    tables.TanTable = tanTable ? tanTable : kZeros;
}

} // namespace mv
