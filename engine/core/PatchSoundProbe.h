#pragma once
// Whether a patch's text makes a sound: read into a throwaway part record of its own (its own
// cells, rates and heap memory, bound to no engine) and played note by note through a voice of its
// own. The live part is never touched, so the check leaves nothing behind that it would play. Run
// off the audio thread: the first open's check of the default patch.
#include <string>

#include "engine/patch/XEngineRates.h"
#include "engine/patchfiles/PatchFiles.h"

namespace mv {

enum class PatchSound {
    Sounds,
    Silent,
    // What the probe cannot hear: a sample slot (it has no engine's sample cache), a read or
    // preparation that fails.
    Unknown,
};

// The voice output, summed over lanes and steps, below which a note counts as silent.
inline constexpr float kProbeSilence = 1e-6f;

class TReadPatchFile;
class XDspTables;

// Reads the patch as the file fileName is read in the normal mode and plays a low, a middle and
// a high key for up to a second each at `rates`' sample rate (44.1 kHz when unset), reading the
// process's tables.
PatchSound ProbePatchSound(TReadPatchFile& reader, const std::string& fileName,
                           const XPatchFileContext& context, const XEngineRates& rates,
                           const XDspTables& tables);

} // namespace mv
