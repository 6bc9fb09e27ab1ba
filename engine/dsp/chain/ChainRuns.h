#pragma once
// The run entry points the chain step and the kernels install (VoiceKernel.cpp): each renders a
// stretch of frames for one voice, a pair or a group where its form covers them, and returns 0
// with nothing rendered where not, leaving the frames to the render step.
#include <cstdint>

#include "engine/dsp/voice/VoiceEngine.h"

namespace mv::chain {

// The default chain in one call, one render step (VoiceKernel.cpp).
void WaveSawKernelA(XVoice* vp, XPatch* pp, XSynthGlobals* g);

// The kernel's run with the generators called each step or in their run forms (KernelRun.cpp).
int32_t KernelRun(XVoice* vp, XPatch* pp, XSynthGlobals* g, XVoiceRun* rp, int32_t from, int32_t count);

// The default chain's run for one voice and for a pair (DefaultChainRun.cpp).
int32_t WaveSawKernelARun(XVoice* vp, XPatch* pp, XSynthGlobals* g, XVoiceRun* rp, int32_t from,
                          int32_t count);
int32_t WaveSawKernelAPairRun(XVoice* ap, XVoice* bp, XPatch* pp, XSynthGlobals*, XVoiceRun* rp, int32_t from,
                              int32_t count);

// The operators' group form under each voice's kernel (OperatorGroups.cpp).
int32_t OperatorGroupRun(XVoice* const* voices, int32_t n, XPatch& p, XVoiceRun& run, int32_t from,
                         int32_t count);

// The packed runs of the kernel and of the default chain (PackedRuns.cpp).
int32_t KernelPackedRun(XVoice* const* voices, int32_t n, XPatch* pp, XSynthGlobals*, XVoiceRun* rp,
                        int32_t from, int32_t count);
int32_t WaveSawKernelAPackedRun(XVoice* const* voices, int32_t n, XPatch* pp, XSynthGlobals* g, XVoiceRun* rp,
                                int32_t from, int32_t count);

} // namespace mv::chain
