#pragma once
// The FM operator engine: the note-on set-up of pitch and level, the control ticks, the render
// steps of the plain and matrix modes, and the operator envelopes. InstallOperators puts them
// into the routine names and the voice modules at first open.
#include "engine/patch/XDspSlots.h"

namespace mv {

void OpNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// The same set-up for a sounding voice after an edit (editor thread, inside the part lock).
void OpRetune(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

void Op4Control(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Op8Control(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Op4Render(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Op8Render(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Op4x4Render(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Op8x8Render(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// Formant operators: a sine modulator inside each operator and, in the window routines, a window
// over a sync phase that restarts carrier and modulator.
void Fop4Control(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop8Control(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop4WaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop8WaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop4Render(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop4x4Render(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop4WaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop4x4WaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop8Render(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop8x8Render(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop8WaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Fop8x8WaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

void Op4Envelopes(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void Op8Envelopes(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OpEnvNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OpEnvNoteOnDeclick(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OpNoteOff(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

void InstallOperators();

} // namespace mv
