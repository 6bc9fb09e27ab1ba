#pragma once
// The part's chorus: eight taps of modulated delay, four fed from the left input and four from the
// right, run as two groups of four lanes (group 1: L1, L2, R1, R2; group 2: L3, L4, R3, R4). Each
// tap has two LFOs, a smoothing of their sum, an all-pass interpolated read, a damped feedback
// (optionally through an orthogonal 4 x 4 matrix per group) and an output level.
#include <cstdint>

#include "engine/dsp/effects/XEffectLines.h"
#include "engine/patch/XDspSlots.h"

namespace mv {

struct XPatch;
class XEffectBlock;

struct alignas(16) ChorusGroup {
    float Time[4], Feedback[4], Damp[4], Depth1[4], Depth2[4], Level[4], Interpolate[4], Smooth[4];
    float DampState[4], InterpState[4], SmoothState[4];
    float Phase1[4], Phase2[4], Increment1[4], Increment2[4];
    // The LFO shapes: table, position scale, highest position and interpolation mask per lane.
    const float* Shape1[4];
    const float* Shape2[4];
    float ShapeScale1[4], ShapeScale2[4], ShapeSize1[4], ShapeSize2[4];
    alignas(16) int32_t ShapeMask1[4];
    alignas(16) int32_t ShapeMask2[4];
    int32_t Matrix; // the group's feedback goes through the matrix
};

struct alignas(16) ChorusState {
    float Dry[4];     // main pair ChorusDry, aux pair 1
    float PanMix[4];  // gL m1, gR m1, gL m2, gR m2
    float DCState[4]; // per lane of the wet sum of a group pair
    float WidthA, WidthB;
    float Rate;    // the effect rate the taps count in
    float MaxTime; // seconds
    ChorusGroup Group[2];
    float* Line[8];   // group-major: group g lane l is line 4 g + l
    int32_t Length;   // floats per line, at least 2, and a copy of position 0 after them
    int32_t Write;    // next write position, shared by the eight lines
    int32_t QuietRun; // samples in a row that wrote only zeros
    // Samples run since AllocBuffers cleared the lines (at most kChorusRunCap): they wrote positions
    // from 0 on, and the copy of position 0 after the end. What lies beyond is still clear.
    int32_t Advanced;
};

inline constexpr int32_t kChorusRunCap = 1 << 30;

class XChorus {
public:
    static XChorus* Create(XPatch* patch); // throws std::bad_alloc or "Global memory full"
    // What Create makes, made on this object: the lines it holds are kept where long enough.
    void Rebuild(); // throws as Create
    ~XChorus();
    XChorus(const XChorus&) = delete;
    XChorus& operator=(const XChorus&) = delete;

    // Sizes the lines for the part's effect rate (taking longer ones when it has risen), clears
    // them and every state, and restarts the LFOs. Also the editor's chorus reset.
    void AllocBuffers();
    void FreeBuffers();
    // The settings without modulation, held as the control tick holds them.
    void UpdateParams();
    // The LFO shapes alone (tables, scales, masks), the LFOs running on: the editor's shape edit.
    void UpdateShapes();
    // The LFOs from their start phases, the lines and the rest running on: the editor's phase edit.
    void RestartLfoPhases();
    // Zeroes the lines and the signal states, settings and LFOs kept; takes and frees nothing.
    void ClearSignal();
    // True when the lines hold one second at the part's current effect rate, or the chorus is off
    // (its wet levels 0: an effect takes its lines when it is switched on).
    bool LinesFit() const;
    // True when the patch switches the chorus on.
    bool Wanted() const;
    // The effect rate the lines were last sized for (0 before the first sizing).
    float BuiltRate() const { return builtRate_; }

    void* Block() const;
    ChorusState& State() const;
    XPatch* Patch() const { return patch_; }

private:
    explicit XChorus(XPatch* patch);
    XPatch* patch_;
    XEffectBlock* block_;
    XEffectLines lines_;
    float builtRate_ = 0.0f;
};

void ChorusProcess(void* state, XPatch* patch);
void ChorusRun(void* state, XPatch* patch, float (*x)[4], int32_t frames);
void ChorusControl(void* state, XPatch* patch);
XFxQuiet ChorusQuiet(void* state, XPatch* patch);

} // namespace mv
