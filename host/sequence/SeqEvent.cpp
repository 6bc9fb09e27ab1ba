#include "host/sequence/SeqEvent.h"

namespace dv {

int MessageLength(int32_t message) {
    const int status = MessageStatus(message);
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3; // program change and channel pressure
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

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
