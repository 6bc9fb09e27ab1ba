// The run forms of Wave+P/R and XWave+P/R (modes 3 and 4): the Wave member's two reads with the
// pulse and ramp integrators beside the wave's, the crossfade in mode 4; one voice, or the first
// lanes of up to four voices packed one a lane.
#include "engine/dsp/oscillators/WaveRuns.h"

namespace mv::osc {

void WavePulseRampRun(XVoice& v, XPatch& p, float (*out)[4], int32_t steps) {
    RunWave<Shaping::PulseRamp, WaveFrames::Current>(OwnLanes{v, p}, out, steps,
                                                     (LoadRelaxed(p.OscMode) & 1) == 0);
}

bool WavePulseRampPackedRun(XVoice* const* voices, int32_t n, XPatch& p, float (*out)[4], int32_t steps) {
    RunWave<Shaping::PulseRamp, WaveFrames::Current>(PackLanes{VoicePack{voices, n}, p}, out, steps,
                                                     (LoadRelaxed(p.OscMode) & 1) == 0);
    return true;
}

} // namespace mv::osc
