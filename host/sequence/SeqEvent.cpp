/*
 * Answers two questions about compiled events: how many bytes a short message takes, and what a
 * procedure class is called. The length comes from the platform's MIDI layer and depends on the
 * status byte alone. Neither function keeps state.
 */
#include "host/sequence/SeqEvent.h"

#include "platform/midi/MidiPorts.h"

namespace dv {

int MessageLength(int32_t message) {
    return midi::shortMessageLength(static_cast<uint8_t>(MessageStatus(message)));
}

// The names are string literals, so callers may keep the pointer. A value outside the enumeration
// falls out of the switch and gives "?".
const char* ProcedureClassName(ProcedureClass c) {
    switch (c) {
    case ProcedureClass::TFunctionCC:
        return "TFunctionCC";
    case ProcedureClass::TFunctionNRPN:
        return "TFunctionNRPN";
    case ProcedureClass::TFunctionCAT:
        return "TFunctionCAT";
    case ProcedureClass::TFunctionPAT:
        return "TFunctionPAT";
    case ProcedureClass::TAutoProc:
        return "TAutoProc";
    case ProcedureClass::TArpeggiator:
        return "TArpeggiator";
    case ProcedureClass::TClockProc:
        return "TClockProc";
    case ProcedureClass::TColorProc:
        return "TColorProc";
    case ProcedureClass::TInstanceProc:
        return "TInstanceProc";
    case ProcedureClass::TJumpProc:
        return "TJumpProc";
    case ProcedureClass::THitProc:
        return "THitProc";
    case ProcedureClass::TKeyProc:
        return "TKeyProc";
    case ProcedureClass::TKickProc:
        return "TKickProc";
    }
    return "?";
}

} // namespace dv
