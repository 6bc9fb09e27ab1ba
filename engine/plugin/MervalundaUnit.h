#pragma once
// The library's way in: the factory behind the VST 2 entry and the embedding interface.
#include "engine/core/XPlugin.h"
#include "platform/vst2/AEffect.h"

#include <string_view>

namespace mv {

// The product name, used for the settings file, the log and parameter 0.
inline constexpr std::string_view kProductName = "Mervalunda";
inline constexpr const char* kNoSse3Message = "SSE3 capable CPU not detected!";
inline constexpr const char* kInitErrorMessage = "Initialization error:";

// Creates an engine. With a host callback the result is the engine's AEffect record, without one
// (the embedding interface) the XSynthesizer itself, already opened when embedded is set; null
// when the processor or the host is refused or creation failed (shown with ShowError). The first
// call of a process settles the file locations and tests the processor. No exception leaves it.
void* CreatePluginInstance(std::string_view name, vst::HostCallback host, SplashFactory splash,
                           bool embedded);

// The processor test of the first call: SSE3 and the SSSE3 shuffles the voice kernels use.
using ProcessorProbe = bool (*)();
bool ProbeProcessor();
// Replaces the test (before the first call of a process); for tests of the refusal.
void SetProcessorProbe(ProcessorProbe probe);
bool SSE3Available();

// The splash factory that the embedding interface passes.
extern SplashFactory EmbeddedSplashFactory;

} // namespace mv
