#pragma once
// XMulti: one timbral part. It owns the part's MIDI front end (channel filter, key zones, chord
// memory, controllers, note routing with unison, priorities and stealing) and its share of the
// voices, and keeps the half-band decimators of its oversampled signal.
//
// The MIDI handlers run on the audio thread, without the engine lock, also for parts that a
// worker renders: they meet rendering only through each voice's lock byte. The voice-count and
// channel operations run on the GUI thread inside the part lock, or while the engine is suspended.
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/core/XArpeggiator.h"
#include "engine/frame/HalfbandDecimator.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"

namespace mv {

class XSynthCore;
struct XVoice;

class XMulti;
struct EngineProcessValues;
// Handler of a status nibble (the message is 4 bytes: status, data 1, data 2, port byte).
using PartStatusHandler = void (*)(XMulti& part, uint8_t m[4]);
// Handler of a control change: the value (mapped for controller 1), its number and its response.
using PartControllerHandler = void (*)(XMulti& part, int32_t value, int32_t cc, float response);

// Appends a code to the part's control-event queue for the editor's timer. The count stops at
// 1023; further codes overwrite the entry after the last counted one.
void QueueControlEvent(XPatch& patch, int32_t code);
// The response of controller input k (0..131) to a value: v x Scale + Offset, then at least Min,
// then at most Max.
float ControllerResponse(const XPatch& patch, int32_t k, float value);
// Entry k (0..127) of unison row j (0..3): the 16 entries of the unison table, continued beyond
// them so that parts with more voices still spread.
float UnisonSpreadValue(int32_t row, int32_t k);

class XMulti {
public:
    // Creates part partNumber (1..32) on its record, which lies in the synthesizer's block. Without
    // a synthesizer (tests) the part has no engine record and the caller sets PartTable.
    XMulti(int32_t partNumber, XSynthCore* synth, XPatch* record);
    ~XMulti();
    XMulti(const XMulti&) = delete;
    XMulti& operator=(const XMulti&) = delete;

    // ---- MIDI (audio thread) ----
    // The part's entry for every event; may change m in place (the chord memory's notes).
    void HandlePartMidi(uint8_t m[4]);
    // The status handler of m's high nibble.
    void RunStatusHandler(uint8_t m[4]);
    // The channel filter: the message's channel is one of the part's channels.
    bool ListensTo(const uint8_t m[4]) const;
    // Hands a message to the arpeggiator's part and the parts after it, until one claims it.
    static void ForwardToPartChain(XArpeggiator& arpeggiator, uint8_t m[4]);

    // The note path after the step sequencers: the chord memory, then for each note the
    // arpeggiator or the note handler. Changes m's note byte.
    void RouteNote(uint8_t m[4]);
    // The note-on zones and state: the part would try to place this note.
    bool TakesNoteOn(int32_t note, int32_t velocity) const;
    // For an overflow part that a worker renders: whether the part will place the note-on m
    // completely (claim it), judged on the audio thread from the voices free now less those
    // held for messages still on their way. Holds the voices the message may take in
    // `reserved`; the worker gives them back when it delivers the message.
    bool ReserveOverflowVoices(const uint8_t m[4], int32_t& reserved);
    // The same for a note the overflow chain hands on (no chord memory, no arpeggiator).
    bool ReserveChainVoices(const uint8_t m[4], int32_t& reserved);
    void PartNoteOn(uint8_t m[4]);
    void PartNoteOff(uint8_t m[4]);
    void PartController(uint8_t m[4]);
    void SetupUnisonVoice(int32_t position, int32_t count, int32_t voiceIndex, int32_t channel);
    void PartPlayNote();
    void PartAllNotesOff();
    void PartReleaseAllVoices();
    // The part's system-exclusive body, handed to its editor window.
    void PostPartSysEx(int32_t length, const uint8_t* payload);

