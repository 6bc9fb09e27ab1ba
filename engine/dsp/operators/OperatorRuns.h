#pragma once
// The operators' run forms: a voice's groups over a run of steps with their states in locals
// (FourRun, EightRun) and the four-operator plain routine for 2..4 voices at once, one voice a
// lane (FourGroupRun). The render steps (OperatorRender.cpp) install them beside their routines.
#include <cstdint>

#include "common/RelaxedCells.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"

namespace mv::oprun {

constexpr float kTwoPow28 = 268435456.0f;

// An input's four cells, one a lane.
inline F4 ReadInputs(const float* const inputs[4]) {
    return F4(LoadFloatRelaxed(inputs[0]), LoadFloatRelaxed(inputs[1]), LoadFloatRelaxed(inputs[2]),
              LoadFloatRelaxed(inputs[3]));
}

// Each step's operator sum (all lanes) of the voice's four or eight operators into out.
template <bool Matrix>
void FourRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps);
template <bool Matrix>
void EightRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps);

// The four-operator plain routine over `steps` steps for 2..4 voices, each voice's sums into its
// out; false where the group form does not cover them, with nothing rendered.
bool FourGroupRun(XVoice* const* voices, int32_t n, XPatch* pp, float (*const* out)[4], int32_t steps);

} // namespace mv::oprun
