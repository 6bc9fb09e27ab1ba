/*
 * Builds the map from modulation ids to byte positions in the voice record, so that a route can be
 * resolved to an offset that is the same in every voice. The control, kernel, oscillator, operator
 * and sample oscillator blocks each add their own entries to the one layout passed through; the
 * cells common to the whole voice are entered here. No voice is touched, only positions are
 * computed. The order matters where one table is copied from another.
 */
#include "engine/dsp/voice/VoiceLayout.h"

#include <cstddef>

#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/ModuleIds.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {

void FillVoiceLayout(XVoiceLayout& l) {
    FillControlLayout(l);
    l.ModSource[ids::source::KeyFollow] = MV_AT(KeyFollow);
    l.ModSource[ids::source::KeyTrack] = MV_AT(KeyTrack);
    l.ModSource[ids::source::PitchFollow] = MV_AT(PitchFollow);
    l.ModSource[ids::source::UnisonoVoice] = MV_AT(UnisonoVoice);
    l.ModSource[ids::source::Velocity] = MV_AT(VelocityFactor);
    l.ModSource[ids::source::ReleaseVelocity] = MV_AT(ReleaseVelocity);
    for (int k = 0; k < 4; ++k) {
        // Lane 0 of each modifier, which the control stages copy into MultiModScalar.
        l.ModSource[ids::source::MultiMod + k] = MV_AT(MultiModScalar) + 4 * k;
        l.ModSource[ids::source::LFOPhase + k] = MV_AT(LfoPhase) + 4 * k;
        l.ModSource[ids::source::AuxLFOPhase + k] = MV_AT(AuxLfoPhase) + 4 * k;
        l.ModSource[ids::source::LFOSync + k] = MV_AT(LfoSync) + 4 * k;
        l.ModSource[ids::source::AuxLFOSync + k] = MV_AT(AuxLfoSync) + 4 * k;
        l.ModSource[ids::source::PathEnabled + k] = MV_AT(ZoneGate) + 4 * k;    // "~Path1Enabled" ..
        l.ModSource[ids::source::VoiceLinear + k] = MV_AT(VoiceSpread) + 4 * k; // "~VoiceLinear [+X,-X]" ..
        // The same cells as the LFOPhase sources above: a sync that writes the phase changes what
        // the source reads.
        l.SyncDest[ids::syncdest::LFOPhase + k] = MV_AT(LfoPhase) + 4 * k;
        l.SyncDest[ids::syncdest::AuxLFOPhase + k] = MV_AT(AuxLfoPhase) + 4 * k;
    }
    // Route outputs: route k (0-based) of a matrix is lane k % 4 of row group k / 4.
    auto routes = [&](int firstId, int groupOffset, int routeCount) {
        // Route k = 5 is group 1, lane 1: one XRouteGroup past the matrix's start, then 4 bytes
        // into its Output.
        for (int k = 0; k < routeCount; ++k)
            l.ModSource[firstId + k] = groupOffset + int32_t(sizeof(XRouteGroup)) * (k / 4) +
                                       int32_t(offsetof(XRouteGroup, Output)) + 4 * (k % 4);
    };
    routes(ids::source::ModMatrix, MV_AT(Bind.ModRoutes), 32);
    routes(ids::source::MIDIModMatrix, MV_AT(Bind.MidiModRoutes), 16);
    routes(ids::source::NoteModMatrix, MV_AT(Bind.NoteModRoutes), 16);
    routes(ids::source::OffModMatrix, MV_AT(Bind.OffModRoutes), 4);
    // Copies positions that the routes calls have just stored, so it has to follow them. The 48
    // are 32 ModMatrix and 16 MIDI routes, which relies on the MIDI ids following the ModMatrix
    // ids directly.
    for (int k = 0; k < 48; ++k)
        l.ExtraB[8 + k] = l.ModSource[ids::source::ModMatrix + k]; // 8008.. ModMatrix, 8040.. MidiMod
    LayoutLanes(l.ExtraB, ids::fader::VoiceMod - kExtraBFirst,
                MV_AT(TrimMod)); // 8100.. VoiceMod1..4, the modulation trims
    l.ModSource[ids::source::Sign] = MV_AT(Sign);
    for (int k = 0; k < kVoiceSlots; ++k) l.ModSource[ids::source::Voice + k] = MV_AT(Slot) + 4 * k;
    l.ModSource[ids::source::VoiceOffset] = MV_AT(VoiceOffset);
    l.ModSource[ids::source::VoiceRetrigger] = MV_AT(VoiceRetrigger);
    l.ModSource[ids::source::VoiceDeclick] = MV_AT(VoiceDeclick);

    l.Signal[ids::signal::LeftOutput] = MV_AT(Output);      // LeftOutput
    l.Signal[ids::signal::RightOutput] = MV_AT(Output) + 4; // RightOutput

    FillKernelLayout(l);
    FillOscillatorLayout(l);
    FillOperatorLayout(l);
    FillSampleOscLayout(l);

    l.Dest[ids::dest::Pitch] = MV_AT(Pitch);
    l.Dest[ids::dest::Volume] = MV_AT(Volume);

    l.Pressure = MV_AT(PolyPressure);
    l.DummyDest = MV_AT(DummyDest);
    l.OscIncrement = MV_AT(OscIncrement);
    l.SuperOscIncrement = MV_AT(SuperIncrement);
    l.AuxOscIncrement = MV_AT(AuxOscIncrement);
    l.AuxSuperOscIncrement = MV_AT(AuxSuperIncrement);
}

} // namespace mv

#undef MV_AT
