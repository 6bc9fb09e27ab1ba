#pragma once
// The voice's control modules: envelopes, lag and sample-and-hold, the LFOs, the modulation
// matrices with direct modulation, and the modifiers. They run at the control rate (or per render
// step where the patch asks for it) on the voice, its part record and the engine record, keep
// every state they carry finite whatever the patch holds, and never allocate.
//
// InstallControlModules puts the voice routines into the voice engine's module table and the
// modifier chains and operations into the routine registry; the engine calls it once per process
// before any patch is prepared. The two part-level routines are the part frame's to call.
#include <cstdint>

#include "engine/patch/XDspSlots.h"

namespace mv {

struct XPatch;
struct XVoice;
struct XSynthGlobals;

void InstallControlModules();

// ---- Envelopes, lag and sample-and-hold ----
void EnvNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void EnvNoteOnDeclick(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void EnvNoteOff(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// Advances and evaluates the envelopes, aux envelopes, lag and sample-and-hold by one tick.
void EnvControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void LagNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void LagNoteOnTrueMono(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// ---- LFOs ----
// The control tick's first stage: the sync-master copy, the increments of the envelopes, lag and
// sample-and-hold, then the LFOs and aux LFOs.
void LfoControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void LfoNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void LfoNoteOff(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// Once per part and frame: the part's shared LFO phases.
void PartLfoControl(XPatch& patch);

// ---- Modulation matrices ----
void ModMatrixControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void ModMatrixRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void ModMatrixNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void NoteModNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OffModNoteOff(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OffModControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void MidiModControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// At the part's effect control tick: the part-level effect matrix.
void FxModControl(XPatch& patch);

// ---- Slicing ----
// Per render step with ControlSlice on: the sliced outputs move by their increments.
void AdvanceSlicers(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// ---- Modifiers ----
void ModifierChain1(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void ModifierChain2(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void ModifierChain3(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void ModifierChain4(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// The operation of a ModifierOperation value; values outside 0..25 act as None.
XModifierOp ModifierOperation(int32_t value);

} // namespace mv
