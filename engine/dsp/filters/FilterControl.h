#pragma once
// The filters' control stage and note start. FilterControl turns cutoff, key tracking, drift,
// resonance and modulation into the coefficients the kernel's filters read (and refreshes the
// morph bank's coefficients and the amplifier's lane pan); it runs as the last control stage of
// every control tick. The note-start routines set the key tracking and the filters' start states.
#include "engine/patch/XDspSlots.h"

namespace mv {

void FilterControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// Key tracking of both filters from the voice's note; also restarts the derater.
void FilterNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// The key tracking again for a sounding voice after a tracking edit (on the part's renderer, which
// serves the editor's request): only the tracking values and ratios change.
void FilterRetune(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// Start states: a plain start resets every filter, DC and vocoder state; a declicked start keeps
// the states of the lanes whose declick masks are set.
void FilterResetNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void FilterResetNoteOnDeclick(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

} // namespace mv
