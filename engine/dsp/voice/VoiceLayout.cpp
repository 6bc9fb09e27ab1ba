#include "engine/dsp/voice/VoiceLayout.h"

#include <cstddef>

#include "engine/dsp/voice/XVoice.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {

void FillVoiceLayout(XVoiceLayout& l) {
    FillControlLayout(l);
    l.ModSource[33] = MV_AT(KeyFollow);
    l.ModSource[34] = MV_AT(KeyTrack);
    l.ModSource[35] = MV_AT(PitchFollow);
    l.ModSource[36] = MV_AT(UnisonoVoice);
    l.ModSource[38] = MV_AT(VelocityFactor);
    l.ModSource[39] = MV_AT(ReleaseVelocity);
    for (int k = 0; k < 4; ++k) {
        l.ModSource[44 + k] = MV_AT(MultiModScalar) + 4 * k;
        l.ModSource[144 + k] = MV_AT(LfoPhase) + 4 * k;
        l.ModSource[148 + k] = MV_AT(AuxLfoPhase) + 4 * k;
        l.ModSource[152 + k] = MV_AT(LfoSync) + 4 * k;
        l.ModSource[156 + k] = MV_AT(AuxLfoSync) + 4 * k;
        l.ModSource[503 + k] = MV_AT(ZoneGate) + 4 * k;    // "~Path1Enabled" ..
        l.ModSource[507 + k] = MV_AT(VoiceSpread) + 4 * k; // "~VoiceLinear [+X,-X]" ..
        l.SyncDest[17 + k] = MV_AT(LfoPhase) + 4 * k;
        l.SyncDest[21 + k] = MV_AT(AuxLfoPhase) + 4 * k;
    }
    // Route outputs: route k (0-based) of a matrix is lane k % 4 of row group k / 4.
    auto routes = [&](int firstId, int groupOffset, int routeCount) {
        for (int k = 0; k < routeCount; ++k)
            l.ModSource[firstId + k] = groupOffset + int32_t(sizeof(XRouteGroup)) * (k / 4) +
                                       int32_t(offsetof(XRouteGroup, Output)) + 4 * (k % 4);
    };
    routes(52, MV_AT(Bind.ModRoutes), 32);
    routes(84, MV_AT(Bind.MidiModRoutes), 16);
    routes(100, MV_AT(Bind.NoteModRoutes), 16);
    routes(116, MV_AT(Bind.OffModRoutes), 4);
    for (int k = 0; k < 48; ++k) l.ExtraB[8 + k] = l.ModSource[52 + k]; // 8008.. ModMatrix, 8040.. MidiMod
    LayoutLanes(l.ExtraB, 100, MV_AT(TrimMod)); // 8100.. VoiceMod1..4, the modulation trims
    l.ModSource[284] = MV_AT(Sign);
    for (int k = 0; k < kVoiceSlots; ++k) l.ModSource[441 + k] = MV_AT(Slot) + 4 * k;
    l.ModSource[476] = MV_AT(VoiceOffset);
    l.ModSource[477] = MV_AT(VoiceRetrigger);
    l.ModSource[478] = MV_AT(VoiceDeclick);

    l.Signal[45] = MV_AT(Output);     // LeftOutput
    l.Signal[46] = MV_AT(Output) + 4; // RightOutput

    FillKernelLayout(l);
    FillOscillatorLayout(l);
    FillOperatorLayout(l);
    FillSampleOscLayout(l);

    l.Dest[329] = MV_AT(Pitch);
    l.Dest[330] = MV_AT(Volume);

    l.Pressure = MV_AT(PolyPressure);
    l.DummyDest = MV_AT(DummyDest);
    l.OscIncrement = MV_AT(OscIncrement);
    l.SuperOscIncrement = MV_AT(SuperIncrement);
    l.AuxOscIncrement = MV_AT(AuxOscIncrement);
    l.AuxSuperOscIncrement = MV_AT(AuxSuperIncrement);
}

} // namespace mv

#undef MV_AT
