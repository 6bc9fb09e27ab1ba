#pragma once
// The part's delay: two stereo delays in one four-lane vector (delay 1 on the main pair, delay 2 on
// the aux pair), each lane with its own line of up to ten seconds, time and feedback; input and
// feedback cross-feed, one-pole filters before and after the lines, damping, all-pass
// interpolated reads, tempo-clocked times, the flanger swept by the chain's LFO, serial routing of delay 1
// into delay 2, and a matrix variant that mixes the feedback across both delays.
#include <cstdint>

#include "engine/dsp/effects/XEffectLines.h"
#include "engine/patch/XDspSlots.h"

namespace mv {

struct XPatch;
class XEffectBlock;

struct alignas(16) DelayState {
    float InLowCoef[4], OutLowCoef[4], InLowState[4], OutLowState[4];
    float InHighCoef[4], OutHighCoef[4], InHighState[4], OutHighState[4];
    float Time[4];    // seconds, or whole notes in clocked lanes
    float MaxTime[4]; // DelayLength
    float Feedback[4], Damp[4], Dry[4], WetDirect[4], WetCross[4], PanGain[4];
    float InputCross[4], InputDirect[4], FeedbackCross[4], FeedbackDirect[4];
    float InputLevel[4], InputMix[4], Routing[4], OutputMix[4];
    float DampState[4], InterpState[4], DCState[4];
    float LastRead[4];    // the read position of the last sample, in samples before the newest
    float Interpolate[4]; // DelayInterpolate held to 0..1
    float Rate;           // the effect rate the lines count in
    float* Line[4];
    alignas(16) int32_t LineLength[4]; // samples in use, 2 .. Capacity - 1, then a copy of position 0
    alignas(16) int32_t WritePos[4];
    int32_t Capacity; // floats per line
    int32_t QuietRun; // samples in a row that wrote only zeros
    // Samples run since AllocBuffers cleared the lines (at most kDelayRunCap): they wrote positions
    // from 0 on, and the copy of position 0 after the line in use. What lies beyond is still clear.
    int32_t Advanced;
};

inline constexpr int32_t kDelayRunCap = 1 << 30;

class XDelay {
public:
    static XDelay* Create(XPatch* patch); // throws std::bad_alloc or "Global memory full"
    // What Create makes, made on this object: the lines it holds are kept where long enough.
    void Rebuild(); // throws as Create
    ~XDelay();
    XDelay(const XDelay&) = delete;
    XDelay& operator=(const XDelay&) = delete;

    // Sizes the lines for DelayLength (held to 0..10 s, written back) at the part's effect rate,
    // taking other lines when the length they need changes; clears the lines and every state. Also the
    // editor's call after a DelayLength edit and from the delay panels.
    void AllocBuffers();
    void FreeBuffers();
    // Zeroes the lines and the signal states, settings kept; takes and frees nothing.
    void ClearSignal();
    // The settings without modulation, held as the control tick holds them.
    void UpdateParams();
    // AllocBuffers in two steps, so the part plays on while lines are taken. StageBuffers takes
    // cleared lines for DelayLength now, aside (a control thread; no renderer reads them);
    // InstallStagedBuffers puts them in place of the lines in use and resets the state as
    // AllocBuffers does (the part's renderer: nothing taken, freed or waited for), true when they
    // were sized for the length and rate the patch asks for now; ReleaseSpentBuffers gives back the
    // lines it put aside (a control thread, afterwards), true when there were any.
    void StageBuffers();
    bool BuffersStaged() const { return aside_ == Aside::Staged; }
    // Staged lines hold what DelayLength asks for now (Current), or at least reach as far (Fits:
    // installed, they take nothing more).
    bool StagedCurrent() const;
    bool StagedFits() const;
    void DropStaged();
    bool InstallStagedBuffers();
    bool HasSpentBuffers() const { return aside_ == Aside::Spent; }
    bool ReleaseSpentBuffers();
    // AllocBuffers takes and clears nothing: the delay is off and holds no lines.
    bool ResetTakesNothing() const;
    bool LinesFit() const; // also true when the delay is off (it takes its lines when switched on)
    bool Wanted() const;   // the patch switches the delay on
    // The effect rate the lines were last sized for (0 before the first sizing).
    float BuiltRate() const { return builtRate_; }

    void* Block() const;
    DelayState& State() const;
    XPatch* Patch() const { return patch_; }

private:
    explicit XDelay(XPatch* patch);
    XPatch* patch_;
    XEffectBlock* block_;
    // The state AllocBuffers leaves with the lines held, sized for length at rate.
    void resetState(float length, float rate);
    XEffectLines lines_;
    float builtRate_ = 0.0f;
    int32_t clearedSamples_ = 0; // the samples in use when AllocBuffers last cleared the lines
    enum class Aside : uint8_t { None, Staged, Spent };
    XEffectLines asideLines_; // staged for the renderer, or the lines it replaced
    Aside aside_ = Aside::None;
    float asideLength_ = 0.0f, asideRate_ = 0.0f;
};

void DelayProcess(void* state, XPatch* patch);
void DelayProcessMatrix(void* state, XPatch* patch);
void DelayRun(void* state, XPatch* patch, float (*x)[4], int32_t frames);
void DelayRunMatrix(void* state, XPatch* patch, float (*x)[4], int32_t frames);
void DelayControl(void* state, XPatch* patch);
XFxQuiet DelayQuiet(void* state, XPatch* patch);

} // namespace mv
