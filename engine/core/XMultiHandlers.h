#pragma once
// The status and controller handlers of a part, shared between the part's units.
#include <cstdint>

#include "engine/core/XMulti.h"

namespace mv {

void PolyPressureStatus(XMulti& part, uint8_t m[4]);
void ProgramChangeStatus(XMulti& part, uint8_t m[4]);
void ChannelPressureStatus(XMulti& part, uint8_t m[4]);
void PitchBendStatus(XMulti& part, uint8_t m[4]);
// Installs the handlers of the controllers that do more than store their response.
void InstallControllerHandlers(PartControllerHandler* handlers);

} // namespace mv
