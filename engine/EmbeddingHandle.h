#pragma once
// What every export of the embedding interface shares: the handle is the engine object, every
// function accepts null and then does nothing, and texts may be null. A handle is taken only
// while it is live (made by CreateEmbedded and not yet freed): a stale one, freed once already,
// is refused like null rather than followed into freed memory.
#include "engine/plugin/XSynthesizer.h"

#include <cstdint>
#include <string>

#define MV_EXPORT __attribute__((visibility("default")))

namespace mv {

// Frames a mixed output block renders at a time (the longest block the engine's rings take).
inline constexpr int32_t kEmbeddedMixFrames = 4096;

// The live set. Looking a handle up takes no lock (the audio calls do it per block).
bool AddLiveHandle(void* handle);    // false when the set is full
bool RemoveLiveHandle(void* handle); // false when it was not live
bool IsLiveHandle(void* handle);

inline XSynthesizer* EngineOf(void* handle) {
    return handle && IsLiveHandle(handle) ? static_cast<XSynthesizer*>(handle) : nullptr;
}

inline XInterface* EditorOf(void* handle) {
    XSynthesizer* synth = EngineOf(handle);
    return synth ? synth->Interface : nullptr;
}

inline std::string TextOf(const char* text) {
    return text ? std::string(text) : std::string();
}

} // namespace mv
