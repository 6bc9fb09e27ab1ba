#pragma once
// The host callback every plug-in receives: finds the slot and host a call belongs to and answers
// opcodes 0-52, the own host's 50 (part-name table) and 51 (instance number) among them, and the
// own host's 53 (the project folder, for the engine's patch paths) and 54 (a patch file the engine
// did not find). Nothing thrown inside reaches
// the plug-in: an error answers 0.
#include "platform/vst2/AEffect.h"

#include <cstdint>

namespace dv {

intptr_t VST_CALL AudioMasterCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                      void* ptr, float opt);

// The own host's private opcodes.
constexpr int32_t kHostPartNamesOpcode = 50;
constexpr int32_t kHostInstanceOpcode = 51;
constexpr int32_t kHostCheckOpcode = 52;
constexpr int32_t kHostProjectFolderOpcode = 53; // answer: a zero-terminated folder text, "" none
constexpr int32_t kHostMissingPatchOpcode = 54;  // ptr: the zero-terminated file name

} // namespace dv
