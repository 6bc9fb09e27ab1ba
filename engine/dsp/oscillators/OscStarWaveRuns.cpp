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

template <class Source>
void StarRun(const Source& src, const XPatch& p, float (*out)[4], int32_t steps) {
    if (LoadRelaxed(p.OscMode) >= 14)
        RunWave<Shaping::PulseRamp, WaveFrames::Latched>(src, out, steps, false);
    else
        RunWave<Shaping::Plain, WaveFrames::Latched>(src, out, steps, false);
}

void OscStarWaveRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    StarRun(OneVoice{*v, *p}, *p, out, steps);
}

bool OscStarWavePackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    StarRun(PackedVoices{VoicePack{voices, n}, *p}, *p, out, steps);
    return true;
}

void OscStarWavePwRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    RunWave<Shaping::OneRead, WaveFrames::Latched>(OneVoice{*v, *p}, out, steps, false);
}

bool OscStarWavePwPackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    RunWave<Shaping::OneRead, WaveFrames::Latched>(PackedVoices{VoicePack{voices, n}, *p}, out, steps, false);
    return true;
}

} // namespace
} // namespace mv::osc

namespace mv {

using namespace osc;

void OscStarWaveControlPacked(XVoice* const* voices, int n, XPatch* pp) {
    const PackedWaveTick t = PackedWaveTickOf<true, true, false>(voices, n, *pp);
    PutPackedWaveTick(voices, n, t, true);
    VoicePack{voices, n}.PutInt(t.TableBase, [](XVoice& v) { return v.Bind.OscTableBase; });
}

namespace {

// OscStarWaveControl on each voice, those that OscWavePackedFits packed.
void OscStarWaveControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals) {
    GroupTick<OscStarWaveControl, OscStarWaveControlPacked>(voices, count, patch, globals, patch->OscMute);
}

} // namespace

void osc::InstallStarWaveRuns() {
    InstallGroupControl(XRoutine::OscStarWaveControl, OscStarWaveControlGroup);
    InstallGeneratorRun(XRoutine::OscStarWaveRender, OscStarWaveRun);
    InstallGeneratorRun(XRoutine::OscStarWavePwRender, OscStarWavePwRun);
    InstallGeneratorPackedRun(XRoutine::OscStarWaveRender, OscStarWavePackedRun);
    InstallGeneratorPackedRun(XRoutine::OscStarWavePwRender, OscStarWavePwPackedRun);
}

} // namespace mv
