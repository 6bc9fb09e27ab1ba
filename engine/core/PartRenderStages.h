// The stages of a part's frame shared by the frame and run renderers (PartRender.cpp,
// PartRun.cpp): tail flushing and bounds, the limiter, the pre-effect stage and effects, the
// voice pass, the part noise, decimation, the DC filter and the published outputs. A private
// header of those two.
#pragma once

#include "engine/core/PartRender.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "common/InstallNotes.h"
#include "common/RelaxedCells.h"
#include "engine/core/XMulti.h"
#include "engine/core/XPlugin.h"
#include "engine/core/XSynthGlobals.h"
#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/voice/LaneNoise.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/frame/HalfbandDecimator.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/XPatch.h"
#include "platform/simd/Lanes.h"

namespace mv {

// Set once per process (the modules' and the DSP's install), read by every part.
extern PartModuleRoutines partModules;
extern const float* limiterCurve;

namespace {

// Silent frames before a part rests: long enough for its decimators and DC filter to reach zero.
constexpr int32_t kSettleFrames = 16384;
// One-pole states stop decaying under flush-to-zero where their step falls below the smallest
// normal float (a DC filter with a small coefficient holds about 2.6e-34 for ever, the effects' own
// filters hold similar values): a state or an output this far below hearing (-300 dB) is taken to
// zero, so the tail ends and the part can rest.
constexpr float kTailFloor = 1e-15f;

inline F4 FlushTail(F4 x) {
    return x & (Abs(x) >= F4(kTailFloor));
}
// What a part sends to an output at most: a legal but extreme setting (a filter's feedback
// symmetry at its range's end under a chord) must not reach the host louder than this.
constexpr float kOutputBound = 8.0f;
inline F4 Bounded(F4 x) {
    return Clamp(x, -kOutputBound, kOutputBound);
}

inline F4 swapPairs(F4 x) {
    return Shuffle<2, 3, 0, 1>(x);
}

// The limiter: soft saturation through the tanh curve, keeping the sign. The curve's index is
// |x| * scale, up to its last entry top.
inline F4 limit(const XPartRender& r, F4 scale, F4 top, F4 x) {
    F4 m = Abs(x);
    const F4 over = Max(m - LoadLanesRelaxed(r.LimiterThreshold), F4::Zero());
    m = m - over * LoadLanesRelaxed(r.LimiterSlope);
    const F4 idx = Min(Abs(m) * scale, top);
    alignas(16) float fi[4], out[4];
    idx.Store(fi);
    for (int l = 0; l < 4; ++l) {
        int i = int(fi[l]);
        float f = fi[l] - float(i);
        out[l] = limiterCurve[i] + (limiterCurve[i + 1] - limiterCurve[i]) * f;
    }
    return OrSign(F4::Load(out), x);
}

// The part's output stage ahead of the effects on one four-lane sample: the effect bus, the input
// and the shaper, its settings taken once for a run of samples.
struct PreStage {
    F4 inputGain, c, k;
    explicit PreStage(const XPatch& p) {
        const XPartRender& r = p.Render;
        inputGain = F4::Load(r.InputGainA) + F4::Load(r.InputGainB);
        const F4 params = F4::Load(r.ShaperParams);
        c = Shuffle<0, 0, 1, 1>(params) + F4::Load(r.ShaperOffset);
        k = Shuffle<2, 2, 3, 3>(params) + F4::Load(r.ShaperScale);
    }
    F4 operator()(F4 x, const float* fxBus, const float* inputVector) const {
        if (fxBus) x = x + F4::Load(fxBus);
        return shape(x + F4::Load(inputVector) * inputGain);
    }
    // Shaper: x + x*x*(x - c)*k
    F4 shape(F4 x) const { return x + x * x * (x - c) * k; }
    // Whether the shaper hands finite samples on as they are (short of overflow, which silences).
    bool Identity() const { return !(k != F4::Zero()).Any(); }
};

// The effect chain, the cross-fades and the limiter over a run of stage samples in place, all
// after one control tick: each effect takes the run at once. An effect without a run form takes
// and leaves each sample in Render.FxSample.
inline void fxRun(XPatch& p, float (*x)[4], int32_t n) {
    XPartRender& r = p.Render;
    XFxChain& fx = p.DspSlots.FxChain;
    if (fx.Sweep) fx.Sweep(fx.SweepState, &p, x, n);
    auto stage = [&](int s) {
        if (fx.Run[s]) return fx.Run[s](fx.State[s], &p, x, n);
        if (fx.Process[s] == EmptyFxRoutine) return;
        for (int32_t k = 0; k < n; ++k) {
            F4::Load(x[k]).Store(r.FxSample);
            fx.Process[s](fx.State[s], &p);
            F4::Load(r.FxSample).Store(x[k]);
        }
    };
    // The cross-fades and the limiter are stored by the effect hooks while the part renders.
    auto cross = [&](const float* b, const float* a) {
        const F4 gb = LoadLanesRelaxed(b), ga = LoadLanesRelaxed(a);
        // Straight through (the usual setting) leaves the samples as they are.
        if (!((gb != F4(1.0f)) | (ga != F4::Zero())).Any()) return;
        for (int32_t k = 0; k < n; ++k) {
            const F4 v = F4::Load(x[k]);
            (v * gb + swapPairs(v) * ga).Store(x[k]);
        }
    };
    stage(0);
    stage(1);
    cross(r.CrossB1, r.CrossA1);
    stage(2);
    cross(r.CrossB2, r.CrossA2);
    stage(3);
    if (LoadRelaxed(r.LimiterOn) && limiterCurve) {
        const LaneVector* c = p.Globals->Constants;
        const F4 scale = F4::Load(reinterpret_cast<const float*>(&c[kLimiterScale]));
        const F4 top = F4::Load(reinterpret_cast<const float*>(&c[kLimiterMaxIndex]));
        for (int32_t k = 0; k < n; ++k) limit(r, scale, top, F4::Load(x[k])).Store(x[k]);
    }
}

// Whether fxRun leaves the samples as they are: no effect (the chain says so as it is set), the
// cross-fades straight through and no limiter. Asked at every frame of the host's shortest blocks.
inline bool FxPassesThrough(const XPatch& p) {
    const XPartRender& r = p.Render;
    if (!p.DspSlots.FxChain.Idle) return false;
    const M4 bent = (LoadLanesRelaxed(r.CrossB1) != F4(1.0f)) | (LoadLanesRelaxed(r.CrossA1) != F4::Zero()) |
                    (LoadLanesRelaxed(r.CrossB2) != F4(1.0f)) | (LoadLanesRelaxed(r.CrossA2) != F4::Zero());
    return !bent.Any() && !(LoadRelaxed(r.LimiterOn) && limiterCurve);
}

// The last guard: a frame with a NaN or infinity silences the part until the control side
// clears its signal state (ClearPartSignal); nothing non-finite reaches the outputs or stays in
// the part's own filters.
inline bool Finite(F4 x) {
    return IsFinite(x).AllSet();
}

inline bool AnyVoiceSounding(const XPatch& p) {
    for (int v = p.LastVoice; v >= 0; --v)
        if (p.BoundVoices[v] && !VoiceIsFree(*p.BoundVoices[v])) return true;
    return false;
}

inline void SilenceFrame(XPatch& p) {
    XPartRender& r = p.Render;
    int32_t playing = 0;
    r.Silenced.compare_exchange_strong(playing, 1, std::memory_order_relaxed);
    StoreRelaxed(p.SoundingVoices, 0);
    F4::Zero().Store(r.Output4);
    F4::Zero().Store(r.Main);
}

// A run's inputs and noise as its last frame leaves them, then the voices, last first, each
// through the whole run.
inline void RunVoices(XPatch& p, XSynthGlobals* globals, XVoiceRun& run, const float* ext, I4 noiseState) {
    XPartRender& r = p.Render;
    F4::Load(ext).Store(r.ExtInput);
    noiseState.Store(r.NoiseState);
    r.FxClear.store(0, std::memory_order_relaxed);
    // No other thread touches the voices meanwhile: they render without their locks.
    ServeVoiceRequests(p, globals);
    VoiceRuns(p, globals, run);
}

// Whether the part, without voices and input, computes nothing that changes: no idle voices or
// effects, no effect modulation, no shared LFOs, no undersampling.
inline bool StillWithoutVoices(const XPatch& p) {
    const bool sharedLfos = p.Voicing.SharedLfoActive && partModules.PartLfoControl != nullptr;
    return p.VoicePlan.StillWithoutVoices && !p.Render.FxModOn && !sharedLfos && p.Undersample == 0;
}

// Whether the effect chain's tails are over (its lines and signal states zero), so the part may
// rest. A stage whose last residue below hearing was just dropped restarts the count of quiet
// frames: the part's decimators and DC filter settle from it before the part rests.
inline bool EffectsClear(XPatch& p) {
    XPartRender& r = p.Render;
    if (r.FxClear.load(std::memory_order_relaxed) != 0) return true;
    const XFxChain& fx = p.DspSlots.FxChain;
    bool settled = false;
    for (int s = 0; s < 4; ++s) {
        if (!fx.Quiet[s]) continue;
        const XFxQuiet q = fx.Quiet[s](fx.State[s], &p);
        if (q == XFxQuiet::Loud) return false;
        settled = settled || q == XFxQuiet::Settled;
    }
    if (settled) {
        std::atomic_ref<int32_t>(r.QuietFrames).store(0, std::memory_order_relaxed);
        return false;
    }
    r.FxClear.store(1, std::memory_order_relaxed);
    return true;
}

inline bool HostPair(int32_t selector) {
    return selector >= 0 && selector <= 24 && (selector & 7) == 0;
}

// The part's input cells of a frame: the host pairs the selectors name, plus the internal pairs.
inline F4 partInputs(XPatch& p, const float* in) {
    XPartRender& r = p.Render;
    auto hostPair = [&](int32_t selector, float* dst) {
        if (HostPair(selector)) {
            dst[0] = in[selector / 4];
            dst[1] = in[selector / 4 + 1];
        } else {
            dst[0] = dst[1] = 0.0f;
        }
    };
    hostPair(p.InputSelectorA, r.ExtInput);
    hostPair(p.InputSelectorB, r.ExtInput + 2);
    const float* a = p.InputPointerA;
    const float* b = p.InputPointerB;
    alignas(16) float internal[4] = {a ? a[0] : 0.0f, a ? a[1] : 0.0f, b ? b[0] : 0.0f, b ? b[1] : 0.0f};
    return F4::Load(r.ExtInput) + F4::Load(internal);
}

// The part noise of a frame, one xorshift per lane, the four lanes at once.
inline void partNoise(XPartRender& r, float* noise) {
    const I4 s = XorShiftLanes(I4::Load(r.NoiseState));
    s.Store(r.NoiseState);
    UniformOfState(s).Store(noise);
}

// The part noise's xorshift is linear over GF(2): jumps[k] holds the images of the 32 state bits
// 2^k steps on, so a rest of any length moves the noise on in at most 63 matrix products.
struct NoiseJumps {
    uint32_t column[63][32];
};

constexpr uint32_t NoiseStep(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

constexpr uint32_t ApplyJump(const uint32_t (&column)[32], uint32_t s) {
    uint32_t out = 0;
    for (int j = 0; j < 32; ++j)
        if ((s >> j) & 1u) out ^= column[j];
    return out;
}

consteval NoiseJumps BuildNoiseJumps() {
    NoiseJumps jumps{};
    for (int j = 0; j < 32; ++j) jumps.column[0][j] = NoiseStep(1u << j);
    for (int k = 1; k < 63; ++k)
        for (int j = 0; j < 32; ++j)
            jumps.column[k][j] = ApplyJump(jumps.column[k - 1], jumps.column[k - 1][j]);
    return jumps;
}

constexpr NoiseJumps noiseJumps = BuildNoiseJumps();
static_assert(ApplyJump(noiseJumps.column[1], 1u) == NoiseStep(NoiseStep(1u)));

// The step sums of a frame through the decimators.
inline F4 decimate(XMulti& part, const float (*sums)[4], int steps) {
    if (steps == 1) return F4::Load(sums[0]);
    if (steps == 2) return Decimate(part.Decimators[2], F4::Load(sums[0]).v, F4::Load(sums[1]).v);
    const F4 first = Decimate(part.Decimators[0], F4::Load(sums[0]).v, F4::Load(sums[1]).v);
    const F4 second = Decimate(part.Decimators[1], F4::Load(sums[2]).v, F4::Load(sums[3]).v);
    return Decimate(part.Decimators[2], first.v, second.v);
}

// Whether the effects run at the render steps' rate rather than the output rate.
inline bool fxPerStep(const XPatch& p) {
    return (LoadRelaxed(p.Oversample) & 8) != 0;
}

// The stage samples of a frame ahead of the effects, into x: one per render step when the
// effects run per step, else the decimated frame. Returns how many.
[[gnu::always_inline]] inline int32_t stageSamples(XMulti& part, const PreStage& pre, bool perStep,
                                                   const float (*sums)[4], int steps, const float* fxBus,
                                                   const float* inputVector, float (*x)[4]) {
    if (!perStep) {
        pre(decimate(part, sums, steps), fxBus, inputVector).Store(x[0]);
        return 1;
    }
    for (int s = 0; s < steps; ++s) pre(F4::Load(sums[s]), fxBus, inputVector).Store(x[s]);
    return steps;
}

// A frame's output-rate sample from its stage samples after the effects.
inline F4 frameOut(XMulti& part, bool perStep, const float (*x)[4], int steps) {
    return perStep ? decimate(part, x, steps) : F4::Load(x[0]);
}

// Back to the output rate: the step sums through the decimators and the effect stage.
inline F4 outputRate(XMulti& part, XPatch& p, const float (*sums)[4], int steps, const float* fxBus) {
    alignas(16) float x[4][4];
    const bool perStep = fxPerStep(p);
    fxRun(p, x, stageSamples(part, PreStage(p), perStep, sums, steps, fxBus, p.InputVector, x));
    return frameOut(part, perStep, x, steps);
}

inline F4 dcFilter(XPartRender& r, F4 x) {
    const F4 dc = F4::Load(r.DcState);
    x = x - dc;
    FlushTail(dc + x * F4::Load(r.DcCoefficient)).Store(r.DcState);
    return x;
}

// The frame's output sample: Output4, Main and the count of quiet frames (a tail below -300 dB is
// silence, so the part comes to rest), or silence until the control side clears the part when it
// is not finite.
inline void publish(XPatch& p, F4 x) {
    XPartRender& r = p.Render;
    if (!Finite(x)) return SilenceFrame(p);
    x = Bounded(FlushTail(x));
    x.Store(r.Output4);
    std::atomic_ref<int32_t> quietFrames(r.QuietFrames);
    if ((x != F4::Zero()).Any())
        quietFrames.store(0, std::memory_order_relaxed);
    else if (const int32_t quiet = quietFrames.load(std::memory_order_relaxed); quiet < kSettleFrames)
        quietFrames.store(quiet + 1, std::memory_order_relaxed);
    // Main: Low + High per side, in both pairs.
    Bounded(x + swapPairs(x)).Store(r.Main);
}

} // namespace

} // namespace mv
