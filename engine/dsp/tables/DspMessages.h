#pragma once
// Error boxes of the wave builders and readers. The GUI installs the handler that shows them
// (caption "Error"); until then messages are dropped. Never called on the audio path.
#include <functional>
#include <string>

namespace mv {

using DspErrorHandler = std::function<void(const std::string& text)>;

// Installs the handler and returns the previous one.
DspErrorHandler SetDspErrorHandler(DspErrorHandler handler);
void ShowDspError(const std::string& text);

// "Invalid wave file:", two carriage returns and the name.
void ShowInvalidWaveFile(const std::string& name);

} // namespace mv
