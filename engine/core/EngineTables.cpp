#include "engine/core/EngineTables.h"

#include <bit>
#include <mutex>

#include "common/CommonUnit.h"
#include "engine/core/EngineServices.h"
#include "engine/core/PartRender.h"
#include "engine/core/XSynthGlobals.h"
#include "engine/dsp/chain/VoiceKernel.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/SampleOsc.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/tables/SharedTables.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/PatchLoadHooks.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/XWaveMemory.h"
#include "engine/patchfiles/OperatorsImport.h"
#include "platform/os/VirtualMemory.h"

namespace mv {

namespace {

std::once_flag engineSideBuilt;

// What the engine gives the patch model: every entry the engine has, the others as they are.
void InstallEngineServices() {
    XPatchServices services = PatchServices();
    services.BuildContourWave = &BuildContourWave;
    InstallPatchServices(services);
    // A patch file with an [Operators] section reads its FM voice through the patch files' import.
    XPatchLoadHooks hooks = PatchLoadHooks();
    hooks.ImportOperatorsPatch = &ImportOperatorsPatch;
    InstallPatchLoadHooks(hooks);
}

} // namespace

XDspTables& BuildProcessTables(int maxWindow, const std::string& moduleFolder) {
    XDspTableSettings settings;
    settings.MaxWindow = maxWindow;
    settings.NoteRatio128To64 = NoteFrequency(128) / NoteFrequency(64);
    // Before the first table build, whose wave files may already fail.
    static std::once_flag reportInstalled;
    std::call_once(reportInstalled, InstallDspErrorReport);
    XDspTables& tables = SharedTables(settings, moduleFolder);
    std::call_once(engineSideBuilt, [&tables] {
        // The code and read-only data the audio thread will run: present from now on, so a path
        // run for the first time mid-performance (a release, a rarely used module) takes no page
        // fault, which may wait for the disk.
        os::prefaultModule(reinterpret_cast<const void*>(&BuildProcessTables));
        InstallVelocityCurves(tables.Lookup().VelocityCurveTable);
        SetLimiterCurve(tables.Lookup().TanhTable);
        static XVoiceLayout layout;
        FillVoiceLayout(layout);
        BuildParameterOffsetTables(layout);
        // The kernels first: the preparation's default slots name them.
        InstallKernelTanTable(tables.Lookup().TanTable);
        InstallVoiceKernels();
        InstallOscillators();
        InstallOperators();
        InstallSampleOscillator();
        // The control modules and the part-level routines, before any patch picks its routines.
        InstallControlModules();
        PartModules().PartLfoControl = PartLfoControl;
        PartModules().FxModControl = FxModControl;
        // Patches are prepared from here on, with the shared set: parts created next get
        // prepared slots and values.
        SetPreparationTables(&tables);
        SetPreparationLookup(&tables.Lookup());
        InstallPatchPreparation();
        InstallEffects();
        InstallEngineServices();
    });
    return tables;
}

void InstallTableReferences(XSynthGlobals& g, const XDspTables& tables) {
    g.TableOrigin = tables.Origin();
    const GatherOffset tanh = tables.Memory().OffsetOf(tables.Lookup().TanhTable);
    for (uint32_t& lane : g.Constants[kTanhTableRef].bits) lane = uint32_t(tanh);
    const float pitch = KernelPitchConstant();
    for (uint32_t& lane : g.KernelPitch.bits) lane = std::bit_cast<uint32_t>(pitch);
    FillHannCurve(g.HannCurve);
}

} // namespace mv
