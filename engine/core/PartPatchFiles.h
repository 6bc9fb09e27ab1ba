#pragma once
// The engine's side of the patch files: its parts as the reader sees them, the engine settings
// reading and writing use, and the patches the first open loads.
#include <string>

#include "engine/patchfiles/PatchFiles.h"

namespace mv {

class XMulti;
class XSynthCore;

class XMultiPatchPart final : public XPatchPart {
public:
    explicit XMultiPatchPart(XMulti& part) : part_(part) {}
    const XPartRouting& Routing() const override;
    // The part's arpeggiator takes the patch's arpeggiator and step-sequencer keys at its next
    // step.
    void StageArpeggiator(const XPatch& patch) override;
    void StageStepSequencer(const XPatch& patch) override;
    // The part's voice count follows the patch's Polyphony.
    void ApplyPolyphony(XPatch& patch) override;

private:
    XMulti& part_;
};

// [Engine] "MaxWindow", "Optimizer" and "DefaultSave", and the editor's parameter names (none
// until the editor registers them).
XPatchFileContext PatchFileContext(const XSynthCore& synth);

// Loads a patch file into part n (1-based) in the normal mode; false and the reason in error
// when it could not be loaded (the part's patch is then unchanged).
bool LoadPartPatchFile(XSynthCore& synth, int part, const std::string& fileName, bool resetRandomizer,
                       std::string& error);

// "MervalundaPatches/Mervalunda.zq" in a library folder (ending in a separator).
std::string DefaultPatchPath(const std::string& libraryFolder);
// Reads the default patch's text built into the library into part n as if it were fileName;
// false and the reason in error when it could not be read.
bool LoadBuiltInDefaultPatch(XSynthCore& synth, int part, const std::string& fileName, std::string& error);

// The first open's patches: the user init patch beside the library and, outside the own host,
// "MervalundaPatches/Mervalunda.zq" beside the library into part 1, or its built-in copy when the
// file is missing, cannot be read, sets nothing beyond the init patch or its notes make no sound. Problems,
// the use of the copy and a reference pitch that puts every key out of hearing go to the log.
void LoadStartPatches(XSynthCore& synth, const std::string& libraryFolder);

} // namespace mv
