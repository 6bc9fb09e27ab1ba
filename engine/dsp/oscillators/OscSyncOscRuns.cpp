// The run form of SyncOsc (mode 11): a silent phase source and sync master whose phase advances by
// its increment alone (no FM) with the hard-sync test; it adds nothing to the oscillators' sum.
// One voice, or the first lanes of up to four voices packed one a lane; and its control step for
// voices that tick together, packed one a lane where nothing hears their later lanes.
#include <algorithm>

#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/oscillators/PackedTicks.h"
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

struct SyncOscBody {
    template <class L>
    void operator()(const L& l, float (*out)[4], int32_t steps) const {
        SyncOscRunOf(l, out, steps);
    }
};

} // namespace
} // namespace mv::osc

namespace mv {

using namespace osc;

void OscSyncOscControlPacked(XVoice* const* voices, int n, XPatch* pp) {
    PutPackedWaveTick(voices, n, PackedWaveTickOf<false, false, false>(voices, n, *pp), false);
}

namespace {

// OscSyncOscControl on each voice, those that OscWavePackedFits packed.
void OscSyncOscControlGroup(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals) {
    GroupTick<OscSyncOscControl, OscSyncOscControlPacked>(voices, count, patch, globals, patch->OscMute);
}

} // namespace

void osc::InstallSyncOscRuns() {
    InstallGroupControl(XRoutine::OscSyncOscControl, OscSyncOscControlGroup);
    InstallLanesRuns<SyncOscBody>(XRoutine::OscSyncOscRender);
}

} // namespace mv
