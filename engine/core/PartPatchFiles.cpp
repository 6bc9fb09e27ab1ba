#include "engine/core/PartPatchFiles.h"

#include "engine/core/DefaultPatchText.h"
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
    std::string error;
    std::string reason;
    if (os::pathKind(defaultPatch) == os::PathKind::Missing)
        reason = defaultPatch + " is missing";
    else if (LoadPartPatchFile(synth, 1, defaultPatch, true, error))
        return;
    else
        reason = error;
    AppendToLog("Default patch: " + PrintableText(reason) +
                ", part 1 plays the copy built into the library\r\n");
    if (!LoadBuiltInDefaultPatch(synth, 1, defaultPatch, error))
        AppendToLog("Default patch: built-in copy: " + error + "\r\n");
}

} // namespace mv
