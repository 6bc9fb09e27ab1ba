/*
 * Allocates the zeroed state blocks that effect objects own, and connects the effects to the rest
 * of the engine: their routines, the patch services and the patch load hook.
 */
#include "engine/dsp/effects/XEffects.h"

#include <cstring>
#include <new>

#include "common/CommonUnit.h"
#include "engine/dsp/effects/PatchEffects.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/patch/PatchLoadHooks.h"
#include "engine/patch/PatchServices.h"

namespace mv {

XEffectBlock::XEffectBlock(std::size_t bytes) {
    data_ = AlignedAlloc(raw_, bytes);
    // Thrown before memset can write through null; the destructor does not run after a constructor
    // that throws.
    if (!data_) throw std::bad_alloc();
    std::memset(data_, 0, bytes);
}

XEffectBlock::~XEffectBlock() {
    FreeBlock(raw_);
}

void InstallEffects() {
    for (const XEffectRow* row : EffectRows())
        for (const XFxRoutineEntry& entry : row->Routines)
            InstallFxRoutine(entry.Id, entry.Routine, entry.Name);
    // The patch model and the preparation reach the effect chain through these entries.
    XPatchServices services = PatchServices();
    services.ReleaseEffects = ReleasePatchEffects;
    services.DeriveEffects = DerivePatchEffects;
    services.FitEffects = FitPatchEffects;
    services.CreateEffects = CreatePatchEffects;
    services.ClearEffects = ClearPatchEffects;
    // Starting from a copy of the current services leaves the entries not assigned above as they
    // were.
    InstallPatchServices(services);
    XPatchLoadHooks hooks = PatchLoadHooks();
    hooks.CreatePatchEffects = CreatePatchEffects;
    InstallPatchLoadHooks(hooks);
}

} // namespace mv
