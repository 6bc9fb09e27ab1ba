#pragma once
// One prepared part and one voice for the voice fuzz targets: the table set, the installed
// routines and a patch record initialised as a part's. A target keeps it in a function-local
// static, so it is built at the first input and released at exit.
#include <memory>
#include <string>

#include "common/CommonUnit.h"
#include "engine/dsp/DerivedValues.h"
#include "engine/dsp/Operators.h"
#include "engine/dsp/Oscillators.h"
#include "engine/dsp/PatchPrepare.h"
#include "engine/dsp/PrepareContext.h"
#include "engine/dsp/VoiceEngine.h"
#include "engine/dsp/VoiceKernel.h"
#include "engine/dsp/XDspTables.h"
#include "engine/dsp/XGlobalMemory.h"
#include "engine/dsp/XPoolWaveMemory.h"
#include "engine/dsp/XVoice.h"
#include "engine/patch/PatchInit.h"

namespace mv::fuzz {

struct VoiceSetup {
    XGlobalMemory pool{ProcessAddressSpace(), 256 * XGlobalMemory::kMiB};
    XPoolWaveMemory memory{pool};
    std::unique_ptr<XDspTables> tables;
    XPatch* patch = NewPatchRecord();
    XEngineRates rates{44100.0f, 22050.0f, 44100.0f, 44100.0f, 0};
    alignas(16) float zero[4] = {};
    float autoMod[128] = {};
    std::unique_ptr<XVoice> voice = std::make_unique<XVoice>();

    VoiceSetup() {
        InitNoteFrequencies();
        XDspTableSettings settings;
        settings.MaxWindow = 31;
        tables = std::make_unique<XDspTables>(memory, settings, std::string());
        InstallVoiceKernels();
        InstallOscillators();
        InstallOperators();
        SetPreparationTables(tables.get());
        InstallPatchPreparation();
        SetupPatchRecord(*patch, nullptr, XEngineCells{zero, autoMod, nullptr, &rates});
        InitPartPatch(XPartRouting{-1, 0}, *patch, true);
    }
    ~VoiceSetup() {
        ReleaseVoiceLaneBuffers(*voice);
        DeletePatchRecord(patch);
    }
    VoiceSetup(const VoiceSetup&) = delete;
    VoiceSetup& operator=(const VoiceSetup&) = delete;
};

} // namespace mv::fuzz
