// The run forms of the bracket members, [Wave], [XWave], [Wave+P/R], [XWave+P/R] (modes 5-8) and
// [Wave-PW], [XWave-PW] (modes 19, 18): every read blends the current frame with the next by the
// weights the control step left, the even modes fade from the previous table; one voice, or the
// first lanes of up to four voices packed one a lane.
#include "engine/dsp/oscillators/WaveRuns.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv::osc {
namespace {

template <class Source>
void BracketRun(const Source& src, const XPatch& p, float (*out)[4], int32_t steps) {
    const int32_t mode = LoadRelaxed(p.OscMode);
    const bool crossfade = (mode & 1) == 0;
    if (mode >= 7)
        RunWave<Shaping::PulseRamp, WaveFrames::Bracket>(src, out, steps, crossfade);
    else
        RunWave<Shaping::Plain, WaveFrames::Bracket>(src, out, steps, crossfade);
}

void OscBracketWaveRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    BracketRun(OneVoice{*v, *p}, *p, out, steps);
}

bool OscBracketWavePackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    BracketRun(PackedVoices{VoicePack{voices, n}, *p}, *p, out, steps);
    return true;
}

void OscBracketWavePwRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    RunWave<Shaping::OneRead, WaveFrames::Bracket>(OneVoice{*v, *p}, out, steps,
                                                   (LoadRelaxed(p->OscMode) & 1) == 0);
}

bool OscBracketWavePwPackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    RunWave<Shaping::OneRead, WaveFrames::Bracket>(PackedVoices{VoicePack{voices, n}, *p}, out, steps,
                                                   (LoadRelaxed(p->OscMode) & 1) == 0);
    return true;
}

} // namespace

void InstallBracketWaveRuns() {
    InstallGeneratorRun(XRoutine::OscBracketWaveRender, OscBracketWaveRun);
    InstallGeneratorRun(XRoutine::OscBracketWavePwRender, OscBracketWavePwRun);
    InstallGeneratorPackedRun(XRoutine::OscBracketWaveRender, OscBracketWavePackedRun);
    InstallGeneratorPackedRun(XRoutine::OscBracketWavePwRender, OscBracketWavePwPackedRun);
}

} // namespace mv::osc
