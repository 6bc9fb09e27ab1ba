#pragma once
// The oscillator routine family: for each OscMode and AuxOscMode the patch preparation puts a
// render, a control and a start routine into the part's slots (DspRoutines.h names them); the
// note-on pitch routines run from every note start. A voice plays four oscillators at once, one
// per lane, and four aux oscillators likewise.
//
// How a member is built: it composes the family's stages (OscStages.h) - note-on pitch, control
// step (drift, pitch curve, increments, band-limit level, table base), phase step with hard sync,
// band-limited table read and shaping - and each render is an instance of a template over the
// parts that differ (crossfade, number of reads, shaping), chosen once per call by the part's mode
// word. Everything that depends on pitch or wave position is computed at control rate; the render
// step only steps phases, reads tables and shapes.
//
// Members present: the wave members of the main oscillator (modes 1-4, 16, 17) and the saw
// members of the aux oscillator (modes 2, 3, 14), with both basic starts. The other modes keep the
// preparation's silent placeholders until they are installed under their names.
#include "engine/patch/XDspSlots.h"

namespace mv {

struct XVoiceLayout;

void OscNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBasicStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscBasicStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

void OscWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

void AuxOscSawWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSawWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSawWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// Installs the members under their routine names and the note-on pitch routines into the voice
// engine's modules. Once per process, before any patch is prepared.
void InstallOscillators();

// The positions of the oscillator and mixer cells (signals, sources, modulation inputs, sync
// destinations) for the id tables.
void FillOscillatorLayout(XVoiceLayout& layout);

} // namespace mv
