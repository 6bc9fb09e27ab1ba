// The voice's render step and its frame loop: the control stages on their ticks, the generators
// and the kernel step by step or through the chain's runs over stretches of frames (alone, in
// pairs or packed by lanes). The voice plan that says which routines they call is VoicePlan.cpp's.
#include <algorithm>
#include <atomic>
#include <bit>

#include "common/CommonUnit.h"
#include "common/RelaxedCells.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/XPatch.h"
#include "platform/simd/Lanes.h"

namespace mv {
namespace {

inline void Run(XVoiceRoutine routine, XVoice& v, XPatch& p, XSynthGlobals* g) {
    if (routine) routine(&v, &p, g);
}
inline void RunAll(const XVoiceRoutine* routines, int32_t count, XVoice& v, XPatch& p, XSynthGlobals* g) {
    for (int32_t i = 0; i < count; ++i) routines[i](&v, &p, g);
}

// The oscillator control slots, each handed the voice's Pitch input in all four lanes.
void OscillatorControl(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const XVoicePlan& plan = p.VoicePlan;
    if (plan.OscControlCount == 0) return;
    F4(v.Pitch).Store(v.PitchOffset);
    RunAll(plan.OscControl, plan.OscControlCount, v, p, g);
}

// The control stages up to the oscillator slots.
[[gnu::always_inline]] inline void ControlHead(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const XVoicePlan& plan = p.VoicePlan;
    RunAll(plan.Head, plan.HeadCount, v, p, g);
    if (plan.OffMod && p.Voicing.OffModActive && VoiceState(v) >= kStageReleased) plan.OffMod(&v, &p, g);
    for (int j = 0; j < 4; ++j) v.MultiModScalar[j] = v.MultiMod[j][0];
}

// The control stages after the oscillator slots.
void ControlTail(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const XVoicePlan& plan = p.VoicePlan;
    if (p.CombMode) Run(plan.Comb, v, p, g);
    Run(plan.Filter, v, p, g);
}

void ControlStages(XVoice& v, XPatch& p, XSynthGlobals* g) {
    ControlHead(v, p, g);
    OscillatorControl(v, p, g);
    ControlTail(v, p, g);
}

// The same with the oscillator slot (OscControl[0]), and the aux oscillator's where it has a group
// form, left to the caller's group ticks (the slots after them read nothing they write where the
// group forms pack).
void ControlStagesButOscillator(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const XVoicePlan& plan = p.VoicePlan;
    ControlHead(v, p, g);
    F4(v.Pitch).Store(v.PitchOffset);
    const int32_t grouped = plan.AuxOscControlGroup ? 2 : 1;
    RunAll(plan.OscControl + grouped, plan.OscControlCount - grouped, v, p, g);
    ControlTail(v, p, g);
}

void SumOscillators(XVoice& v, XPatch& p, XSynthGlobals* g);

// The generators: the oscillators' sum with the sample oscillator in its lanes, then the aux
// oscillators and the operators.
[[gnu::always_inline]] inline void RunGenerators(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const XVoicePlan& plan = p.VoicePlan;
    // Even without oscillator routines: the aux link modes add into the sum, which would
    // otherwise integrate their output from step to step.
    SumOscillators(v, p, g);
    RunAll(plan.LateGenerators, plan.LateGeneratorCount, v, p, g);
}

// The sum, cleared, of the oscillators and the sample oscillator in the lanes of its mix mask.
[[gnu::always_inline]] inline void SumOscillators(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const XVoicePlan& plan = p.VoicePlan;
    Run(plan.SampleOscRender, v, p, g);
    F4::Zero().Store(v.OscSum);
    Run(plan.OscRender, v, p, g);
    const F4 sum = F4::Load(v.OscSum) + (F4::Load(v.SampleOscOutput) & LoadMaskRelaxed(p.SampleOscMix));
    sum.Store(v.OscSum);
    sum.Store(v.OscOutput);
    v.OscOutputScalar = sum.Lane0();
}

} // namespace

namespace {

// The part's cells the level's factors read, taken once for any number of voices.
struct VolumeCells {
    float Volume7, Patch, ModAmount;
    explicit VolumeCells(const XPatch& p)
        // The audio thread writes the controller cells while a worker renders.
        : Volume7(std::atomic_ref<float>(const_cast<float&>(p.ControllerValues[7]))
                      .load(std::memory_order_relaxed)),
          Patch(LoadRelaxed(p.Volume)), ModAmount(LoadRelaxed(p.VolumeModAmount)) {}
};

// The level's factors besides its source (which may be an audio-rate signal): the volumes with
// the volume controller, and the modulation's factor.
inline float VolumeOf(const XVoice& v, const VolumeCells& c) {
    return (c.Patch + v.Volume + c.Patch * v.VelocityVolume) * c.Volume7;
}
inline float VolumeModOf(const XVoice& v, const VolumeCells& c) {
    return c.ModAmount + v.VolumeMod;
}
inline float VolumeOf(const XVoice& v, const XPatch& p) {
    return VolumeOf(v, VolumeCells(p));
}
inline float VolumeModOf(const XVoice& v, const XPatch& p) {
    return LoadRelaxed(p.VolumeModAmount) + v.VolumeMod;
}

// A held step's control-rate terms are taken again at its next step (after a control tick, a MIDI
// tick or a new binding, which may have moved their inputs).
inline void RetakeHeldTerms(XVoice& v, const VolumeCells& c) {
    v.HeldTerms = 1;
    v.HeldVolume = VolumeOf(v, c);
    v.HeldVolumeMod = VolumeModOf(v, c);
}
inline void RetakeHeldTerms(XVoice& v, const XPatch& p) {
    RetakeHeldTerms(v, VolumeCells(p));
}

// Whether the part's modulation moves only at control ticks (and MIDI ticks) in this run: then
// a voice's steps hold their control-rate terms between ticks.
inline bool RunHoldsTerms(const XPatch& p) {
    return LoadRelaxed(p.ControlRate) != 0 && !LoadRelaxed(p.ControlSlice) &&
           (LoadRelaxed(p.AudioModMatrix) & 0xFF) == 0 && !p.Derived.SyncModActive;
}

template <bool Held>
[[gnu::always_inline]] inline F4Reg RenderStep(XVoice& v, XPatch& p, XSynthGlobals* g) {
    const XVoicePlan& plan = p.VoicePlan;
    if constexpr (!Held) {
        if (LoadRelaxed(p.ControlRate) == 0) {
            ControlHead(v, p, g);
            Run(plan.MatrixRender, v, p, g);
            if (v.ReductionCountdown <= 0) OscillatorControl(v, p, g);
            ControlTail(v, p, g);
        } else {
            if (LoadRelaxed(p.ControlSlice)) Run(plan.Slicers, v, p, g);
            const auto audioMod = int8_t(LoadRelaxed(p.AudioModMatrix) & 0xFF);
            if (audioMod != 0) {
                Run(plan.MatrixRender, v, p, g);
                if (audioMod > 0) {
                    if (v.ReductionCountdown <= 0) OscillatorControl(v, p, g);
                    ControlTail(v, p, g);
                }
            }
        }
    }

    if (v.ReductionCountdown >= 1) {
        --v.ReductionCountdown; // the oscillators' previous outputs stay
        Run(plan.Kernel, v, p, g);
    } else if (plan.Chain) {
        plan.Chain(&v, &p, g); // the generators and the kernel in one call
        v.ReductionCountdown = LoadRelaxed(p.Reductor);
    } else {
        RunGenerators(v, p, g);
        v.ReductionCountdown = LoadRelaxed(p.Reductor);
        Run(plan.Kernel, v, p, g);
    }

    const float source = LoadRelaxed(*v.VolumeSource);
    const float level =
        Held ? v.HeldVolume * source * v.HeldVolumeMod : VolumeOf(v, p) * source * VolumeModOf(v, p);
    v.SmoothedLevel = v.SmoothedLevel + (level - v.SmoothedLevel) * p.Voicing.VolumeModCoefficient;

    const F4 out = F4::Load(v.Output) ^ M4::Load(v.OutputSignMask);
    const F4 gain = Select(LoadMaskRelaxed(p.AmplifierThru), F4(1.0f), F4(v.SmoothedLevel));
    return ((out * gain) & M4::Load(v.LaneEnableMask)).v;
}

} // namespace

F4Reg VoiceRenderStep(XVoice& v, XPatch& p, XSynthGlobals* g) {
    return RenderStep<false>(v, p, g);
}

void VoiceGenerators(XVoice& v, XPatch& p, XSynthGlobals* g) {
    RunGenerators(v, p, g);
}

void VoiceGeneratorsHeard(XVoice& v, XPatch& p, XSynthGlobals* g, int32_t unheard) {
    const XVoicePlan& plan = p.VoicePlan;
    if ((plan.SampleOscRender || plan.OscRender) && !(unheard & kUnheardOscillator)) SumOscillators(v, p, g);
    const XVoiceRoutine aux = p.DspSlots.AuxOscRender;
    for (int32_t i = 0; i < plan.LateGeneratorCount; ++i)
        if (!(unheard & kUnheardAuxOscillator) || plan.LateGenerators[i] != aux)
            plan.LateGenerators[i](&v, &p, g);
}

namespace {

// What a sounding frame does before its steps: a pending binding, then the control tick when it
// falls on the frame.
// With `deferred`, a control tick leaves the oscillator slot to the group and says so there.
template <bool Held>
inline void FrameTicks(XVoice& v, XPatch& p, XSynthGlobals* g, bool* deferred = nullptr) {
    // A preparation changed the part's ids: the voice takes its new bindings before it renders.
    if (std::atomic_ref<int32_t>(v.Bind.Rebind).load(std::memory_order_acquire) != 0 &&
        TakePendingBinding(v, p, g)) {
        TouchVoices(p.Render);
        // The new bindings may name other tables: the oscillators take their table bases from
        // them before they render again.
        OscillatorControl(v, p, g);
        if constexpr (Held) RetakeHeldTerms(v, p);
    }
    if (v.ControlCountdown != 0 && --v.ControlCountdown == 0) {
        if (deferred) {
            ControlStagesButOscillator(v, p, g);
            *deferred = true;
        } else {
            ControlStages(v, p, g);
        }
        // A negative rate ticks no more than 0 does, as the preparation reads it; counting down
        // from it would overflow.
        v.ControlCountdown = std::max(LoadRelaxed(p.ControlRate), 0);
        if constexpr (Held) RetakeHeldTerms(v, p);
    }
}

template <bool Held>
inline void FrameSteps(XVoice& v, XPatch& p, XSynthGlobals* g, F4* stepSums, int steps, float* levelSum) {
    for (int i = 0; i < steps; ++i) stepSums[i] += RenderStep<Held>(v, p, g);
    if (levelSum) *levelSum += LoadRelaxed(*v.VolumeSource);
}

template <bool Held>
inline void SoundingFrame(XVoice& v, XPatch& p, XSynthGlobals* g, F4* stepSums, int steps, float* levelSum) {
    FrameTicks<Held>(v, p, g);
    FrameSteps<Held>(v, p, g, stepSums, steps, levelSum);
}

// How many frames from `from` (past its ticks) the voice's stretch may take: up to its next control
// tick, the next MIDI tick after `from`, or `end`.
inline int32_t StretchLength(const XVoice& v, uint64_t midiTicks, int32_t from, int32_t end) {
    int32_t count = end - from;
    const int32_t countdown = v.ControlCountdown;
    if (countdown > 0 && countdown < count) count = countdown;
    const uint64_t later = from + 1 < 64 ? midiTicks >> (from + 1) : 0;
    if (later != 0) count = std::min(count, 1 + std::countr_zero(later));
    return count;
}

// What the frame loop does in the frames after the first of a stretch of `done` besides the
// voice's steps: the countdown, and (AfterStretch) the sounding count.
inline void AfterCountdown(XVoice& v, int32_t done) {
    if (v.ControlCountdown != 0) v.ControlCountdown -= done - 1;
}
inline void AfterStretch(XVoice& v, XVoiceRun& run, int32_t from, int32_t done) {
    for (int32_t k = from + 1; k < from + done; ++k) ++run.Sounding[k];
    AfterCountdown(v, done);
}

// The part cells a voice may read, as they stand in frame k.
inline void StoreFrameCells(XPatch& p, const XVoiceRun& run, int32_t k) {
    F4::Load(run.InputVector[k]).Store(p.InputVector);
    F4::Load(run.ScaledNoise[k]).Store(p.Render.ScaledNoise);
    for (int l = 0; l < 4; ++l) StoreRelaxed(p.Noise[l], run.Noise[k][l]);
}

// Frame `from`, past its ticks, and the frames after it up to the next control tick, MIDI tick or
// `end` go to the chain's run in one call; returns how many it rendered (0: the frame renders its
// steps). What the later frames do besides the voice's steps (the sounding count, the countdown,
// the part cells of the last frame) happens here as the frame loop does it.
inline int32_t ChainStretch(XChainRun chainRun, XVoice& v, XPatch& p, XSynthGlobals* g, XVoiceRun& run,
                            uint64_t midiTicks, int32_t from, int32_t end) {
    // A tick that ended the voice leaves it this frame's steps and no more.
    if (VoiceIsFree(v)) return 0;
    const int32_t done = chainRun(&v, &p, g, &run, from, StretchLength(v, midiTicks, from, end));
    if (done <= 0) return 0;
    AfterStretch(v, run, from, done);
    StoreFrameCells(p, run, from + done - 1);
    return done;
}

// The same for 2..4 voices standing at the same frame, all past its ticks, in the packed run (any
// number) or the pair run (two): the stretch ends where the first of them must, or at `end`.
inline int32_t GroupStretch(const XVoicePlan& plan, bool packed, XVoice* const* voices, int n, XPatch& p,
                            XSynthGlobals* g, XVoiceRun& run, uint64_t midiTicks, int32_t from, int32_t end) {
    int32_t count = end - from;
    for (int i = 0; i < n; ++i) {
        if (VoiceIsFree(*voices[i])) return 0;
        count = std::min(count, StretchLength(*voices[i], midiTicks, from, end));
    }
    const int32_t done = packed ? plan.ChainPackedRun(voices, n, &p, g, &run, from, count)
                                : plan.ChainPairRun(voices[0], voices[1], &p, g, &run, from, count);
    if (done <= 0) return 0;
    // The frame loop's sounding counts, all the group's voices at once.
    for (int32_t k = from + 1; k < from + done; ++k) run.Sounding[k] = int16_t(run.Sounding[k] + n);
    for (int i = 0; i < n; ++i) AfterCountdown(*voices[i], done);
    StoreFrameCells(p, run, from + done - 1);
    return done;
}

// Bit k: the MIDI tick falls on frame k of the run.
uint64_t MidiTickBits(const XVoiceRun& run) {
    static_assert(XVoiceRun::kMaxFrames == 64);
    uint64_t bits = 0;
    // Entries past the run's frames are left from longer runs: the sixteens it reaches, masked.
    for (int32_t k = 0; k < run.Frames; k += 16) {
        bits |= uint64_t(uint32_t(NonZeroBytes(run.MidiTick + k))) << k;
    }
    return run.Frames >= 64 ? bits : bits & ((uint64_t(1) << run.Frames) - 1);
}

// Frame k of the voice up to its steps: the idle routine while it is free (false), else the
// sounding count, the MIDI tick when one falls there, the part cells and the frame's ticks.
template <bool Held>
inline bool FrameHead(XVoice& v, XPatch& p, XSynthGlobals* g, XVoiceRun& run, int32_t k,
                      bool* deferred = nullptr) {
    if (VoiceIsFree(v)) {
        if (const XVoiceRoutine idle = p.VoicePlan.Idle) idle(&v, &p, g);
        return false;
    }
    ++run.Sounding[k];
    if (run.MidiTick[k]) {
        run.MidiMod(&v, &p, g);
        run.Vocoder(&v, &p, g);
        if constexpr (Held) RetakeHeldTerms(v, p);
    }
    StoreFrameCells(p, run, k);
    FrameTicks<Held>(v, p, g, deferred);
    return true;
}

// The steps of frame k past its head, or the chain's stretch from k (ending before `end`); returns
// the frames rendered.
template <bool Held>
inline int32_t FrameBody(XVoice& v, XPatch& p, XSynthGlobals* g, XVoiceRun& run, uint64_t midiTicks,
                         int32_t k, int32_t end) {
    if constexpr (Held) {
        if (const XChainRun chainRun = p.VoicePlan.ChainRun) {
            const int32_t done = ChainStretch(chainRun, v, p, g, run, midiTicks, k, end);
            if (done > 0) return done;
        }
    }
    // One step per frame is the common case: its sum stays in a register.
    const int steps = run.Steps;
    F4 sums[4];
    if (steps == 1) {
        sums[0] = F4::Load(run.Sums[k][0]);
        FrameSteps<Held>(v, p, g, sums, 1, &run.LevelSums[k]);
        sums[0].Store(run.Sums[k][0]);
        return 1;
    }
    for (int s = 0; s < steps; ++s) sums[s] = F4::Load(run.Sums[k][s]);
    FrameSteps<Held>(v, p, g, sums, steps, &run.LevelSums[k]);
    for (int s = 0; s < steps; ++s) sums[s].Store(run.Sums[k][s]);
    return 1;
}

template <bool Held>
void RunFrames(XVoice& v, XPatch& p, XSynthGlobals* g, XVoiceRun& run) {
    const int32_t frames = run.Frames;
    const uint64_t midiTicks = Held && p.VoicePlan.ChainRun ? MidiTickBits(run) : 0;
    if constexpr (Held) RetakeHeldTerms(v, p);
    for (int32_t k = 0; k < frames;)
        k += FrameHead<Held>(v, p, g, run, k) ? FrameBody<Held>(v, p, g, run, midiTicks, k, frames) : 1;
    // Outside a held run every step takes its terms.
    v.HeldTerms = 0;
}

// Up to four voices through a held run, as RunFrames renders one after another: where they stand
// at the same frame they share the chain's stretches (all of them packed, or two as a pair); where
// they cannot, each goes on in turn, never past the voices before it, so every frame's sums take
// the voices' shares in their order. A voice behind the ones before it follows up to them.
// From `start` on: the frames before it went as one packed stretch, with the terms held now.
void RunFrameGroup(XVoice* const* voices, int n, XPatch& p, XSynthGlobals* g, XVoiceRun& run,
                   int32_t start = 0) {
    const XVoicePlan& plan = p.VoicePlan;
    const int32_t frames = run.Frames;
    const uint64_t midiTicks = MidiTickBits(run);
    // Voices start only between runs: a free voice without an idle routine does nothing more in
    // this one.
    const auto freeFrom = [&](int32_t k) { return plan.Idle ? k + 1 : frames; };
    // The group ticks come after the voices' other slots: where an oscillator syncs, its tick
    // copies a master's increment that a later slot may set, so the slots tick in their order.
    const bool groupTicks = plan.OscControlGroup && !p.Derived.OscSyncUsed && !p.Derived.AuxOscSyncUsed;
    int32_t at[4];
    for (int i = 0; i < n; ++i) {
        if (start == 0) RetakeHeldTerms(*voices[i], p);
        at[i] = start;
    }
    for (;;) {
        // The first voice behind one before it follows up to them.
        int32_t lead = at[0];
        int behind = 0;
        for (int i = 1; i < n; ++i) {
            if (at[i] < lead) {
                behind = i;
                break;
            }
            lead = std::min(lead, at[i]);
        }
        if (behind) {
            XVoice& v = *voices[behind];
            int32_t& k = at[behind];
            k = FrameHead<true>(v, p, g, run, k) ? k + FrameBody<true>(v, p, g, run, midiTicks, k, lead)
                                                 : std::min(freeFrom(k), lead);
            continue;
        }
        // Every voice not through stands at the first one's frame.
        const int32_t k = at[0];
        if (k >= frames) break;
        XVoice* sounding[4];
        int count = 0;
        bool sounds[4];
        // The voices that tick here run the oscillator slot together, after their other stages.
        XVoice* ticking[4];
        int ticks = 0;
        for (int i = 0; i < n; ++i) {
            bool deferred = false;
            sounds[i] =
                at[i] == k && FrameHead<true>(*voices[i], p, g, run, k, groupTicks ? &deferred : nullptr);
            if (sounds[i]) sounding[count++] = voices[i];
            if (deferred) ticking[ticks++] = voices[i];
        }
        if (ticks) {
            plan.OscControlGroup(ticking, ticks, &p, g);
            if (plan.AuxOscControlGroup) plan.AuxOscControlGroup(ticking, ticks, &p, g);
        }
        if (count >= 2 && plan.ChainPackedRun) {
            const int32_t done = GroupStretch(plan, true, sounding, count, p, g, run, midiTicks, k, frames);
            if (done > 0) {
                for (int i = 0; i < n; ++i)
                    if (sounds[i])
                        at[i] += done;
                    else if (at[i] == k)
                        at[i] = freeFrom(k);
                continue;
            }
        }
        // In pairs or each alone, in turn, up to where the ones before went. The ones before left
        // the part cells of their last frame.
        int32_t end = frames;
        bool rendered = false;
        for (int i = 0; i < n; ++i) {
            if (at[i] != k) continue;
            if (!sounds[i]) {
                at[i] = freeFrom(k);
                end = std::min(end, at[i]);
                continue;
            }
            if (rendered) StoreFrameCells(p, run, k);
            rendered = true;
            int j = i + 1;
            while (j < n && at[j] != k) ++j;
            if (j < n && sounds[j] && plan.ChainPairRun) {
                XVoice* pair[2] = {voices[i], voices[j]};
                const int32_t done = GroupStretch(plan, false, pair, 2, p, g, run, midiTicks, k, end);
                if (done > 0) {
                    at[i] = at[j] = k + done;
                    end = std::min(end, at[i]);
                    i = j;
                    continue;
                }
            }
            at[i] = k + FrameBody<true>(*voices[i], p, g, run, midiTicks, k, end);
            end = std::min(end, at[i]);
        }
    }
    for (int i = 0; i < n; ++i) voices[i]->HeldTerms = 0;
}

} // namespace

void VoiceFrame(XVoice& v, XPatch& p, XSynthGlobals* g, F4* stepSums, int steps, float* levelSum) {
    // Frames rendered one by one end the packed groups kept from the last run.
    ++p.Render.VoiceRunSerial;
    SoundingFrame<false>(v, p, g, stepSums, steps, levelSum);
}

void VoiceRun(XVoice& v, XPatch& p, XSynthGlobals* g, XVoiceRun& run) {
    // Voices start only between runs: a free voice without an idle routine has nothing to do in
    // this one.
    if (!p.VoicePlan.Idle && VoiceIsFree(v)) return;
    if (RunHoldsTerms(p))
        RunFrames<true>(v, p, g, run);
    else
        RunFrames<false>(v, p, g, run);
}

namespace {

// The groups of the last pass through this run, where nothing could have changed them: no touch
// of the part (notes, steals, bindings, cell writes, preparations, a new voice list), no frame
// rendered elsewhere since, every voice still sounding, no binding pending, no MIDI tick and no
// control tick in the run. Each group's frame heads then do only what they do without a tick, and
// its stretch goes from the first frame, as the frame loop would take it; where the stretch stops
// short (or the chain refuses it) the frame loop takes the group on from there. False: nothing
// was done.
bool RunGroupsGoOn(XPatch& p, XSynthGlobals* g, XVoiceRun& run, uint32_t touches) {
    XPartRender& r = p.Render;
    const XRunGroups& kept = r.RunGroups;
    const int32_t frames = run.Frames;
    // A countdown above the run's length ticks after it. Without a touch or a tick no voice ends
    // (what ends one under a lock touches the part) and none is marked for new bindings (a marking
    // counts as a touch once its flags stand; one still under way is taken a frame later, as
    // stretches take one).
    if (kept.Count == 0 || kept.Serial + 1 != r.VoiceRunSerial || kept.Touches != touches ||
        kept.LastVoice != p.LastVoice || (kept.NextTick != 0 && kept.NextTick <= frames) ||
        (frames == 1 ? run.MidiTick[0] != 0 : MidiTickBits(run) != 0))
        return false;
    const int32_t count = kept.Count;
    const XVoicePlan& plan = p.VoicePlan;
    // Frame 0's part cells (a fresh pack reads them); a group the frame loop took on leaves others.
    bool cellsAtStart = false;
    // Whether every group stays in its kept pack (XRunGroups::FrameReady).
    bool ready = true;
    for (int first = 0; first < count; first += 4) {
        XVoice* const* voices = kept.Voices + first;
        const int n = std::min(4, count - first);
        if (!cellsAtStart) StoreFrameCells(p, run, 0);
        cellsAtStart = true;
        // Frame 0's heads: the terms and the countdowns. The terms stand as the last pass took them:
        // what feeds them moves only at a touch or a tick, and neither came since.
        for (int i = 0; i < n; ++i) {
            XVoice& v = *voices[i];
            v.HeldTerms = 1;
            if (v.ControlCountdown != 0) --v.ControlCountdown;
        }
        run.Sounding[0] = int16_t(run.Sounding[0] + n);
        run.KeptGoOn = true;
        run.KeptRoom = -1;
        const int32_t done = plan.ChainPackedRun(voices, n, &p, g, &run, 0, frames);
        run.KeptGoOn = false;
        if (done == frames) {
            ready = ready && run.KeptRoom >= 0;
            r.RunGroups.Rooms[first / 4] = int8_t(run.KeptRoom);
            // The frame loop's later frames: the sounding counts and the countdowns.
            for (int32_t k = 1; k < frames; ++k) run.Sounding[k] = int16_t(run.Sounding[k] + n);
            for (int i = 0; i < n; ++i) {
                XVoice& v = *voices[i];
                if (frames > 1 && v.ControlCountdown != 0) v.ControlCountdown -= frames - 1;
                v.HeldTerms = 0;
            }
            continue;
        }
        cellsAtStart = false;
        ready = false;
        // The frame loop reads the voices' records.
        FlushKeptVoices(p, false);
        if (done <= 0) {
            // The frame loop from the first frame, its heads again.
            run.Sounding[0] = int16_t(run.Sounding[0] - n);
            for (int i = 0; i < n; ++i)
                if (voices[i]->ControlCountdown != 0) ++voices[i]->ControlCountdown;
            RunFrameGroup(voices, n, p, g, run);
            continue;
        }
        // The frame loop from where the stretch stopped, the terms held as the stretch took them.
        for (int i = 0; i < n; ++i) AfterStretch(*voices[i], run, 0, done);
        StoreFrameCells(p, run, done - 1);
        RunFrameGroup(voices, n, p, g, run, done);
    }
    // The part's cells stand as the frame loop leaves them: the caller stores the last frame's.
    r.RunGroups.Serial = r.VoiceRunSerial;
    r.RunGroups.FrameReady = ready;
    if (kept.NextTick != 0) r.RunGroups.NextTick -= frames;
    return true;
}

// The frames to the first control tick of the voices (XRunGroups::NextTick).
int32_t NextTickOf(XVoice* const* voices, int32_t count) {
    int32_t next = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t countdown = voices[i]->ControlCountdown;
        if (countdown != 0 && (next == 0 || countdown < next)) next = countdown;
    }
    return next;
}

} // namespace

