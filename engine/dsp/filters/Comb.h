#pragma once
// The voice's four combs, one per lane: a delay line tuned to a frequency with a damped, shaped
// feedback path, an all-pass style fractional read, FM and side inputs, and the choice between a
// feedback and a feed-forward comb. The kernel runs the routine in XDspSlots::Comb between the
// driver and the filters; CombRender1..4 touch the delay lines of lanes 1, 1-2, 1-3 or 1-4 only.
// The lines are the voice's lane buffers; they outlive notes, so except in the clearing and
// noise-filling modes a note starts on the echoes of the one before.
#include "engine/patch/XDspSlots.h"

namespace mv {

// The comb step: takes the driver output in XVoice::KernelSignal, leaves it there with the chain
// term added, and stores the comb output in XCombBlock::Output.
void CombRender1(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void CombRender2(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void CombRender3(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void CombRender4(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// Control stage: the delay from frequency, tracking, range and modulation; the feedback gain.
void CombControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// Note start: write positions to the line starts, the lines cleared (CombMode 1) or filled with
// the part's comb noise (CombMode 2), and the key tracking. A comb whose states or line hold a
// non-finite value starts from silence in that lane.
void CombNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// The key tracking again for a sounding voice, after an edit of the tracking (on the part's
// renderer, which serves the editor's request): writes only the tracking values and ratio, which
// the control stage picks up at its next tick.
void CombRetune(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// Installs the four render variants under their routine names and the control and note-start
// stages into the voice modules. Once per process, before any patch is prepared.
void InstallComb();

} // namespace mv
