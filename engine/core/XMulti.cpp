/*
 * Runs one part of the synthesizer: it prepares the part's patch record, sends MIDI messages
 * through a handler table and routes the arpeggiator's notes back into the part. A message is four
 * bytes (status, two data bytes, port); RunStatusHandler settles the voices before the handler
 * picked by the status nibble touches them. Start, continue and stop reach the arpeggiator this
 * way, and the first two also restart LFO phases. Messages to the editor go the other way, counted
 * so that detaching the form can wait for posts in progress.
 */
#include "engine/core/XMulti.h"

#include "common/RelaxedCells.h"
#include "engine/core/PartGuiEvents.h"
#include "engine/core/XMultiHandlers.h"
#include "engine/core/XSynthCore.h"
#include "engine/core/XSynthGlobals.h"
#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/voice/PartVoicing.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"

#include <thread>

namespace mv {
namespace {

// Without an engine or its globals every cell is null, so a part can also be built on its own.
XEngineCells CellsOf(XSynthCore* synth) {
    XSynthGlobals* g = synth ? synth->Globals() : nullptr;
    if (!g) return XEngineCells{nullptr, nullptr, nullptr, nullptr, nullptr};
    return XEngineCells{
        reinterpret_cast<const float*>(&g->Constants[kZero]),  g->AutoMod,     nullptr, &synth->PartRates,
        reinterpret_cast<const float*>(&g->Constants[kTempo]), &synth->Samples};
}

} // namespace

// Arpeggiator's constructor already reads this part's Patch, so Patch has to be declared ahead of
// it in the class. PartNumber counts from 1 and PartId from 0.
XMulti::XMulti(int32_t partNumber, XSynthCore* synth, XPatch* record)
    : Patch(record), Arpeggiator(*this, synth), PartId(partNumber - 1), PartNumber(partNumber),
      Synthesizer(synth) {
    if (synth) {
        PartTable = synth->Parts;
        PartTableCount = synth->PartCount;
    }
    Patch->PartIndex = partNumber - 1;
    SetupPatchRecord(*Patch, synth ? synth->Globals() : nullptr, CellsOf(synth),
                     synth ? synth->Memory() : nullptr);
    InitPartPatch(Routing, *Patch, true);
    // Staging reads the arpeggiator keys out of the record, so it comes after the record has been
    // set up.
    Arpeggiator.StageFromPatch(*Patch);
    InitPartVoicing(*Patch, partNumber);
    // Every part renders from a prepared patch, not only part 1: the others get voices in the multi
    // mode before anything loads into them.
    ScaleEnvelopeSteps(*Patch);
    Patch->BoundVoiceCount = 16;
    InstallHandlers();
    InitHalfbandFilters();
}

const EngineProcessValues& XMulti::Settings() const {
    return Synthesizer ? Synthesizer->Values : ProcessValues();
}

XMulti::~XMulti() {
    FinalizePatch(*Patch);
}

// LastVoice is an inclusive index, so -1 means no voices and every k gives null. Callers test the
// result.
XVoice* XMulti::Voice(int32_t k) const {
    if (k < 0 || k > Patch->LastVoice || k >= kMaxPartVoices) return nullptr;
    return Patch->BoundVoices[k];
}

void XMulti::InitHalfbandFilters() {
    for (HalfbandState& state : Decimators) InitHalfbandState(state, LoadRelaxed(Patch->Oversample));
}

void XMulti::RunStatusHandler(uint8_t m[4]) {
    TouchVoices(Patch->Render);
    // Notes, steals and controllers read and write the voices: their records first, each by its
    // lock, which writes back whichever pack keeps the voice.
    FlushKeptVoices(*Patch, true);
    // The high nibble of a byte is 0..15, so the index needs no range check: 0x93 picks entry 9,
    // and statuses without a handler land in EmptyStatus.
    StatusHandlers[m[0] >> 4](*this, m);
}

void XMulti::PartPlayNote() {
    // Sustain is cleared even when the patch has no note to play and the next line returns.
    Patch->Voicing.Sustain = 0;
    if (Patch->PlayNote < 0 || Patch->LastVoice < 0) return;
    // PartId is split into channel and port: PartId 18 gives status 0x92 and port byte 0x10.
    uint8_t m[4] = {uint8_t(0x90 | (PartId & 15)), uint8_t(Patch->PlayNote & 127), 127,
                    uint8_t(PartId & 0xF0)};
    HandlePartMidi(m);
}

void XMulti::PartAllNotesOff() {
    uint8_t m[4] = {uint8_t(0xB0 | (PartId & 15)), 123, 0, uint8_t(PartId & 0xF0)};
    PartController(m);
}

void XMulti::PostPartSysEx(int32_t length, const uint8_t* payload) {
    if (length < 0 || (length > 0 && !payload)) return;
    // The count goes up before the form is loaded. DetachEditorForm clears the form before it
    // reads the count, so either this call sees null or the detach sees the count and waits.
    EditorPosts.fetch_add(1);
    if (void* form = EditorForm.load()) {
        // Parts can share one patch record, so the message is posted once for each part number
        // that uses it.
        for (int32_t b = 1; b <= PartTableCount; ++b) {
            const XMulti* part = PartTable[b - 1];
            if (part && part->Patch == Patch)
                PostPartGuiEvent(form, kGuiParameterMessage, b, payload, length, this);
        }
    }
    EditorPosts.fetch_sub(1, std::memory_order_release);
}

// On return, no post that loaded the old form is still running. Calling this from inside a post
// would spin forever, as that post's own count never drops.
void XMulti::DetachEditorForm() {
    EditorForm.store(nullptr);
    while (EditorPosts.load() != 0) std::this_thread::yield();
}

// MIDI start and continue: the lanes whose keep-mask is 0 restart their LFO phases, in the part
// and in every voice, and so do the effects' LFOs that follow realtime sync.
void XMulti::ResetLfos(int32_t event) {
    XPatch& p = *Patch;
    XPartVoicing& pv = p.Voicing;
    for (int l = 0; l < 4; ++l) {
        if (!pv.LfoKeep[event][l]) pv.LfoPhase[l] = LoadRelaxed(p.LfoResetPhase[l]);
        if (!pv.AuxLfoKeep[event][l]) pv.AuxLfoPhase[l] = LoadRelaxed(p.AuxLfoResetPhase[l]);
    }
    for (const XEffectRow* row : EffectRows())
        if (row->SyncRestart) row->SyncRestart(p, event);
    for (int32_t k = 0; k <= p.LastVoice; ++k) {
        XVoice* v = Voice(k);
        if (!v) continue;
        // Each voice is locked only while its own phases are written.
        VoiceLockGuard lock(*v, VoiceLockNoteOn);
        for (int l = 0; l < 4; ++l) {
            if (!pv.LfoKeep[event][l]) {
                v->LfoPhase[l] = LoadRelaxed(p.LfoResetPhase[l]);
                v->LfoSync[l] = 1.0f;
            }
            if (!pv.AuxLfoKeep[event][l]) {
                v->AuxLfoPhase[l] = LoadRelaxed(p.AuxLfoResetPhase[l]);
                v->AuxLfoSync[l] = 1.0f;
            }
        }
    }
}

namespace {

// The empty handlers fill unused table entries, so dispatch never meets a null pointer.
void EmptyStatus(XMulti&, uint8_t*) {}
void EmptyController(XMulti&, int32_t, int32_t, float) {}

void NoteOffStatus(XMulti& part, uint8_t m[4]) {
    part.PartNoteOff(m);
}
void NoteOnStatus(XMulti& part, uint8_t m[4]) {
    part.PartNoteOn(m);
}
void ControllerStatus(XMulti& part, uint8_t m[4]) {
    part.PartController(m);
}

void SystemStatus(XMulti& part, uint8_t m[4]) {
    switch (m[0] & 15) {
    case 0x2: { // the part state asked by the multi editor or the chunk, applied between frames
        // The message carries no state itself; the value is read when the message is handled, so
        // of several quick requests the latest wins.
        const int32_t state = part.RequestedState.load();
        // State 2 sets every lane gate to 0; any other state sets all bits (-1).
        for (int32_t& lane : part.Patch->Voicing.LaneGate) lane = state == 2 ? 0 : -1;
        part.State.store(state, std::memory_order_relaxed);
        break;
    }
    case 0xA:
        part.Arpeggiator.ArpStart();
        break;
    case 0xB:
        part.Arpeggiator.ArpContinue();
        break;
    case 0xC:
        part.Arpeggiator.ArpStop();
        break;
    default:
        break;
    }
}

} // namespace

void XMulti::InstallHandlers() {
    // Both tables are filled with empty handlers first, since the real ones then overwrite their
    // entries.
    for (PartStatusHandler& h : StatusHandlers) h = EmptyStatus;
    for (PartControllerHandler& h : ControllerHandlers) h = EmptyController;
    StatusHandlers[0x8] = NoteOffStatus;
    StatusHandlers[0x9] = NoteOnStatus;
    StatusHandlers[0xA] = PolyPressureStatus;
    StatusHandlers[0xB] = ControllerStatus;
    StatusHandlers[0xC] = ProgramChangeStatus;
    StatusHandlers[0xD] = ChannelPressureStatus;
    StatusHandlers[0xE] = PitchBendStatus;
    StatusHandlers[0xF] = [](XMulti& part, uint8_t m[4]) {
        SystemStatus(part, m);
        const int32_t low = m[0] & 15;
        // Status 0xFA starts the arpeggiator in SystemStatus and then resets the LFOs; 0xFB does
        // the same for continue, with its own row of keep-masks.
        if (low == 0xA) part.ResetLfos(kSyncStart);
        if (low == 0xB) part.ResetLfos(kSyncContinue);
    };
    InstallControllerHandlers(ControllerHandlers);
}

// ---- The part's arpeggiator outputs ----

XMultiArpeggiator::XMultiArpeggiator(XMulti& part, XSynthCore* synth)
    : XArpeggiator(part.Patch, synth ? &synth->SamplesPerWholeNote : nullptr), Part(part) {}

// Notes are dropped while the patch is locked for editing or has no voices. Otherwise an overflow
// part that is not ChannelMono hands the note to the part chain, and any other part plays it
// itself.
void XMultiArpeggiator::NoteOnOut(int32_t note, int32_t velocity) {
    XPatch& p = *Part.Patch;
    if (p.EditLock.load() > 0 || p.LastVoice < 0) return;
    uint8_t m[4] = {uint8_t(0x90 | (Part.PartId & 15)), uint8_t(note & 127), uint8_t(velocity & 127),
                    uint8_t(Part.PartId & 0xF0)};
    if (Part.Overflow && !Part.ChannelMono)
        XMulti::ForwardToPartChain(*this, m);
    else
        Part.PartNoteOn(m);
}

// Uses the same tests as NoteOnOut, so a release takes the route of its note as long as Overflow
// and ChannelMono have not changed in between.
void XMultiArpeggiator::NoteOffOut(int32_t note, int32_t velocity) {
    XPatch& p = *Part.Patch;
    if (p.EditLock.load() > 0 || p.LastVoice < 0) return;
    uint8_t m[4] = {uint8_t(0x80 | (Part.PartId & 15)), uint8_t(note & 127), uint8_t(velocity & 127),
                    uint8_t(Part.PartId & 0xF0)};
    if (Part.Overflow && !Part.ChannelMono)
        XMulti::ForwardToPartChain(*this, m);
    else
        Part.PartNoteOff(m);
}

} // namespace mv
