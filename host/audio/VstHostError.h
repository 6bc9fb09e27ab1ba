#pragma once
// Errors of the plug-in host component that reach its caller (missing file, no entry point, a bad
// preset); the text is what the user is shown.
#include <stdexcept>
#include <string>

namespace dv {

class VstHostError : public std::runtime_error {
public:
    explicit VstHostError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace dv
