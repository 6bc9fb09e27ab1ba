#pragma once
// The sample oscillator: a fifth generator per lane that plays the slot's playback data at the
// pitch of the lane's oscillator, between loop points, forward or backward, with linear or
// six-point interpolation through one to four fourth-order low-pass sections.
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"

namespace mv {

struct XSynthGlobals;

void SampleOscNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void SampleOscControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void SampleOscRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// With the lane oscillator's hard sync and phase modulation by its FM signal.
void SampleOscModRender(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// The value at position r of data holding length samples (r held to 0..length, NaN read as 0);
// the buffer has two guards before and four after.
float ReadSample(const float* data, double length, double r, bool sixPoint);

// Installs the note start and the routines under their names; once, before any patch picks them.
void InstallSampleOscillator();
// The render routines' run forms (XGeneratorRun) and the packed form of the plain one.
void InstallSampleOscRuns();

} // namespace mv
