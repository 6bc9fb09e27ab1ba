#include "engine/core/PartPatchFiles.h"

#include <algorithm>
#include <exception>
#include <string>

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "engine/core/DefaultPatchText.h"
#include "engine/core/EngineTables.h"
#include "engine/core/PatchSoundProbe.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XMulti.h"
#include "engine/core/XPlugin.h"
#include "engine/core/XSynthCore.h"
#include "engine/patchfiles/TReadPatchFile.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace mv {

const XPartRouting& XMultiPatchPart::Routing() const {
    return part_.Routing;
}

void XMultiPatchPart::StageArpeggiator(const XPatch& patch) {
    if (&patch == part_.Patch) part_.Arpeggiator.SetParams(XArpSettings::Of(patch));
}

void XMultiPatchPart::StageStepSequencer(const XPatch& patch) {
    if (&patch == part_.Patch) part_.Arpeggiator.SetStepSeq(patch.StepSeqLength, patch.StepSequencers);
}

void XMultiPatchPart::ApplyPolyphony(XPatch& patch) {
    if (&patch == part_.Patch) part_.ApplyPatchPolyphony();
}

XPatchFileContext PatchFileContext(const XSynthCore& synth) {
    const EngineProcessValues& pv = synth.Values;
    XPatchFileContext context;
    context.MaxWindow = pv.MaxWindow;
    context.Optimizer = pv.Optimizer;
    context.DefaultSave = pv.DefaultSave;
    return context;
}

bool LoadPartPatchFile(XSynthCore& synth, int part, const std::string& fileName, bool resetRandomizer,
                       std::string& error) {
    if (part < 1 || part > synth.PartCount || !synth.Parts[part - 1]) {
        error = fileName + ": no part " + std::to_string(part);
        return false;
    }
    XMulti& multi = *synth.Parts[part - 1];
    XMultiPatchPart view(multi);
    try {
        LoadPatchFile(&view, *multi.Patch, fileName, kNormalMode, resetRandomizer, PatchFileContext(synth));
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

std::string DefaultPatchPath(const std::string& libraryFolder) {
    return libraryFolder + "MervalundaPatches" + os::pathSeparator() + "Mervalunda.zq";
}

bool LoadBuiltInDefaultPatch(XSynthCore& synth, int part, const std::string& fileName, std::string& error) {
    if (part < 1 || part > synth.PartCount || !synth.Parts[part - 1]) {
        error = fileName + ": no part " + std::to_string(part);
        return false;
    }
    XMulti& multi = *synth.Parts[part - 1];
    XMultiPatchPart view(multi);
    try {
        TReadPatchFile reader = TReadPatchFile::FromText(DefaultPatchText());
        if (ReadPatch(reader, &view, *multi.Patch, fileName, kNormalMode, true, PatchFileContext(synth)))
            SetText(multi.Patch->PatchFileName, fileName);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

namespace {

// The text of part 1 as a file that sets nothing leaves it: the init patch.
std::string InitPatchText(XSynthCore& synth, const std::string& fileName) {
    XMulti& multi = *synth.Parts[0];
    XMultiPatchPart view(multi);
    TReadPatchFile reader =
        TReadPatchFile::FromText("[Engine]\r\nVersion=" + std::string(kCurrentPatchVersion) + "\r\n");
    ReadPatch(reader, &view, *multi.Patch, fileName, kNormalMode, true, PatchFileContext(synth));
    return PatchFileText(*multi.Patch, fileName, false, PatchFileContext(synth));
}

// The keys a player reaches all sound below 20 Hz or above 20 kHz: a reference pitch far off
// leaves every patch inaudible. Says so, with the reference; empty when some key is heard.
std::string InaudibleKeys(const XSynthCore& synth) {
    for (int key = 0; key < 128; ++key) {
        const float f = NoteFrequency(key);
        if (f >= 20.0f && f <= 20000.0f) return {};
    }
    const int32_t base = std::clamp(synth.Values.BaseNote, 0, 127);
    return "every key plays outside hearing (key " + std::to_string(base) + " at " +
           FormatDouble(kFloatPattern, NoteFrequency(base)) +
           " Hz; [Engine] BaseNote=" + std::to_string(synth.Values.BaseNote) +
           ", BasePitch=" + FormatFloatGeneral(synth.Values.BasePitch) + ")";
}

// What the default patch's notes give when a throwaway part of their own plays them (the live
// part plays none before the host does).
PatchSound DefaultPatchSound(XSynthCore& synth, const std::string& fileName) {
    try {
        TReadPatchFile reader(fileName);
        const XEngineRates* rates = synth.Parts[0]->Patch->Cells.Rates;
        const XDspTables& tables =
            BuildProcessTables(synth.Values.MaxWindow, CurrentPluginPaths().ModuleFolder);
        return ProbePatchSound(reader, fileName, PatchFileContext(synth), rates ? *rates : XEngineRates{},
                               tables);
    } catch (const std::exception&) {
        return PatchSound::Unknown;
    }
}

} // namespace

void LoadStartPatches(XSynthCore& synth, const std::string& libraryFolder) {
    if (libraryFolder.empty()) return; // no library folder known: nothing beside it to load
    try {
        LoadUserInitPatch(synth.Globals(), libraryFolder, PatchFileContext(synth));
    } catch (const std::exception& e) {
        AppendToLog(std::string("User init patch: ") + e.what() + "\r\n");
    }
    if (synth.OwnHost()) return;
    // Part 1 names the default patch even when the file is missing, in the system's spelling.
    const std::string defaultPatch = DefaultPatchPath(libraryFolder);
    SetText(synth.Parts[0]->Patch->PatchFileName, defaultPatch);
    // One that cannot be read (a folder, garbage, an empty or oversized file) plays the built-in
    // copy as a missing one does: the init patch is silent. A library copied alone into a plug-in
    // folder still sounds.
    // One that sets nothing (cut short: a few bytes of its head) leaves the init patch, silent too;
    // one cut within its sections keeps modes with every level at 0: its notes, played by a part
    // of their own, are heard before it is kept.
    std::string error;
    std::string reason;
    if (os::pathKind(defaultPatch) == os::PathKind::Missing) {
        reason = defaultPatch + " is missing";
    } else {
        std::string init;
        try {
            init = InitPatchText(synth, defaultPatch);
        } catch (const std::exception&) {} // the load below says what is wrong
        if (!LoadPartPatchFile(synth, 1, defaultPatch, true, error))
            reason = error;
        else if (!init.empty() &&
                 PatchFileText(*synth.Parts[0]->Patch, defaultPatch, false, PatchFileContext(synth)) == init)
            reason = defaultPatch + ": sets nothing beyond the init patch";
        else if (DefaultPatchSound(synth, defaultPatch) == PatchSound::Silent)
            reason = defaultPatch + ": its notes make no sound";
    }
    if (!reason.empty()) {
        AppendToLog("Default patch: " + PrintableText(reason) +
                    ", part 1 plays the copy built into the library\r\n");
        if (!LoadBuiltInDefaultPatch(synth, 1, defaultPatch, error))
            AppendToLog("Default patch: built-in copy: " + error + "\r\n");
    }
    if (const std::string keys = InaudibleKeys(synth); !keys.empty())
        AppendToLog("Default patch: " + keys + "\r\n");
}

} // namespace mv
