// The run forms of the star members, *Wave, *Wave+P/R and *Wave-PW (modes 13, 14, 20): every read
// takes the table latched where the phase last started a cycle; one voice, or the first lanes of up
// to four voices packed one a lane.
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

void InstallStarWaveRuns() {
    InstallGeneratorRun(XRoutine::OscStarWaveRender, OscStarWaveRun);
    InstallGeneratorRun(XRoutine::OscStarWavePwRender, OscStarWavePwRun);
    InstallGeneratorPackedRun(XRoutine::OscStarWaveRender, OscStarWavePackedRun);
    InstallGeneratorPackedRun(XRoutine::OscStarWavePwRender, OscStarWavePwPackedRun);
}

} // namespace mv::osc
