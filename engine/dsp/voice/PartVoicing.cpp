#include "engine/dsp/voice/PartVoicing.h"

#include <cmath>

namespace mv {
namespace {

constexpr int32_t kNoShapeId = 2751; // shape and curve ids from here on name no table

} // namespace

void InitPartVoicing(XPatch& p, int32_t partNumber) {
    XPartVoicing& v = p.Voicing;
    for (int l = 0; l < 4; ++l) {
        v.LanePitchFactor[l] = 1.0f;
        v.LaneGate[l] = -1;
        v.SignVector[l] = 0;
        v.SmoothedOutput[l] = 0.0f;
        v.CombBufferLength[l] = partNumber <= 9 ? 384000.0f : 192000.0f;
    }
    v.AltFlip = 1.0f;
    v.AltCounter = 0;
    v.Sustain = 0;
    PrepareVoicing(p);
}

SyncKeepMasks RealtimeSyncKeep(int32_t code) {
    switch (code) {
    case 1:
        return {0, 0, -1}; // start and continue
    case 2:
        return {-1, -1, 0}; // measure
    case 3:
        return {0, 0, 0}; // start, continue and measure
    case 4:
        return {0, -1, -1}; // start
    case 5:
        return {-1, 0, -1}; // continue
    case 6:
        return {0, -1, 0}; // start and measure
    case 7:
        return {-1, 0, 0}; // continue and measure
    default:
        return {-1, -1, -1};
    }
}

void PrepareVoicing(XPatch& p) {
    XPartVoicing& v = p.Voicing;
    for (int l = 0; l < 4; ++l) {
        const SyncKeepMasks lfo = RealtimeSyncKeep(p.LfoRealtimeSync[l]);
        const SyncKeepMasks aux = RealtimeSyncKeep(p.AuxLfoRealtimeSync[l]);
        v.LfoKeep[kSyncStart][l] = lfo.Start;
        v.LfoKeep[kSyncContinue][l] = lfo.Continue;
        v.LfoKeep[kSyncMeasure][l] = lfo.Measure;
        v.AuxLfoKeep[kSyncStart][l] = aux.Start;
        v.AuxLfoKeep[kSyncContinue][l] = aux.Continue;
        v.AuxLfoKeep[kSyncMeasure][l] = aux.Measure;
    }

    // The level follows its target by this fraction per render step: 0.5 without a filter, else
    // the control-period slice divided by 2^VolumeModFilter (kept within (0, 1]).
    if (p.VolumeModFilter == 0) {
        v.VolumeModCoefficient = 0.5f;
    } else {
        const int32_t steps = 1 << RenderStepShift(p.Oversample);
        const float slice = p.ControlRate > 0 ? 1.0f / (float(steps) * float(p.ControlRate)) : 1.0f;
        const int32_t shift = p.VolumeModFilter < 0 ? 0 : p.VolumeModFilter > 30 ? 30 : p.VolumeModFilter;
        v.VolumeModCoefficient = std::ldexp(slice, -shift);
    }

    v.OffModActive = 0;
    for (int l = 0; l < 4; ++l)
        if (p.OffModSource[l] != 0 && (p.OffModDest[l] != 0 || p.OffModDest2[l] != 0)) v.OffModActive = 1;
    // The aux LFOs and aux envelopes run when the first lane names a shape (stage 0's curve for
    // the envelopes); the default patch names none, so patches that do not use them skip them.
    auto names = [](int32_t id) { return id >= 0 && id < kNoShapeId; };
    v.AuxLfoActive = names(p.AuxLfoShape[0]) ? 1 : 0;
    v.AuxEnvActive = names(p.AuxEnvCurve[0][0]) ? 1 : 0;
    // Nobody reads the shared phases while every lane runs its voice's own phase.
    v.SharedLfoActive = 0;
    for (int l = 0; l < 4; ++l)
        if (p.VoiceLfo[l] == 0 || (v.AuxLfoActive && p.VoiceAuxLfo[l] == 0)) v.SharedLfoActive = 1;
}

} // namespace mv
