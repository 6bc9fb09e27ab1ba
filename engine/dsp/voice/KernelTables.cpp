#include "engine/dsp/voice/KernelTables.h"

namespace mv {
namespace {

// Large enough for the longest table a binding can name without a table set (a contour of 8192
// points and its guard).
alignas(16) const float kZeros[8200] = {};

} // namespace

namespace detail {
XKernelTables kernelTables{kZeros, kZeros};
}

void InstallKernelOrigin(const float* origin) {
    detail::kernelTables.Origin = origin == nullptr && sizeof(void*) == 8 ? kZeros : origin;
}

void RemoveKernelOrigin() {
    detail::kernelTables.Origin = kZeros;
}

void InstallKernelTanTable(const float* tanTable) {
    detail::kernelTables.TanTable = tanTable ? tanTable : kZeros;
}

} // namespace mv
