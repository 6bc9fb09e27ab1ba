#pragma once
// Patch files: SavePatchFile writes a part record as ini text holding only what differs from a
// comparison patch; ReadPatch reads one into a record (whole patches and fragments, older
// versions upgraded on the way); LoadPatchFile is the entry the engine loads through;
// LoadUserInitPatch reads the user's init patch that every later patch starts from.
//
// Files are read and written whole: a load that fails leaves the part's patch as it was and
// says why, a save that fails leaves the old file in place. Nothing here changes the process's
// current folder: sample paths resolve against the patch file's own folder.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"

namespace mv {

class TReadPatchFile;

// A patch file that cannot be read or written: the message names the file and, where it
// applies, the line.
class EPatchFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The editor's parameter registry as the patch files see it: the editor matrix stores its
// targets by name, and the registry turns names into target numbers and back.
class XParamNames {
public:
    virtual ~XParamNames() = default;
    virtual int Count() const = 0;
    virtual std::string_view NameAt(int index) const = 0; // "" outside 0 .. Count - 1
    virtual int IndexOf(std::string_view name) const = 0; // without regard to case; -1 when absent
};

// What reading needs of the part a patch is read into; the engine's parts provide it.
class XPatchPart {
public:
    virtual ~XPatchPart() = default;
    virtual const XPartRouting& Routing() const = 0;
    // The arpeggiator takes ArpClock .. ArpGate, the step sequencers StepSeqLength and
    // StepSequencers, at their next step while they run.
    virtual void StageArpeggiator(const XPatch& patch) = 0;
    virtual void StageStepSequencer(const XPatch& patch) = 0;
    // The part's voice count follows the patch's Polyphony.
    virtual void ApplyPolyphony(XPatch& patch) = 0;
};

// The engine settings and the registry that reading and writing use.
struct XPatchFileContext {
    int32_t MaxWindow = 1023; // [Engine] "MaxWindow": the highest overtone a file may set
    int32_t Optimizer = 1;    // [Engine] "Optimizer": run the optimizer for patches that ask
    int32_t DefaultSave = 0;  // [Engine] "DefaultSave": compare with the built-in defaults
    const XParamNames* Names = nullptr;
};

inline constexpr std::string_view kCurrentPatchVersion = "4.8.H";
inline constexpr std::string_view kCurrentPatchBuild = "16.08.2021/1";
inline constexpr int kDefaultsMode = -1; // start from the built-in defaults
inline constexpr int kNormalMode = 0;    // start from the user init patch, or merge a fragment
inline constexpr std::string_view kUserInitPatchName = "IniMervalunda.zq";

// The text SavePatchFile writes (CR LF lines).
std::string PatchFileText(const XPatch& patch, std::string_view fileName, bool writeRandomizer,
                          const XPatchFileContext& context = {});
// Writes the patch to fileName through a temporary file; true when written. Raises
// EPatchFileError when the file cannot be written; the old file then stays. An existing file
// whose [Test] "DoNotSave" is not 0 is left alone without an error (false).
bool SavePatchFile(const XPatch& patch, const std::string& fileName, bool writeRandomizer,
                   const XPatchFileContext& context = {});

// Reads the file the reader holds into the record: true for a whole patch, false for a
// fragment merged into the current values. part may be null (the user init patch).
bool ReadPatch(TReadPatchFile& reader, XPatchPart* part, XPatch& patch, std::string_view fileName, int mode,
               bool resetRandomizer, const XPatchFileContext& context = {});

// Loads a patch file into the record and, for a whole patch, remembers its name. A missing,
// unreadable or garbage file raises EPatchFileError before anything changes.
bool LoadPatchFile(XPatchPart* part, XPatch& patch, const std::string& fileName, int mode,
                   bool resetRandomizer, const XPatchFileContext& context = {});

// What follows reading a whole patch: the optimizer (when the patch and the settings ask), the
// envelope steps in the form the voices use with the patch preparation, the four sample slots,
// the rate-dependent values, the effects and, with a part, its voice count.
void PrepareLoadedPatch(XPatchPart* part, XPatch& patch, const XPatchFileContext& context = {});
// The part's patch starts again from the user init patch (the built-in defaults without one),
// prepared as a loaded patch is; no file is read. The file name stays for the caller to set.
void InitPartFromUserPatch(XPatchPart& part, XPatch& patch, const XPatchFileContext& context = {});

// Loads "IniMervalunda.zq" from the library's folder as the process's user init patch. Returns
// false (and changes nothing) when there is no such file; raises EPatchFileError, leaving the
// previous user init patch in place, when the file cannot be read.
bool LoadUserInitPatch(XSynthGlobals* globals, const std::string& libraryFolder,
                       const XPatchFileContext& context = {});

} // namespace mv
