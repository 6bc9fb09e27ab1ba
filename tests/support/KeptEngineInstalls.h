#pragma once
// The voice engine's and the engine's process-wide tables, kept and put back like the patch
// model's (KeptInstalls.h).
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/PatchLoadHooks.h"
#include "tests/support/KeptInstalls.h"

namespace mvtest {

// The voice modules, the routine table and the velocity curves, with the patch model's tables.
class KeptVoiceInstalls : KeptPatchInstalls {
public:
    KeptVoiceInstalls()
        : modules_(mv::VoiceModules()), routines_(mv::InstalledRoutines()), voiceTables_(mv::VoiceTables()) {}
    ~KeptVoiceInstalls() {
        mv::VoiceTables() = voiceTables_;
        mv::InstallRoutines(routines_);
        mv::VoiceModules() = modules_;
    }

private:
    mv::VoiceModuleRoutines modules_;
    mv::XRoutineTable routines_;
    mv::VoiceStartTables voiceTables_;
};

// The preparation's table set and the patch reader's hooks, with the voice engine's tables.
class KeptPreparation : KeptVoiceInstalls {
public:
    KeptPreparation() : tables_(mv::PreparationTables()), hooks_(mv::PatchLoadHooks()) {}
    ~KeptPreparation() {
        mv::InstallPatchLoadHooks(hooks_);
        mv::SetPreparationTables(tables_);
    }

private:
    mv::XDspTables* tables_;
    mv::XPatchLoadHooks hooks_;
};

} // namespace mvtest
