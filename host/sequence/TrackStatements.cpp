// The statements of the track language other than notes and patterns.

#include "common/Numbers.h"
#include "host/audio/QueueEventRecord.h"
#include "host/sequence/SeqTime.h"
#include "host/sequence/SequenceError.h"
#include "host/sequence/TrackCompilerState.h"
#include "host/sequence/TrackText.h"
#include "platform/os/AsciiText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

namespace dv {

namespace {

// DATA has two meanings, so the two controller tables cannot be merged: as a statement it sends
// controller 38, but as a name in CC or a ramp it means 6.
struct NamedValue {
    std::string_view name;
    int32_t value;
};

// Statements that take a single controller value.
constexpr NamedValue kControllerStatements[] = {
    {"MOD", 1},   {"WHEEL", 1},    {"CTRLW", 2},    {"CTRLX", 3},    {"CTRLY", 4},
    {"CTRLZ", 9}, {"CTRLT", 8},    {"VOL", 7},      {"PAN", 10},     {"EXP", 11},
    {"LSB", 38},  {"DATA", 38},    {"DATALSB", 38}, {"MSB", 6},      {"DATAMSB", 6},
    {"NRPN", 98}, {"NRPNLSB", 98}, {"LRPN", 98},    {"NRPNMSB", 99}, {"MRPN", 99},
};

// Controller names of CC and the ramps.
constexpr NamedValue kControllerNames[] = {
    {"MOD", 1},   {"WHEEL", 1},    {"CTRLW", 2}, {"CTRLX", 3}, {"CTRLY", 4},    {"DATA", 6},
    {"VOL", 7},   {"CTRLT", 8},    {"CTRLZ", 9}, {"PAN", 10},  {"EXP", 11},     {"LSB", 38},
    {"NRPN", 98}, {"NRPNLSB", 98}, {"LRPN", 98}, {"MRPN", 99}, {"NRPNMSB", 99}, {"OFF", 123},
};

// These statuses carry no data bytes, so the value alone is the whole message.
constexpr NamedValue kSingleByteMessages[] = {
    {"START", 0xFA}, {"STOP", 0xFC}, {"CONT", 0xFB}, {"TUNE", 0xF6}, {"EOX", 0xF7}, {"RESET", 0xFF},
};

// Words that are accepted and ignored. Without an entry here such a word would reach RunNote and
// fail with Invalid Command.
constexpr std::string_view kNoOps[] = {"LIVE", "ASSERT", "PART",  "MESSAGE", "TODO",  "TODO:", "TODO?",
                                       "DONE", "DONE:",  "DONE?", "FREE",    "FREE?", "TEST"};

// ARP stores the position in this list in Param (OFF is 0, UP is 1, RANDOM is 7), so a new order
// would change the stored numbers.
constexpr std::string_view kArpModes[] = {"OFF",     "UP",     "DOWN",    "UPDOWN",
                                          "UPDOWN2", "DOWNUP", "DOWNUP2", "RANDOM"};

// Returns null for an unknown name, which lets callers test and use the entry in one if. The match
// is exact, case included.
const NamedValue* Find(std::span<const NamedValue> table, std::string_view name) {
    for (const NamedValue& n : table)
        if (n.name == name) return &n;
    return nullptr;
}

// Takes 64 bits so that a sum or product is limited before it is narrowed.
int32_t Clamp(int64_t v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

// -1 marks a character that is no hex digit; callers test for it before combining digits into a
// byte.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The key of a KEY cue as musicians write it: EB-AB reads Eb-Ab.
std::string KeyText(std::string key) {
    // In EB the second character is the flat; in C-G it is the separator, which LowerChar leaves
    // as it is.
    if (key.size() > 1) key[1] = LowerChar(key[1]);
    size_t sep = key.find('-');
    if (sep == std::string::npos) sep = key.find('+');
    // For EB-AB sep is 2 and index 4 is the second flat. For C-G sep + 2 is past the end, so
    // nothing changes.
    if (sep != std::string::npos && sep + 2 < key.size()) key[sep + 2] = LowerChar(key[sep + 2]);
    return key;
}

} // namespace

// Tries the groups in turn; a handler returns true when it took the word, and that ends the line.
// RunStep comes before RunNote because a step such as 3__ has an empty command, which RunNote
// would refuse. RunNote is last and so reports the words that no group took.
void TrackCompiler::RunStatement() {
    const std::string& cmd = line_->command;
    if (line_->statement.empty()) return; // a line of only a time or "|" just waits
    if (RunSetting(cmd) || RunMessage(cmd) || RunSysEx(cmd) || RunProcedure(cmd) || RunRamp(cmd) ||
        RunCue(cmd))
        return;
    if (cmd == "$V" || cmd == "$VEL" || cmd == "$VELOCITY") return RunVelocityRamp();
    if (cmd == "P") return RunRest();
    if (cmd == "BEGIN") return RunBegin();
    if (RunStep()) return;
    RunNote();
}

// Handles statements that change the compile state, the track or the song without emitting an
// event. Values such as channel and gate last until they are set again.
bool TrackCompiler::RunSetting(std::string_view cmd) {
    const int64_t spc = song_.SamplesPerClock;
    if (cmd == "CHANNEL") {
        // Written as 1..16 but kept as 0..15, ready to be joined into a status byte; 0 reads as
        // channel 1.
        channel_ = Clamp(Int(Arg(1), 0), 1, 16) - 1;
    } else if (cmd == "MUTE") {
        track_.Mute = true;
    } else if (cmd == "SOLO") {
        track_.Solo = true;
        song_.AnySolo = true;
    } else if (cmd == "DEVICE") {
        int32_t found = -1;
        // Compared with the unsplit rest, so names may contain blanks. The loop does not stop at a
        // match, so the last matching device wins.
        for (size_t i = 0; i < song_.Devices.size(); ++i)
            if (os::equalsNoCase(song_.Devices[i].Name, line_->rest) ||
                os::equalsNoCase(song_.Devices[i].AltName, line_->rest))
                found = static_cast<int32_t>(i);
        if (found < 0) CompileError("Invalid Device: " + line_->rest);
        track_.Device = found;
    } else if (cmd == "GATE") {
        gate_ = std::llabs(int64_t(Int(Arg(1), 0)));
    } else if (cmd == "TRANSPOSE" || cmd == "TR") {
        // Builds the sum anew and replaces only the written part: 5 with a song transpose of 2, no
        // shift and a track transpose of -12 gives -5.
        totalTranspose_ = Int(Arg(1), 0) + int64_t(song_.SongTranspose) + shiftValue_ + track_.Transpose;
    } else if (cmd == "SHIFT") {
        shiftValue_ = Int(Arg(1), 0);
        totalTranspose_ += shiftValue_;
    } else if (cmd == "V" || cmd == "VEL" || cmd == "VELOCITY") {
        velocityOffset_ = Int(Arg(1), 0);
    } else if (cmd == "V#" || cmd == "VEL#" || cmd == "VELOCITY#") {
        const int64_t n = Int(Arg(1), 0);
        // Centres the random part near 0: for n = 20 it is -10 plus a number drawn with range 20.
        velocityOffset_ = -(n / 2) + song_.Random.Between0And(n);
    } else if (cmd == "DELAY") {
        // Counted in samples, whereas OFFSET is written in clocks and multiplied by spc.
        // PlaceLineEvents adds both to the latency value.
        delay_ = Int(Arg(1), 0);
    } else if (cmd == "OFFSET") {
        offsetValue_ = CheckTime(Int(Arg(1), 0) * spc);
    } else if (cmd == "LAT" || cmd == "LATENCY") {
        // A larger latency places events earlier. With 500 samples per clock, 300 gives a shift of
        // 1000 - 300 = 700; until the statement is used the shift is 0.
        latencyValue_ = CheckTime(2 * spc - Int(Arg(1), 0));
    } else if (cmd == "STRETCH") {
        // A negative percentage would run time backwards; it counts as 0.
        stretch_ = std::max(Int(Arg(1), 0), 0);
        // The length carried from earlier lines is scaled here as well, or it would stay at its
        // old size: 480 at 50 percent becomes 240.
        defaultLength_ = CheckTime(RoundDiv(defaultLength_ * stretch_, 100));
    } else if (cmd == "STRICT") {
        strict_ = Arg(1) != "OFF";
    } else if (cmd == "OPTION" || cmd == "DEFINE") {
        if (Arg(1).empty()) CompileError("Invalid Option");
        song_.SongOptions.Add(Arg(1));
    } else if (cmd == "UNDEF") {
        if (Arg(1).empty()) CompileError("Invalid Option");
        song_.SongOptions.Remove(Arg(1));
    } else if (cmd == "CC[" || cmd == "CC{" || cmd == "CC!") {
        // RunMessage uses the same order of brackets. After CC[74 the line [64 sends controller 74
        // with value 64.
        const size_t k = cmd[2] == '[' ? 0 : cmd[2] == '{' ? 1 : 2;
        // CC[74 has its number in word1, while CC[ 74 has it in the first argument.
        bracketControllers_[k] = Clamp(Int(line_->word1.empty() ? Arg(1) : line_->word1, 0), 0, 127);
    } else if (cmd == "(") {
        defaultLength_ = Time(line_->word1, static_cast<int32_t>(defaultLength_), stretch_);
    } else if (cmd == "Q") {
        defaultLength_ = Time(Arg(1), static_cast<int32_t>(defaultLength_), stretch_);
    } else if (cmd == "<") {
        // Used by steps picked with a digit; at 0 they play their recorded velocity.
        stepVelocity_ = Int(line_->word1, 0);
    } else if (cmd == "M") {
        const int64_t position = Time(Arg(1), 0, stretch_);
        // M can only go forward. It sets the step and lets RunLine do the move, which overrides a
        // time suffix on the line: from 1000 to 1500 the step is 500.
        if (position < currentTime_)
            CompileError(FormatPosition(position, song_.SamplesPerClock) + " < " +
                         FormatPosition(currentTime_, song_.SamplesPerClock));
        step_ = position - currentTime_;
    } else if (cmd == "T") {
        // minutes:seconds.milliseconds, converted to samples at the song's rate.
        std::string_view t = Arg(1);
        int64_t ms = 0;
        if (size_t colon = t.find(':'); colon != std::string_view::npos) {
            ms += int64_t(Int(t.substr(0, colon), 0)) * 60000;
            t = t.substr(colon + 1);
        }
        if (size_t dot = t.find('.'); dot != std::string_view::npos) {
            ms += int64_t(Int(t.substr(0, dot), 0)) * 1000;
            // The digits after the dot are a whole number of milliseconds, not a fraction:
            // 1:02.500 is 62500 ms, but 1:02.5 is 62005 ms.
            ms += Int(t.substr(dot + 1), 0);
        } else {
            ms += int64_t(Int(t, 0)) * 1000;
        }
        const double samples =
            std::nearbyint(double(std::max<int64_t>(ms, 0)) * song_.SongSampleRate / 1000.0);
        // The test is negated so that a NaN is refused too.
        if (!(samples <= double(INT32_MAX))) CompileError("Invalid Time: " + line_->statement);
        // Unlike M, this sets the time directly and may go back.
        currentTime_ = static_cast<int64_t>(samples);
    } else if (cmd == "?") {
        // Stops the compile so that the current time, in both formats, is shown as the error text.
        CompileError(FormatPosition(currentTime_, song_.SamplesPerClock) + "\r" +
                     FormatMinutes(currentTime_, song_.SongSampleRate) + " ");
    } else if (std::find(std::begin(kNoOps), std::end(kNoOps), cmd) != std::end(kNoOps)) {
        // Notes for the writer; nothing to compile.
    } else {
        return false;
    }
    return true;
}

// Packs channel and system messages for the line. Data of channel messages is clamped, not
// refused, because a byte of 0x80 or more would read as a status.
bool TrackCompiler::RunMessage(std::string_view cmd) {
    const int ch = channel_;
    if (cmd == "CC") {
        // CC74 100 has the controller in word1 and the value as first argument. CC VOL 100 has no
        // digit in its first word, so both are found one argument later.
        const bool numbered = !line_->word1.empty();
        const std::string& valueText = numbered ? Arg(1) : Arg(2);
        const int32_t controller = Clamp(ControllerNumber(numbered ? line_->word1 : Arg(1)), 0, 127);
        const int64_t value = valueText.empty() || valueText == "-" ? 0 : Int(valueText, 0);
        Emit(PackMessage(0xB0 | ch, controller, Clamp(value, 0, 127)));
    } else if (const NamedValue* c = Find(kControllerStatements, cmd)) {
        // Out-of-range values would leave a status bit in the data byte; they are held to 0..127.
        Emit(PackMessage(0xB0 | ch, c->value, Clamp(Int(Arg(1), 0), 0, 127)));
    } else if (cmd == "XDATA") {
        // One 14-bit value goes out as two messages, the upper 7 bits on controller 6 and the
        // lower on 38: 1000 gives 7 and 104.
        const int32_t v = Clamp(Int(Arg(1), 0), 0, 16383);
        Emit(PackMessage(0xB0 | ch, 6, v / 128));
        Emit(PackMessage(0xB0 | ch, 38, v % 128));
    } else if (cmd == "[" || cmd == "{" || cmd == "!") {
        const size_t k = cmd == "[" ? 0 : cmd == "{" ? 1 : 2;
        Emit(PackMessage(0xB0 | ch, bracketControllers_[k], Clamp(Int(line_->word1, 0), 0, 127)));
    } else if (cmd == "PB") {
        // Pitch bend is centred on 8192 and sent low 7 bits first, so 0 gives the data bytes 0 and
        // 64.
        const int32_t v = Clamp(Int(Arg(1), 0), -8192, 8191) + 8192;
        Emit(PackMessage(0xE0 | ch, v & 0x7F, v >> 7 & 0x7F));
    } else if (cmd == "PROGRAM" || cmd == "PC") {
        Emit(PackMessage(0xC0 | ch, Clamp(Int(Arg(1), 0), 0, 127)));
    } else if (cmd == "BANK") {
        const int32_t msb = Clamp(Int(Arg(1), 0), 0, 127);
        const int32_t lsb = Clamp(Int(Arg(2), 0), 0, 127);
        Emit(PackMessage(0xB0 | ch, 0, lsb));
        Emit(PackMessage(0xB0 | ch, 32, msb));
    } else if (cmd == "CAT") {
        Emit(PackMessage(0xD0 | ch, Clamp(Int(Arg(1), 0), 0, 127)));
    } else if (cmd == "PAT") {
        Emit(PackMessage(0xA0 | ch, Clamp(NoteNumber(Arg(1)), 0, 127), Clamp(Int(Arg(2), 0), 0, 127)));
    } else if (cmd == "LOCAL") {
        Emit(PackMessage(0xB0 | ch, 122, Arg(1) == "OFF" ? 0 : 127));
    } else if (const NamedValue* m = Find(kSingleByteMessages, cmd)) {
        Emit(PackMessage(m->value));
    } else if (cmd == "SIDECHAIN" || cmd == "SC") {
        // The MIDI standard leaves 0xF4 and 0xF5 undefined; here they mean on and off, and
        // anything but OFF counts as on.
        Emit(PackMessage(Arg(1) == "OFF" ? 0xF5 : 0xF4));
    } else if (cmd == "CLOCK") {
        // ON and OFF become a procedure event; any other form sends a single timing clock message.
        if (Arg(1) == "ON" || Arg(1) == "OFF")
            EmitProcedure(ProcedureClass::TClockProc).Param = Arg(1) == "ON" ? 1 : 0;
        else
            Emit(PackMessage(0xF8));
    } else if (cmd == "SYNC") {
        // Song Position Pointer in MIDI beats (six clocks) from bars:quarters.clocks.
        std::string_view t = Arg(1);
        const bool negative = !t.empty() && t[0] == '-';
        // The sign is dropped and the rest is still parsed, so malformed text fails even though a
        // negative position is sent as 0.
        if (negative) t.remove_prefix(1);
        const int64_t clocks = Clocks(t);
        // 96 clocks give 16 beats, which go out low 7 bits first.
        const int32_t beats = Clamp(negative ? 0 : clocks / 6, 0, 16383);
        Emit(PackMessage(0xF2, beats & 0x7F, beats >> 7));
    } else if (cmd == "SWITCH") {
        // Kept to one byte: instance 2 gives 37, and instance 16 gives 261, which wraps to 5.
        Emit(PackMessage(0xF1, static_cast<int>((int64_t(song_.HostInstance) * 16 + 5) & 0xFF)));
    } else if (cmd == "GOTO") {
        // Sends a start message at this line and sets the song's start position relative to it.
        // This is the one use of Time that allows negative values, so the position can lie before
        // the line.
        Emit(PackMessage(0xFA));
        // Playback cannot begin before the song's start.
        const int64_t start = currentTime_ + Time(Arg(1), 0, stretch_, true);
        song_.StartPosition = static_cast<int32_t>(std::clamp<int64_t>(start, 0, INT32_MAX));
    } else {
        return false;
    }
    return true;
}

// Builds the message from hex bytes (BYTE) or as a framed value (INTEGER, SINGLE). Both forms then
// pass the same size and byte checks before EmitSysEx.
bool TrackCompiler::RunSysEx(std::string_view cmd) {
    const bool isInteger = cmd == "INTEGER";
    if (cmd != "BYTE" && !isInteger && cmd != "SINGLE") return false;
    // Ends in a throw, so code after a call can rely on the condition that was tested.
    auto invalid = [&]() { CompileError("Invalid Sysex: " + line_->rest); };
    std::vector<uint8_t> bytes;
    if (cmd == "BYTE") {
        const std::optional<int64_t> counter = LoopCounter();
        for (const std::string& word : SplitStatementWords(line_->rest)) {
            if (word == "I") {
                if (!counter) invalid();
                bytes.push_back(static_cast<uint8_t>(*counter & 0xFF));
                continue;
            }
            size_t i = 0;
            // With an odd number of digits the first one becomes a byte of its own: 123 is 01 23.
            // This also keeps i + 1 inside the word in the loop.
            if (word.size() % 2 == 1) {
                if (HexDigit(word[0]) < 0) invalid();
                bytes.push_back(static_cast<uint8_t>(HexDigit(word[0])));
                i = 1;
            }
            for (; i < word.size(); i += 2) {
                int hi = HexDigit(word[i]), lo = HexDigit(word[i + 1]);
                if (hi < 0 || lo < 0) invalid();
                bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
            }
        }
    } else {
        const std::string& address = Arg(1);
        if (address.empty()) invalid();
        // The layout is F0, two fixed letters, the channel, the address, a type letter, five value
        // bytes and F7.
        bytes = {0xF0, 'Z', 'Q', static_cast<uint8_t>(channel_)};
        if (address[0] == '#') {
            int32_t n = 0, x = 0;
            // The number becomes two 7-bit bytes: 300 gives 2 and 44. The limit keeps the first of
            // them at 31 or less.
            if (!mv::TryParseInt(address.substr(1), n) || n < 0 || n >= 4064) invalid();
            if (!Arg(3).empty() && !mv::TryParseInt(Arg(3), x)) invalid();
            // Data bytes of a system-exclusive message stay below 0x80.
            bytes.insert(bytes.end(), {static_cast<uint8_t>(n / 128), static_cast<uint8_t>(n % 128),
                                       static_cast<uint8_t>(x & 0x7F)});
        } else {
            for (char c : address)
                if (static_cast<unsigned char>(c) >= 0x80) invalid();
            bytes.insert(bytes.end(), address.begin(), address.end());
            // A name has no fixed length, so a zero byte marks its end.
            bytes.push_back(0);
        }
        bytes.push_back(isInteger ? 'I' : 'S');
        uint32_t bits = 0;
        if (isInteger) {
            int32_t v = 0;
            // Text that is not a number sends 0 instead of failing.
            if (mv::TryParseInt(Arg(2), v)) bits = static_cast<uint32_t>(v);
        } else {
            double v = 0;
            // The bound is the largest float, so the cast cannot overflow. NaN fails the
            // comparison and is sent as 0.
            if (mv::TryParseFloat(Arg(2), v) && std::fabs(v) <= 3.4028234663852886e38)
                bits = std::bit_cast<uint32_t>(static_cast<float>(v));
        }
        // Data bytes hold 7 bits, so the 32 bits go out as four groups of 7, lowest first,
        // followed by the top 4 bits: 300 gives 44, 2, 0, 0, 0.
        for (int shift = 0; shift < 28; shift += 7)
            bytes.push_back(static_cast<uint8_t>(bits >> shift & 0x7F));
        bytes.push_back(static_cast<uint8_t>(bits >> 28));
        bytes.push_back(0xF7);
    }
    // The message must fit the engine's event record: F0, at most 64 body bytes, the last byte.
    if (bytes.size() < 2 || bytes.size() > kInlineSysExMaxBody + 2) invalid();
    // Only a whole system-exclusive message goes out as one: F0, data bytes below 0x80, F7.
    if (bytes.front() != 0xF0 || bytes.back() != 0xF7) invalid();
    for (size_t i = 1; i + 1 < bytes.size(); ++i)
        if (bytes[i] >= 0x80) invalid();
    EmitSysEx(std::move(bytes));
    return true;
}

// Emits events that carry a procedure object instead of a message. Arguments are read first, then
// the fields are filled through the reference that EmitProcedure returns.
bool TrackCompiler::RunProcedure(std::string_view cmd) {
    if (cmd == "JUMP") {
        const int32_t target = Time(Arg(1), 0, stretch_);
        if (target < 0) CompileError("Invalid Measure: " + Arg(1));
        EmitProcedure(ProcedureClass::TJumpProc).Counter = target;
    } else if (cmd == "ARP") {
        auto it = std::find(std::begin(kArpModes), std::end(kArpModes), os::upperAscii(Arg(1)));
        if (it == std::end(kArpModes)) CompileError("Invalid Arp: " + Arg(1));
        // The stretch of 100 keeps STRETCH from changing the rate; the ramps read their times in
        // the same way.
        const int32_t rate = Arg(2).empty() ? 0 : Time(Arg(2), 0, 100);
        TProcedure& p = EmitProcedure(ProcedureClass::TArpeggiator);
        p.Param = static_cast<int32_t>(it - std::begin(kArpModes));
        p.Period = rate;
    } else if (cmd == "AUTO") {
        const int32_t parameter = ParsePort(Arg(1));
        const float value = Float(Arg(2), 0.0f);
        TProcedure& p = EmitProcedure(ProcedureClass::TAutoProc);
        p.Param = parameter;
        // The same class serves the $AUTO ramp; equal values and a step of 0 make it a fixed
        // setting.
        p.AutoValue = p.AutoInitial = p.AutoEnd = value;
        p.AutoStep = 0;
    } else if (cmd == "HALT" || cmd == "WAKE" || cmd == "NEXT") {
        EmitProcedure(ProcedureClass::TInstanceProc).Param = cmd == "HALT" ? 0 : cmd == "WAKE" ? 1 : 2;
    } else if (cmd == "GREEN" || cmd == "YELLOW" || cmd == "RED") {
        EmitProcedure(ProcedureClass::TColorProc).Param = cmd == "GREEN"    ? 0xFF00
                                                          : cmd == "YELLOW" ? 0xFFFF
                                                                            : 0xC0FF;
    } else {
        return false;
    }
    return true;
}

bool TrackCompiler::RunRamp(std::string_view cmd) {
    if (cmd == "$AUTO") {
        // The duration is required: it divides the change per step.
        if (Arg(1).empty()) CompileError("Invalid Step: " + line_->statement);
        const int64_t duration = Time(Arg(1), 0, 100);
        const int32_t parameter = ParsePort(Arg(2));
        const float start = Float(Arg(3), 0.0f);
        const float end = Float(Arg(4), 1.0f);
        const int32_t period = std::max(Time(Arg(5), 0, 100), 1);
        // Must stay ahead of the next line, which divides by the duration.
        if (duration <= 0) CompileError("Invalid Step: " + line_->statement);
        // The change per period: start 0, end 1, period 100 and duration 1000 give a step of 0.1.
        const float step = static_cast<float>((double(end) - start) * period / double(duration));
        // A change too small for a float comes out as 0 and is refused together with equal ends.
        if (step == 0 || (step > 0) != (end - start > 0) || end == start)
            CompileError("Invalid Step: " + line_->statement);
        TProcedure& p = EmitProcedure(ProcedureClass::TAutoProc);
        p.Param = parameter;
        p.Period = period;
        p.AutoValue = p.AutoInitial = start;
        p.AutoEnd = end;
        p.AutoStep = step;
        return true;
    }

    ProcedureClass cls;
    int32_t param = 0;
    int32_t maxValue = 127;
    int argIndex = 2; // the start value's argument
    if (cmd == "$CC") {
        cls = ProcedureClass::TFunctionCC;
        param = Clamp(ControllerNumber(Arg(2)), 0, 127);
        // The controller takes the second argument, so the start, end and step sit one place later
        // than for $CAT.
        argIndex = 3;
    } else if (cmd == "$NRPN") {
        cls = ProcedureClass::TFunctionNRPN;
        param = Clamp(ControllerNumber(Arg(2)), 0, 16383);
        maxValue = 16383;
        argIndex = 3;
    } else if (cmd == "$CAT") {
        cls = ProcedureClass::TFunctionCAT;
    } else if (cmd == "$PAT") {
        cls = ProcedureClass::TFunctionPAT;
        param = Clamp(NoteNumber(Arg(2)), 0, 127);
        argIndex = 3;
    } else {
        return false;
    }
    // A period of 0 plays like one sample; it is kept at least that for the player's arithmetic.
    const int32_t period = std::max(Time(Arg(1), 0, 100), 1);
    const std::string& startText = Arg(argIndex);
    const int64_t start = startText.empty() || startText == "-" ? 0 : Clamp(Int(startText, 0), 0, maxValue);
    auto value = [&](const std::string& text, int64_t def) -> int64_t {
        // NRPN ends and steps may be written as fractions of the full 14-bit range.
        if (cls == ProcedureClass::TFunctionNRPN && text.find('.') != std::string::npos)
            return static_cast<int64_t>(std::nearbyint(double(Float(text, 0.0f)) * 16383.0));
        return Int(text, static_cast<int32_t>(def));
    };
    // The fallback for the end is the start, which CheckStep refuses, so a ramp has to name its
    // end; the step falls back to 1. For $NRPN an end of 0.5 gives 8192.
    const int64_t end = value(Arg(argIndex + 1), start);
    const int64_t step = value(Arg(argIndex + 2), 1);
    // Tests the end as written, before it is clamped: for $CC, start 127 and end 200 pass with
    // step 1, though the end is then held to 127.
    CheckStep(start, end, step);
    TProcedure& p = EmitProcedure(cls);
    p.Param = param;
    p.Period = period;
    p.StartValue = p.CurrentValue = static_cast<int32_t>(start);
    // Values past the data range would wrap around on the wire.
    p.EndValue = Clamp(end, 0, maxValue);
    p.StepValue = Clamp(step, INT32_MIN, INT32_MAX);
    return true;
}

// A cue is completed by the next one of its kind, which writes its own position into the earlier
// cue's text and Counter. The last cue of a kind keeps the text it was created with, which for HIT
// is none.
bool TrackCompiler::RunCue(std::string_view cmd) {
    const int64_t q = QuarterFloor();
    const std::string position = FormatPosition(q, song_.SamplesPerClock);
    if (cmd == "HIT") {
        if (pendingHit_ != nullptr) {
            pendingHit_->CueText = "(" + track_.SectionName + ") " + position;
            pendingHit_->Counter = static_cast<int32_t>(q);
        }
        TProcedure& p = EmitProcedure(ProcedureClass::THitProc);
        p.StretchClass = 2;
        pendingHit_ = &p;
    } else if (cmd == "KEY") {
        const std::string key = KeyText(Arg(1));
        if (pendingKey_ != nullptr) {
            pendingKey_->CueText += " >" + key + " " + position;
            pendingKey_->Counter = static_cast<int32_t>(q);
        }
        TProcedure& p = EmitProcedure(ProcedureClass::TKeyProc);
        p.StretchClass = 2;
        p.CueText = "(" + key + ")";
        pendingKey_ = &p;
    } else if (cmd == "KICK") {
        const bool on = Arg(1) != "OFF";
        const std::string sign = on ? "+" : "-";
        if (pendingKick_ != nullptr) {
            // A KICK followed by KICK OFF thus reads (+) and then a minus with the position where
            // it stops.
            pendingKick_->CueText += " " + sign + position;
            pendingKick_->Counter = static_cast<int32_t>(q);
        }
        TProcedure& p = EmitProcedure(ProcedureClass::TKickProc);
        p.StretchClass = 2;
        p.CueText = "(" + sign + ")";
        p.KickOn = on;
        pendingKick_ = &p;
        // Tells Run that the latest line was a kick cue, so that no closing KICK OFF is added
        // after it.
        lastWasKick_ = true;
    } else {
        return false;
    }
    return true;
}

// Starts a ramp, replacing a running one; UpdateVelocityRamp then moves it at the start of later
// lines. The last period and the present offset serve as defaults.
void TrackCompiler::RunVelocityRamp() {
    const int32_t period = Time(Arg(1), static_cast<int32_t>(rampPeriod_), 100);
    // The ramp's clock would never move.
    if (period <= 0) CompileError("Invalid Period: " + line_->statement);
    // The start value takes effect at once. The clamp is there for the cast, as the offset has 64
    // bits and Int takes 32.
    velocityOffset_ =
        Int(Arg(2), static_cast<int32_t>(std::clamp<int64_t>(velocityOffset_, INT32_MIN, INT32_MAX)));
    const int64_t end = Int(Arg(3), static_cast<int32_t>(velocityOffset_));
    const int64_t step = Int(Arg(4), 1);
    CheckStep(velocityOffset_, end, step);
    rampActive_ = true;
    // The first step falls as soon as the time moves past this line.
    rampNextTime_ = currentTime_;
    rampPeriod_ = period;
    rampValue_ = velocityOffset_;
    rampEnd_ = end;
    rampStep_ = step;
}

// Helpers.

int32_t TrackCompiler::Time(std::string_view text, int32_t previous, int32_t stretch,
                            bool negativesAllowed) const {
    // Turns a parse error into a SequenceError that names the file, the track and, if known, the
    // line. CompileError does not return, so no value is needed after the catch. Clocks, Int and
    // Float work the same way.
    try {
        return ParseTime(text, previous, stretch, negativesAllowed, song_.SamplesPerClock);
    } catch (const SeqParseError& e) {
        CompileError(e.what());
    }
}

int64_t TrackCompiler::Clocks(std::string_view text) const {
    try {
        return PositionClocks(text);
    } catch (const SeqParseError& e) {
        CompileError(e.what());
    }
}

int32_t TrackCompiler::Int(std::string_view text, int32_t def) const {
    try {
        return ParseInt(text, def);
    } catch (const SeqParseError& e) {
        CompileError(e.what());
    }
}

float TrackCompiler::Float(std::string_view text, float def) const {
    try {
        return ParseFloat(text, def);
    } catch (const SeqParseError& e) {
        CompileError(e.what());
    }
}

int32_t TrackCompiler::ControllerNumber(std::string_view text) const {
    // Names are tried first and other text is read as a number. The range is left to the callers,
    // because CC stops at 127 and NRPN at 16383.
    if (const NamedValue* n = Find(kControllerNames, text)) return n->value;
    return Int(text, 0);
}

int32_t TrackCompiler::NoteNumber(std::string_view text) const {
    // C3 gives (3 + 2) * 12 + 0 = 60, and C alone uses the current octave. Text without a note
    // name, such as 60, is read as a number. No transpose is added.
    size_t cut = text.find_first_of("0123456789-");
    std::string_view name = cut == std::string_view::npos ? text : text.substr(0, cut);
    if (std::optional<int32_t> semitone = NoteName(name); semitone && !name.empty()) {
        const int64_t octave = cut == std::string_view::npos ? octave_ : Int(text.substr(cut), 0);
        return Clamp((octave + 2) * 12 + *semitone, 0, 127);
    }
    return Int(text, 0);
}

int32_t TrackCompiler::ParsePort(std::string_view text) const {
    // Searching from index 1 keeps a leading minus from being taken as the separator.
    size_t dash = text.find('-', 1);
    // 2-5 gives (2 - 1) * 16 + 5 = 21; a plain number is used as it is.
    int64_t v = dash == std::string_view::npos
                    ? Int(text, 0)
                    : (int64_t(Int(text.substr(0, dash), 0)) - 1) * 16 + Int(text.substr(dash + 1), 0);
    return Clamp(v, 1, 128);
}

// The step must be nonzero and point from the start to the end, or the ramp would never arrive.
void TrackCompiler::CheckStep(int64_t start, int64_t end, int64_t step) const {
    if (step == 0 || end == start || (step > 0) != (end > start))
        CompileError("Invalid Step: " + line_->statement);
}

int64_t TrackCompiler::QuarterFloor() const {
    // Held to at least 1 because it is used as a divisor.
    const int64_t quarter = std::max<int64_t>(int64_t(song_.SamplesPerClock) * kClocksPerQuarter, 1);
    int64_t q = currentTime_ / quarter;
    // Division truncates toward zero, so a negative time needs one more quarter down: -1 with a
    // quarter of 2400 gives -2400, not 0.
    if (currentTime_ < 0 && currentTime_ % quarter != 0) --q;
    return q * quarter;
}

// The event has no time yet; PlaceLineEvents sets it once the line is done. Events of one line
// keep the order of these calls.
void TrackCompiler::Emit(int32_t message) {
    LineEvent le;
    le.event.Message = message;
    lineEvents_.push_back(std::move(le));
}

void TrackCompiler::EmitNote(int32_t message, int64_t offTime) {
    LineEvent le;
    le.event.Message = message;
    // The end before any shift; PlaceLineEvents adds the same shift here as to the start, so the
    // length is kept unless a time is held at 0.
    le.offTime = offTime;
    lineEvents_.push_back(std::move(le));
}

void TrackCompiler::EmitSysEx(std::vector<uint8_t> bytes) {
    LineEvent le;
    // Message holds only the status; SysEx has the whole message, F0 and F7 included.
    le.event.Message = 0xF0;
    le.event.SysEx = std::move(bytes);
    lineEvents_.push_back(std::move(le));
}

TProcedure& TrackCompiler::EmitProcedure(ProcedureClass c) {
    LineEvent le;
    le.event.Procedure = std::make_unique<TProcedure>();
    le.event.Procedure->Class = c;
    // Taken before the event is moved away. The object has its own heap block, so this reference
    // and the pending cue pointers made from it stay good while events move between vectors.
    TProcedure& p = *le.event.Procedure;
    lineEvents_.push_back(std::move(le));
    return p;
}

} // namespace dv
