#pragma once
// A part record prepared against a small table set of its own, as an engine's part is: what the
// part-level fuzz targets build on. A target keeps it in a function-local static that its
// LLVMFuzzerInitialize builds, so the run's time goes to inputs; it is released at exit.
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "common/CommonUnit.h"
#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XWaveMemory.h"

namespace mv::fuzz {

// A file name of its own in the temporary folder, so that parallel fuzz jobs do not share one.
inline std::string ScratchFile(const std::string& stem) {
    std::random_device random;
    const std::string name = stem + "-" + std::to_string(random()) + std::to_string(random()) + ".wav";
    return (std::filesystem::temp_directory_path() / name).string();
}

struct FuzzPart {
    mv::XGlobalMemory pool{mv::ProcessAddressSpace(), 256 * mv::XGlobalMemory::kMiB};
    mv::XPoolWaveMemory memory{pool};
    std::unique_ptr<mv::XDspTables> tables;
    mv::XPatch* patch = mv::NewPatchRecord();
    mv::XEngineRates rates;
    alignas(16) float zero[4] = {};
    float autoMod[128] = {};

    // install runs after the table set exists and before the preparation is installed.
    template <class Install>
    explicit FuzzPart(Install install, float sampleRate = 48000.0f)
        : rates{sampleRate, sampleRate / 2, 44100.0f, 44100.0f, 0} {
        mv::InitNoteFrequencies();
        mv::XDspTableSettings settings;
        settings.MaxWindow = 31;
        tables = std::make_unique<mv::XDspTables>(memory, settings, std::string());
        // The built-in tables an input may name are built at their first use and kept for the
        // process: built here, so that no input pays for a build every later one skips.
        tables->BuildAllBuiltIns();
        install();
        mv::SetPreparationTables(tables.get());
        mv::InstallPatchPreparation();
        mv::InstallEffects();
        mv::SetupPatchRecord(*patch, nullptr, mv::XEngineCells{zero, autoMod, nullptr, &rates});
        mv::InitPartPatch(mv::XPartRouting{-1, 0}, *patch, true);
    }
    ~FuzzPart() { mv::DeletePatchRecord(patch); }
    FuzzPart(const FuzzPart&) = delete;
    FuzzPart& operator=(const FuzzPart&) = delete;
};

} // namespace mv::fuzz
