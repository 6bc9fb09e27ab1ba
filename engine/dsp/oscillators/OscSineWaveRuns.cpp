// The run forms of Sine/Wave (mode 10: one read of the current table) and *Sine/Wave (mode 12: one
// read of the table latched at the cycle start), neither with a crossfade; one voice, or the first
// lanes of up to four voices packed one a lane. Also their control step for voices that tick
// together, packed one a lane where nothing hears their later lanes.
#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/PackedTicks.h"
#include "engine/dsp/oscillators/WaveRuns.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv::osc {
namespace {

void OscSineWaveRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    RunWave<Shaping::OneRead, WaveFrames::Current>(OneVoice{*v, *p}, out, steps, false);
}

bool OscSineWavePackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    RunWave<Shaping::OneRead, WaveFrames::Current>(PackedVoices{VoicePack{voices, n}, *p}, out, steps, false);
    return true;
}

void OscStarSineWaveRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    RunWave<Shaping::OneRead, WaveFrames::Latched>(OneVoice{*v, *p}, out, steps, false);
}

bool OscStarSineWavePackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    RunWave<Shaping::OneRead, WaveFrames::Latched>(PackedVoices{VoicePack{voices, n}, *p}, out, steps, false);
    return true;
}

} // namespace
} // namespace mv::osc

namespace mv {

using namespace osc;

void OscSineWaveControlPacked(XVoice* const* voices, int n, XPatch* pp) {
    const PackedWaveTick t = PackedWaveTickOf<false, true, true>(voices, n, *pp);
    PutPackedWaveTick(voices, n, t, false);
    VoicePack{voices, n}.PutInt(t.TableBase, [](XVoice& v) { return v.Bind.OscTableBase; });
}

namespace {

// OscSineWaveControl on each voice, those that OscWavePackedFits packed.
void OscSineWaveControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals) {
    GroupTick<OscSineWaveControl, OscSineWaveControlPacked>(voices, count, patch, globals, patch->OscMute);
}

} // namespace

void osc::InstallSineWaveRuns() {
    InstallGroupControl(XRoutine::OscSineWaveControl, OscSineWaveControlGroup);
    InstallGeneratorRun(XRoutine::OscSineWaveRender, OscSineWaveRun);
    InstallGeneratorRun(XRoutine::OscStarSineWaveRender, OscStarSineWaveRun);
    InstallGeneratorPackedRun(XRoutine::OscSineWaveRender, OscSineWavePackedRun);
    InstallGeneratorPackedRun(XRoutine::OscStarSineWaveRender, OscStarSineWavePackedRun);
}

} // namespace mv
