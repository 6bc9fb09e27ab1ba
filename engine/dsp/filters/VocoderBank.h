#pragma once
// The voice's channel vocoder: lanes 3 and 4 are the modulators, lanes 1 and 2 the carriers
// (lane 3 onto lane 1, lane 4 onto lane 2). Up to 32 band-pass bands per channel analyse the
// modulator with envelope followers and shape the carrier; the band design morphs per voice
// between the band and the morph layout. One four-lane operation runs two bands of two channels.
#include "engine/patch/XDspSlots.h"

namespace mv {

// The bank on XVoice::KernelSignal (the pre-filter, respectively the post-filter signal), the
// vocoded vector left in its place.
void VocoderBankPre(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void VocoderBankPost(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// The coefficient step: follower coefficient and the band coefficients morphed by the voice's
// VocoderMorph input. Run by the filter control (VocoderFastMod) or the MIDI-modulation tick.
void VocoderControl(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// Note start: the biquad and follower states of the bands in use cleared.
void VocoderReset(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// Installs the four into the voice modules. Once per process, before any engine renders.
void InstallVocoder();

} // namespace mv
