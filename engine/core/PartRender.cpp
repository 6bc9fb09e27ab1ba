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

namespace {

PartModuleRoutines partModules{};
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
const float* limiterCurve = nullptr;
constinit XInstallNote partLfoNote{"PartModules", "PartLfoControl"};
constinit XInstallNote fxModNote{"PartModules", "FxModControl"};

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
void fxRun(XPatch& p, float (*x)[4], int32_t n) {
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
bool FxPassesThrough(const XPatch& p) {
    const XPartRender& r = p.Render;
    if (!p.DspSlots.FxChain.Idle) return false;
    const M4 bent = (LoadLanesRelaxed(r.CrossB1) != F4(1.0f)) | (LoadLanesRelaxed(r.CrossA1) != F4::Zero()) |
                    (LoadLanesRelaxed(r.CrossB2) != F4(1.0f)) | (LoadLanesRelaxed(r.CrossA2) != F4::Zero());
    return !bent.Any() && !(LoadRelaxed(r.LimiterOn) && limiterCurve);
}

// The last guard: a frame with a NaN or infinity silences the part until the control side
// clears its signal state (ClearPartSignal); nothing non-finite reaches the outputs or stays in
// the part's own filters.
bool Finite(F4 x) {
    return IsFinite(x).AllSet();
}

bool AnyVoiceSounding(const XPatch& p) {
    for (int v = p.LastVoice; v >= 0; --v)
        if (p.BoundVoices[v] && !VoiceIsFree(*p.BoundVoices[v])) return true;
    return false;
}

void SilenceFrame(XPatch& p) {
    XPartRender& r = p.Render;
    int32_t playing = 0;
    r.Silenced.compare_exchange_strong(playing, 1, std::memory_order_relaxed);
    StoreRelaxed(p.SoundingVoices, 0);
    F4::Zero().Store(r.Output4);
    F4::Zero().Store(r.Main);
}

// A run's inputs and noise as its last frame leaves them, then the voices, last first, each
// through the whole run.
void RunVoices(XPatch& p, XSynthGlobals* globals, XVoiceRun& run, const float* ext, I4 noiseState) {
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
bool StillWithoutVoices(const XPatch& p) {
    const bool sharedLfos = p.Voicing.SharedLfoActive && partModules.PartLfoControl != nullptr;
    return p.VoicePlan.StillWithoutVoices && !p.Render.FxModOn && !sharedLfos && p.Undersample == 0;
}

// Whether the effect chain's tails are over (its lines and signal states zero), so the part may
// rest. A stage whose last residue below hearing was just dropped restarts the count of quiet
// frames: the part's decimators and DC filter settle from it before the part rests.
bool EffectsClear(XPatch& p) {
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

bool HostPair(int32_t selector) {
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
F4 decimate(XMulti& part, const float (*sums)[4], int steps) {
    if (steps == 1) return F4::Load(sums[0]);
    if (steps == 2) return Decimate(part.Decimators[2], F4::Load(sums[0]).v, F4::Load(sums[1]).v);
    const F4 first = Decimate(part.Decimators[0], F4::Load(sums[0]).v, F4::Load(sums[1]).v);
    const F4 second = Decimate(part.Decimators[1], F4::Load(sums[2]).v, F4::Load(sums[3]).v);
    return Decimate(part.Decimators[2], first.v, second.v);
}

// Whether the effects run at the render steps' rate rather than the output rate.
bool fxPerStep(const XPatch& p) {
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
F4 frameOut(XMulti& part, bool perStep, const float (*x)[4], int steps) {
    return perStep ? decimate(part, x, steps) : F4::Load(x[0]);
}

// Back to the output rate: the step sums through the decimators and the effect stage.
F4 outputRate(XMulti& part, XPatch& p, const float (*sums)[4], int steps, const float* fxBus) {
    alignas(16) float x[4][4];
    const bool perStep = fxPerStep(p);
    fxRun(p, x, stageSamples(part, PreStage(p), perStep, sums, steps, fxBus, p.InputVector, x));
    return frameOut(part, perStep, x, steps);
}

F4 dcFilter(XPartRender& r, F4 x) {
    const F4 dc = F4::Load(r.DcState);
    x = x - dc;
    FlushTail(dc + x * F4::Load(r.DcCoefficient)).Store(r.DcState);
    return x;
}

// The frame's output sample: Output4, Main and the count of quiet frames (a tail below -300 dB is
// silence, so the part comes to rest), or silence until the control side clears the part when it
// is not finite.
void publish(XPatch& p, F4 x) {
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

namespace {

// The part noise's states from the patch's seeds.
void seedPartNoise(XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        const uint32_t seed = uint32_t(p.NoiseSeed1[l]);
        p.Render.NoiseState[l] = seed ? seed : 0x9E3779B9u + uint32_t(l); // a zero state would stay zero
    }
}

void clearSignalState(XMulti& part) {
    XPartRender& r = part.Patch->Render;
    seedPartNoise(*part.Patch); // as in a fresh part: the next patch plays as it would there
    for (float* state : {r.DcState, r.UnderValue, r.UnderStep, r.UnderSmooth, r.FxModSmooth, r.FxSample,
                         r.DirectBus, r.FxBus, r.Output4, r.Main})
        std::memset(state, 0, 4 * sizeof(float));
    for (const XEffectRow* row : EffectRows())
        if (row->RoutingMemory) std::memset(row->RoutingMemory(*part.Patch), 0, 4 * sizeof(float));
    part.InitHalfbandFilters();
}

std::string silencedLine(const XMulti& part) {
    return "Part " + std::to_string(part.PartNumber) +
           ": its output turned non-finite; silenced, its voices, filters and effects cleared, it "
           "plays again from its next note\r\n";
}

} // namespace

void ClearPartSignal(XMulti& part) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    const int32_t silenced = r.Silenced.load();
    if (silenced == 1 && part.Synthesizer)
        AppendToLog("Part " + std::to_string(part.PartNumber) +
                    ": its output turned non-finite; silenced and its state cleared\r\n");
    clearSignalState(part);
    // The effects' lines may hold what made the output non-finite: built anew.
    if (silenced != 0 && PatchServices().CreateEffects) PatchServices().CreateEffects(p, true);
    r.Silenced.store(0);
}

int32_t LogSilencedPart(XMulti& part) {
    XPartRender& r = part.Patch->Render;
    if (const int32_t ended = r.RecoveredAtNote.exchange(0); ended != 0) {
        if (ended == 1) AppendToLog(silencedLine(part));
        AppendToLog("Part " + std::to_string(part.PartNumber) +
                    ": its voices, filters and effects were cleared at its next note; it plays again\r\n");
    }
    int32_t silenced = 1;
    if (!r.Silenced.compare_exchange_strong(silenced, 2)) return silenced;
    AppendToLog(silencedLine(part));
    return 1;
}

bool RecoverSilencedPartAtNote(XMulti& part) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    int32_t silenced = r.Silenced.load(std::memory_order_relaxed);
    if (silenced != 1 && silenced != 2) return false;
    clearSignalState(part);
    if (PatchServices().ClearEffects) PatchServices().ClearEffects(p);
    part.ClearPartVoices();
    std::atomic_ref<int32_t>(r.QuietFrames).store(0, std::memory_order_relaxed);
    // The control side may log the silence meanwhile (1 to 2); it never clears it while the
    // renderer is inside.
    while (!r.Silenced.compare_exchange_weak(silenced, 0))
        if (silenced != 1 && silenced != 2) return false;
    r.RecoveredAtNote.store(silenced);
    return true;
}

PartModuleRoutines& PartModules() {
    return partModules;
}

void ListMissingPartModules(std::vector<std::string>& missing) {
    ListIfMissing(partModules.PartLfoControl != nullptr, partLfoNote, missing);
    ListIfMissing(partModules.FxModControl != nullptr, fxModNote, missing);
}

void SetLimiterCurve(const float* tanhTable) {
    limiterCurve = tanhTable;
}

void InitPartRender(XPatch& p) {
    XPartRender& r = p.Render;
    for (int l = 0; l < 4; ++l) {
        r.OutputGain[l] = 1.0f;
        r.CrossB1[l] = r.CrossB2[l] = 1.0f;
        r.CrossA1[l] = r.CrossA2[l] = 0.0f;
        r.ShaperParams[l] = r.ShaperOffset[l] = r.ShaperScale[l] = 0.0f;
        r.DcCoefficient[l] = 0.0f;
        r.UnderCoefficient[l] = 1.0f;
        r.LimiterThreshold[l] = 1.0f;
        r.LimiterSlope[l] = 0.0f;
    }
    seedPartNoise(p);
    r.LimiterOn = 0;
    r.FxControlPeriod = p.FXControlRate > 0 ? p.FXControlRate : 0;
    r.FxControlCountdown = 0;
    r.MidiModPeriod = p.MidiModRate > 0 ? p.MidiModRate : 1;
    r.MidiModCountdown = 0;
    r.UndersampleCountdown = 0;
}

const float* ResolvePartInput(XPatch& record, XPatch* const* subs, int subCount, int32_t source,
                              const float* zero) {
    auto sub = [&](int k) -> XPatch* { return k >= 1 && k <= subCount ? subs[k - 1] : nullptr; };
    if (source == 1) return record.Render.Main;
    if (source >= 2 && source <= 6) {
        XPatch* s = sub(source - 1);
        return s ? s->Render.Main : zero;
    }
    if (source == 7) return record.Render.Output4;
    if (source == 8) return record.Render.Output4 + 2;
    if (source >= 9 && source <= 18) {
        XPatch* s = sub((source - 7) / 2);
        if (!s) return zero;
        return (source & 1) ? s->Render.Output4 : s->Render.Output4 + 2;
    }
    return zero;
}

bool ReadsHostInputs(const XPatch& p) {
    return HostPair(p.InputSelectorA) || HostPair(p.InputSelectorB);
}

bool PartRests(XMulti& part) {
    XPatch& p = *part.Patch;
    if (p.LastVoice < 0) return true;
    return p.Render.Silenced.load(std::memory_order_relaxed) == 0 && StillWithoutVoices(p) &&
           !(F4::Load(p.InputVector) != F4::Zero()).Any() &&
           std::atomic_ref<int32_t>(p.Render.QuietFrames).load(std::memory_order_relaxed) >= kSettleFrames &&
           EffectsClear(p);
}

bool PartStaysAtRest(const XMulti& part) {
    const XPatch& p = *part.Patch;
    if (LoadRelaxed(p.LastVoice) < 0) return true;
    const bool sharedLfos =
        LoadRelaxed(p.Voicing.SharedLfoActive) != 0 && partModules.PartLfoControl != nullptr;
    return LoadRelaxed(p.VoicePlan.StillWithoutVoices) != 0 && LoadRelaxed(p.Render.FxModOn) == 0 &&
           !sharedLfos && LoadRelaxed(p.Undersample) == 0 &&
           p.Render.FxClear.load(std::memory_order_relaxed) != 0;
}

void SkipRestingFrames(XPatch& p, int64_t frames) {
    if (frames <= 0) return;
    XPartRender& r = p.Render;
    alignas(16) float noise[4];
    if (frames == 1) {
        partNoise(r, noise);
    } else {
        for (int l = 0; l < 4; ++l) {
            uint32_t state = r.NoiseState[l];
            for (int k = 0; k < 63; ++k)
                if ((uint64_t(frames) >> k) & 1u) state = ApplyJump(noiseJumps.column[k], state);
            r.NoiseState[l] = state;
            noise[l] = std::bit_cast<float>((state >> 8) | 0x3F800000u) - 1.5f;
        }
    }
    for (int l = 0; l < 4; ++l) std::atomic_ref<float>(p.Noise[l]).store(noise[l], std::memory_order_relaxed);
    (F4::Load(noise) * LoadLanesRelaxed(p.FilterNoise)).Store(r.ScaledNoise);

    // The MIDI-modulation countdown ticks when it reaches 0 and restarts at its period; the effect
    // control countdown ticks at 0 and restarts at its period a frame later. The ticks themselves
    // find no voice and no signal.
    const int64_t midiPeriod = std::max<int32_t>(LoadRelaxed(r.MidiModPeriod), 1);
    const int64_t toMidiTick = std::max<int32_t>(r.MidiModCountdown, 1);
    r.MidiModCountdown = frames < toMidiTick ? int32_t(r.MidiModCountdown - frames)
                                             : int32_t(midiPeriod - (frames - toMidiTick) % midiPeriod);
    const int64_t fxPeriod = std::max<int32_t>(LoadRelaxed(r.FxControlPeriod), 0);
    const int64_t fxCountdown = std::max<int32_t>(r.FxControlCountdown, 0);
    r.FxControlCountdown = frames <= fxCountdown
                               ? int32_t(fxCountdown - frames)
                               : int32_t(fxPeriod - (frames - fxCountdown - 1) % (fxPeriod + 1));
}

bool ReadsPartOutputs(const XPatch& p) {
    auto reads = [](int32_t source) { return source >= 1 && source <= 18; };
    return reads(p.InputSourceA) || reads(p.InputSourceB);
}

void RenderPartFrame(XMulti& part, XSynthGlobals* globals, const float* in, const float* fxBus) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    F4 x;
    bool rendered = true;

    if (p.Undersample != 0) {
        (F4::Load(r.UnderValue) + F4::Load(r.UnderStep)).Store(r.UnderValue);
        if (r.UndersampleCountdown > 0) {
            --r.UndersampleCountdown;
            rendered = false;
        } else {
            r.UndersampleCountdown = p.Undersample;
        }
    }

    if (const int32_t silenced = r.Silenced.load(std::memory_order_relaxed); silenced != 0) {
        // Cleared by the control side (its voices freed, its filters and effects empty): the part
        // plays again from its next note.
        if (silenced != kSilenceCleared || !AnyVoiceSounding(p)) return SilenceFrame(p);
        r.Silenced.store(0, std::memory_order_relaxed);
    }
    if (rendered) {
        partInputs(p, in).Store(p.InputVector);

        // A part at rest stays at rest until a voice starts (which ends the rest) or something
        // below changes; its voices need not be looked at. A companion's send into its effects
        // is an input too.
        const bool still = StillWithoutVoices(p) && !(F4::Load(p.InputVector) != F4::Zero()).Any() &&
                           !(fxBus && (F4::Load(fxBus) != F4::Zero()).Any());
        if (still &&
            std::atomic_ref<int32_t>(r.QuietFrames).load(std::memory_order_relaxed) >= kSettleFrames &&
            EffectsClear(p)) {
            // Its time goes on as if it rendered: a note after the rest sounds as without one.
            SkipRestingFrames(p, 1);
            StoreRelaxed(p.SoundingVoices, 0);
            p.VoiceScale[0] = p.VoiceScale[1] = 1.0f;
            F4::Zero().Store(r.Output4);
            F4::Zero().Store(r.Main);
            return;
        }

        // Sounding voices and the scale sources.
        int sounding = 0;
        for (int v = p.LastVoice; v >= 0; --v)
            if (p.BoundVoices[v] && !VoiceIsFree(*p.BoundVoices[v])) ++sounding;
        StoreRelaxed(p.SoundingVoices, sounding);
        float n = float(sounding > 0 ? sounding : 1);
        p.VoiceScale[0] = RcpFast(n);
        p.VoiceScale[1] = n;

        // A part that has had no voice, no input and no output for a while, and whose patch
        // runs nothing without voices, comes to rest: its filters have settled to zero, so its
        // frames would only compute zero again.
        if (sounding != 0 || !still)
            std::atomic_ref<int32_t>(r.QuietFrames).store(0, std::memory_order_relaxed);
        r.FxClear.store(0, std::memory_order_relaxed);

        // Frame by frame the voices render from their records, without their locks: no other
        // thread touches them meanwhile.
        FlushKeptVoices(p, false);
        ServeVoiceRequests(p, globals);

        // MIDI-modulation tick.
        if (--r.MidiModCountdown <= 0) {
            XVoiceRoutine midiMod = VoiceModules().MidiModControl;
            // The slow vocoder's coefficient step belongs to this tick.
            XVoiceRoutine vocoder =
                p.Derived.VocoderSlowSpan ? VoiceModules().VocoderControl : EmptyVoiceRoutine;
            const bool tick = midiMod != EmptyVoiceRoutine || vocoder != EmptyVoiceRoutine;
            for (int v = tick ? p.LastVoice : -1; v >= 0; --v) {
                XVoice* voice = p.BoundVoices[v];
                if (!voice || VoiceIsFree(*voice)) continue;
                midiMod(voice, &p, globals);
                vocoder(voice, &p, globals);
            }
            r.MidiModCountdown = LoadRelaxed(r.MidiModPeriod);
        }

        alignas(16) float noise[4];
        partNoise(r, noise);
        // Note-ons on the audio thread copy the part's noise into their voice.
        for (int l = 0; l < 4; ++l)
            std::atomic_ref<float>(p.Noise[l]).store(noise[l], std::memory_order_relaxed);
        (F4::Load(noise) * LoadLanesRelaxed(p.FilterNoise)).Store(r.ScaledNoise);

        for (auto& sum : r.StepSums) F4::Zero().Store(sum);

        // Effect control tick.
        if (r.FxControlCountdown == 0) {
            if (r.FxModOn && Installed(partModules.FxModControl, fxModNote)) partModules.FxModControl(p);
            XFxChain& fx = p.DspSlots.FxChain;
            for (int s = 0; s < 4; ++s) fx.Control[s](fx.State[s], &p);
            r.FxControlCountdown = LoadRelaxed(r.FxControlPeriod);
        } else {
            --r.FxControlCountdown;
        }
        if (Installed(partModules.PartLfoControl, partLfoNote)) partModules.PartLfoControl(p);

        // Voices, last first.
        const int steps = RenderSteps(LoadRelaxed(p.Oversample));
        F4 sums[4] = {F4::Zero(), F4::Zero(), F4::Zero(), F4::Zero()};
        float levelSum = 0.0f;
        const bool idle = p.VoicePlan.Idle != nullptr;
        for (int v = p.LastVoice; v >= 0; --v) {
            XVoice* voice = p.BoundVoices[v];
            if (!voice) continue;
            if (VoiceIsFree(*voice)) {
                if (idle) VoiceIdle(*voice, p, globals);
                continue;
            }
            VoiceFrame(*voice, p, globals, sums, steps, &levelSum);
        }
        r.VoiceLevelSum = levelSum;
        for (int s = 0; s < 4; ++s) sums[s].Store(r.StepSums[s]);
        x = dcFilter(r, outputRate(part, p, r.StepSums, steps, fxBus));

        if (p.Undersample != 0) {
            ((x - F4::Load(r.UnderValue)) * F4::Load(r.UnderCoefficient)).Store(r.UnderStep);
            x = F4::Load(r.UnderValue);
        }
    } else {
        x = F4::Load(r.UnderValue);
    }

    if (p.Undersample != 0) {
        F4 smooth = F4::Load(r.UnderSmooth);
        smooth = FlushTail(smooth + (x - smooth) * F4::Load(r.UnderCoefficient));
        smooth.Store(r.UnderSmooth);
        x = smooth;
    }
    publish(p, x);
}

namespace {
int32_t loadRelaxed(const int32_t& cell) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(cell)).load(std::memory_order_relaxed);
}
} // namespace

bool PartRendersRuns(XMulti& part, int32_t frames) {
    const XPatch& p = *part.Patch;
    XPartRender& r = part.Patch->Render;
    // What the voices of one frame would see change within the run, or what would change the
    // frame's course between the voices and the output, keeps the part frame by frame.
    if (frames < 1 || p.Undersample != 0 || r.FxModOn || ReadsPartOutputs(p)) return false;
    // A single frame pays a run's set-up where the voices' packed groups can go on from the run
    // before; elsewhere the frame by itself costs less.
    if (frames == 1 && !p.VoicePlan.ChainPackedRun) return false;
    if (r.Silenced.load(std::memory_order_relaxed) != 0) return false;
    if (p.Voicing.SharedLfoActive && partModules.PartLfoControl) return false;
    if (loadRelaxed(p.Voicing.FrameCells) != 0) return false;
    // A part that may come to rest within the run decides it frame by frame.
    if (loadRelaxed(r.QuietFrames) + frames >= kSettleFrames) return false;
    // Acquire: a count that moved past a marking (MarkPartVoicesForRebind counts after its flags,
    // releasing them) shows the flags it set, so a look at this count misses none of them.
    const uint32_t touches = r.VoiceTouches.load(std::memory_order_acquire);
    if (r.RunsCheckedValid != 0 && r.RunsCheckedTouches == touches) return true;
    for (int v = p.LastVoice; v >= 0; --v) {
        const XVoice* voice = p.BoundVoices[v];
        // A sounding voice that takes new routes in its next frame may take ones that name such
        // cells (a free one takes them when it starts, before a run).
        if (voice && !VoiceIsFree(*voice) &&
            std::atomic_ref<int32_t>(const_cast<int32_t&>(voice->Bind.Rebind))
                    .load(std::memory_order_acquire) != 0)
            return false;
    }
    r.RunsCheckedTouches = touches;
    r.RunsCheckedValid = 1;
    return true;
}

namespace {

// The run of RenderPartRun where the part allows it; Single: a run of one frame (the host's
// shortest blocks), its loops and stretches known to hold one frame.
template <bool Single>
void PartRun(XMulti& part, XSynthGlobals* globals, const float* in, int32_t inStride, int32_t runFrames,
             const float (*fxBus)[4], const XPartMix& mix, float (*main)[4], XVoiceRun& run) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    const int32_t frames = Single ? 1 : runFrames;
    // What the part supplies per frame, ahead of the voices.
    run.Frames = frames;
    run.Steps = RenderSteps(LoadRelaxed(p.Oversample));
    run.MidiMod = VoiceModules().MidiModControl;
    // The slow vocoder's coefficient step belongs to the MIDI-modulation tick.
    run.Vocoder = p.Derived.VocoderSlowSpan ? VoiceModules().VocoderControl : EmptyVoiceRoutine;
    const bool midiTick = run.MidiMod != EmptyVoiceRoutine || run.Vocoder != EmptyVoiceRoutine;
    static_assert(XVoiceRun::kMaxFrames <= 64);
    uint64_t fxTicks = 0; // bit k: the effect control tick falls on frame k
    // Read only where the frame loop set it; cleared, as GCC cannot see that.
    bool still[XVoiceRun::kMaxFrames] = {};
    const F4 filterNoise = LoadLanesRelaxed(p.FilterNoise);
    // The countdowns and the noise in locals over the run, and the part's inputs: the host pairs
    // its selectors name (-1 none; none without rows: in null holds the host's inputs zero over
    // the run, so their cells stay zero), plus the internal pairs, which hold still over a run (a
    // part that reads a part's output renders frame by frame).
    const int32_t hostA = in && HostPair(p.InputSelectorA) ? p.InputSelectorA / 4 : -1;
    const int32_t hostB = in && HostPair(p.InputSelectorB) ? p.InputSelectorB / 4 : -1;
    const float* internalA = p.InputPointerA;
    const float* internalB = p.InputPointerB;
    alignas(16)
        const float internalCells[4] = {internalA ? internalA[0] : 0.0f, internalA ? internalA[1] : 0.0f,
                                        internalB ? internalB[0] : 0.0f, internalB ? internalB[1] : 0.0f};
    const F4 internal = F4::Load(internalCells);
    alignas(16) float ext[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The host cells of a frame whose inputs start at `host`.
    const auto hostCells = [&](const float* host) __attribute__((always_inline)) {
        if (hostA >= 0) {
            ext[0] = host[hostA];
            ext[1] = host[hostA + 1];
        }
        if (hostB >= 0) {
            ext[2] = host[hostB];
            ext[3] = host[hostB + 1];
        }
    };
    // Inputs that are zero over the whole run (no audio coming in, the silence source, a silent
    // part) add nothing: the frames then take zero without looking.
    bool inputs = (internal != F4::Zero()).Any();
    if (!inputs && (hostA >= 0 || hostB >= 0)) {
        // Only the pairs the selectors name count (each sample's magnitude bits), two frames a step.
        alignas(16) int32_t heard[8] = {};
        for (const int32_t h : {hostA, hostB})
            if (h >= 0) heard[h] = heard[h + 1] = 0x7FFFFFFF;
        const auto scan = [&](int32_t half) {
            const I4 mask = I4::Load(heard + half);
            if ((mask == I4::Zero()).AllSet()) return false;
            I4 bits = I4::Zero();
            const float* host = in + half;
            int32_t k = 0;
            for (; k + 2 <= frames; k += 2, host += 2 * inStride)
                bits = bits | AsInt(F4::LoadUnaligned(host)) | AsInt(F4::LoadUnaligned(host + inStride));
            if (k < frames) bits = bits | AsInt(F4::LoadUnaligned(host));
            return !((bits & mask) == I4::Zero()).AllSet();
        };
        inputs = scan(0) || scan(4);
        // The cells as the frames would leave them.
        hostCells(in + (frames - 1) * inStride);
    }
    const bool stillWithout = p.VoicePlan.StillWithoutVoices;
    const int32_t steps = run.Steps;
    // The two countdowns give their ticks' frames at once: the MIDI-modulation one ticks where it
    // reaches 0 and restarts at its period; the effect control one ticks at 0 and restarts at its
    // period a frame later (a negative count never reaches 0 again).
    std::memset(run.MidiTick, 0, size_t(frames));
    {
        const int32_t period = LoadRelaxed(r.MidiModPeriod), countdown = r.MidiModCountdown;
        int32_t k = countdown > 0 ? countdown - 1 : 0;
        if (k < frames) {
            const int32_t spacing = period > 0 ? period : 1;
            for (; k < frames; k += spacing) run.MidiTick[k] = midiTick;
            r.MidiModCountdown = period - (frames - 1 - (k - spacing));
        } else {
            r.MidiModCountdown = countdown - frames;
        }
    }
    {
        const int32_t period = LoadRelaxed(r.FxControlPeriod), countdown = r.FxControlCountdown;
        if (countdown >= 0 && countdown < frames) {
            int32_t k = countdown, last = countdown;
            for (; k < frames; k += period + 1) {
                fxTicks |= uint64_t(1) << k;
                last = k;
                if (period < 0) break;
            }
            r.FxControlCountdown = period - (frames - 1 - last);
        } else {
            r.FxControlCountdown = countdown - frames;
        }
    }
    // What the voices add to, and the part's inputs where nothing comes in.
    std::memset(run.LevelSums, 0, sizeof(run.LevelSums[0]) * size_t(frames));
    std::memset(run.Sounding, 0, sizeof(run.Sounding[0]) * size_t(frames));
    I4 noiseState = I4::Load(r.NoiseState);
    // The frames' loop in four forms: with or without anything coming in (inputs or the leader's
    // effect bus), with one render step a frame or more.
    auto frameLoop = [&]<bool Incoming, bool OneStep>() __attribute__((always_inline)) {
        if constexpr (!Incoming) {
            std::memset(run.InputVector, 0, sizeof(run.InputVector[0]) * size_t(frames));
        }
        for (int32_t k = 0; k < frames; ++k) {
            if constexpr (Incoming) {
                F4 input = F4::Zero();
                if (inputs) {
                    hostCells(in + k * inStride);
                    input = F4::Load(ext) + internal;
                }
                input.Store(run.InputVector[k]);
                still[k] = stillWithout && !(inputs && (input != F4::Zero()).Any()) &&
                           !(fxBus && (F4::Load(fxBus[k]) != F4::Zero()).Any());
            }
            noiseState = XorShiftLanes(noiseState);
            const F4 noise = UniformOfState(noiseState);
            noise.Store(run.Noise[k]);
            (noise * filterNoise).Store(run.ScaledNoise[k]);
            // The voices add to the steps' sums only.
            F4::Zero().Store(run.Sums[k][0]);
            if constexpr (!OneStep)
                for (int s = 1; s < steps; ++s) F4::Zero().Store(run.Sums[k][s]);
        }
    };
    const bool incoming = inputs || fxBus;
    // Whether frame k is still without voices; with nothing coming in, as the patch says.
    const auto isStill = [&](int32_t k) { return incoming ? still[k] : stillWithout; };
    if (incoming)
        steps == 1 ? frameLoop.template operator()<true, true>()
                   : frameLoop.template operator()<true, false>();
    else
        steps == 1 ? frameLoop.template operator()<false, true>()
                   : frameLoop.template operator()<false, false>();
    RunVoices(p, globals, run, ext, noiseState);
    // The cells as the last frame leaves them (note-ons copy the part noise).
    F4::Load(run.InputVector[frames - 1]).Store(p.InputVector);
    F4::Load(run.ScaledNoise[frames - 1]).Store(r.ScaledNoise);
    for (int l = 0; l < 4; ++l)
        std::atomic_ref<float>(p.Noise[l]).store(run.Noise[frames - 1][l], std::memory_order_relaxed);

    // From the voices' sums to the outputs, a stretch of frames between two effect control ticks at
    // a time: the stage samples, each effect through the stretch, then the frames' outputs with the
    // DC filter, the quiet count and the guard in locals. The part's cells take what the stretch's
    // last frame leaves.
    XFxChain& fx = p.DspSlots.FxChain;
    auto frameCells = [&](int32_t k) {
        const int sounding = run.Sounding[k];
        StoreRelaxed(p.SoundingVoices, sounding);
        const float n = float(sounding > 0 ? sounding : 1);
        p.VoiceScale[0] = RcpFast(n);
        p.VoiceScale[1] = n;
        F4::Load(run.InputVector[k]).Store(p.InputVector);
        r.VoiceLevelSum = run.LevelSums[k];
    };
    alignas(16) float x[kFxRunSamples][4];
    const bool perStep = fxPerStep(p);
    static_assert(kFxRunSamples >= 4 * XVoiceRun::kMaxFrames);
    std::atomic_ref<int32_t> quietCell(r.QuietFrames);
    // The quiet floor, the sign and the infinity, held for the frames' loop.
    const F4 tailFloor(kTailFloor), infinity(std::numeric_limits<float>::infinity());
    const M4 magnitude(AsFloat(I4(0x7FFFFFFF)).v);
    // A frame's Main (Low + High per side) as the engine takes it, into main[k].
    const F4 mixGain = F4::Load(mix.Gain);
    const M4 mixRouting = M4::Load(mix.Routing);
    const auto put = [&](int32_t k, F4 y) __attribute__((always_inline)) {
        (Bounded((y + swapPairs(y)) * mixGain) & mixRouting).Store(main[k]);
    };
    for (int32_t from = 0; from < frames;) {
        const uint64_t later = from + 1 < frames ? fxTicks >> (from + 1) : 0;
        const int32_t to = later ? from + 1 + std::countr_zero(later) : frames;
        if ((fxTicks >> from) & 1) {
            frameCells(from);
            for (int s = 0; s < 4; ++s) fx.Control[s](fx.State[s], &p);
        }
        const PreStage pre(p);
        int32_t samples = 0;
        // The stage samples the frames' outputs take, perFrame rows apart.
        const float(*stage)[4] = x;
        int32_t perFrame;
        if (!perStep && run.Steps == 1 && !incoming && pre.Identity() && FxPassesThrough(p)) {
            // Nothing comes in, no shaper and no effect: the frames take the voices' sums as they are.
            stage = run.Sums[from];
            perFrame = 4;
        } else {
            if (!perStep && run.Steps == 1 && !incoming) {
                // Nothing comes in: the frames' inputs are zero and there is no effect bus.
                for (int32_t k = from; k < to; ++k, ++samples)
                    pre.shape(F4::Load(run.Sums[k][0])).Store(x[samples]);
            } else if (!perStep && run.Steps == 1) {
                for (int32_t k = from; k < to; ++k, ++samples)
                    pre(F4::Load(run.Sums[k][0]), fxBus ? fxBus[k] : nullptr, run.InputVector[k])
                        .Store(x[samples]);
            } else {
                for (int32_t k = from; k < to; ++k)
                    samples += stageSamples(part, pre, perStep, run.Sums[k], run.Steps,
                                            fxBus ? fxBus[k] : nullptr, run.InputVector[k], x + samples);
            }
            fxRun(p, x, samples);
            perFrame = Single ? samples : samples / (to - from);
        }
        bool silenced = r.Silenced.load(std::memory_order_relaxed) != 0;
        int32_t quiet = quietCell.load(std::memory_order_relaxed);
        const F4 dcCoefficient = F4::Load(r.DcCoefficient);
        F4 dc = F4::Load(r.DcState), out = F4::Zero();
        int32_t live = -1; // the stretch's last frame that was not silenced
        // A stretch whose last frame has voices sounding or is not still ends with its quiet count
        // set by that frame alone, and one without a non-finite frame silences nothing: the frames
        // then take no count and no guard of their own, and the tail floor only where the stretch
        // ends (below it a sample or a state is -300 dB off the one it holds, far under hearing;
        // the quiet count and the rest see only the last frame). A non-finite frame leaves the DC
        // state non-finite for the rest of the stretch (its step adds the frame times a coefficient
        // of 0 to 1: infinity or NaN, which no finite frame brings back), so the state at the end
        // finds it and sends the stretch back through the frame-by-frame loop from the DC state it
        // began with.
        if (!silenced && (run.Sounding[to - 1] != 0 || !isStill(to - 1))) {
            const F4 dcStart = dc;
            // With the effects at the output rate a frame's sample is its stage sample.
            auto stretch = [&]<bool PerStep>() __attribute__((always_inline)) {
                const float(*xk)[4] = stage;
                for (int32_t k = from; k < to; ++k, xk += perFrame) {
                    const F4 y = (PerStep ? decimate(part, xk, run.Steps) : F4::Load(xk[0])) - dc;
                    dc = dc + y * dcCoefficient;
                    put(k, y);
                    out = y;
                }
            };
            perStep ? stretch.template operator()<true>() : stretch.template operator()<false>();
            if (((dc & magnitude) < infinity).AllSet()) {
                dc = dc & ((dc & magnitude) >= tailFloor);
                out = out & ((out & magnitude) >= tailFloor);
                put(to - 1, out);
                quiet = (out != F4::Zero()).Any() ? 0 : 1;
                live = to - 1;
            } else {
                dc = dcStart;
                out = F4::Zero();
            }
        }
        for (int32_t k = live < 0 ? from : to; k < to; ++k) {
            if (silenced) {
                put(k, F4::Zero());
                continue;
            }
            if (run.Sounding[k] != 0 || !isStill(k)) quiet = 0;
            F4 y = frameOut(part, perStep, stage + (k - from) * perFrame, run.Steps) - dc;
            // FlushTail and Finite with their constants held.
            const F4 next = dc + y * dcCoefficient;
            dc = next & ((next & magnitude) >= tailFloor);
            const F4 size = y & magnitude;
            if (!(size < infinity).AllSet()) {
                // Silent from here until the control side clears the part (publish).
                silenced = true;
                put(k, F4::Zero());
                continue;
            }
            y = y & (size >= tailFloor);
            if ((y != F4::Zero()).Any())
                quiet = 0;
            else if (quiet < kSettleFrames)
                ++quiet;
            put(k, y);
            out = y;
            live = k;
        }
        dc.Store(r.DcState);
        quietCell.store(quiet, std::memory_order_relaxed);
        if (live >= 0) {
            frameCells(live);
            for (int s = 0; s < 4; ++s)
                (s < run.Steps ? F4::Load(run.Sums[live][s]) : F4::Zero()).Store(r.StepSums[s]);
            out.Store(r.Output4);
            (out + swapPairs(out)).Store(r.Main);
        }
        if (silenced) SilenceFrame(p);
        from = to;
    }
}

// The host pairs' cells of a one-frame call as the frame leaves them (in null: zero); true where
// they hold nothing (only their magnitude bits count as input).
bool NoHostInput(const XPatch& p, const float* in, float* ext) {
    if (in && HostPair(p.InputSelectorA)) {
        ext[0] = in[p.InputSelectorA / 4];
        ext[1] = in[p.InputSelectorA / 4 + 1];
    }
    if (in && HostPair(p.InputSelectorB)) {
        ext[2] = in[p.InputSelectorB / 4];
        ext[3] = in[p.InputSelectorB / 4 + 1];
    }
    return ((AsInt(F4::Load(ext)) & I4(0x7FFFFFFF)) == I4::Zero()).AllSet();
}

bool NoInternalInput(const XPatch& p) {
    const float* internalA = p.InputPointerA;
    const float* internalB = p.InputPointerB;
    return !((internalA && (internalA[0] != 0.0f || internalA[1] != 0.0f)) ||
             (internalB && (internalB[0] != 0.0f || internalB[1] != 0.0f)));
}

// A one-frame run's part cells where nothing comes in: the frame's noise (its state returned),
// zero inputs and zero sums.
I4 PlainFrameCells(XPatch& p, XVoiceRun& run) {
    run.Frames = 1;
    run.Steps = 1;
    run.LevelSums[0] = 0.0f;
    run.Sounding[0] = 0;
    F4::Zero().Store(run.InputVector[0]);
    F4::Zero().Store(run.Sums[0][0]);
    const I4 noiseState = XorShiftLanes(I4::Load(p.Render.NoiseState));
    const F4 noise = UniformOfState(noiseState);
    noise.Store(run.Noise[0]);
    (noise * LoadLanesRelaxed(p.FilterNoise)).Store(run.ScaledNoise[0]);
    return noiseState;
}

// The output of a plain one-frame run from the voices' sum as it is: the DC filter, the quiet count
// and the guard, as PartRun's frame loop takes them, the frame's cells (an effect control tick
// takes them even where the frame is silenced), and its Main as the engine takes it.
void PlainFrameOut(XPatch& p, const XVoiceRun& run, bool fxTick, const XPartMix& mix, float (*main)[4]) {
    XPartRender& r = p.Render;
    const auto put = [&](F4 x) {
        (Bounded((x + swapPairs(x)) * F4::Load(mix.Gain)) & M4::Load(mix.Routing)).Store(main[0]);
    };
    std::atomic_ref<int32_t> quietCell(r.QuietFrames);
    bool silenced = r.Silenced.load(std::memory_order_relaxed) != 0;
    int32_t quiet = quietCell.load(std::memory_order_relaxed);
    F4 dc = F4::Load(r.DcState);
    const F4 sum = F4::Load(run.Sums[0][0]);
    F4 y = F4::Zero();
    if (silenced) {
        put(F4::Zero());
    } else {
        if (run.Sounding[0] != 0 || !p.VoicePlan.StillWithoutVoices) quiet = 0;
        y = sum - dc;
        const F4 next = dc + y * F4::Load(r.DcCoefficient);
        dc = FlushTail(next);
        if (!Finite(y)) {
            // Silent from here until the control side clears the part (publish).
            silenced = true;
            put(F4::Zero());
        } else {
            y = FlushTail(y);
            if ((y != F4::Zero()).Any())
                quiet = 0;
            else if (quiet < kSettleFrames)
                ++quiet;
            put(y);
        }
    }
    dc.Store(r.DcState);
    quietCell.store(quiet, std::memory_order_relaxed);
    if (fxTick || !silenced) {
        const int sounding = run.Sounding[0];
        StoreRelaxed(p.SoundingVoices, sounding);
        const float n = float(sounding > 0 ? sounding : 1);
        p.VoiceScale[0] = RcpFast(n);
        p.VoiceScale[1] = n;
        r.VoiceLevelSum = run.LevelSums[0];
    }
    if (silenced) {
        SilenceFrame(p);
        return;
    }
    sum.Store(r.StepSums[0]);
    for (int s = 1; s < 4; ++s) F4::Zero().Store(r.StepSums[s]);
    y.Store(r.Output4);
    (y + swapPairs(y)).Store(r.Main);
}

// A run of one frame where nothing comes in (the host pairs the selectors name and the internal
// inputs zero, no effect bus), one render step, no MIDI tick falls on it and nothing stands between
// the voices' sum and the output (no shaper, no effect, cross-fades straight, no limiter): the
// host's shortest blocks on a plain part. It does what PartRun<true> does there, without the
// set-up of what cannot happen. False: it does not apply, and nothing was done. What of it holds
// until a touch is noted against `touches`, read before the part's checks (KeptPartFrame).
bool PlainFrame(XMulti& part, XSynthGlobals* globals, const float* in, const XPartMix& mix, float (*main)[4],
                XVoiceRun& run, uint32_t touches) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    const bool plain = RenderSteps(LoadRelaxed(p.Oversample)) == 1 && !fxPerStep(p) &&
                       PreStage(p).Identity() && FxPassesThrough(p);
    r.PlainValid = plain;
    r.PlainTouches = touches;
    if (!plain) return false;
    alignas(16) float ext[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!NoHostInput(p, in, ext)) return false;
    // An effect control tick runs no effect's control here (FxPassesThrough leaves none that
    // processes, and one that controls alone is taken the long way).
    const XFxChain& fx = p.DspSlots.FxChain;
    const bool fxTick = r.FxControlCountdown == 0;
    if (fxTick)
        for (int s = 0; s < 4; ++s)
            if (fx.Control[s] != EmptyFxRoutine) return false;
    // The MIDI-modulation countdown reaches 0 on a later frame.
    const int32_t midiCountdown = r.MidiModCountdown;
    if (midiCountdown <= 1 || !NoInternalInput(p)) return false;

