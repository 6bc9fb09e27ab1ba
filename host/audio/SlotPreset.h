#pragma once
// The slot state blob: a plug-in's whole state in the manner of a VST program file. Plug-ins that
// keep programs as chunks are saved in the chunk form ("FXFX", the opaque chunk), the others in the
// parameter form ("fxfx", one big-endian float per parameter). Every int32 is big-endian.
#include "host/audio/TVstPlugin.h"

#include <cstdint>
#include <span>
#include <vector>

namespace dv {

constexpr size_t kPresetParamHeader = 56;
constexpr size_t kPresetChunkHeader = 60;

// The blob of the slot's plug-in; empty without one.
std::vector<uint8_t> SavePreset(TVstPlugin& plugin);

// Applies a blob to the slot's plug-in (nothing without one). Throws VstHostError: "Invalid Preset
// file!" for a blob of another plug-in or one too short for its header, "chunk error, actual stream
// smaller than chunk" for a chunk cut short. Parameter values beyond the plug-in's count or the
// blob's end are not set.
void LoadPreset(TVstPlugin& plugin, std::span<const uint8_t> blob);

} // namespace dv
