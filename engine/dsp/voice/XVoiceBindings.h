#pragma once
// What the voice binding resolves for one voice: every id of its part's patch turned into an
// address (a signal or modulation source, a destination) or a gather base (a wave, shape or
// curve), so a voice never resolves an id while it renders. The modules read their bindings
// from here; BindVoiceModulation renews them whenever the part's ids change, and the random
// state is seeded when the voice joins a part.
#include <cstdint>

#include "engine/patch/XRouteGroup.h"

namespace mv {

inline constexpr int kVoiceStages = 11;
// Bits of XVoiceBindings::ReadMarks, in the order of the layout's watched blocks.
inline constexpr std::int32_t kReadsLfo = 1;
inline constexpr std::int32_t kReadsAuxLfo = 2;
inline constexpr std::int32_t kReadsRunState = 4;

// A wave, shape or curve per lane: gather base (floats from the table set's origin), size
// (points or highest position) and position scale. A lane without a table has size and scale 0.
struct alignas(16) XCurveLanes {
    int32_t Base[4];
    float Size[4];
    float Scale[4];
};

struct alignas(16) XVoiceBindings {
    std::int32_t Rebind;      // set by MarkPartVoicesForRebind: the next frame binds the voice again
    std::int32_t ControlRate; // non-zero: the part runs its control stages on ticks
    // The LFO groups some bound source reads (kReadsLfo, kReadsAuxLfo): the others only move on.
    // kReadsRunState: a source reads the generators' or kernel's states.
    std::int32_t ReadMarks;

    // Oscillators. The table origin is the data of the lane's table less its first level's
    // offset; the three plain bases are the current, latched and previous table.
    alignas(16) int32_t OscTableOrigin[4];
    alignas(16) int32_t OscTableBase[4];
    alignas(16) int32_t OscLatchedBase[4];
    alignas(16) int32_t OscPreviousBase[4];
    alignas(16) float OscCrossfadeWeight[4];
    alignas(16) float OscPreviousWeight[4];
    const float* OscFMInput1[4];
    const float* OscFMInput2[4];
    const float* OscSyncMaster[4];
    alignas(16) int32_t AuxOscTableBase[4];
    alignas(16) int32_t AuxOscHighLevel[4];
    const float* AuxOscFMInput1[4];
    const float* AuxOscFMInput2[4];
    const float* AuxOscSyncMaster[4];
    alignas(16) int32_t OpTableBase[2][4];
    alignas(16) int32_t OpHighLevel[2][4];
    const float* OpFMInput1[2][4];
    const float* OpFMInput2[2][4];
    // How the operators' run takes each input ([group][input]): route words (Route) that take a
    // lane of operator outputs 1..4, FM sums 1..4, outputs 5..8 and FM sums 5..8 (0x80808080 where
    // the lane takes none of them); the lanes that take none read their cell once a run. Non-zero
    // OpInputsHeld: every input of the groups the part renders reads an operator's output or FM sum,
    // or a cell that stands still between control ticks; else the operators render step by step.
    alignas(16) int32_t OpInputRoute[2][2][4][4];
    std::int32_t OpInputsHeld;
    XCurveLanes OpLevelCurve[2]; // OPXCurve, OPYCurve
    XCurveLanes OpEnvCurve[2][kVoiceStages];

    // Audio-rate inputs.
    const float* RingModInput1[4];
    const float* RingModInput2[4];
    const float* MixerInput[4][4]; // MixerInput1..4, per lane
    const float* AuxFilterFMInput[4];
    const float* AuxFilterSideInput[4];
    const float* FilterFMInput[4];
    const float* FilterSideInput[4];
    const float* CombFMInput[4];
    const float* CombSideInput[4];
    const float* PostFilterInput[4];

    // Transfer curves of the filters, comb, driver, shaper and compressor.
    XCurveLanes AuxFilterFeedback12Curve, AuxFilterFeedback24Curve, FilterFeedbackCurve, CombFeedbackCurve;
    XCurveLanes DriverCurve, ShaperCurve, CompressorCurve;

    // Control sources and shapes.
    XCurveLanes LfoShape, AuxLfoShape;
    XCurveLanes EnvCurve[kVoiceStages];
    XCurveLanes AuxEnvCurve[kVoiceStages];
    XCurveLanes LagCurve;
    const float* SampleHoldSource[4];

    // Matrices: one group per row of four routes, with their curves.
    XRouteGroup ModRoutes[8];
    XRouteGroup MidiModRoutes[4];
    XRouteGroup NoteModRoutes[4];
    XRouteGroup OffModRoutes;
    // The cells direct modulation adds to, per target (Osc pitch, AuxOsc pitch, FilterB cutoff,
    // FilterA cutoff, Comb frequency, Amplifier level) and lane.
    float* DirectTarget[6][4];

    const float* EnvModSource[kVoiceStages][4];
    const float* AuxEnvModSource[kVoiceStages][4];
    const float* ModifierSource1[4];
    const float* ModifierSource2[4];
    const float* SyncModSource[4];
    float* SyncModDest[4];
    const float* TransModSource[4];
    const float* AveragerSource[4];
    const float* AuxAveragerSource[4];

    // Random state, seeded when the voice joins a part: the voice's noise generator and one drift
    // generator each for the oscillators, the aux oscillators and the filters, with their offsets.
    alignas(16) uint32_t NoiseState[4];
    alignas(16) uint32_t DriftState[3][4];
    alignas(16) float DriftOffset[3][4];
};

} // namespace mv
