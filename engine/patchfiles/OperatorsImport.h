#pragma once
// The import of a classic six- or four-operator FM voice: a patch file with an [Operators]
// section, whose voice-level settings map onto the operator algorithm, the operator envelopes,
// LFO 1, envelope 1 (pitch) and 4 (amplitude), the first matrix rows and the delay.
namespace mv {

class TReadPatchFile;
struct XPatch;

void ImportOperatorsPatch(TReadPatchFile& reader, XPatch& patch);

} // namespace mv
