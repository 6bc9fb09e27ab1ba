#pragma once
// What every export of the embedding interface shares: the handle is the engine object, every
// function accepts null and then does nothing, and texts may be null.
#include "engine/core/XSynthesizer.h"

#include <string>

#define MV_EXPORT __attribute__((visibility("default")))

namespace mv {

inline XSynthesizer* EngineOf(void* handle) {
    return static_cast<XSynthesizer*>(handle);
}

inline XInterface* EditorOf(void* handle) {
    return handle ? EngineOf(handle)->Interface : nullptr;
}

inline std::string TextOf(const char* text) {
    return text ? std::string(text) : std::string();
}

} // namespace mv
