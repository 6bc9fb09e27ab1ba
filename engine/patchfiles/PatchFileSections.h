#pragma once
// The sections of a patch file that are code rather than key-table rows: the contour,
// wavetable and generator tables, the controller responses and touch pad, and the free lists.
// Shared by the writer and the reader.
#include <string>
#include <string_view>

#include "engine/patch/XPatch.h"

namespace mv {

class TReadPatchFile;
class XPatchText;

// "Contour00".."Contour99", "Wavetable1".."Wavetable4", "Generator.1".."Generator.4": contours
// and wavetables are compared with fixed defaults, generator harmonics with the comparison patch.
void WritePatchTables(XPatchText& out, const XPatch& patch, const XPatch& comparison,
                      std::string_view fileName);
void ReadPatchTables(TReadPatchFile& reader, XPatch& patch, std::string_view fileName);

// [CC] (controllers 1, 7 and 10 written, all 128 read), [PB], [CAT], [PAT], [NRPN], [TouchPad].
void WriteControllerSections(XPatchText& out, const XPatch& patch, const XPatch& comparison);
void ReadControllerSections(TReadPatchFile& reader, XPatch& patch);

// [Tuning], [Randomizer] (when asked for) and [Sections] (the closed ones only).
void WritePatchLists(XPatchText& out, const XPatch& patch, bool writeRandomizer);

// A sample path as stored in a file, resolved against the folder of the patch file: "@" and
// bare names as the format defines them, and other relative paths below that folder too, so
// that no path depends on the process's current folder.
std::string ResolveSamplePath(std::string_view stored, std::string_view patchFileName);

} // namespace mv
