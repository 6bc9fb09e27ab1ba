#pragma once
// Older patch files: the version gates, the renumbering of ids that moved between versions
// 1.2.0 and 2.0.8, the module settings that files before 1.2.0 imply, the reverb changes of
// 2.0.7, and the two interim layouts before 1.2.0 (aux oscillator, super oscillator) with their
// id translation tables. Files of the current version pass every gate untouched, apart from the
// "always" steps that send ids outside the current spaces to the constant id.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/patch/XPatch.h"
#include "engine/patchfiles/PatchFileKeys.h"

namespace mv {

class TReadPatchFile;

// The gates, from the file's Version by an ordinal, case-sensitive comparison ("10.0" sorts
// before "2.0.0"). Files of the interim layouts have Before120 and Before200 switched off.
struct XVersionGates {
    bool Before120 = false;
    bool Before200 = false;
    bool UpTo200 = false;
    bool Before207 = false;
    bool Before208 = false;

    static XVersionGates Of(std::string_view version);
};

// The value of an id field after the renumbering of its kind.
int32_t RenumberId(XRenumber kind, int32_t value, const XVersionGates& gates);

// "16.08.2021/1" (padded with "0" to 12 characters first) as "2021.08.16/1".
std::string SortableBuild(std::string_view build);

// Files before 1.2.0: the module modes those versions had fixed. A [Modules] key read later
// overrides its mode.
void ApplyOldModuleSettings(XPatch& patch);

// After [Reverb]: feedback scaled by the old diffuse value (before 2.0.7), and the smoothing
// raised to 0.999 for builds before 16 September 2015.
void UpgradeReverb(XPatch& patch, const XVersionGates& gates, std::string_view sortableBuild);

// The id translation tables of the interim layouts.
int32_t LegacyModSource(int32_t id);
int32_t LegacyModDest(int32_t id, bool superLayout);

// Splits an older combined super-oscillator type into type and shape (bits 2..7).
void SplitSuperOscType(int32_t& type, int32_t& shape, int32_t value);

// The two interim-layout upgrades, run after every section is read.
void UpgradeInterimAuxPatch(XPatch& patch);
void UpgradeInterimSuperPatch(TReadPatchFile& reader, XPatch& patch);

} // namespace mv
