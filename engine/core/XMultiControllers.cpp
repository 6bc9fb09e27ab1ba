// The part's controller, pressure, pitch-bend and program-change handlers.
#include <algorithm>
#include <atomic>

#include "common/RelaxedCells.h"
#include "engine/core/PartGuiEvents.h"
#include "engine/core/XMulti.h"
#include "engine/core/XMultiHandlers.h"
#include "engine/core/XSynthCore.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/ControlEventQueue.h"

namespace mv {
namespace {

// Indices 0..127 are the controllers themselves. The inputs from here on continue the same
// numbering, so one index selects both a response row and a value cell. 131 is the exception: as a
// row it serves every NRPN parameter, as a cell it is only parameter 0.
constexpr int32_t kPitchBendInput = 128;
constexpr int32_t kChannelPressureInput = 129;
constexpr int32_t kPolyPressureInput = 130;
constexpr int32_t kNrpnInput = 131;
constexpr int32_t kNrpnCells = 131;
constexpr int32_t kNotePressureCells = 258;

// Controller cells are read by the renderers while the audio thread writes them.
inline void StoreCell(XPatch& p, int32_t cell, float x) {
    std::atomic_ref<float>(p.ControllerValues[cell]).store(x, std::memory_order_relaxed);
}
inline float LoadCell(XPatch& p, int32_t cell) {
    return std::atomic_ref<float>(p.ControllerValues[cell]).load(std::memory_order_relaxed);
}

// Queues the cell's change for the editor's drain and wakes the drain.
void queueControlEvent(XMulti& part, int32_t code) {
    // Push before waking, so the drain finds the code when it runs. A part without a synthesizer
    // has no drain to wake.
    QueueControlEvent(*part.Patch, code);
    if (part.Synthesizer) part.Synthesizer->ControlEventsQueued.set();
}

// Data entry: the 14-bit value of the selected NRPN parameter.
void DataEntry(XMulti& part, int32_t value14) {
    XPatch& p = *part.Patch;
    const int32_t n = part.NrpnNumber & 127;
    part.NrpnValues[n] = value14;
    StoreCell(p, kNrpnCells + n, ControllerResponse(p, kNrpnInput, float(value14)));
    queueControlEvent(part, kNrpnCells + n);
}

void DataEntryMsb(XMulti& part, int32_t value, int32_t, float) {
    // The low seven bits restart at zero: a value of 5 gives 640, until an LSB refines it.
    DataEntry(part, value * 128);
}

// An LSB refines its MSB controller by its own scaled response.
void Lsb(XMulti& part, int32_t, int32_t cc, float x) {
    XPatch& p = *part.Patch;
    const int32_t msb = cc - 32;
    // Only the MSB controller's Scale row is applied, because its Offset is already in the cell.
    StoreCell(p, msb, LoadCell(p, msb) + x * LoadRelaxed(p.ControllerResponse[0][msb]));
}

void DataEntryLsb(XMulti& part, int32_t value, int32_t cc, float x) {
    Lsb(part, value, cc, x);
    // The mask keeps the upper seven bits and replaces the lower ones: 640 followed by an LSB of 3
    // gives 643.
    DataEntry(part, (part.NrpnValues[part.NrpnNumber & 127] & 0x3F80) | value);
}

void BankSelectLsb(XMulti& part, int32_t value, int32_t, float) {
    part.BankLsb = value;
}

void Sustain(XMulti& part, int32_t, int32_t, float) {
    XPatch& p = *part.Patch;
    // Tests the response that PartController has just stored, not the raw value, so the part's
    // response rows decide what counts as pedal down.
    if (LoadCell(p, 64) != 0.0f) {
        p.Voicing.Sustain = 1;
        return;
    }
    // Cleared before the loop, so that the postponed note-offs run with the pedal already up.
    p.Voicing.Sustain = 0;
    for (int32_t k = 0; k <= p.LastVoice; ++k)
        if (XVoice* v = part.Voice(k); v && v->ReleasePending) VoiceNoteOff(*v, 0);
}

void NrpnLsb(XMulti& part, int32_t value, int32_t, float) {
    part.NrpnNumber = value;
}

void AllNotesOff(XMulti& part, int32_t, int32_t, float) {
    part.PartReleaseAllVoices();
}

void MonoOn(XMulti& part, int32_t value, int32_t, float) {
    // Only the low four bits count: a value of 18 selects position 2.
    part.Arpeggiator.SetPatternPosition(value & 15);
}

} // namespace

void QueueControlEvent(XPatch& p, int32_t code) {
    PushControlEvent(p, code, 0); // a full queue drops and counts it: the audio thread never waits
}

// The response rows and the curves are automated while messages arrive: relaxed loads.
float ControllerResponse(const XPatch& p, int32_t k, float value) {
    const auto& rows = p.ControllerResponse;
    // With Scale 0.5, Offset 10, Min 0 and Max 40, a value of 64 gives 42 and is limited to 40. If
    // Min lies above Max, Max wins because it is applied last.
    float x = value * LoadRelaxed(rows[0][k]) + LoadRelaxed(rows[1][k]);
    x = std::max(x, LoadRelaxed(rows[2][k]));
    return std::min(x, LoadRelaxed(rows[3][k]));
}

// Fills only these entries. PartController calls its entry without a null check, so the rest of
// the table must already hold a handler.
void InstallControllerHandlers(PartControllerHandler* h) {
    h[6] = DataEntryMsb;
    h[38] = DataEntryLsb;
    h[32] = BankSelectLsb;
    for (int32_t cc = 33; cc <= 63; ++cc)
        if (cc != 38) h[cc] = Lsb;
    h[64] = Sustain;
    h[98] = NrpnLsb;
    h[120] = AllNotesOff;
    h[123] = AllNotesOff;
    h[126] = MonoOn;
}

void XMulti::PartController(uint8_t m[4]) {
    XPatch& p = *Patch;
    const int32_t cc = m[1] & 127;
    int32_t value = m[2] & 127;
    if (cc == 1) value = VelocityCurveByte(LoadRelaxed(p.ModWheelCurve), value);
    const float x = ControllerResponse(p, cc, float(value));
    // The cell must be written before the handler runs: Sustain reads cell 64 back.
    StoreCell(p, cc, x);
    queueControlEvent(*this, cc);
    ControllerHandlers[cc](*this, value, cc, x);
}

void XMulti::PartReleaseAllVoices() {
    XPatch& p = *Patch;
    p.Voicing.Sustain = 0;
    for (int32_t k = 0; k <= p.LastVoice; ++k) {
        XVoice* v = Voice(k);
        // Voices that wait only for the pedal are included, since no later pedal release would
        // find Sustain set for them.
        if (v && (VoiceIsHeld(*v) || v->ReleasePending)) VoiceNoteOff(*v, 0);
    }
    Arpeggiator.ResetArpeggiatorNotes();
}

void PolyPressureStatus(XMulti& part, uint8_t m[4]) {
    XPatch& p = *part.Patch;
    const int32_t value = VelocityCurveByte(LoadRelaxed(p.PolyPressureCurve), m[2]);
    const float x = ControllerResponse(p, kPolyPressureInput, float(value));
    StoreCell(p, kPolyPressureInput, x);
    // The pressure is also kept per note: note 60 goes to cell 318. Only the shared cell is
    // announced to the editor.
    StoreCell(p, kNotePressureCells + (m[1] & 127), x);
    queueControlEvent(part, kPolyPressureInput);
}

void ProgramChangeStatus(XMulti& part, uint8_t m[4]) {
    if (!part.Settings().ProgramChange) return;
    // Counted before EditorForm is loaded, so a window that clears the pointer and then waits for
    // the count cannot miss a post that still holds it. The release on the decrement makes the
    // finished post visible to that wait.
    part.EditorPosts.fetch_add(1);
    PostPartGuiEvent(part.EditorForm.load(), kGuiProgramChange, part.BankLsb * 128 + (m[1] & 127), nullptr, 0,
                     &part);
    part.EditorPosts.fetch_sub(1, std::memory_order_release);
}

void ChannelPressureStatus(XMulti& part, uint8_t m[4]) {
    XPatch& p = *part.Patch;
    // Channel pressure has a single data byte, so its value is in m[1], not m[2].
    const int32_t value = VelocityCurveByte(LoadRelaxed(p.AftertouchCurve), m[1]);
    StoreCell(p, kChannelPressureInput, ControllerResponse(p, kChannelPressureInput, float(value)));
    queueControlEvent(part, kChannelPressureInput);
}

void PitchBendStatus(XMulti& part, uint8_t m[4]) {
    XPatch& p = *part.Patch;
    // The low seven bits arrive first. The result is unsigned, 0..16383 with the wheel's centre at
    // 8192, so any centring must come from the response row.
    const int32_t value = (m[2] & 127) * 128 + (m[1] & 127);
    StoreCell(p, kPitchBendInput, ControllerResponse(p, kPitchBendInput, float(value)));
    queueControlEvent(part, kPitchBendInput);
}

} // namespace mv
