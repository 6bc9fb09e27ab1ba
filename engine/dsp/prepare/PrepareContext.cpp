/*
 * Keeps the process-wide table set that the patch preparation and the voice kernels share, and
 * turns table addresses into gather bases. Installing a set also hands its origin to the kernels,
 * so a base computed here and a kernel's gather count from the same address. Lookups work earlier,
 * from separately handed-over tables, while bases stay 0 until a set exists.
 */
#include "engine/dsp/prepare/PrepareContext.h"

#include <atomic>

#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/patch/IdSpaces.h"

namespace mv {
namespace {

std::atomic<const XLookupTables*> lookupTables{nullptr};

int32_t OffsetIfInReach(const float* origin, const void* p, bool& ok) {
    const int64_t diff =
        int64_t(reinterpret_cast<uintptr_t>(p)) - int64_t(reinterpret_cast<uintptr_t>(origin));
    // In a 32-bit process the difference is taken modulo 2^32, so a table 16 bytes below the
    // origin gives 0x3FFFFFFC floats, and scaling that by 4 wraps back to the right address. With
    // 64-bit pointers the signed difference must fit an int32.
    const int64_t floats = sizeof(void*) == 4 ? int64_t(uint32_t(diff) >> 2) : diff / 4;
    ok = floats >= INT32_MIN && floats <= INT32_MAX;
    return ok ? int32_t(floats) : 0;
}

} // namespace

namespace detail {
constinit std::atomic<XDspTables*> preparationTables{nullptr};
}

void SetPreparationTables(XDspTables* tables) {
    detail::preparationTables.store(tables);
    // The kernels gather through the same origin the bindings count their bases from.
    if (tables)
        InstallKernelOrigin(tables->Origin());
    else
        RemoveKernelOrigin();
    if (tables) InstallKernelTanTable(tables->Lookup().TanTable);
}

void SetPreparationLookup(const XLookupTables* lookup) {
    lookupTables.store(lookup);
}

const XLookupTables* PreparationLookup() {
    const XDspTables* t = PreparationTables();
    return t ? &t->Lookup() : lookupTables.load();
}

const ParameterOffsetTables& PreparationIds() {
    static XVoiceLayout layout;
    static const ParameterOffsetTables& ids = []() -> const ParameterOffsetTables& {
        FillVoiceLayout(layout);
        return BuildParameterOffsetTables(layout);
    }();
    return ids;
}

int32_t GatherBaseOf(const void* p) {
    const XDspTables* t = PreparationTables();
    if (!t) return 0;
    bool ok = false;
    if (p) {
        const int32_t base = OffsetIfInReach(t->Origin(), p, ok);
        if (ok) return base;
    }
    // An unreachable or null table reads from the zero block instead, so a gather still has an
    // address inside the set.
    const int32_t zero = t->ZeroBlock() ? OffsetIfInReach(t->Origin(), t->ZeroBlock(), ok) : 0;
    return ok ? zero : 0;
}

int32_t OperatorWaveBase(int32_t entry) {
    const XDspTables* t = PreparationTables();
    const XLookupTables* lookup = t ? &t->Lookup() : nullptr;
    if (!lookup || !lookup->OpWaveTables) return 0;
    if (entry < 1 || entry > 8) entry = 1;
    return GatherBaseOf(lookup->OpWave(entry));
}

} // namespace mv