    run.MidiMod = VoiceModules().MidiModControl;
    run.Vocoder = p.Derived.VocoderSlowSpan ? VoiceModules().VocoderControl : EmptyVoiceRoutine;
    run.MidiTick[0] = 0;
    r.MidiModCountdown = midiCountdown - 1;
    r.FxControlCountdown = fxTick ? LoadRelaxed(r.FxControlPeriod) : r.FxControlCountdown - 1;
    const I4 noiseState = PlainFrameCells(p, run);
    RunVoices(p, globals, run, ext, noiseState);
    // The cells as the frame leaves them (note-ons copy the part noise).
    F4::Zero().Store(p.InputVector);
    F4::Load(run.ScaledNoise[0]).Store(r.ScaledNoise);
    for (int l = 0; l < 4; ++l)
        std::atomic_ref<float>(p.Noise[l]).store(run.Noise[0][l], std::memory_order_relaxed);
    PlainFrameOut(p, run, fxTick, mix, main);
    return true;
}

// The one-frame call of a plain part (PlainFrame, as the last one found it at `touches`) whose
// voices all go on in their kept packs (XPartRender::KeptFrame): what PlainFrame and the voice pass
// do there, without looking again at what holds until a touch. False: it does not apply, and
// nothing was done.
bool KeptPartFrame(XMulti& part, const float* in, const XPartMix& mix, float (*main)[4], XVoiceRun& run,
                   uint32_t touches) {
    XPatch& p = *part.Patch;
    XPartRender& r = p.Render;
    // What PartRendersRuns and PlainFrame look at anew every frame: the silence, the rest, the
    // ticks and the inputs (an effect control tick is taken the long way).
    const int32_t midiCountdown = r.MidiModCountdown;
    if (!r.PlainValid || r.PlainTouches != touches || !r.KeptFrame || midiCountdown <= 1 ||
        r.FxControlCountdown == 0 || r.Silenced.load(std::memory_order_relaxed) != 0 ||
        loadRelaxed(r.QuietFrames) + 1 >= kSettleFrames)
        return false;
    alignas(16) float ext[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!NoHostInput(p, in, ext) || !NoInternalInput(p)) return false;
    const I4 noiseState = PlainFrameCells(p, run);
    // The voices may read the host cells.
    F4::Load(ext).Store(r.ExtInput);
    if (r.VoiceRequests.load(std::memory_order_relaxed) != 0 || !r.KeptFrame(p, run, touches)) return false;
    noiseState.Store(r.NoiseState);
    r.FxClear.store(0, std::memory_order_relaxed);
    r.MidiModCountdown = midiCountdown - 1;
    --r.FxControlCountdown;
    PlainFrameOut(p, run, false, mix, main);
    return true;
}

} // namespace

