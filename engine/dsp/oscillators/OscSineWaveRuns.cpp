// The run forms of Sine/Wave (mode 10: one read of the current table) and *Sine/Wave (mode 12: one
// read of the table latched at the cycle start), neither with a crossfade; one voice, or the first
// lanes of up to four voices packed one a lane. Also their control step for voices that tick
// together, packed one a lane where nothing hears their later lanes.
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/PackedTicks.h"
#include "engine/dsp/oscillators/WaveRuns.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {

using namespace osc;

void OscSineWaveControlPacked(XVoice* const* voices, int n, XPatch* pp) {
    TableWaveControlPacked<false, true>(voices, n, pp);
}

namespace {

// OscSineWaveControl on each voice, those that OscWavePackedFits packed.
void OscSineWaveControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals) {
    GroupTick<OscSineWaveControl, OscSineWaveControlPacked>(voices, count, patch, globals, patch->OscMute);
}

} // namespace

void osc::InstallSineWaveRuns() {
    InstallGroupControl(XRoutine::OscSineWaveControl, OscSineWaveControlGroup);
    InstallLanesRuns<WaveBody<Shaping::OneRead, WaveFrames::Current>>(XRoutine::OscSineWaveRender);
    InstallLanesRuns<WaveBody<Shaping::OneRead, WaveFrames::Latched>>(XRoutine::OscStarSineWaveRender);
}

} // namespace mv
