#pragma once
// What a part's note routing and its voices keep in the part record beside the patch: the part's
// running state (sustain pedal, the AltSign sequence, shared LFO phases, the voice pool) and the
// values derived from the patch for the voices. A patch change leaves the state alone; the derived
// values are recomputed whenever the patch is prepared.
#include <cstdint>

namespace mv {

struct XPatch;

struct XPartVoicing {
    // ---- Derived from the patch ----
    alignas(16) float LanePitchFactor[4];  // scales the voices' detune ratio per lane
    alignas(16) int32_t LfoKeep[3][4];     // per MIDI start, continue, measure: 0 = reset that lane
    alignas(16) int32_t AuxLfoKeep[3][4];  // the same for the aux LFOs
    alignas(16) float CombBufferLength[4]; // samples of a voice's comb buffer per lane
    float VolumeModCoefficient;            // smoothing of the voice level
    int32_t OffModActive;                  // the note-off matrix has a route
    int32_t AuxLfoActive;                  // the aux LFOs run
    int32_t AuxEnvActive;                  // the aux envelopes run
    int32_t SharedLfoActive;               // a lane follows the part's shared LFO phase

    // ---- Part state ----
    alignas(16) int32_t LaneChannel[4]; // port nibble and channel of each lane
    alignas(16) uint32_t CombNoise[4];  // the comb's noise generator (note starts of CombMode 2)
    alignas(16) int32_t LaneGate[4];    // the lane-enable vector: zero while the part is muted
    alignas(16) uint32_t SignVector[4]; // AltSign: the sign bits the voices' output takes
    alignas(16) float LfoPhase[4];      // the part's shared LFO phases
    alignas(16) float AuxLfoPhase[4];
    alignas(16) float LfoIncrement[4]; // per frame, written by the voices (the last one wins)
    alignas(16) float AuxLfoIncrement[4];
    alignas(16) float PreviousFrequency[4]; // of the part's last note, for glide; 0 before any
    alignas(16) float SmoothedOutput[4];    // the part's smoothed output state
    float AltFlip;                          // the alternating value; its sign flips at every note-on
    int32_t AltCounter;                     // note-ons until the sign vector flips again
    int32_t Sustain;                        // the sustain pedal is down
    int32_t LfoCountdown;                   // frames to the next step of the shared LFO phases
    XPatch* LendingPartner;                 // the part whose spare voices this part may take
    // A voice route reads or writes a part cell that changes within a frame's course (the voice
    // count, the effects' LFOs, the side chain, the effect modulation cells): the part renders
    // frame by frame. Set as voices bind, cleared when they are all marked to bind again.
    int32_t FrameCells;
};

} // namespace mv
