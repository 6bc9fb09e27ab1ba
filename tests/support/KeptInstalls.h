#pragma once
// What a test that runs code on routines, services or values of its own changes of the process,
// kept when it starts and put back when it ends. The engine installs these once per process (at
// its first open), so a test that left its stubs or empty tables behind would have every later
// engine of the same test program run on them, and the uses of placeholders it made on purpose
// would reach a later engine's log.
//
// Each class keeps one layer's tables; a test scope holds the ones it changes, before anything it
// installs (members are put back in the reverse order).
#include "common/InstallNotes.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/XDspSlots.h"

namespace mvtest {

class Kept {
public:
    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
};

// The patch model's: its services, its random source, the slots a new patch starts with and the
// notes of uses before an install.
class KeptPatchInstalls : Kept {
public:
    KeptPatchInstalls()
        : services_(mv::PatchServices()), random_(mv::InstalledPatchRandom()), slots_(mv::DspSlotDefaults()),
          notes_(mv::SetAsideInstallNotes()) {}
    ~KeptPatchInstalls() {
        mv::DspSlotDefaults() = slots_;
        mv::SetPatchRandom(random_);
        mv::InstallPatchServices(services_);
        mv::RestoreInstallNotes(notes_);
    }

private:
    mv::XPatchServices services_;
    mv::XPatchRandom random_;
    mv::XDspSlots slots_;
    mv::XInstallNote* notes_;
};

} // namespace mvtest
