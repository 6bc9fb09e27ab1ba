/*
 * Holds a single process-wide set of hooks, which is empty until one is installed.
 */
#include "engine/patchfiles/PatchLoadHooks.h"

namespace mv {
namespace {

XPatchLoadHooks hooks{};

} // namespace

void InstallPatchLoadHooks(const XPatchLoadHooks& h) {
    hooks = h;
}

const XPatchLoadHooks& PatchLoadHooks() {
    return hooks;
}

} // namespace mv
