#pragma once
// The part's phaser: two stereo phasers in one four-lane vector (phaser 1 on the main pair, phaser
// 2 on the aux pair). Each runs its signal through two parallel chains of up to sixteen first-order
// all-pass stages whose break frequency an LFO sweeps, with feedback, input and output filters,
// stereo width and pan. The LFO is also a modulation source of the part, the flanger's sweep of
// the delay and the reverb's modulation; with the phaser off, its LFO-only routines keep it
// moving for those users.
#include <cstdint>

#include "engine/patch/XDspSlots.h"

namespace mv {

struct XPatch;
class XEffectBlock;

inline constexpr int kMaxPhaserStages = 16;

// The edits of the phaser's controls its row lists (XFxEdit), by index: the section's reset, the
// flanger and reverb buttons, rates, clocked, shapes, damping (pitch, distance), start phases,
// realtime sync and smooth.
enum class XPhaserEdit : uint8_t { Reset, Mode, Rate, Clocked, Shape, Damping, Phase, Sync, Smooth, Count };

struct alignas(16) PhaserState {
    float InLowCoef[4], OutLowCoef[4], InLowState[4], OutLowState[4];
    float InHighCoef[4], OutHighCoef[4], InHighState[4], OutHighState[4];
    float Feedback[4];
    float Center[4]; // normalised sweep centre
    float Spacing[4];
    float Modulation[4]; // the sweep of the last sample
    float Dry[4], WetDirect[4], WetCross[4], PanGain[4];
    float InputCross[4], InputDirect[4], InputLevel[4], InputMix[4], Routing[4], OutputMix[4];
    float FeedbackMemory[4], DCState[4];
    float StagesA[kMaxPhaserStages][4], StagesB[kMaxPhaserStages][4];
    float PitchCurveA[4], PitchCurveB[4], DistanceFactor[4];
    float Smooth[4]; // PhaserSmooth held to 0..1
    // The LFO shape per lane.
    const float* Shape[4];
    float ShapeScale[4], ShapeSize[4];
    alignas(16) int32_t ShapeMask[4];
    int32_t Stages; // 1..16
    // The sweep through the current run, read by the phaser, the delay (its flanger lanes) and the
    // reverb (its modulated lanes).
    XFxSweep Sweep;
};

class XPhaser {
public:
    static XPhaser* Create(XPatch* patch); // throws std::bad_alloc
    ~XPhaser();
    XPhaser(const XPhaser&) = delete;
    XPhaser& operator=(const XPhaser&) = delete;

    // The settings without modulation, held as the control tick holds them; restarts the LFOs.
    void UpdateParams();
    // The LFO shapes alone (tables, scales, masks), the LFOs running on: the editor's shape edit.
    void UpdateShapes();
    void UpdateDamping();
    // LFOs at their start phases, routing memory, feedback, DC and all-pass states cleared.
    void Reset();
    // The four LFO phases restarted (main left, main right, aux left, aux right), reduced to a cycle.
    void RestartLfo(const float (&phases)[4]);

    void* Block() const;
    PhaserState& State() const;
    float LfoPhase(int k) const;
    XPatch* Patch() const { return patch_; }

private:
    explicit XPhaser(XPatch* patch);
    XPatch* patch_;
    XEffectBlock* block_;
};

void PhaserProcess(void* state, XPatch* patch);
// The run forms: the sweep steps the LFO through the run first (the full phaser also publishes its
// LFO as a part source); then the stage runs.
void PhaserSweep(void* state, XPatch* patch, float (*x)[4], int32_t frames);
void PhaserLfoSweep(void* state, XPatch* patch, float (*x)[4], int32_t frames);
void PhaserRun(void* state, XPatch* patch, float (*x)[4], int32_t frames);
void PhaserLfoRun(void* state, XPatch* patch, float (*x)[4], int32_t frames);
void PhaserControl(void* state, XPatch* patch);
XFxQuiet PhaserQuiet(void* state, XPatch* patch);
void PhaserLfoProcess(void* state, XPatch* patch);
void PhaserLfoControl(void* state, XPatch* patch);

} // namespace mv
