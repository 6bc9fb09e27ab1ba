#pragma once
// The compiled form of a track: timed events with a short message, a System Exclusive message or a
// procedure that starts when the event plays.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dv {

// A short message packed as status | data1 << 8 | data2 << 16.
constexpr int32_t PackMessage(int status, int data1 = 0, int data2 = 0) {
    return (status & 0xFF) | (data1 & 0xFF) << 8 | (data2 & 0xFF) << 16;
}
constexpr int MessageStatus(int32_t m) {
    return m & 0xFF;
}
constexpr int MessageData1(int32_t m) {
    return m >> 8 & 0xFF;
}
constexpr int MessageData2(int32_t m) {
    return m >> 16 & 0xFF;
}
constexpr bool IsNoteOn(int32_t m) {
    return (m & 0xF0) == 0x90 && MessageData2(m) > 0;
}
constexpr bool IsNoteOff(int32_t m) {
    return (m & 0xF0) == 0x80 || ((m & 0xF0) == 0x90 && MessageData2(m) == 0);
}

// Bytes a short message occupies on the wire, by its status.
int MessageLength(int32_t message);

// The procedure classes the player runs; each event's procedure is one of them.
enum class ProcedureClass : uint8_t {
    TFunctionCC,   // controller ramp
    TFunctionNRPN, // 14-bit NRPN ramp
    TFunctionCAT,  // channel-pressure ramp
    TFunctionPAT,  // poly-pressure ramp of one note
    TAutoProc,     // host parameter change or ramp
    TArpeggiator,  // arpeggiator setting
    TClockProc,    // the device's MIDI clock on or off
    TColorProc,    // the display's position colour
    TInstanceProc, // song-sync command to the host
    TJumpProc,     // jump in the song
    THitProc,      // cue slot 1
    TKeyProc,      // cue slot 2
    TKickProc,     // cue slot 3
};

const char* ProcedureClassName(ProcedureClass c);

// The state of one procedure as the compiler leaves it; the player keeps its run state here too.
struct TProcedure {
    ProcedureClass Class = ProcedureClass::TFunctionCC;
    int32_t Counter = 0; // ramps: samples to the next value; jump: target; cues: due time
    int32_t Period = 0;  // ramps: samples between values; arpeggiator: rate; cues: countdown
    int32_t Param = 0;   // controller, NRPN number, note, host parameter, mode, colour or command
    int32_t StretchClass = 1;
    bool Fresh = true;
    // Ramps (TFunction*).
    int32_t StartValue = 0;
    int32_t EndValue = 0;
    int32_t StepValue = 1;
    int32_t CurrentValue = 0;
    // Host parameter (TAutoProc).
    float AutoValue = 0;
    float AutoEnd = 0;
    float AutoStep = 0;
    float AutoInitial = 0;
    // Cues.
    std::string CueText;
    bool KickOn = false;
};

struct TEvent {
    int32_t Time = 0;                      // samples from the song's start
    int32_t Message = 0;                   // 0 for a procedure event; status 0xF0 for System Exclusive
    std::vector<uint8_t> SysEx;            // the complete message for status 0xF0
    std::unique_ptr<TProcedure> Procedure; // started when the event plays
};

} // namespace dv
