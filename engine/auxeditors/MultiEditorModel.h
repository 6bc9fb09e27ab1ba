#pragma once
// The multi editor without its window: the parameter messages that arrive from MIDI (kind 10 GUI
// events in Performance mode), the play states a click on a part name requests, and the colour
// its header shows.
//
// A message comes from outside: every field is read only within its payload (a numeric address
// is 3 bytes, a value 6), a name must end inside it, and a single that is not finite is ignored.
#include <cstdint>
#include <optional>
#include <string>

namespace mv {

struct ParameterMessage {
    bool Numeric = false;
    int32_t Id = 0;   // numeric: first byte x 128 + second
    int32_t Lane = 0; // numeric: the lane byte (0 all bound voices, n voice n - 1, $FF none)
    std::string Name; // named
    char Type = 0;    // 'I' or 'S'
    int32_t Integer = 0;
    float Single = 0.0f;
};

std::optional<ParameterMessage> DecodeParameterMessage(const uint8_t* payload, int32_t length);

// The bound voices a numeric message writes: first..last (inclusive); none (first > last) for ids
// other than 1..4, the lane byte $FF or a lane beyond the part's last voice.
struct VoiceSpan {
    int32_t First = 0, Last = -1;
};
VoiceSpan NumericMessageVoices(const ParameterMessage& m, int32_t lastVoiceIndex);

// Play states of a part in Performance mode: 0 playing, 1 no new notes, 2 muted output (a
// side-chain source keeps running).
int32_t NextRequestedState(int32_t current, bool sideChain);
// The header colour after a click: yellow while the request waits for the engine, else red (1),
// purple (2), and for 0 the section colour while voices sound, else the window colour.
uint32_t PartStateColor(int32_t requested, int32_t applied, bool sounding, uint32_t sectionColor,
                        uint32_t windowColor);

// The part-name caption: "*" in front of a modified part; in Performance mode the own name, the
// host's name, else the file title ("None" in any case counts as empty); normally the file name
// without its folder.
std::string PartCaption(bool performance, bool modified, const std::string& ownName,
                        const std::string& hostName, const std::string& patchFile);

// Controller rows in Performance mode. A part button v (1..16) moves the start of row v (1..8) or
// v - 8 (9..16): 1..8 between the row's start (0, or 1 in the alternate view) and 19; 9..16 between
// 31 (+1 in the alternate view) and 50.
int32_t RowStartAfterPartButton(int32_t v, int32_t current, bool alternateView);
// The list position a row start selects in a column list of listSize bindings: the start itself
// within the list; a start past its end (19, 31 and 50 reach beyond two parts' 18 bindings) goes
// back to the list's first binding, never into a binding of another place in the list.
int32_t RowPositionOfStart(int32_t start, int32_t listSize);
// The first controller row of bank q (0..3): 8q, the last bank ending at the last column; never
// below 0 (with four columns always 0).
int32_t BankOffset(int32_t q, int32_t columns);

// The named parameter the multi editor keeps for itself in Performance mode: the addressed
// part's arpeggiator mode.
inline constexpr const char* kArpModeParameter = "Voice.ArpMode";
// Whether mode is an arpeggiator mode: 0 off, 1..6, 1001..1006 the same with hold.
bool ArpModeCode(int32_t mode);

} // namespace mv

namespace mv {

struct XPatch;

// The voice-parameter table: the byte position in the voice record of the field numeric
// parameter messages 1..4 write (the voice's four modulation trims, lane by lane); 0 for every
// other id, so nothing is reached through them. The one table both editors use.
int32_t VoiceParameterOffset(int32_t id);

// A numeric message written into the part's bound voices (every voice for lane byte 0, voice n - 1
// for n): the single for type S, the integer's bits for I. The number of voices written; 0 for a
// named message, an id without a field, the lane byte $FF or a voice the part does not have.
int32_t ApplyVoiceParameter(XPatch& patch, const ParameterMessage& message);

} // namespace mv

namespace mv {

struct XPatch;

// What the multi editor needs of the engine's parts (1-based part numbers); the sound editor
// implements it, tests use a stand-in.
class IMultiEditorParts {
public:
    virtual ~IMultiEditorParts() = default;
    virtual int32_t PartCount() const = 0;
    virtual XPatch* PartPatch(int32_t part) = 0;
    virtual std::string PartLabel(int32_t part) const = 0;
    virtual std::string PartName(int32_t part) const = 0; // PartCaption of the part
    virtual bool PerformanceMode() const = 0;
    virtual int32_t PartChannel(int32_t part) const = 0; // 0..15, $FF off
    virtual void SetPartChannel(int32_t part, int32_t channel) = 0;
    virtual int32_t PartPolyphony(int32_t part) const = 0; // last voice index + 1
    virtual void SetPartPolyphony(int32_t part, int32_t voices) = 0;
    virtual void LoadPatch(int32_t part) = 0;    // the load dialog for the part
    virtual void ShowTouchPad(int32_t part) = 0; // F12 + click on a name
    virtual bool TouchPadKeyHeld() const = 0;    // F12
    virtual int32_t RequestedState(int32_t part) const = 0;
    virtual int32_t AppliedState(int32_t part) const = 0;
    virtual bool Sounding(int32_t part) const = 0;
    virtual bool SideChainSource(int32_t part) const = 0; // another part's side chain is this one
    // The request waits for the engine unless applyNow (Ctrl).
    virtual void RequestState(int32_t part, int32_t state, bool applyNow) = 0;
    // A parameter message that names its parameter: the editor's registry takes it for the part.
    virtual void ApplyNamedParameter(int32_t part, const ParameterMessage& message) = 0;
    // The part's arpeggiator mode (a code ArpModeCode accepts), handed on to its arpeggiator.
    virtual void SetArpMode(int32_t part, int32_t mode) = 0;
};

} // namespace mv
