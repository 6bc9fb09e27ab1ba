#include "engine/core/InstallCheck.h"

#include "engine/core/EngineServices.h"
#include "engine/core/PartRender.h"
#include "engine/core/XPlugin.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/PatchLoadHooks.h"
#include "engine/patch/PatchServices.h"

namespace mv {
namespace {

constinit XInstallNote velocityNote{"VoiceTables", "VelocityCurve"};
constinit XInstallNote tanNote{"KernelTables", "TanTable"};

} // namespace

std::vector<std::string> MissingInstalls() {
    std::vector<std::string> missing;
    ListMissingPatchServices(missing);
    ListMissingPatchLoadHooks(missing);
    ListMissingVoiceModules(missing);
    ListMissingRoutines(missing);
    ListMissingPartModules(missing);
    EngineServices().ListMissingInstalls(missing); // the toolkit's services and the editor maker
    ListIfMissing(VoiceTables().VelocityCurve != nullptr, velocityNote, missing);
    // The zero table stands in until the lookup tables give theirs: no cutoff has a coefficient.
    ListIfMissing(KernelTables().TanTable[1] != 0.0f, tanNote, missing);
    return missing;
}

void LogUninstalledUses() {
    WriteInstallNotes([](std::string_view line) { AppendToLog(std::string(line) + "\r\n"); });
}

} // namespace mv
