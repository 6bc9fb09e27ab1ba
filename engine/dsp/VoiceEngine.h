#pragma once
// Starting, releasing and rendering voices. The module routines (oscillators, envelopes, LFOs,
// filters, matrices) are reached through VoiceModules(): each module installs its routines there
// when it joins the engine; a routine not installed yet is EmptyVoiceRoutine.
#include <xmmintrin.h>

#include <cstdint>

#include "engine/dsp/XVoice.h"
#include "engine/patch/XDspSlots.h"

namespace mv {

struct XSynthGlobals;

struct VoiceModuleRoutines {
    // Note-on, in the order the voice starts them.
    XVoiceRoutine OscNoteOn, AuxOscNoteOn, OpNoteOn, CombNoteOn, FilterNoteOn, ModMatrixNoteOn, NoteModNoteOn;
    XVoiceRoutine EnvNoteOn, EnvNoteOnDeclick, LfoNoteOn, LagNoteOn, LagNoteOnTrueMono;
    XVoiceRoutine OpEnvNoteOn, OpEnvNoteOnDeclick, SampleOscNoteOn, FilterResetNoteOn,
        FilterResetNoteOnDeclick;
    // Note-off.
    XVoiceRoutine EnvNoteOff, LfoNoteOff, OpNoteOff, OffModNoteOff;
    // Control stages.
    XVoiceRoutine LfoControl, EnvControl, ModMatrixControl, OffModControl, ModMatrixRender, CombControl,
        FilterControl, MidiModControl;
    // Slicer advance of the sliced control outputs (run per render step when ControlSlice is on).
    XVoiceRoutine AdvanceSlicers;
};

// Every routine starts as EmptyVoiceRoutine. Install before any engine renders.
VoiceModuleRoutines& VoiceModules();

// Tables the voice start reads; until the DSP tables exist the velocity curve is the identity.
struct VoiceStartTables {
    const uint8_t* VelocityCurve = nullptr; // 21 rows of 128 bytes, row = VelocityCurve / 128
};
VoiceStartTables& VoiceTables();

// ---- Life cycle (the voice's owner and its engine record are at hand through Owner) ----
void VoiceNoteOn(XVoice& v, int32_t note, int32_t velocity);
void VoiceNoteOnDeclick(XVoice& v, int32_t note, int32_t velocity);
void VoiceNoteOnTrueMono(XVoice& v, int32_t note, int32_t velocity);
void VoiceNoteOff(XVoice& v, int32_t releaseVelocity);

// ---- Rendering ----
// The voice's frame: control tick, then one render step per oversampled step, each added to
// stepSums[i]; adds the voice's volume value to *levelSum. Takes the voice lock for the frame.
void VoiceFrame(XVoice& v, XPatch& patch, XSynthGlobals* globals, __m128* stepSums, int steps,
                float* levelSum);
// One oversampled sample of the voice (also stored in v.Output).
__m128 VoiceRenderStep(XVoice& v, XPatch& patch, XSynthGlobals* globals);
// The idle routine of a free voice when the patch lets free voices oscillate.
void VoiceIdleOscillate(XVoice* v, XPatch* patch, XSynthGlobals* globals);

// Render steps per output frame for an Oversample value: 1, 2 or 4.
inline int RenderSteps(int32_t oversample) {
    return oversample == 0 ? 1 : (oversample & 2) ? 4 : 2;
}

} // namespace mv
