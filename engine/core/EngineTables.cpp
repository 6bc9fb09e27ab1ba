#include "engine/core/EngineTables.h"

#include <mutex>

#include "engine/core/PartRender.h"
#include "engine/core/XSynthesizer.h"
#include "engine/dsp/DspTables.h"
#include "engine/dsp/PatchPrepare.h"
#include "engine/dsp/PrepareContext.h"
#include "engine/dsp/VoiceEngine.h"
#include "engine/dsp/VoiceLayout.h"
#include "engine/dsp/XWaveMemory.h"
#include "engine/patch/IdSpaces.h"

namespace mv {

namespace {
XLookupTables lookup;
std::once_flag built;
} // namespace

void BuildProcessTables() {
    std::call_once(built, [] {
        static XHeapWaveMemory memory; // lives as long as the process: engines read it lock-free
        XDspTableSettings settings;
        settings.MaxWindow = ProcessValues().MaxWindow;
        InitDspTables(lookup, memory, settings);
        InstallVelocityCurves(lookup.VelocityCurveTable);
        SetLimiterCurve(lookup.TanhTable);
        static XVoiceLayout layout;
        FillVoiceLayout(layout);
        BuildParameterOffsetTables(layout);
        // Patches are prepared from here on: parts created next get prepared slots and values.
        SetPreparationLookup(&lookup);
        InstallPatchPreparation();
    });
}

const XLookupTables& ProcessLookupTables() {
    return lookup;
}

} // namespace mv