    // ---- Voices and channels (GUI thread, part locked) ----
    void AssignPartChannels();
    void AllocVoiceLaneBuffers();
    void InitHalfbandFilters();
    // The record's last voice index (and its copy) already holds the new value.
    void SetPartVoiceCount(int32_t oldLast, bool initFilters);
    void ResetPartVoices();
    // ResetPartVoices' voice part for the part's renderer: every voice made fresh with the comb
    // lines it holds (zeroed), nothing derived again, nothing taken or freed.
    void ClearPartVoices();
    // The patch's Polyphony (above 0) sets the part's voice count; the previous count is staged
    // for the next patch initialisation. Run after a patch is loaded.
    void ApplyPatchPolyphony();
    void SetVoiceSpread();
    // After an operator edit: the sounding voices take the new operator pitch, keyboard and
    // velocity set-up, as at their note-on.
    void RetuneSoundingOperators();

    // Voice k of the part's list (0..last voice index), or null.
    XVoice* Voice(int32_t k) const;
    // The last voice index, never beyond the list.
    int32_t LastVoiceIndex() const {
        return Patch->LastVoice < kMaxPartVoices ? Patch->LastVoice : kMaxPartVoices - 1;
    }

    // ---- Fields ----
    XPatch* Patch; // the part's record (not owned)
    int32_t NrpnNumber = 0;
    int32_t NrpnValues[128] = {};
    PartControllerHandler ControllerHandlers[128];
    PartStatusHandler StatusHandlers[16];
    XMultiArpeggiator Arpeggiator;
    int32_t Channels[4] = {}; // port nibble or'ed with a channel
    // The sound editor's window (its GUI event ring), set and cleared by the window's thread. The
    // audio thread counts itself in EditorPosts while it posts, so a window that goes waits for
    // a post under way (DetachEditorForm) and never for anything else.
    std::atomic<void*> EditorForm{nullptr};
    std::atomic<int32_t> EditorPosts{0};
    // The window's thread: no post reaches the window once this returns.
    void DetachEditorForm();
    int32_t LastVoice = -1; // the voice started last
    int32_t PartId;         // port << 4 or channel
    int32_t NoteCounter = 0;
    std::atomic<int32_t> RequestedState{0}; // 0 normal, 1 no new notes, 2 muted
    std::atomic<int32_t> State{0};          // applied by the part's renderer, read by the audio thread
    std::atomic<int32_t> ReservedVoices{0}; // voices held for queued overflow note-ons
    int32_t PartNumber;
    int32_t BankLsb = 0;
    XPartRouting Routing{-1, 0}; // the part's two link settings
    std::string Name;            // the part's own name (Multi editor), at most 16 characters
    bool ChannelMono = false;
    // Set by the editor's drain thread, read by the host's thread (saves, the automatic save at close).
    std::atomic<bool> Modified{false};
    bool Overflow = false;
    bool Claimed = false;
    XSynthCore* Synthesizer;
    // The settings of the part's engine (the process's for a part of no engine).
    const EngineProcessValues& Settings() const;
    // The engine's parts in part-number order (the synthesizer's Parts), for the overflow chain
    // and the editor's part slots.
    XMulti* const* PartTable = nullptr;
    int32_t PartTableCount = 0;
    // Half-band states: first stage 0 and 1, final stage 2.
    alignas(16) HalfbandState Decimators[3];

private:
    bool ReserveVoicesFor(int32_t notes, int32_t& reserved);
    // Takes back the voice at the own list's attached count from the part that borrowed it;
    // false when that voice is not lent.
    bool ReclaimLentVoice();
    void InstallHandlers();
    void StartPosition(int32_t position, int32_t count, int32_t note, int32_t velocity, int32_t channel,
                       bool& ended);
    void ReleaseNote(int32_t note, int32_t releaseVelocity, int32_t channel);
    void ReturnToHeldNote(XVoice& v);
    void ResetLfos(int32_t event);
};

} // namespace mv