void VoiceRuns(XPatch& p, XSynthGlobals* g, XVoiceRun& run) {
    // A packed group kept from the run before renders on only in the next one.
    XPartRender& r = p.Render;
    ++r.VoiceRunSerial;
    // Groups only where the run holds its terms.
    const XVoicePlan& plan = p.VoicePlan;
    if (!(plan.ChainPairRun || plan.ChainPackedRun) || !RunHoldsTerms(p)) {
        FlushKeptVoices(p, false);
        for (int k = p.LastVoice; k >= 0; --k)
            if (XVoice* v = p.BoundVoices[k]) VoiceRun(*v, p, g, run);
        return;
    }
    const bool idle = plan.Idle != nullptr;
    // Read before the voices are: a touch meanwhile is seen by the next pass.
    const uint32_t touches = r.VoiceTouches.load(std::memory_order_relaxed);
    if (plan.ChainPackedRun && !idle && RunGroupsGoOn(p, g, run, touches)) return;
    // The groups form anew from the voices' records.
    FlushKeptVoices(p, false);
    // A free voice without an idle routine renders nothing: the sounding voices group up past it.
    // A free voice with one runs alone, after the group gathered so far.
    const int size = plan.ChainPackedRun ? 4 : 2;
    XRunGroups& kept = r.RunGroups;
    // Kept for the next pass where every group packs: four voices a group, no voice alone.
    bool keep = plan.ChainPackedRun && !idle;
    kept.Count = 0;
    XVoice* group[4];
    int n = 0;
    const auto flush = [&] {
        if (n == 1) {
            keep = false;
            RunFrames<true>(*group[0], p, g, run);
        }
        if (n > 1) {
            if (keep && kept.Count + n <= 4 * kKeptPackGroups)
                std::copy(group, group + n, kept.Voices + kept.Count);
            else
                keep = false;
            kept.Count += n;
            RunFrameGroup(group, n, p, g, run);
        }
        n = 0;
    };
    for (int k = p.LastVoice; k >= 0; --k) {
        XVoice* v = p.BoundVoices[k];
        if (!v || (!idle && VoiceIsFree(*v))) continue;
        if (VoiceIsFree(*v)) {
            flush();
            RunFrames<true>(*v, p, g, run);
            continue;
        }
        group[n++] = v;
        if (n == size) flush();
    }
    flush();
    // A voice ends only at its tick: one that ended in this pass ends the groups (RunGroupsGoOn
    // no longer looks).
    for (int32_t i = 0; keep && i < kept.Count; ++i) keep = !VoiceIsFree(*kept.Voices[i]);
    if (!keep) kept.Count = 0;
    kept.NextTick = NextTickOf(kept.Voices, kept.Count);
    kept.LastVoice = p.LastVoice;
    kept.Serial = r.VoiceRunSerial;
    kept.Touches = touches;
    // Where each group stayed in a pack that goes on, the next one-frame call may take them (the
    // kernel finds their packs then).
    kept.FrameReady = kept.Count != 0 ? 2 : 0;
}

void FlushKeptVoices(XPatch& p, bool lock) {
    XPartRender& r = p.Render;
    if (r.KeptAhead.load(std::memory_order_relaxed) == 0) return;
    r.KeptAhead.store(0, std::memory_order_relaxed);
    if (!lock) {
        r.KeptWriteBack(p, nullptr);
        return;
    }
    for (int32_t k = std::min(p.LastVoice, kMaxPartVoices - 1); k >= 0; --k) {
        // Taking the lock writes the voice back (TakeVoiceLock); its mark is read under it.
        if (XVoice* v = p.BoundVoices[k]) {
            TakeVoiceLock(*v, VoiceLockRender);
            ReleaseVoiceLock(*v);
        }
    }
}

void VoiceIdle(XVoice& v, XPatch& p, XSynthGlobals* g) {
    if (const XVoiceRoutine idle = p.VoicePlan.Idle) idle(&v, &p, g);
}

} // namespace mv
