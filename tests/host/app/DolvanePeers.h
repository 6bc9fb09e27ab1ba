#pragma once
// The real plug-ins (Debian packages) the host program's tests load, and a file's whole text.
#include "platform/os/Files.h"

#include <string>

namespace dvtest {

inline constexpr const char* kAmsynth = "/usr/lib/vst/amsynth_vst.so";
inline constexpr const char* kMVerb = "/usr/lib/vst/MVerb-vst.so";
inline constexpr const char* kCompressor = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";

// Empty when the file cannot be read.
inline std::string readText(const std::string& file) {
    std::string text;
    os::readFile(file, text);
    return text;
}

} // namespace dvtest
