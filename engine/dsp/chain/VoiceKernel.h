#pragma once
// The voice kernel: the per-sample signal chain of one voice, run once per render step after the
// generators. Mixer stage, morph bank, driver, comb, filter A and filter B, ring modulator, the
// routers, shaper, amplifier drive, compressor, DC filter, level, pan and the two stereo effect
// buses; on the way it computes the audio-rate modulation signals (sync, trans-mod, averagers,
// envelope-modulation taps) that other stages read.
//
// How a lane works here: lane n of every vector is module instance n (filter n, amplifier n ...)
// and each patch key holds one value per lane, so the four instances run in one SSE register;
// per-lane choices are masks, branches exist only on the part's mode words. There are five
// kernels, one per model of filter A (A, C, X, Q, H); the patch preparation puts the one that
// AuxFilterType names into XDspSlots::Kernel, so the model costs no branch per sample. A kernel
// leaves its result in XVoice::Output: lanes 1, 2 the left and right sample of effect bus A,
// lanes 3, 4 those of bus B.
//
// Where the kernel hands a signal to a slot routine (the aux oscillators' extra routine, the comb,
// the vocoder), it goes through XVoice::KernelSignal and comes back the same way.
#include "engine/patch/XDspSlots.h"

namespace mv {

void VoiceKernelFilterA(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void VoiceKernelFilterC(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void VoiceKernelFilterX(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void VoiceKernelFilterQ(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void VoiceKernelFilterH(XVoice* voice, XPatch* patch, XSynthGlobals* globals);

// What the default chain's run (oscillator, aux oscillator and kernel A over a stretch of frames)
// leaves out for a voice's control-rate terms: nothing, the aux oscillator's unweighted second
// read, or besides it every stage the terms leave neutral. The terms are taken anew, as a run's
// first stretch takes them.
enum class ChainRunForm { Full, AuxOneRead, Plain };
ChainRunForm DefaultChainRunForm(XVoice& voice, const XPatch& patch);

// Installs the five kernels under their routine names, the filter control and note-start
// routines into the voice engine's modules, and the comb and vocoder the kernels call.
// Once per process, before any patch is prepared.
void InstallVoiceKernels();

} // namespace mv
