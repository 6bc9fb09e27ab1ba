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
// Members present: the basic members of the main oscillator (modes 1-20 and 50: wave, star,
// bracket, sine, triangle, ultrasine, sync and aux-modulation), the basic members of the aux
// oscillator (sine, saw, triangle, ultrasine, sync and the link modes), both basic starts and the
// FM routines, the super, hyper saw and HyperSync members of both, the main oscillator's hyper
// wave members and the aux formant and morph members.
#include "engine/patch/XDspSlots.h"

namespace mv {

void OscNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBasicStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscBasicStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

void OscWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscStarWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscStarWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscStarWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBracketWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBracketWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBracketWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSineWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSineWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscStarSineWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscTriangleControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscTriangleRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscUltrasineControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscUltrasineRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSyncOscControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSyncOscRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscAuxModulationControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

void AuxOscSineWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSineWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSyncOscRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscTriangleControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscTriangleRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscUltrasineControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscUltrasineRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSawLinkControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSawLinkRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSawLinkPwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscTriangleLinkControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscTriangleLinkRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSawWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// OscWaveControl for voices that tick together: lane 0 of up to four voices in one pass where
// nothing hears their later lanes (OscWavePackedFits), which keep what they held.
bool OscWavePackedFits(const XVoice& voice, const XPatch& patch);
void OscWaveControlPacked(XVoice* const* voices, int count, XPatch* patch);
void OscWaveControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals);
// The same for AuxOscSawWaveControl (AuxOscSawPackedFits).
bool AuxOscSawPackedFits(const XVoice& voice, const XPatch& patch);
void AuxOscSawWaveControlPacked(XVoice* const* voices, int count, XPatch* patch);
void AuxOscSawWaveControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals);
void AuxOscSawWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSawWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// The super members: up to 16 detuned sub-voices per lane.
void OscSuperSawControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSuperSawRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSuperSawPwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSuperSawStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSuperWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSuperWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSuperWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscSuperWaveStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBracketSuperWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBracketSuperWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBracketSuperWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSuperSawControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSuperSawRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSuperSawPwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSuperWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSuperWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSuperWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscSuperStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// The formant members of the aux oscillator.
void AuxOscFormantSawControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscFormantSawRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscFormantSawPwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// The morph mode of the aux oscillator, a stage of the kernel (the extra slot); InstallMorph
// fills its window once per process.
void AuxOscMorphControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscMorphRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscMorphStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void InstallMorph();
// The generator run forms (XGeneratorRun) of the super, wave and aux saw members.
void InstallSuperRuns();
void InstallWaveRuns();
void InstallAuxSawRuns();
// The run forms of the hyper, super-wave and Ultrasine members (files named for their modes).
void InstallHyperSawRuns();
void InstallHyperSyncRuns();
void InstallHyperWaveRuns();
void InstallSuperWaveRuns();
void InstallUltrasineRuns();

// The hyper saw members of both oscillators.
void OscHyperSawControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscHyperSawQuantControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscHyperSawRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscHyperSawPwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscHyperSawStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscHyperSawControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscHyperSawQuantControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscHyperSawRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscHyperSawPwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscHyperSawStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// The main oscillator's hyper wave members (the plain, star and bracket reads).
void OscHyperWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscHyperWaveQuantControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBracketHyperWaveControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBracketHyperWaveQuantControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscHyperWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscHyperWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscStarHyperWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscStarHyperWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBracketHyperWaveRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscBracketHyperWavePwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscHyperWaveStart(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// The HyperSync members of both oscillators (their start is the hyper saw's).
void OscHyperSyncControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscHyperSyncRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscHyperSyncPwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscHyperSyncControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscHyperSyncRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscHyperSyncPwRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// The FM of both oscillators, run by the kernel once per render step; the pitch twins serve the
// triangles.
void OscFmRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void OscFmPitchRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscFmRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void AuxOscFmPitchRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// Installs the members under their routine names and the note-on pitch routines into the voice
// engine's modules. Once per process, before any patch is prepared.
void InstallOscillators();

} // namespace mv
