#pragma once
// Helpers shared by the patch model tests.
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/CommonUnit.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/XPatch.h"
#include "engine/patch/XWaveMemory.h"
#include "tests/support/KeptInstalls.h"

namespace mv::test {

// A heap record released with everything it owns.
struct PatchDeleter {
    void operator()(XPatch* p) const { DeletePatchRecord(p); }
};
using PatchPtr = std::unique_ptr<XPatch, PatchDeleter>;
inline PatchPtr MakePatch() {
    return PatchPtr(NewPatchRecord());
}

// A deterministic random source: a fixed sequence.
inline uint32_t CountingRandom(uint32_t range) {
    static uint32_t n = 12345;
    n = n * 1103515245u + 12345u;
    return range ? (n >> 8) % range : 0;
}

// Installs deterministic randomness, note frequencies and empty services for one test, and puts
// back what the process had.
struct PatchTestScope {
    PatchTestScope() {
        InitNoteFrequencies();
        SetPatchRandom(CountingRandom);
        InstallPatchServices({});
    }

private:
    mvtest::KeptPatchInstalls kept_;
};

inline const std::byte* Bytes(const XPatch& p) {
    return reinterpret_cast<const std::byte*>(&p);
}

} // namespace mv::test
