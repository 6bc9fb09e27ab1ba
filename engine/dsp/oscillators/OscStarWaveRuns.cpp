// The run forms of the star members, *Wave, *Wave+P/R and *Wave-PW (modes 13, 14, 20): every read
// takes the table latched where the phase last started a cycle; one voice, or the first lanes of up
// to four voices packed one a lane. Also the members' control step for voices that tick together,
// packed one a lane where nothing hears their later lanes.
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/PackedTicks.h"
#include "engine/dsp/oscillators/WaveRuns.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv::osc {
namespace {

// *Wave+P/R (14) and *Wave (13) share the render routine.
struct StarBody {
    template <class L>
    void operator()(const L& l, float (*out)[4], int32_t steps) const {
        if (LoadRelaxed(l.P.OscMode) >= 14)
            RunWave<Shaping::PulseRamp, WaveFrames::Latched>(l, out, steps, false);
        else
            RunWave<Shaping::Plain, WaveFrames::Latched>(l, out, steps, false);
    }
};

} // namespace
} // namespace mv::osc

namespace mv {

using namespace osc;

void OscStarWaveControlPacked(XVoice* const* voices, int n, XPatch* pp) {
    TableWaveControlPacked<true, false>(voices, n, pp);
}

namespace {

// OscStarWaveControl on each voice, those that OscWavePackedFits packed.
void OscStarWaveControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals) {
    GroupTick<OscStarWaveControl, OscStarWaveControlPacked>(voices, count, patch, globals, patch->OscMute);
}

} // namespace

void osc::InstallStarWaveRuns() {
    InstallGroupControl(XRoutine::OscStarWaveControl, OscStarWaveControlGroup);
    InstallLanesRuns<StarBody>(XRoutine::OscStarWaveRender);
    InstallLanesRuns<WaveBody<Shaping::OneRead, WaveFrames::Latched>>(XRoutine::OscStarWavePwRender);
}

} // namespace mv
