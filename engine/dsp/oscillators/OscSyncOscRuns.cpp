// The run form of SyncOsc (mode 11): a silent phase source and sync master whose phase advances by
// its increment alone (no FM) with the hard-sync test; it adds nothing to the oscillators' sum.
// One voice, or the first lanes of up to four voices packed one a lane.
#include <algorithm>

#include "engine/dsp/oscillators/WaveRuns.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv::osc {
namespace {

template <class Source>
void SyncOscRunOf(const Source& src, float (*out)[4], int32_t steps) {
    const auto osc = [](auto field) { return [field](XVoice& v) { return field(v.Osc); }; };
    const I4 increment = src.IntLanes([](XVoice& v) { return v.OscIncrement; });
    const I4 syncIncrement = src.IntLanes(osc([](XOscBlock& o) { return o.SyncIncrement; }));
    I4 phase = src.IntLanes([](XVoice& v) { return v.OscPhase; });
    I4 sync = src.IntLanes(osc([](XOscBlock& o) { return o.SyncPhase; }));
    if (((syncIncrement == I4::Zero()) & ~(sync < I4::Zero())).Lanes() == 0xF) {
        for (int32_t i = 0; i < steps; ++i) phase = phase + increment;
    } else {
        for (int32_t i = 0; i < steps; ++i) {
            const I4 s = sync + syncIncrement;
            const M4 reset = s < I4::Zero();
            phase = Select(reset, I4::Zero(), phase + increment);
            sync = Select(reset, I4::Zero(), s);
        }
    }
    std::fill_n(&out[0][0], 4 * steps, 0.0f);
    src.PutInt(phase, [](XVoice& v) { return v.OscPhase; });
    src.PutInt(sync, osc([](XOscBlock& o) { return o.SyncPhase; }));
}

void OscSyncOscRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    SyncOscRunOf(OneVoice{*v, *p}, out, steps);
}

bool OscSyncOscPackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    SyncOscRunOf(PackedVoices{VoicePack{voices, n}, *p}, out, steps);
    return true;
}

} // namespace

void InstallSyncOscRuns() {
    InstallGeneratorRun(XRoutine::OscSyncOscRender, OscSyncOscRun);
    InstallGeneratorPackedRun(XRoutine::OscSyncOscRender, OscSyncOscPackedRun);
}

} // namespace mv::osc
