/*
 * Renders one compiled event as a single line of text. FormatEventLine writes the time and picks
 * the body: a procedure comes first, then the stored bytes of a System Exclusive message, then the
 * packed short message cut to its wire length. ProcedureText lays out the fields its class uses,
 * while AppendHex builds the byte runs. No state is kept between calls.
 */
#include "host/sequence/EventText.h"

#include <charconv>

namespace dv {

namespace {

const char* const kArpModeNames[] = {"Off", "Up", "Down", "UpDown", "UpDown2", "DownUp", "DownUp2", "Random"};

// Puts the separating space in front, and only after other text, so repeated calls give "90 3C 64"
// with no space at either end.
void AppendHex(std::string& s, int byte) {
    static const char digits[] = "0123456789ABCDEF";
    if (!s.empty() && s.back() != ' ') s += ' ';
    s += digits[byte >> 4 & 15];
    s += digits[byte & 15];
}

// "######0.#######" without locale.
std::string FloatText(float v) {
    char buf[64];
    // The largest float has 39 digits before the point; sign, point and seven decimals bring it to
    // 48 characters, so buf holds it.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::fixed, 7);
    std::string s(buf, ec == std::errc() ? end : buf);
    // Without the test for a point, text such as "inf" would reach the trimming; 0.5 arrives as
    // "0.5000000" and leaves as "0.5".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative value rounds to "-0.0000000" and is trimmed to "-0".
    if (s == "-0") s = "0";
    return s;
}

std::string ProcedureText(const TProcedure& p) {
    std::string s = ProcedureClassName(p.Class);
    s += ' ';
    switch (p.Class) {
    case ProcedureClass::TFunctionCC:
    case ProcedureClass::TFunctionNRPN:
    case ProcedureClass::TFunctionPAT:
        s += std::to_string(p.Param) + " ";
        [[fallthrough]];
    case ProcedureClass::TFunctionCAT:
        s += std::to_string(p.StartValue) + ".." + std::to_string(p.EndValue) + " step " +
             std::to_string(p.StepValue) + " every " + std::to_string(p.Period);
        break;
    case ProcedureClass::TAutoProc:
        s += std::to_string(p.Param) + " " + FloatText(p.AutoInitial);
        if (p.AutoStep != 0)
            s += ".." + FloatText(p.AutoEnd) + " step " + FloatText(p.AutoStep) + " every " +
                 std::to_string(p.Period);
        break;
    case ProcedureClass::TArpeggiator:
        s += (p.Param >= 0 && p.Param < 8 ? kArpModeNames[p.Param] : "?") + std::string(" ") +
             std::to_string(p.Period);
        break;
    case ProcedureClass::TClockProc:
        s += p.Param != 0 ? "ON" : "OFF";
        break;
    case ProcedureClass::TColorProc: {
        std::string hex;
        // Highest byte first, so 0x80FF reads "00 80 FF".
        for (int shift = 16; shift >= 0; shift -= 8) AppendHex(hex, p.Param >> shift & 0xFF);
        s += hex;
        break;
    }
    case ProcedureClass::TInstanceProc:
        s += std::to_string(p.Param);
        break;
    case ProcedureClass::TJumpProc:
        s += std::to_string(p.Counter);
        break;
    case ProcedureClass::THitProc:
    case ProcedureClass::TKeyProc:
    case ProcedureClass::TKickProc:
        s += std::to_string(p.Counter) + " \"" + p.CueText + "\"";
        break;
    }
    return s;
}

} // namespace

std::string FormatEventLine(const TEvent& event) {
    std::string bytes;
    if (event.Procedure) {
        bytes = "| " + ProcedureText(*event.Procedure);
    } else if (MessageStatus(event.Message) == 0xF0 && !event.SysEx.empty()) {
        for (uint8_t b : event.SysEx) AppendHex(bytes, b);
    } else {
        const int length = MessageLength(event.Message);
        // The status sits in the lowest byte, so shifting up from bit 0 gives wire order.
        for (int i = 0; i < length; ++i) AppendHex(bytes, event.Message >> (8 * i) & 0xFF);
    }
    return std::to_string(event.Time) + ", " + bytes;
}

} // namespace dv