void RenderPartRun(XMulti& part, XSynthGlobals* globals, const float* in, int32_t inStride, int32_t frames,
                   const float (*fxBus)[4], const XPartMix& mix, float (*out)[4], XVoiceRun& run) {
    // Read before the part is looked at: a touch meanwhile is seen by the next call.
    const uint32_t touches = part.Patch->Render.VoiceTouches.load(std::memory_order_acquire);
    if (frames == 1 && !fxBus && KeptPartFrame(part, in, mix, out, run, touches)) return;
    if (frames > XVoiceRun::kMaxFrames || !PartRendersRuns(part, frames)) {
        // Host inputs that are zero over the run: one row of zeros for every frame.
        alignas(16) static constexpr float kNoInputs[8] = {};
        if (!in) {
            in = kNoInputs;
            inStride = 0;
        }
        const XPartRender& r = part.Patch->Render;
        const F4 gain = F4::Load(mix.Gain);
        const M4 routing = M4::Load(mix.Routing);
        for (int32_t k = 0; k < frames; ++k) {
            RenderPartFrame(part, globals, in + k * inStride, fxBus ? fxBus[k] : nullptr);
            ((F4::Load(r.Main) * gain) & routing).Store(out[k]);
        }
        return;
    }
    if (frames == 1) {
        if (!fxBus && PlainFrame(part, globals, in, mix, out, run, touches)) return;
        PartRun<true>(part, globals, in, inStride, 1, fxBus, mix, out, run);
    } else {
        PartRun<false>(part, globals, in, inStride, frames, fxBus, mix, out, run);
    }
}

} // namespace mv
