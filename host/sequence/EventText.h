#pragma once
// One compiled event as a line of text: "time, hex bytes" for messages, "time, | procedure" for
// procedure events.

#include "host/sequence/SeqEvent.h"

#include <string>

namespace dv {

std::string FormatEventLine(const TEvent& event);

} // namespace dv
