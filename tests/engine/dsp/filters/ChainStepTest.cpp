// The chain step (oscillator, aux oscillator and kernel in one call) against the slots called one
// after another: the voice plan takes it only for the routines it inlines, and from the same voice
// state both play the same samples, bit for bit, in every mode the inlined routines branch on.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/dsp/chain/VoiceKernel.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/prepare/WavetableRebuild.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/ModuleIds.h"
#include "engine/patch/OperatorAlgorithms.h"
#include "tests/engine/dsp/oscillators/OscTestSupport.h"

namespace mv::test {
namespace {

// A MIDI tick that the level hears: a stretch that runs past its frame, or takes it a frame late,
// plays another level from there on.
void NudgeVolume(XVoice* v, XPatch*, XSynthGlobals*) {
    v->Volume += 0.25f;
}

class ChainRig {
public:
    static constexpr int kSignals = 4;

    ChainRig() {
        InstallOscillators();
        InstallVoiceKernels();
        InstallControlModules();
        InstallKernelOrigin(SharedTables().Origin());
        XPatch& p = part_.p();
        p.ControlRate = 0; // the control stages at every step, inside VoiceRenderStep
        p.Oversample = 0;
        p.FilterMode = 1; // the ladder
        // Every lane sounding, each a little different, with both reads of the shaping in use.
        for (int l = 0; l < 4; ++l) {
            p.OscMute[l] = -1;
            p.AuxOscMute[l] = -1;
            p.OscLevel[l] = 0.3f;
            p.AuxOscLevel[l] = 0.2f;
            p.OscSkew[l] = 0.1f * float(l);
            p.OscWaveSigma2[l] = 0.25f;
            p.OscPW[l] = 0.2f + 0.1f * float(l);
            // The pulse and ramp integrators heard where a mode runs them.
            p.OscPulseLevel[l] = p.AuxOscPulseLevel[l] = 0.5f;
            p.OscRampLevel[l] = p.AuxOscRampLevel[l] = 0.3f;
            p.OscPulseSigma1[l] = p.AuxOscPulseSigma1[l] = 0.4f;
            p.OscPulseSigma2[l] = p.AuxOscPulseSigma2[l] = 0.3f;
            p.OscPulseShape[l] = p.AuxOscPulseShape[l] = 0.9f;
            p.OscRampShape[l] = p.AuxOscRampShape[l] = 0.8f;
            p.AuxOscMorph[l] = 0.5f + 0.2f * float(l);
            p.FilterCutoff[l] = 600.0f + 400.0f * float(l);
            p.FilterReso[l] = 0.4f;
            p.FilterGain[l] = 1.0f;
        }
    }

    XPatch& p() { return part_.p(); }
    // The voice Start() started.
    XVoice& started() { return voice_->v(); }

    // Prepares the patch as a load does and starts a fresh voice on note.
    void Start(int note) {
        PreparePatch(p());
        PrepareSampleRates(p());
        PrepareRateScaling(p());
        voice_ = std::make_unique<TestVoice>(p());
        VoiceNoteOn(voice_->v(), note, 100);
    }

    // n steps from the voice as it stands, the voice put back afterwards; with or without the
    // plan's chain step.
    std::vector<float> Render(int n, bool chain) {
        XVoice& v = voice_->v();
        // The voice's bindings point into the voice itself: its bytes put back in place restore it.
        std::vector<unsigned char> saved(sizeof(XVoice));
        std::memcpy(saved.data(), static_cast<const void*>(&v), sizeof(XVoice));
        const XVoiceRoutine planned = p().VoicePlan.Chain;
        if (!chain) p().VoicePlan.Chain = nullptr;
        std::vector<float> out;
        out.reserve(size_t(n) * kSignals * 4);
        for (int i = 0; i < n; ++i) {
            // The step's output, and before it the amplifier's, the oscillator sum and the aux
            // signal (the test part's volume and lane gates may leave the output silent).
            alignas(16) float y[4];
            F4(VoiceRenderStep(v, p(), nullptr)).Store(y);
            out.insert(out.end(), y, y + 4);
            for (const float* lanes : {v.Amp.Output.Lanes, v.OscOutput, v.AuxOsc.Signal.Lanes})
                out.insert(out.end(), lanes, lanes + 4);
        }
        p().VoicePlan.Chain = planned;
        std::memcpy(static_cast<void*>(&v), saved.data(), sizeof(XVoice));
        return out;
    }

    // Run r of `runs`: full runs then a short last one, a little noise (`laterNoise` times as much
    // in the lanes past the first), a MIDI tick inside. `quietFrames`: the first run's first frames
    // take no noise in the later lanes.
    static void FillRun(XVoiceRun& run, int r, int runs, int steps, XVoiceRoutine midiMod,
                        float laterNoise = 1.0f, int32_t quietFrames = 0) {
        run = XVoiceRun{};
        run.Frames = r + 1 < runs ? XVoiceRun::kMaxFrames : 37;
        run.Steps = steps;
        run.MidiMod = midiMod;
        run.Vocoder = EmptyVoiceRoutine;
        for (int k = 0; k < run.Frames; ++k)
            for (int l = 0; l < 4; ++l) {
                run.ScaledNoise[k][l] =
                    1e-3f * std::sin(0.37f * float(64 * r + k) + float(l)) * (l > 0 ? laterNoise : 1.0f);
                if (l > 0 && r == 0 && k < quietFrames) run.ScaledNoise[k][l] = 0.0f;
                run.Noise[k][l] = run.ScaledNoise[k][l];
            }
        run.MidiTick[(13 * r + 5) % run.Frames] = 1;
    }

    // `runs` runs of the frame loop from the voice as it stands, the voice put back afterwards:
    // per frame its step sums and level sum, after each run the voice's signals. Without `chainRun`
    // every frame takes the step; a MIDI tick falls into each run and the last run ends early.
    std::vector<float> RenderRuns(int runs, int steps, bool chainRun, double* sumPeak = nullptr) {
        XVoice& v = voice_->v();
        // Every lane plays the note, as the note routing gates a voice's lanes.
        for (int32_t& lane : v.UnisonMask) lane = -1;
        std::vector<unsigned char> saved(sizeof(XVoice));
        std::memcpy(saved.data(), static_cast<const void*>(&v), sizeof(XVoice));
        const XChainRun planned = p().VoicePlan.ChainRun;
        if (!chainRun) p().VoicePlan.ChainRun = nullptr;
        std::vector<float> out;
        auto run = std::make_unique<XVoiceRun>();
        for (int r = 0; r < runs; ++r) {
            FillRun(*run, r, runs, steps, NudgeVolume);
            VoiceRun(v, p(), nullptr, *run);
            for (int k = 0; k < run->Frames; ++k) {
                for (int s = 0; s < steps; ++s) {
                    out.insert(out.end(), run->Sums[k][s], run->Sums[k][s] + 4);
                    for (float x : run->Sums[k][s])
                        if (sumPeak) *sumPeak = std::max(*sumPeak, double(std::fabs(x)));
                }
                out.push_back(run->LevelSums[k]);
            }
            // The oscillator's cycle count too: a control-rate source reads it.
            for (const float* lanes : {v.Output, v.Amp.Output.Lanes, v.OscOutput, v.AuxOsc.Signal.Lanes,
                                       v.MainFilter.Output.Lanes, v.Mixer.PreFilter.Lanes, v.Osc.Sequence})
                out.insert(out.end(), lanes, lanes + 4);
            // The operators' outputs, FM sums and sums as a run leaves them for the ticks to read.
            for (const XOpGroup& o : v.Op.Group)
                for (const float* lanes : {o.Output.Lanes, o.FM.Lanes, o.PrevInput2})
                    out.insert(out.end(), lanes, lanes + 4);
            for (const float* lanes : {v.Op.Operators, v.Op.SumLow, v.Op.SumHigh})
                out.insert(out.end(), lanes, lanes + 4);
            out.push_back(v.SmoothedLevel);
        }
        p().VoicePlan.ChainRun = planned;
        std::memcpy(static_cast<void*>(&v), saved.data(), sizeof(XVoice));
        return out;
    }

    // Voices on `notes` in the part's slots 0, 1, ... (the voice loop renders the last first), each
    // with its own control countdown so that their ticks fall on different frames.
    // `velocities` (else 100 each) in the order of the notes.
    void StartVoices(const std::vector<int>& notes, const std::vector<int>& velocities = {}) {
        Start(notes.front());
        voices_.clear();
        for (size_t i = 0; i < notes.size(); ++i) {
            voices_.push_back(std::make_unique<TestVoice>(p()));
            XVoice& v = voices_.back()->v();
            VoiceNoteOn(v, notes[i], i < velocities.size() ? velocities[i] : 100);
            for (int32_t& lane : v.UnisonMask) lane = -1;
            v.ControlCountdown = p().ControlRate > 0 ? 1 + int32_t(3 * i) % p().ControlRate : 0;
            p().BoundVoices[i] = &v;
        }
        p().LastVoice = int32_t(notes.size()) - 1;
    }
    XVoice& voice(size_t i) { return voices_[i]->v(); }

    // How the part's voice loop may render: frame by frame, each voice's stretches alone, voices in
    // pairs, voices packed by lanes (and in pairs where they cannot be).
    enum class Loop { Frames, Alone, Pairs, Packed };

    // `runs` runs of the part's voice loop from the voices as they stand, put back afterwards: per
    // frame the step sums and level sum, after each run every voice's signals (`firstLanes`: of
    // the lanes only the first; `firstOscLanes`: of the oscillators' only the first).
    std::vector<float> RenderPartRuns(int runs, int steps, Loop loop, XVoiceRoutine midiMod,
                                      float laterNoise = 1.0f, bool firstLanes = false,
                                      bool firstOscLanes = false, int32_t quietFrames = 0) {
        std::vector<std::vector<unsigned char>> saved;
        for (auto& t : voices_) {
            saved.emplace_back(sizeof(XVoice));
            std::memcpy(saved.back().data(), static_cast<const void*>(&t->v()), sizeof(XVoice));
        }
        const XVoicePlan planned = p().VoicePlan;
        if (loop != Loop::Packed) p().VoicePlan.ChainPackedRun = nullptr;
        if (loop != Loop::Packed && loop != Loop::Pairs) p().VoicePlan.ChainPairRun = nullptr;
        if (loop == Loop::Frames) p().VoicePlan.ChainRun = nullptr;
        std::vector<float> out;
        auto run = std::make_unique<XVoiceRun>();
        for (int r = 0; r < runs; ++r) {
            FillRun(*run, r, runs, steps, midiMod, laterNoise, quietFrames);
            VoiceRuns(p(), nullptr, *run);
            for (int k = 0; k < run->Frames; ++k) {
                for (int s = 0; s < steps; ++s) out.insert(out.end(), run->Sums[k][s], run->Sums[k][s] + 4);
                out.push_back(run->LevelSums[k]);
                out.push_back(float(run->Sounding[k]));
            }
            for (auto& t : voices_) {
                const XVoice& v = t->v();
                out.insert(out.end(), v.Output, v.Output + 4);
                for (const float* lanes :
                     {v.Amp.Output.Lanes, v.MainFilter.Output.Lanes, v.Mixer.PreFilter.Lanes})
                    out.insert(out.end(), lanes, lanes + (firstLanes ? 1 : 4));
                for (const float* lanes : {v.OscOutput, v.AuxOsc.Signal.Lanes})
                    out.insert(out.end(), lanes, lanes + (firstLanes || firstOscLanes ? 1 : 4));
                out.push_back(v.SmoothedLevel);
                out.push_back(float(v.ControlCountdown));
                // The operators as a run leaves them (a phase's top 24 bits, exact as a float).
                for (const XOpGroup& o : v.Op.Group) {
                    for (const float* lanes : {o.Output.Lanes, o.FM.Lanes, o.PrevInput2})
                        out.insert(out.end(), lanes, lanes + 4);
                    for (uint32_t phase : o.Phase) out.push_back(float(phase >> 8));
                }
                out.insert(out.end(), v.Op.Operators, v.Op.Operators + 4);
            }
        }
        p().VoicePlan = planned;
        for (size_t i = 0; i < voices_.size(); ++i)
            std::memcpy(static_cast<void*>(&voices_[i]->v()), saved[i].data(), sizeof(XVoice));
        return out;
    }

    ~ChainRig() {
        for (XVoice*& v : p().BoundVoices) v = nullptr;
    }

private:
    PrepareScope scope_;
    TestPart part_;
    std::unique_ptr<TestVoice> voice_;
    std::vector<std::unique_ptr<TestVoice>> voices_;
};

TEST(ChainStep, PlaysWhatTheSlotsPlayInEveryModeItInlines) {
    struct Mode {
        int32_t Osc, AuxOsc, Reductor;
    };
    // Even Wave modes crossfade, from 3 on the pulse and ramp shaping runs; AuxOscMode 3 adds
    // the aux pulse and ramp; a reductor holds the generators between steps.
    const Mode modes[] = {{1, 2, 0}, {2, 2, 0}, {3, 3, 0}, {4, 3, 0}, {1, 2, 2}, {4, 2, 1}};
    for (const Mode& m : modes)
        for (int note : {33, 81}) {
            SCOPED_TRACE(testing::Message() << "OscMode " << m.Osc << ", AuxOscMode " << m.AuxOsc
                                            << ", Reductor " << m.Reductor << ", note " << note);
            ChainRig rig;
            rig.p().OscMode = m.Osc;
            rig.p().AuxOscMode = m.AuxOsc;
            rig.p().Reductor = m.Reductor;
            rig.Start(note);
            ASSERT_NE(rig.p().VoicePlan.Chain, nullptr) << "the plan does not take the chain step";
            // A few hundred steps in as well: the crossfades of a new table run after the first
            // control steps.
            const std::vector<float> chained = rig.Render(3000, true);
            const std::vector<float> slots = rig.Render(3000, false);
            // The amplifier's output (the second signal of each step) must sound.
            double peak = 0.0;
            for (size_t i = 4; i < slots.size(); i += 4 * ChainRig::kSignals)
                for (size_t l = 0; l < 4; ++l) peak = std::max(peak, double(std::fabs(slots[i + l])));
            EXPECT_GT(peak, 1e-3) << "the voice is silent: nothing compared";
            size_t first = chained.size();
            for (size_t i = 0; i < chained.size() && first == chained.size(); ++i)
                if (std::memcmp(&chained[i], &slots[i], sizeof(float)) != 0) first = i;
            const size_t perStep = 4 * ChainRig::kSignals;
            EXPECT_EQ(first, chained.size())
                << "step " << first / perStep << ", signal " << first % perStep / 4 << ", lane " << first % 4
                << ": " << (first < chained.size() ? chained[first] : 0.0f) << " against "
                << (first < chained.size() ? slots[first] : 0.0f);
        }
}

TEST(ChainStep, OtherRoutinesKeepTheSlots) {
    struct Other {
        const char* What;
        int32_t Osc, AuxOsc, AuxFilterType;
    };
    // Another main or aux member, or another kernel.
    const Other others[] = {
        {"xwave", 8, 2, 0}, {"aux sine", 1, 1, 0}, {"aux link", 1, 8, 0}, {"kernel C", 1, 2, 1}};
    for (const Other& o : others) {
        SCOPED_TRACE(o.What);
        ChainRig rig;
        rig.p().OscMode = o.Osc;
        rig.p().AuxOscMode = o.AuxOsc;
        rig.p().AuxFilterType = o.AuxFilterType;
        rig.Start(60);
        EXPECT_EQ(rig.p().VoicePlan.Chain, nullptr);
    }
}

// The frames the plan's chain run rendered, counted around the installed run, and the forms its
// stretches took (a bit per form).
XChainRun countedRun = nullptr;
int64_t runFrames = 0;
int32_t runForms = 0;
int32_t CountingRun(XVoice* v, XPatch* p, XSynthGlobals* g, XVoiceRun* run, int32_t from, int32_t count) {
    runForms |= 1 << int(DefaultChainRunForm(*v, *p));
    const int32_t done = countedRun(v, p, g, run, from, count);
    runFrames += done;
    return done;
}

// The rig's patch with every stage the chain's run may leave out neutral: both shapings pass
// their first read through, the mixer, ladder and amplifier stages add and weigh nothing, no sync.
void Neutral(XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        p.OscSkew[l] = p.OscWaveSigma2[l] = p.OscWaveShape[l] = 0.0f;
        p.AuxOscSkew[l] = p.AuxOscSawSigma2[l] = p.AuxOscSawShape[l] = 0.0f;
        p.OscWaveSigma1[l] = p.AuxOscSawSigma1[l] = 1.0f;
        p.MixerShape[l] = p.MixerOverdrive[l] = p.MixerDCFilter[l] = p.AmplifierDCFilter[l] = 0.0f;
        p.FilterNormalize[l] = p.FilterQompensate[l] = p.FilterFeedbackShift[l] = 0.0f;
        p.FilterPole0[l] = p.FilterPole1[l] = p.FilterPole2[l] = p.FilterPole3[l] = 0.0f;
        p.FilterPole4[l] = 1.0f;
        p.FilterChain[l] = p.PreFilterMix[l] = p.AmplifierOverdrive[l] = 0.0f;
        p.OscSync[l] = p.AuxOscSync[l] = 0.0f;
    }
}

// Neutral, then one lane of one key moved off its neutral value.
std::function<void(XPatch&)> NeutralBut(float (XPatch::*key)[4], float value) {
    return [key, value](XPatch& p) {
        Neutral(p);
        (p.*key)[2] = value;
    };
}

TEST(ChainStep, RunsOfFramesPlayWhatTheFramesPlay) {
    using F = ChainRunForm;
    struct Case {
        const char* What;
        std::function<void(XPatch&)> Set;
        int Steps;
        int32_t ControlRate;
        bool Covered;                               // the chain's run takes the frames between ticks
        ChainRunForm Form;                          // what the run leaves out, where it covers the patch
        std::function<void(XVoice&)> SetVoice = {}; // the started voice's states, where a case sets them
    };
    const Case cases[] = {
        {"both reads", [](XPatch&) {}, 1, 5, true, F::AuxOneRead},
        {"one read, long ticks",
         [](XPatch& p) {
             for (int l = 0; l < 4; ++l) p.OscSkew[l] = p.OscWaveSigma2[l] = 0.0f;
         },
         1, 64, true, F::Plain},
        {"two steps a frame", [](XPatch&) {}, 2, 9, true, F::AuxOneRead},
        // The kernel's run takes the stretches the default chain's leaves to the oscillators' slots.
        {"aux shaping mode 3", [](XPatch& p) { p.AuxOscMode = 3; }, 1, 7, true, F::AuxOneRead},
        {"crossfading wave", [](XPatch& p) { p.OscMode = 2; }, 1, 7, true, F::AuxOneRead},
        {"mixer noise",
         [](XPatch& p) {
             p.NoiseMode = 1;
             for (float& x : p.NoiseLevel) x = 0.3f;
         },
         1, 7, false, F::Full},
        {"mixer router",
         [](XPatch& p) {
             p.MixerRouter[0] = 0x07060504;
             p.MixerRouter[1] = 0x03020100;
         },
         1, 7, false, F::Full},
        {"reductor", [](XPatch& p) { p.Reductor = 1; }, 1, 7, false, F::Full},
        // The shortened forms, and each neutral stage moved off neutral in one lane.
        {"neutral stages", Neutral, 1, 7, true, F::Plain},
        {"neutral stages, two steps a frame", Neutral, 2, 11, true, F::Plain},
        {"aux pulse-width read weighed", NeutralBut(&XPatch::AuxOscSawSigma2, 0.3f), 1, 7, true, F::Full},
        {"aux skew", NeutralBut(&XPatch::AuxOscSkew, 0.2f), 1, 7, true, F::Full},
        {"aux shaping pole", NeutralBut(&XPatch::AuxOscSawShape, 0.6f), 1, 7, true, F::AuxOneRead},
        {"oscillator shaping pole", NeutralBut(&XPatch::OscWaveShape, 0.6f), 1, 7, true, F::AuxOneRead},
        {"oscillator weight", NeutralBut(&XPatch::OscWaveSigma1, 0.7f), 1, 7, true, F::AuxOneRead},
        {"oscillator pulse-width read", NeutralBut(&XPatch::OscWaveSigma2, 0.3f), 1, 7, true, F::AuxOneRead},
        {"mixer shaping", NeutralBut(&XPatch::MixerShape, 0.5f), 1, 7, true, F::AuxOneRead},
        {"mixer overdrive", NeutralBut(&XPatch::MixerOverdrive, 0.4f), 1, 7, true, F::AuxOneRead},
        {"mixer DC filter", NeutralBut(&XPatch::MixerDCFilter, 30.0f), 1, 7, true, F::AuxOneRead},
        {"amplifier DC filter", NeutralBut(&XPatch::AmplifierDCFilter, 30.0f), 1, 7, true, F::AuxOneRead},
        {"ladder normalisation", NeutralBut(&XPatch::FilterNormalize, 0.5f), 1, 7, true, F::AuxOneRead},
        {"ladder resonance path", NeutralBut(&XPatch::FilterQompensate, 0.5f), 1, 7, true, F::AuxOneRead},
        {"ladder feedback shift", NeutralBut(&XPatch::FilterFeedbackShift, 0.1f), 1, 7, true, F::AuxOneRead},
        {"ladder pole mix", NeutralBut(&XPatch::FilterPole1, 0.5f), 1, 7, true, F::AuxOneRead},
        {"filter chain", NeutralBut(&XPatch::FilterChain, 0.5f), 1, 7, true, F::AuxOneRead},
        {"pre-filter mix", NeutralBut(&XPatch::PreFilterMix, 0.5f), 1, 7, true, F::AuxOneRead},
        {"amplifier overdrive", NeutralBut(&XPatch::AmplifierOverdrive, 0.3f), 1, 7, true, F::AuxOneRead},
        {"oscillator sync", NeutralBut(&XPatch::OscSync, 0.7f), 1, 7, true, F::AuxOneRead},
        {"aux sync", NeutralBut(&XPatch::AuxOscSync, 0.7f), 1, 7, true, F::AuxOneRead},
        // The plain form where its usual shortcuts do not hold (an odd feedback, no level bypass).
        {"uneven feedback", NeutralBut(&XPatch::FilterFeedbackSymmetry, 0.5f), 1, 7, true, F::Plain},
        {"a lane past the level",
         [](XPatch& p) {
             Neutral(p);
             p.AmplifierThru[1] = -1;
         },
         1, 7, true, F::Plain},
        // A mixer DC filter that stopped with its state off 0: the plain form still subtracts it.
        {"mixer DC state held", Neutral, 1, 7, true, F::Plain, [](XVoice& v) { v.Mixer.Dc[1] = 0.01f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ChainRig rig;
        rig.p().OscMode = 1;
        rig.p().AuxOscMode = 2;
        rig.p().ControlRate = c.ControlRate;
        c.Set(rig.p());
        rig.Start(45);
        if (c.SetVoice) c.SetVoice(rig.started());
        ASSERT_NE(rig.p().VoicePlan.ChainRun, nullptr) << "the plan does not take the chain's run";
        countedRun = rig.p().VoicePlan.ChainRun;
        rig.p().VoicePlan.ChainRun = CountingRun;
        runFrames = 0;
        runForms = 0;
        const std::vector<float> runs = rig.RenderRuns(40, c.Steps, true);
        const int64_t taken = runFrames;
        if (c.Covered) {
            EXPECT_EQ(runForms, 1 << int(c.Form)) << "the forms the run's stretches took";
        }
        double peak = 0.0;
        const std::vector<float> frames = rig.RenderRuns(40, c.Steps, false, &peak);
        EXPECT_EQ(runFrames, taken) << "the run was called without it";
        if (c.Covered)
            EXPECT_GT(taken, 40 * 64 / 2) << "the chain's run took too few frames";
        else
            EXPECT_EQ(taken, 0) << "the chain's run took a patch it leaves stages of out";
        EXPECT_GT(peak, 1e-3) << "the voice's steps are silent: nothing compared";
        ASSERT_EQ(runs.size(), frames.size());
        size_t first = runs.size();
        for (size_t i = 0; i < runs.size() && first == runs.size(); ++i)
            if (std::memcmp(&runs[i], &frames[i], sizeof(float)) != 0) first = i;
        EXPECT_EQ(first, runs.size())
            << "value " << first << ": " << (first < runs.size() ? runs[first] : 0.0f) << " against "
            << (first < runs.size() ? frames[first] : 0.0f);
    }
}

// The frames the plan's pair run rendered, counted around the installed run.
XChainPairRun countedPairRun = nullptr;
int64_t pairFrames = 0;
int32_t CountingPairRun(XVoice* a, XVoice* b, XPatch* p, XSynthGlobals* g, XVoiceRun* run, int32_t from,
                        int32_t count) {
    const int32_t done = countedPairRun(a, b, p, g, run, from, count);
    pairFrames += done;
    return done;
}

// A MIDI tick that ends the voice it reaches when that voice plays note 57 (the voice loop renders
// the others on past it), and nudges every other voice's level.
void EndNote57(XVoice* v, XPatch* p, XSynthGlobals* g) {
    if (v->Note == 57)
        SetVoiceState(*v, kStageFree);
    else
        NudgeVolume(v, p, g);
}

// Neutral, with filter A's output weighed in: a voice whose filter A output is not 0 leaves the
// plain form (filter A is off: nothing moves that output).
void NeutralWithAuxShare(XPatch& p) {
    Neutral(p);
    for (float& x : p.AuxFilterMix) x = 0.5f;
}

// A rig with the default chain's oscillator modes, `set` applied and voices started on `notes`.
void StartChainVoices(ChainRig& rig, const std::function<void(XPatch&)>& set, int32_t controlRate,
                      const std::vector<int>& notes) {
    rig.p().OscMode = 1;
    rig.p().AuxOscMode = 2;
    rig.p().ControlRate = controlRate;
    set(rig.p());
    rig.StartVoices(notes);
}

// `got` against `want` value by value: bit for bit (`tolerance` below 0), else within it.
void ExpectSameRenders(const std::vector<float>& got, const std::vector<float>& want, const char* what,
                       float tolerance) {
    ASSERT_EQ(got.size(), want.size()) << what;
    size_t first = got.size();
    for (size_t i = 0; i < got.size() && first == got.size(); ++i) {
        const bool same = tolerance < 0.0f ? std::memcmp(&got[i], &want[i], sizeof(float)) == 0
                                           : std::fabs(got[i] - want[i]) <= tolerance;
        if (!same) first = i;
    }
    EXPECT_EQ(first, got.size()) << what << ", value " << first << ": "
                                 << (first < got.size() ? got[first] : 0.0f) << " against "
                                 << (first < got.size() ? want[first] : 0.0f);
}

// The frames the plan's run rendered where no chain step covers the slots: the kernel's run.
XChainRun countedKernelRun = nullptr;
int64_t kernelRunFrames = 0;
int32_t CountingKernelRun(XVoice* v, XPatch* p, XSynthGlobals* g, XVoiceRun* run, int32_t from,
                          int32_t count) {
    const int32_t done = countedKernelRun(v, p, g, run, from, count);
    kernelRunFrames += done;
    return done;
}

void SuperSaws(XPatch& p, int32_t saws) {
    p.OscMode = 33;
    for (int32_t& n : p.SuperOscSaws) n = saws;
}

// A table member of the main oscillator on a table of many frames, its position between two and
// moved by the LFO, so that bracket members blend and every member changes tables.
void TableMember(XPatch& p, int32_t mode) {
    p.OscMode = mode;
    for (int l = 0; l < 4; ++l) {
        p.OscWaveform[l] = 48;
        p.OscWavePos[l] = 0.37f;
        p.OscCrosswave[l] = 0.6f;
        p.ModSource[2][l] = ids::source::LFO;
        p.ModDest[2][l] = ids::dest::OscWavePos;
        p.ModAmount[2][l] = 0.3f;
    }
}
void Synced(XPatch& p) {
    for (int l = 0; l < 4; ++l) p.OscSync[l] = 1.3f + 0.2f * float(l);
}

// The steps the plan's operator run form rendered, counted around the installed form.
XGeneratorRun countedOpRun = nullptr;
int64_t opRunSteps = 0;
void CountingOpRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
    countedOpRun(v, p, out, steps);
    opRunSteps += steps;
}

// The operators in `mode` wired as `algorithm` with `feedback`, each operator a little apart in
// pitch and level.
void Operators(XPatch& p, int32_t mode, int32_t algorithm, float feedback) {
    InstallOperators();
    p.OperatorMode = mode;
    p.OperatorAlgorithm = algorithm;
    ApplyOperatorAlgorithm(p, feedback);
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            p.OPCoarse[g][l] = float(1 + l + 2 * g);
            p.OPFine[g][l] = 0.01f * float(l);
            if (l < 3 || g == 0) p.OPLevel[g][l] = 0.9f - 0.1f * float(l);
        }
}

// How the operators render in a case: not at all, by their run form, or step by step.
enum class OpForm { None, Run, Steps };

// The other generators (super oscillator, operators, the crossfading and pulse-width Wave members)
// before the kernel: the kernel's run calls them each step and keeps its own states in registers,
// and plays what the frames play, bit for bit (the plain form up to the sign of an exact zero).
// Where the kernel's run leaves a stage out (comb, filter A), the frames keep the voice.
TEST(ChainStep, TheKernelsRunUnderOtherGeneratorsPlaysWhatTheFramesPlay) {
    struct Case {
        const char* What;
        std::function<void(XPatch&)> Set;
        int Steps;
        int32_t ControlRate;
        bool Covered;
        OpForm Ops = OpForm::None;
    };
    // An operator's output at the filter's cutoff, through a row of the matrix at every tick.
    const auto rowReadsOperator = [](XPatch& p, int32_t op) {
        p.ModSource[1][0] = 512 + ids::signal::Operator + op - 1;
        p.ModDest[1][0] = ids::dest::FilterBMod;
        p.ModAmount[1][0] = 0.5f;
    };
    const Case cases[] = {
        {"one saw", [](XPatch& p) { SuperSaws(p, 1); }, 1, 16, true},
        {"seven saws", [](XPatch& p) { SuperSaws(p, 7); }, 1, 7, true},
        {"seven saws, two steps a frame", [](XPatch& p) { SuperSaws(p, 7); }, 2, 11, true},
        {"saws, plain kernel",
         [](XPatch& p) {
             Neutral(p);
             SuperSaws(p, 3);
         },
         1, 9, true},
        // The generators' run forms: with and without the pulse-width read, hard sync, the P/R
        // members step by step.
        {"saws, one read",
         [](XPatch& p) {
             SuperSaws(p, 7);
             for (int l = 0; l < 4; ++l) p.OscSkew[l] = p.OscWaveSigma2[l] = 0.0f;
         },
         1, 13, true},
        {"saws, synced",
         [](XPatch& p) {
             SuperSaws(p, 3);
             for (int l = 0; l < 4; ++l) p.OscSync[l] = p.AuxOscSync[l] = 1.7f + 0.3f * float(l);
         },
         2, 16, true},
        {"saws and aux, P/R",
         [](XPatch& p) {
             SuperSaws(p, 2);
             p.OscMode = 32;
             p.AuxOscMode = 3;
         },
         1, 16, true},
        {"saw, aux two reads",
         [](XPatch& p) {
             SuperSaws(p, 1);
             for (int l = 0; l < 4; ++l) {
                 p.AuxOscSawSigma2[l] = 0.3f;
                 p.AuxOscSkew[l] = 0.2f;
                 p.AuxOscSawShape[l] = 0.5f;
             }
         },
         1, 16, true},
        {"operators",
         [](XPatch& p) {
             InstallOperators();
             p.OperatorMode = 1;
             p.OperatorAlgorithm = 1;
             ApplyOperatorAlgorithm(p, 0.3f);
         },
         1, 16, true, OpForm::Run},
        // An operator hears the filter's output of the step before: the run hands it on each step.
        {"operators hear the filter",
         [](XPatch& p) {
             InstallOperators();
             p.OperatorMode = 1;
             p.OperatorAlgorithm = 1;
             ApplyOperatorAlgorithm(p, 0.3f);
             for (int l = 0; l < 4; ++l) {
                 p.OPFMInput1[0][l] = ids::signal::FilterB;
                 p.OPFMLevel1[0][l] = 0.5f;
             }
         },
         1, 16, true, OpForm::Steps},
        // The operators' run form: the algorithm families of four and eight operators, with and
        // without feedback, the matrices, true FM, inputs that hold still within a run and inputs
        // that move with the oscillators.
        {"four operators in a chain, feedback", [](XPatch& p) { Operators(p, 1, 33, 0.6f); }, 1, 16, true,
         OpForm::Run},
        {"one operator into three, feedback", [](XPatch& p) { Operators(p, 1, 38, 0.4f); }, 1, 9, true,
         OpForm::Run},
        {"four carriers, no feedback", [](XPatch& p) { Operators(p, 1, 40, 0.0f); }, 2, 16, true,
         OpForm::Run},
        {"eight operators, a summing operator", [](XPatch& p) { Operators(p, 2, 16, 0.5f); }, 1, 16, true,
         OpForm::Run},
        {"eight operators, feedback across, two steps a frame", [](XPatch& p) { Operators(p, 2, 4, 0.7f); },
         2, 11, true, OpForm::Run},
        {"eight carriers, no feedback", [](XPatch& p) { Operators(p, 2, 32, 0.0f); }, 1, 16, true,
         OpForm::Run},
        {"four by four matrix",
         [](XPatch& p) {
             Operators(p, 3, 37, 0.3f);
             for (int s = 0; s < 4; ++s) {
                 p.OPFMRoute1[0][s] = 0.2f * float(s);
                 p.OPFMRoute3[0][s] = 0.3f;
             }
         },
         1, 16, true, OpForm::Run},
        {"eight by eight matrix",
         [](XPatch& p) {
             Operators(p, 4, 16, 0.3f);
             for (int g = 0; g < 2; ++g)
                 for (int s = 0; s < 4; ++s) {
                     p.OPFMRoute2[g][s] = 0.25f;
                     p.OPFMRoute4[g][s] = 0.1f * float(s + g);
                 }
         },
         1, 13, true, OpForm::Run},
        {"true FM, rectified and delayed second input",
         [](XPatch& p) {
             Operators(p, 2, 1, 0.5f);
             for (int g = 0; g < 2; ++g)
                 for (int l = 0; l < 4; ++l) {
                     p.OPTrueFM[g][l] = l & 3;
                     p.OPFMDelay2[g][l] = 0.5f;
                 }
         },
         1, 16, true, OpForm::Run},
        {"an input reads an operator's envelope",
         [](XPatch& p) {
             Operators(p, 1, 37, 0.3f);
             p.OPFMInput1[0][1] = 128 + ids::source::OperatorEnv + 3;
             p.OPFMLevel1[0][1] = 0.4f;
         },
         1, 16, true, OpForm::Run},
        {"an input reads the oscillators",
         [](XPatch& p) {
             Operators(p, 1, 37, 0.3f);
             p.OPFMInput2[0][3] = ids::signal::OscOutput;
             p.OPFMLevel2[0][3] = 0.4f;
         },
         1, 16, true, OpForm::Steps},
        // Outputs that nothing hears within a run are read at its last steps, for the rows at the
        // tick and the runs after: the second group's carriers weigh nothing and no input takes
        // them; the mixer hears no operator, and the feedback input weighs nothing (it still
        // remembers the operator's last output).
        {"an unheard group read at the ticks",
         [&](XPatch& p) {
             Operators(p, 2, 33, 0.4f);
             rowReadsOperator(p, 5);
             p.OPFMInput2[1][1] = ids::signal::Operator + 4;
             p.OPFMLevel2[1][1] = 0.0f;
         },
         1, 16, true, OpForm::Run},
        {"unheard operators read at the ticks",
         [&](XPatch& p) {
             Operators(p, 1, 40, 0.0f);
             for (int32_t& mix : p.OperatorMix) mix = 0;
             rowReadsOperator(p, 3);
         },
         1, 7, true, OpForm::Run},
        {"crossfading wave", [](XPatch& p) { p.OscMode = 2; }, 1, 16, true},
        {"pulse-width wave", [](XPatch& p) { p.OscMode = 17; }, 1, 16, true},
        {"crossfading wave, synced, two steps a frame",
         [](XPatch& p) {
             p.OscMode = 2;
             for (int l = 0; l < 4; ++l) p.OscSync[l] = 1.3f + 0.2f * float(l);
         },
         2, 16, true},
        {"pulse-width wave, synced",
         [](XPatch& p) {
             p.OscMode = 16;
             for (int l = 0; l < 4; ++l) p.OscSync[l] = 2.1f;
         },
         1, 11, true},
        {"wave with pulse and ramp", [](XPatch& p) { p.OscMode = 3; }, 1, 16, true},
        {"crossfading wave with pulse and ramp, synced",
         [](XPatch& p) {
             TableMember(p, 4);
             Synced(p);
         },
         1, 16, true},
        {"bracket wave", [](XPatch& p) { TableMember(p, 5); }, 1, 16, true},
        {"crossfading bracket wave, two steps a frame", [](XPatch& p) { TableMember(p, 6); }, 2, 9, true},
        {"bracket wave with pulse and ramp, synced",
         [](XPatch& p) {
             TableMember(p, 7);
             Synced(p);
         },
         1, 16, true},
        {"crossfading bracket wave with pulse and ramp", [](XPatch& p) { TableMember(p, 8); }, 1, 7, true},
        {"crossfading bracket pulse-width wave, synced",
         [](XPatch& p) {
             TableMember(p, 18);
             Synced(p);
         },
         1, 16, true},
        {"bracket pulse-width wave", [](XPatch& p) { TableMember(p, 19); }, 2, 16, true},
        {"sine wave", [](XPatch& p) { TableMember(p, 10); }, 1, 16, true},
        {"star sine wave, synced",
         [](XPatch& p) {
             TableMember(p, 12);
             Synced(p);
         },
         1, 16, true},
        {"star wave", [](XPatch& p) { TableMember(p, 13); }, 1, 11, true},
        {"star wave with pulse and ramp, synced",
         [](XPatch& p) {
             TableMember(p, 14);
             Synced(p);
         },
         2, 16, true},
        {"star pulse-width wave", [](XPatch& p) { TableMember(p, 20); }, 1, 16, true},
        {"triangle", [](XPatch& p) { p.OscMode = 15; }, 1, 16, true},
        {"triangle, synced, two steps a frame",
         [](XPatch& p) {
             p.OscMode = 15;
             Synced(p);
         },
         2, 16, true},
        {"sync oscillator, synced",
         [](XPatch& p) {
             p.OscMode = 11;
             Synced(p);
         },
         1, 16, true},
        {"saws through filter A",
         [](XPatch& p) {
             SuperSaws(p, 3);
             p.AuxFilterMode = 1;
         },
         1, 16, false},
        {"saws through the comb",
         [](XPatch& p) {
             SuperSaws(p, 3);
             p.CombMode = 1;
         },
         1, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ChainRig rig;
        rig.p().AuxOscMode = 2;
        rig.p().ControlRate = c.ControlRate;
        c.Set(rig.p());
        rig.Start(45);
        ASSERT_NE(rig.p().VoicePlan.ChainRun, nullptr) << "the plan does not take the kernel's run";
        countedKernelRun = rig.p().VoicePlan.ChainRun;
        rig.p().VoicePlan.ChainRun = CountingKernelRun;
        countedOpRun = rig.p().VoicePlan.OpRun;
        EXPECT_EQ(countedOpRun != nullptr, c.Ops != OpForm::None) << "the plan's operator run form";
        if (countedOpRun) rig.p().VoicePlan.OpRun = CountingOpRun;
        kernelRunFrames = 0;
        opRunSteps = 0;
        const std::vector<float> runs = rig.RenderRuns(40, c.Steps, true);
        const int64_t taken = kernelRunFrames;
        double peak = 0.0;
        const std::vector<float> frames = rig.RenderRuns(40, c.Steps, false, &peak);
        if (c.Covered)
            EXPECT_GT(taken, 40 * 64 / 2) << "the kernel's run took too few frames";
        else
            EXPECT_EQ(taken, 0) << "the kernel's run took a patch it leaves stages of out";
        if (c.Ops == OpForm::Run)
            EXPECT_EQ(opRunSteps, taken * c.Steps) << "the operators' run form left steps to the routine";
        else
            EXPECT_EQ(opRunSteps, 0) << "the operators' run form took inputs that move within a run";
        EXPECT_GT(peak, 1e-3) << "the voice's steps are silent: nothing compared";
        ExpectSameRenders(runs, frames, "frames", 0.0f);
    }
}

TEST(ChainStep, VoicesInPairsPlayWhatEachVoiceAlonePlays) {
    struct Case {
        const char* What;
        std::function<void(XPatch&)> Set;
        std::vector<int> Notes;
        int Steps;
        int32_t ControlRate;
        XVoiceRoutine MidiMod;
        int Other;  // a voice whose own state gives it another form of the run than the rest, or -1
        int Silent; // a voice that stands free from the start, or -1
    };
    const Case cases[] = {
        {"plain form, four voices", Neutral, {45, 52, 60, 67}, 1, 7, NudgeVolume, -1, -1},
        {"plain form, two steps a frame", Neutral, {40, 47, 55, 62, 69}, 2, 11, NudgeVolume, -1, -1},
        {"one-read form, long ticks", [](XPatch&) {}, {48, 55, 64}, 1, 64, NudgeVolume, -1, -1},
        {"a voice in another form", NeutralWithAuxShare, {45, 52, 60, 67}, 1, 9, NudgeVolume, 0, -1},
        {"a free voice between sounding ones", Neutral, {45, 52, 60, 67, 72}, 1, 7, NudgeVolume, -1, 2},
        {"a voice ends in a run", Neutral, {45, 52, 57, 64, 71}, 1, 13, EndNote57, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ChainRig rig;
        StartChainVoices(rig, c.Set, c.ControlRate, c.Notes);
        if (c.Other >= 0)
            for (int l = 0; l < 4; ++l)
                rig.voice(size_t(c.Other)).AuxFilter.Output.Lanes[l] = 0.1f * float(l + 1);
        if (c.Silent >= 0) SetVoiceState(rig.voice(size_t(c.Silent)), kStageFree);
        ASSERT_NE(rig.p().VoicePlan.ChainPairRun, nullptr) << "the plan does not take the pair run";
        countedPairRun = rig.p().VoicePlan.ChainPairRun;
        rig.p().VoicePlan.ChainPairRun = CountingPairRun;
        pairFrames = 0;
        using Loop = ChainRig::Loop;
        const std::vector<float> pairs = rig.RenderPartRuns(30, c.Steps, Loop::Pairs, c.MidiMod);
        EXPECT_GT(pairFrames, 30 * 64 / 2) << "the pair run took too few frames";
        const std::vector<float> alone = rig.RenderPartRuns(30, c.Steps, Loop::Alone, c.MidiMod);
        const std::vector<float> frames = rig.RenderPartRuns(30, c.Steps, Loop::Frames, c.MidiMod);
        double peak = 0.0;
        for (float x : frames) peak = std::max(peak, double(std::fabs(x)));
        EXPECT_GT(peak, 1e-3) << "the voices are silent: nothing compared";
        ExpectSameRenders(pairs, alone, "alone", -1.0f);
        ExpectSameRenders(pairs, frames, "frames", -1.0f);
    }
}

// The frames the plan's packed run rendered, by voice, counted around the installed run.
XChainPackedRun countedPackedRun = nullptr;
int64_t packedFrames = 0;
int32_t CountingPackedRun(XVoice* const* voices, int32_t n, XPatch* p, XSynthGlobals* g, XVoiceRun* run,
                          int32_t from, int32_t count) {
    const int32_t done = countedPackedRun(voices, n, p, g, run, from, count);
    packedFrames += int64_t(done) * n;
    return done;
}

// Neutral, with only the first lane's oscillators reaching the mixer (the init patch's layout).
void FirstLaneOnly(XPatch& p) {
    Neutral(p);
    for (int l = 1; l < 4; ++l) p.OscMute[l] = p.AuxOscMute[l] = 0;
}

// The filter, mixer and amplifier states of the lanes past the first at 0, as after a long rest.
void RestLaterLanes(XVoice& v) {
    for (int l = 1; l < 4; ++l) {
        XMainFilterBlock& f = v.MainFilter;
        f.S1[l] = f.S2[l] = f.S3[l] = f.S4[l] = f.Q[l] = f.Output.Lanes[l] = 0.0f;
        v.Mixer.Dc[l] = v.Amp.Dc[l] = v.Amp.Output.Lanes[l] = 0.0f;
    }
}

// Voices whose lanes past the first are silent are rendered side by side, one lane of each: per
// frame they add what each voice's own run adds, in the same order, and each one's first lane
// and output end where its own run leaves them. Where a voice's later lanes may sound, or a
// control-rate source reads the generators, no voice of its group is packed. The same holds for
// the kernel's run under the super and wave members' run forms.
TEST(ChainStep, VoicesPackedByLanesPlayWhatEachVoiceAlonePlays) {
    struct Case {
        const char* What;
        std::function<void(XPatch&)> Set;
        std::vector<int> Notes;
        int Steps;
        int32_t ControlRate;
        XVoiceRoutine MidiMod;
        float LaterNoise; // the noise in the later lanes, against the first's
        bool Packed;      // the packed run takes part of the frames
        int Silent;       // a voice that stands free from the start, or -1
    };
    const auto resonantLaterLanes = [](XPatch& p) {
        FirstLaneOnly(p);
        for (int l = 1; l < 4; ++l) p.FilterReso[l] = 1.2f;
    };
    // Resonant, but short of oscillation: with nothing at their input they ring down, not up.
    const auto ringingLaterLanes = [](XPatch& p) {
        FirstLaneOnly(p);
        for (int l = 1; l < 4; ++l) p.FilterReso[l] = 0.5f;
    };
    const auto firstLaneNoise = [](XPatch& p) {
        FirstLaneOnly(p);
        p.NoiseMode = 1;
        p.NoiseLevel[0] = 0.3f;
    };
    // An output lane whose level is passed by: the pack's stretches leave their usual form, tick
    // after tick of a group that goes on packed.
    const auto levelPassedBy = [](XPatch& p) {
        FirstLaneOnly(p);
        p.AmplifierThru[1] = -1;
    };
    // Every oscillator past the first lane off: what the later lanes hold decides, the fourth
    // lane's alone here.
    const auto fourthLaneResonates = [](XPatch& p) {
        FirstLaneOnly(p);
        p.FilterReso[3] = 1.2f;
    };
    const auto fourthLaneSounds = [](XPatch& p) {
        Neutral(p);
        for (int l = 1; l < 3; ++l) p.OscMute[l] = p.AuxOscMute[l] = 0;
    };
    const auto readsOscillators = [](XPatch& p) {
        FirstLaneOnly(p);
        p.ModSource[1][0] = 513; // a row reads the oscillators' output (signal 1)
        p.ModDest[1][0] = 621;
    };
    // The kernel's run under the generators' run forms packs the same way.
    const auto firstLaneSaws = [](int32_t saws) {
        return [saws](XPatch& p) {
            FirstLaneOnly(p);
            SuperSaws(p, saws);
        };
    };
    const auto firstLaneWave = [](int32_t osc, int32_t aux) {
        return [osc, aux](XPatch& p) {
            FirstLaneOnly(p);
            p.OscMode = osc;
            p.AuxOscMode = aux;
        };
    };
    const auto sawsLaterLanesSound = [](XPatch& p) {
        Neutral(p);
        SuperSaws(p, 3);
    };
    const auto sawsMixerShaping = [](XPatch& p) {
        FirstLaneOnly(p);
        SuperSaws(p, 3);
        for (float& x : p.MixerShape) x = 0.5f;
    };
    const auto sawsReadOscillators = [&](XPatch& p) {
        readsOscillators(p);
        SuperSaws(p, 3);
    };
    const Case cases[] = {
        {"saws, four voices", firstLaneSaws(3), {45, 52, 60, 67}, 1, 7, NudgeVolume, 0.0f, true, -1},
        {"seven saws, two steps a frame",
         firstLaneSaws(7),
         {40, 47, 55, 62, 69},
         2,
         11,
         NudgeVolume,
         0.0f,
         true,
         -1},
        {"saws, a voice ends in a run",
         firstLaneSaws(1),
         {45, 52, 57, 64, 71},
         1,
         13,
         EndNote57,
         0.0f,
         true,
         -1},
        {"crossfading wave, three voices",
         firstLaneWave(2, 2),
         {45, 52, 60},
         1,
         9,
         NudgeVolume,
         2e-7f,
         true,
         -1},
        {"crossfading wave without aux",
         firstLaneWave(2, 0),
         {45, 52, 60, 67},
         1,
         16,
         NudgeVolume,
         0.0f,
         true,
         -1},
        {"pulse-width wave, a free voice",
         firstLaneWave(17, 2),
         {45, 52, 60, 67, 72},
         1,
         7,
         NudgeVolume,
         0.0f,
         true,
         2},
        {"saws, later lanes sound",
         sawsLaterLanesSound,
         {45, 52, 60, 67},
         1,
         7,
         NudgeVolume,
         0.0f,
         false,
         -1},
        {"saws, mixer shaping", sawsMixerShaping, {45, 52, 60, 67}, 1, 7, NudgeVolume, 0.0f, false, -1},
        {"saws, a row reads the oscillators",
         sawsReadOscillators,
         {45, 52, 60, 67},
         1,
         7,
         NudgeVolume,
         0.0f,
         false,
         -1},
        {"four voices, later lanes quiet",
         FirstLaneOnly,
         {45, 52, 60, 67},
         1,
         7,
         NudgeVolume,
         0.0f,
         true,
         -1},
        {"four voices, a level passed by",
         levelPassedBy,
         {45, 52, 60, 67},
         1,
         7,
         NudgeVolume,
         0.0f,
         true,
         -1},
        {"two steps a frame, noise floor",
         FirstLaneOnly,
         {40, 47, 55, 62, 69},
         2,
         11,
         NudgeVolume,
         2e-7f,
         true,
         -1},
        {"six voices: four and two",
         FirstLaneOnly,
         {40, 45, 52, 57, 64, 71},
         1,
         16,
         NudgeVolume,
         0.0f,
         true,
         -1},
        {"three voices, noise floor", FirstLaneOnly, {45, 52, 60}, 1, 9, NudgeVolume, 2e-7f, true, -1},
        {"a free voice between sounding ones",
         FirstLaneOnly,
         {45, 52, 60, 67, 72},
         1,
         7,
         NudgeVolume,
         0.0f,
         true,
         2},
        {"a voice ends in a run", FirstLaneOnly, {45, 52, 57, 64, 71}, 1, 13, EndNote57, 0.0f, true, -1},
        {"noise in the later lanes", FirstLaneOnly, {45, 52, 60, 67}, 1, 7, NudgeVolume, 1.0f, false, -1},
        {"later lanes sound", Neutral, {45, 52, 60, 67}, 1, 7, NudgeVolume, 0.0f, false, -1},
        {"only the fourth lane sounds past the first",
         fourthLaneSounds,
         {45, 52, 60, 67},
         1,
         7,
         NudgeVolume,
         0.0f,
         false,
         -1},
        {"later lanes resonate", resonantLaterLanes, {45, 52, 60, 67}, 1, 7, NudgeVolume, 2e-7f, false, -1},
        {"only the fourth lane's filter resonates",
         fourthLaneResonates,
         {45, 52, 60, 67},
         1,
         7,
         NudgeVolume,
         2e-7f,
         false,
         -1},
        {"later lanes ring short of oscillation",
         ringingLaterLanes,
         {45, 52, 60, 67},
         1,
         7,
         NudgeVolume,
         2e-7f,
         true,
         -1},
        {"a row reads the oscillators",
         readsOscillators,
         {45, 52, 60, 67},
         1,
         7,
         NudgeVolume,
         0.0f,
         false,
         -1},
        // A stage the runs leave out, heard in the first lane: no voice of the group packs.
        {"mixer noise in the first lane",
         firstLaneNoise,
         {45, 52, 60, 67},
         1,
         7,
         NudgeVolume,
         0.0f,
         false,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ChainRig rig;
        StartChainVoices(rig, c.Set, c.ControlRate, c.Notes);
        for (size_t i = 0; i < c.Notes.size(); ++i) RestLaterLanes(rig.voice(i));
        if (c.Silent >= 0) SetVoiceState(rig.voice(size_t(c.Silent)), kStageFree);
        ASSERT_NE(rig.p().VoicePlan.ChainPackedRun, nullptr) << "the plan does not take the packed run";
        countedPackedRun = rig.p().VoicePlan.ChainPackedRun;
        rig.p().VoicePlan.ChainPackedRun = CountingPackedRun;
        packedFrames = 0;
        using Loop = ChainRig::Loop;
        const std::vector<float> packed =
            rig.RenderPartRuns(30, c.Steps, Loop::Packed, c.MidiMod, c.LaterNoise, true);
        const int64_t voiceFrames = int64_t(c.Notes.size() - (c.Silent >= 0 ? 1 : 0)) * 30 * 64;
        if (c.Packed)
            EXPECT_GT(packedFrames, voiceFrames / 2) << "the packed run took too few frames";
        else
            EXPECT_EQ(packedFrames, 0) << "voices packed whose later lanes may be heard";
        const std::vector<float> alone =
            rig.RenderPartRuns(30, c.Steps, Loop::Alone, c.MidiMod, c.LaterNoise, true);
        const std::vector<float> frames =
            rig.RenderPartRuns(30, c.Steps, Loop::Frames, c.MidiMod, c.LaterNoise, true);
        double peak = 0.0;
        for (float x : frames) peak = std::max(peak, double(std::fabs(x)));
        EXPECT_GT(peak, 1e-3) << "the voices are silent: nothing compared";
        // Exact (up to the sign of an exact zero) where the later lanes carry nothing; within what
        // their noise floor adds where they carry it.
        const float tolerance = c.LaterNoise == 0.0f ? 0.0f : 2e-7f;
        ExpectSameRenders(packed, alone, "alone", tolerance);
        ExpectSameRenders(packed, frames, "frames", tolerance);
    }
}

// Noise that rises in the later lanes a few frames into a stretch: the packed run takes the quiet
// frames before it and leaves the first loud one, wherever it falls, to the voices' own runs.
TEST(ChainStep, PackedStretchesEndWhereTheLaterLanesNoiseRises) {
    for (const int32_t quiet : {3, 6, 9, 12}) {
        SCOPED_TRACE(quiet);
        ChainRig rig;
        StartChainVoices(rig, FirstLaneOnly, 32, {45, 52, 60, 67});
        for (size_t i = 0; i < 4; ++i) RestLaterLanes(rig.voice(i));
        countedPackedRun = rig.p().VoicePlan.ChainPackedRun;
        ASSERT_NE(countedPackedRun, nullptr) << "the plan does not take the packed run";
        rig.p().VoicePlan.ChainPackedRun = CountingPackedRun;
        packedFrames = 0;
        using Loop = ChainRig::Loop;
        const std::vector<float> packed =
            rig.RenderPartRuns(2, 1, Loop::Packed, NudgeVolume, 1.0f, true, false, quiet);
        EXPECT_EQ(packedFrames, 4 * quiet) << "the packed run took other frames than the quiet ones";
        const std::vector<float> alone =
            rig.RenderPartRuns(2, 1, Loop::Alone, NudgeVolume, 1.0f, true, false, quiet);
        ExpectSameRenders(packed, alone, "alone", 0.0f);
    }
}

// The steps the operators' group form rendered, voice by voice, counted around the installed form.
XGeneratorGroupRun countedOpGroupRun = nullptr;
int64_t opGroupSteps = 0;
bool CountingOpGroupRun(XVoice* const* voices, int32_t n, XPatch* p, float (*const* out)[4], int32_t steps) {
    const bool taken = countedOpGroupRun(voices, n, p, out, steps);
    if (taken) opGroupSteps += int64_t(steps) * n;
    return taken;
}

// The steps the oscillators' packed forms rendered, voice by voice, counted around the installed
// forms.
XGeneratorPackedRun countedOscPackedRun = nullptr, countedAuxPackedRun = nullptr;
int64_t oscPackedSteps = 0, auxPackedSteps = 0;
bool CountingOscPackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    const bool taken = countedOscPackedRun(voices, n, p, out, steps);
    if (taken) oscPackedSteps += int64_t(steps) * n;
    return taken;
}
bool CountingAuxPackedRun(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
    const bool taken = countedAuxPackedRun(voices, n, p, out, steps);
    if (taken) auxPackedSteps += int64_t(steps) * n;
    return taken;
}

// Operator voices use their lanes as their operators, so their kernels cannot share a vector; their
// operators can, one voice a lane, where no input takes another operator's output or FM sum. Each
// voice must play, and leave its operators' outputs, FM sums, memories and phases, as its own run
// and its frames do: every key and velocity its own pitch and level, the operators nobody hears
// moved by the run at once and read where a row at the tick reads them, operators that feed each
// other handed their outputs and FM sums as each voice's own step hands them. Where as many
// operators step as there are voices (every operator heard, a chain of four), each voice runs its
// own form. Where the
// mixer mutes the oscillators' later lanes, the oscillators render packed, one voice a lane, and
// each voice's kernel takes its lane; where those lanes may be heard, they do not.
TEST(ChainStep, OperatorVoicesRunTheirOperatorsTogetherAndPlayWhatEachPlaysAlone) {
    // Operator `op` (1..4) alone in the mixer, each operator a little apart in pitch, level and
    // velocity sense.
    const auto carriers = [](std::initializer_list<int> heard) {
        // A copy: the list's own array ends with the expression that made it.
        return [ops = std::vector<int>(heard)](XPatch& p) {
            Neutral(p);
            InstallOperators();
            p.OperatorMode = 1;
            for (int l = 0; l < 4; ++l) {
                p.OPCarrier[0][l] = 0.0f;
                p.OPCoarse[0][l] = float(1 + l);
                p.OPFine[0][l] = 0.01f * float(l);
                p.OPLevel[0][l] = 0.9f - 0.1f * float(l);
                p.OPVelocitySense[0][l] = 0.6f;
            }
            for (int op : ops) p.OPCarrier[0][op - 1] = 1.0f / float(ops.size());
        };
    };
    // True FM and a delayed second input on every lane from inputs that hold still in a run (an
    // operator's envelope), the first operator heard, the third read by a row at the tick.
    const auto heldInputs = [&](XPatch& p) {
        carriers({1, 4})(p);
        for (int l = 0; l < 4; ++l) {
            p.OPTrueFM[0][l] = l & 1;
            p.OPFMDelay2[0][l] = 0.5f;
            p.OPFMInput1[0][l] = 128 + ids::source::OperatorEnv + (l + 1) % 4;
            p.OPFMLevel1[0][l] = 0.3f + 0.1f * float(l);
            p.OPFMInput2[0][l] = 128 + ids::source::OperatorEnv + l;
            p.OPFMLevel2[0][l] = 0.2f;
        }
        p.ModSource[1][0] = 512 + ids::signal::Operator + 2;
        p.ModDest[1][0] = ids::dest::FilterBMod;
        p.ModAmount[1][0] = 0.5f;
    };
    const auto algorithm = [](int32_t number, float feedback) {
        return [=](XPatch& p) {
            Neutral(p);
            Operators(p, 1, number, feedback);
        };
    };
    // The first operator heard, the second into its first input and its own FM sum into its second
    // (with a delay), the other two left to themselves.
    const auto secondIntoFirst = [&](XPatch& p) {
        carriers({1})(p);
        p.OPFMInput1[0][0] = ids::signal::Operator + 1;
        p.OPFMLevel1[0][0] = 0.7f;
        p.OPFMInput2[0][0] = ids::signal::OperatorFM;
        p.OPFMLevel2[0][0] = 0.4f;
        p.OPFMDelay2[0][0] = 0.5f;
        p.OPTrueFM[0][1] = 1;
    };
    struct Case {
        const char* What;
        std::function<void(XPatch&)> Set;
        std::vector<int> Notes, Velocities;
        int Steps;
        int32_t ControlRate;
        XVoiceRoutine MidiMod;
        bool Together;          // the operators' group form takes steps
        bool FirstLane = false; // the mixer takes the operators and oscillators in the first lane alone
        bool MutedOscillators = false; // the mixer mutes the oscillators' later lanes alone
    };
    const Case cases[] = {
        {"the first operator heard, four voices",
         carriers({1}),
         {45, 52, 60, 67},
         {100, 30, 127, 64},
         1,
         16,
         NudgeVolume,
         true},
        {"the third heard, two steps a frame",
         carriers({3}),
         {40, 47, 55, 62, 69},
         {90, 20, 110, 70, 100},
         2,
         11,
         NudgeVolume,
         true},
        {"two heard, three voices", carriers({2, 4}), {45, 57, 64}, {127, 50, 90}, 1, 9, NudgeVolume, true},
        {"three heard, a voice ends in a run",
         carriers({1, 2, 3}),
         {45, 52, 57, 64, 71},
         {100, 80, 60, 40, 20},
         1,
         13,
         EndNote57,
         true},
        {"true FM and delayed inputs that hold still",
         heldInputs,
         {45, 52, 60, 67},
         {100, 70, 40, 120},
         1,
         7,
         NudgeVolume,
         true},
        // Voices whose later lanes are silent share the kernel's vector too, one voice a lane.
        {"first lane alone, packed voices",
         carriers({1}),
         {45, 52, 60, 67},
         {100, 30, 127, 64},
         1,
         16,
         NudgeVolume,
         true,
         true},
        {"first lane alone, two heard, two steps a frame",
         heldInputs,
         {40, 47, 55, 62, 69},
         {90, 20, 110, 70, 100},
         2,
         11,
         EndNote57,
         true,
         true},
        // The operators heard in every lane, the oscillators in the first.
        {"oscillators in the first lane, the first operator heard",
         carriers({1}),
         {45, 52, 60, 67},
         {100, 30, 127, 64},
         1,
         16,
         NudgeVolume,
         true,
         false,
         true},
        {"oscillators in the first lane, two heard, two steps a frame, a voice ends",
         carriers({2, 4}),
         {40, 47, 57, 62},
         {90, 20, 110, 70},
         2,
         11,
         EndNote57,
         true,
         false,
         true},
        {"oscillators in the first lane, held inputs, two steps a frame",
         heldInputs,
         {40, 47, 55, 62, 69},
         {90, 20, 110, 70, 100},
         2,
         11,
         EndNote57,
         true,
         false,
         true},
        {"oscillators in the first lane, a chain with feedback",
         algorithm(33, 0.6f),
         {45, 57, 64},
         {127, 50, 90},
         1,
         13,
         NudgeVolume,
         false,
         false,
         true},
        {"the second into the first, a voice of four ends in a run",
         secondIntoFirst,
         {45, 52, 57, 67},
         {100, 30, 127, 64},
         1,
         16,
         EndNote57,
         true},
        {"the second into the first, three voices, two steps a frame",
         secondIntoFirst,
         {47, 55, 62},
         {20, 110, 75},
         2,
         11,
         NudgeVolume,
         true},
        {"every operator heard",
         carriers({1, 2, 3, 4}),
         {45, 52, 60, 67},
         {100, 30, 127, 64},
         1,
         16,
         NudgeVolume,
         false},
        {"a chain with feedback",
         algorithm(33, 0.6f),
         {45, 52, 60, 67},
         {100, 30, 127, 64},
         1,
         16,
         NudgeVolume,
         false},
        {"one into three, feedback, two steps a frame",
         algorithm(38, 0.4f),
         {40, 47, 55, 62},
         {64, 100, 20, 90},
         2,
         9,
         NudgeVolume,
         false},
        {"two pairs, feedback, oscillators in the first lane",
         algorithm(37, 0.5f),
         {43, 50, 58, 65},
         {80, 127, 40, 100},
         1,
         16,
         NudgeVolume,
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ChainRig rig;
        rig.p().OscMode = 1;
        rig.p().AuxOscMode = 2;
        rig.p().ControlRate = c.ControlRate;
        c.Set(rig.p());
        if (c.FirstLane || c.MutedOscillators)
            for (int l = 1; l < 4; ++l) rig.p().OscMute[l] = rig.p().AuxOscMute[l] = 0;
        if (c.FirstLane)
            for (int l = 1; l < 4; ++l) rig.p().OperatorMix[l] = 0;
        rig.StartVoices(c.Notes, c.Velocities);
        if (c.FirstLane)
            for (size_t i = 0; i < c.Notes.size(); ++i) RestLaterLanes(rig.voice(i));
        const float laterNoise = c.FirstLane ? 0.0f : 1.0f;
        ASSERT_NE(rig.p().VoicePlan.ChainPackedRun, nullptr)
            << "the plan does not take the kernel's group run";
        ASSERT_NE(rig.p().VoicePlan.OpGroupRun, nullptr) << "the plan has no group form of the operators";
        countedOpGroupRun = rig.p().VoicePlan.OpGroupRun;
        rig.p().VoicePlan.OpGroupRun = CountingOpGroupRun;
        ASSERT_NE(rig.p().VoicePlan.OscPackedRun, nullptr) << "the plan has no packed oscillator form";
        ASSERT_NE(rig.p().VoicePlan.AuxOscPackedRun, nullptr) << "the plan has no packed aux form";
        countedOscPackedRun = rig.p().VoicePlan.OscPackedRun;
        countedAuxPackedRun = rig.p().VoicePlan.AuxOscPackedRun;
        rig.p().VoicePlan.OscPackedRun = CountingOscPackedRun;
        rig.p().VoicePlan.AuxOscPackedRun = CountingAuxPackedRun;
        opGroupSteps = oscPackedSteps = auxPackedSteps = 0;
        using Loop = ChainRig::Loop;
        // Packed oscillators leave their later lanes resting.
        const bool firstOsc = c.MutedOscillators;
        const std::vector<float> together =
            rig.RenderPartRuns(30, c.Steps, Loop::Packed, c.MidiMod, laterNoise, c.FirstLane, firstOsc);
        const int64_t voiceSteps = int64_t(c.Notes.size()) * 30 * 64 * c.Steps;
        if (c.Together)
            EXPECT_GT(opGroupSteps, voiceSteps / 2) << "the operators' group form took too few steps";
        else
            EXPECT_EQ(opGroupSteps, 0) << "the group form took operators that hear each other";
        // A row that reads the generators' states (the held inputs' row reads an operator) hears
        // every lane of theirs.
        const bool readsStates = (rig.voice(0).Bind.ReadMarks & kReadsRunState) != 0;
        if ((c.FirstLane || c.MutedOscillators) && !readsStates) {
            EXPECT_GT(oscPackedSteps, voiceSteps / 2) << "the oscillators rendered packed too few steps";
            EXPECT_GT(auxPackedSteps, voiceSteps / 2) << "the aux oscillators rendered packed too few steps";
        } else {
            EXPECT_EQ(oscPackedSteps + auxPackedSteps, 0) << "oscillators packed whose later lanes are heard";
        }
        const std::vector<float> alone =
            rig.RenderPartRuns(30, c.Steps, Loop::Alone, c.MidiMod, laterNoise, c.FirstLane, firstOsc);
        const std::vector<float> frames =
            rig.RenderPartRuns(30, c.Steps, Loop::Frames, c.MidiMod, laterNoise, c.FirstLane, firstOsc);
        double peak = 0.0;
        for (float x : frames) peak = std::max(peak, double(std::fabs(x)));
        EXPECT_GT(peak, 1e-3) << "the voices are silent: nothing compared";
        // The same up to the sign of an exact zero.
        ExpectSameRenders(together, alone, "alone", 0.0f);
        ExpectSameRenders(together, frames, "frames", 0.0f);
    }
}

// Voices of a group that tick in the same frame take the oscillators' control steps together, one
// voice a lane, where nothing hears their later lanes. Each voice's first lane must come out as its
// own step leaves it, bit for bit, and its later lanes as they were. One case per oscillator.
TEST(ChainStep, PackedOscillatorTickGivesEachVoiceItsOwnFirstLane) {
    struct Field {
        const char* Name;
        std::function<const void*(const XVoice&)> At;
    };
    struct Module {
        const char* What;
        std::function<void(XPatch&)> Set;
        // Each voice somewhere else: its inputs, states and table bases.
        std::function<void(XVoice&, int i, int lane)> Place;
        bool (*Fits)(const XVoice&, const XPatch&);
        void (*Packed)(XVoice* const*, int, XPatch*);
        void (*Own)(XVoice*, XPatch*, XSynthGlobals*);
        std::vector<Field> Fields; // the first field's later lanes must stay
    };
#define MV_FIELD(name, member)                                                                               \
    Field {                                                                                                  \
        name, [](const XVoice& v) -> const void* { return v.member; }                                        \
    }
    const Module modules[] = {
        {"main oscillator",
         [](XPatch& p) {
             p.OscMode = 2; // crossfading wave: the table base and crossfade move with the position
             for (int l = 0; l < 4; ++l) p.OscDrift[l] = 0.2f;
         },
         [](XVoice& v, int i, int l) {
             v.Osc.PitchMod[l] = 0.01f * float(i + 1) - 0.02f * float(l);
             v.Osc.WavePosMod[l] = 0.3f * float(i) + 0.05f * float(l);
             v.Osc.WaveIndexMod[l] = float(i % 2);
             v.Osc.SyncMod[l] = 0.5f * float(i);
             v.Osc.Thermal[l] = 0.1f * float(i + l);
             v.Bind.OscTableBase[l] += int32_t(i % 2);
         },
         OscWavePackedFits,
         OscWaveControlPacked,
         OscWaveControl,
         {MV_FIELD("increment", OscIncrement), MV_FIELD("sync increment", Osc.SyncIncrement),
          MV_FIELD("drift state", Bind.DriftState[0]), MV_FIELD("thermal", Osc.Thermal),
          MV_FIELD("drift", Osc.Drift), MV_FIELD("table base", Bind.OscTableBase),
          MV_FIELD("previous base", Bind.OscPreviousBase), MV_FIELD("crossfade", Osc.CrossfadePosition)}},
        {"main oscillator, bracket member",
         [](XPatch& p) {
             TableMember(p, 8); // crossfading: the next frame's weight and offset pass to the previous
             for (int l = 0; l < 4; ++l) p.OscDrift[l] = 0.2f;
         },
         [](XVoice& v, int i, int l) {
             v.Osc.PitchMod[l] = 0.01f * float(i + 1) - 0.02f * float(l);
             v.Osc.WavePosMod[l] = 0.13f * float(i) + 0.05f * float(l);
             v.Osc.Thermal[l] = 0.1f * float(i + l);
             v.Osc.NextFrameWeight[l] = 0.1f * float(i + 1);
             v.Osc.NextFrameOffset[l] = 7 * (i + 1);
             v.Bind.OscTableBase[l] += int32_t(i % 2);
         },
         OscWavePackedFits,
         OscBracketWaveControlPacked,
         OscBracketWaveControl,
         {MV_FIELD("increment", OscIncrement), MV_FIELD("drift state", Bind.DriftState[0]),
          MV_FIELD("drift", Osc.Drift), MV_FIELD("table base", Bind.OscTableBase),
          MV_FIELD("previous base", Bind.OscPreviousBase), MV_FIELD("crossfade", Osc.CrossfadePosition),
          MV_FIELD("next frame offset", Osc.NextFrameOffset),
          MV_FIELD("next frame weight", Osc.NextFrameWeight), MV_FIELD("frame weight", Osc.FrameWeight),
          MV_FIELD("previous next offset", Osc.PrevNextFrameOffset),
          MV_FIELD("previous next weight", Osc.PrevNextFrameWeight),
          MV_FIELD("previous frame weight", Osc.PrevFrameWeight)}},
        {"main oscillator, star member",
         [](XPatch& p) {
             TableMember(p, 14);
             for (int l = 0; l < 4; ++l) p.OscDrift[l] = 0.2f;
         },
         [](XVoice& v, int i, int l) {
             v.Osc.PitchMod[l] = 0.01f * float(i + 1) - 0.02f * float(l);
             v.Osc.WavePosMod[l] = 0.13f * float(i) + 0.05f * float(l);
             v.Osc.SyncMod[l] = 0.5f * float(i);
             v.Osc.Thermal[l] = 0.1f * float(i + l);
         },
         OscWavePackedFits,
         OscStarWaveControlPacked,
         OscStarWaveControl,
         {MV_FIELD("increment", OscIncrement), MV_FIELD("sync increment", Osc.SyncIncrement),
          MV_FIELD("drift state", Bind.DriftState[0]), MV_FIELD("thermal", Osc.Thermal),
          MV_FIELD("drift", Osc.Drift), MV_FIELD("table base", Bind.OscTableBase)}},
        // Without drift: its states stay as they are.
        {"main oscillator, sine member",
         [](XPatch& p) {
             TableMember(p, 12);
             for (int l = 0; l < 4; ++l) p.OscDrift[l] = 0.2f;
         },
         [](XVoice& v, int i, int l) {
             v.Osc.PitchMod[l] = 0.7f * float(i) - 0.02f * float(l);
             v.Osc.WavePosMod[l] = 0.13f * float(i) + 0.05f * float(l);
             v.Osc.SyncMod[l] = 0.5f * float(i);
             v.Osc.Thermal[l] = 0.1f * float(i + l);
             // Far apart: the band limit follows the frequency before the detune ratio.
             v.DetuneRatio[l] = 1.0f + 0.45f * float(i) + 0.01f * float(l);
         },
         OscWavePackedFits,
         OscSineWaveControlPacked,
         OscSineWaveControl,
         {MV_FIELD("increment", OscIncrement), MV_FIELD("sync increment", Osc.SyncIncrement),
          MV_FIELD("drift state", Bind.DriftState[0]), MV_FIELD("thermal", Osc.Thermal),
          MV_FIELD("table base", Bind.OscTableBase)}},
        {"main oscillator, triangle",
         [](XPatch& p) { p.OscMode = 15; },
         [](XVoice& v, int i, int l) {
             v.Osc.PitchMod[l] = 0.7f * float(i) - 0.02f * float(l);
             v.Osc.SyncMod[l] = 0.5f * float(i);
         },
         OscWavePackedFits,
         OscTriangleControlPacked,
         OscTriangleControl,
         {MV_FIELD("increment", OscIncrement), MV_FIELD("sync increment", Osc.SyncIncrement),
          MV_FIELD("normalising gain", Osc.TriangleNorm)}},
        {"main oscillator, sync oscillator",
         [](XPatch& p) { p.OscMode = 11; },
         [](XVoice& v, int i, int l) {
             v.Osc.PitchMod[l] = 0.7f * float(i) - 0.02f * float(l);
             v.Osc.SyncMod[l] = 0.5f * float(i);
         },
         OscWavePackedFits,
         OscSyncOscControlPacked,
         OscSyncOscControl,
         {MV_FIELD("increment", OscIncrement), MV_FIELD("sync increment", Osc.SyncIncrement)}},
        {"aux oscillator",
         [](XPatch& p) {
             p.AuxOscMode = 2;
             for (int l = 0; l < 4; ++l) {
                 p.AuxOscDrift[l] = 0.2f;
                 p.AuxOscMorph[l] = 0.4f;
                 p.AuxOscMorphPW[l] = 0.1f;
                 p.AuxOscMorphWidth[l] = 0.3f;
             }
         },
         [](XVoice& v, int i, int l) {
             XAuxOscBlock& a = v.AuxOsc;
             // Up to three octaves up: the band-limit level differs per voice.
             a.PitchMod[l] = 1.5f * float(i) - 0.02f * float(l);
             a.SyncMod[l] = 0.5f * float(i);
             a.Thermal[l] = 0.1f * float(i + l);
             a.MorphMod[l] = 0.1f * float(i);
             a.MorphPWMod[l] = 0.05f * float(i + l);
             a.LevelMod[l] = -0.1f * float(i);
             v.Bind.AuxOscTableBase[l] += 3 * int32_t(i);
         },
         AuxOscSawPackedFits,
         AuxOscSawWaveControlPacked,
         AuxOscSawWaveControl,
         {MV_FIELD("increment", AuxOscIncrement), MV_FIELD("sync increment", AuxOsc.SyncIncrement),
          MV_FIELD("drift state", Bind.DriftState[1]), MV_FIELD("thermal", AuxOsc.Thermal),
          MV_FIELD("drift", AuxOsc.Drift), MV_FIELD("table base", AuxOsc.TableBase),
          MV_FIELD("feedback amount A", AuxOsc.AmountA), MV_FIELD("feedback amount B", AuxOsc.AmountB),
          MV_FIELD("DC offset", AuxOsc.DcOffset), MV_FIELD("output gain", AuxOsc.OutputGain)}},
    };
#undef MV_FIELD
    for (const Module& m : modules) {
        SCOPED_TRACE(m.What);
        ChainRig rig;
        StartChainVoices(rig,
                         [&](XPatch& p) {
                             FirstLaneOnly(p);
                             m.Set(p);
                         },
                         16, {40, 52, 64, 76});
        for (size_t i = 0; i < 4; ++i) {
            XVoice& v = rig.voice(i);
            for (int l = 0; l < 4; ++l) m.Place(v, int(i), l);
            v.PitchOffset[0] = 0.03f * float(i);
        }
        std::vector<std::unique_ptr<TestVoice>> alone;
        for (size_t i = 0; i < 4; ++i) alone.push_back(std::make_unique<TestVoice>(rig.p()));
        for (int n = 2; n <= 4; ++n) {
            SCOPED_TRACE(testing::Message() << n << " voices");
            XVoice* group[4];
            for (int i = 0; i < n; ++i) {
                XVoice& v = rig.voice(size_t(i));
                std::memcpy(static_cast<void*>(&alone[size_t(i)]->v()), static_cast<const void*>(&v),
                            sizeof(XVoice));
                group[i] = &v;
                ASSERT_TRUE(m.Fits(v, rig.p()));
            }
            m.Packed(group, n, &rig.p());
            for (int i = 0; i < n; ++i) {
                XVoice& own = alone[size_t(i)]->v();
                const XVoice& packed = rig.voice(size_t(i));
                // What the voice's later lanes held before the packed step.
                alignas(16) int32_t later[4];
                std::memcpy(later, m.Fields[0].At(own), sizeof(later));
                m.Own(&own, &rig.p(), nullptr);
                for (const Field& f : m.Fields)
                    EXPECT_EQ(std::memcmp(f.At(own), f.At(packed), 4), 0) << "voice " << i << ": " << f.Name;
                EXPECT_EQ(std::memcmp(later + 1, static_cast<const char*>(m.Fields[0].At(packed)) + 4, 12), 0)
                    << "voice " << i << ": the packed step moved the later lanes";
            }
            // The table bases differ across the four voices, so a gather from the wrong voice shows.
            for (const Field& f : m.Fields) {
                if (n < 4 || std::strcmp(f.Name, "table base") != 0) continue;
                bool differ = false;
                for (int i = 1; i < n; ++i)
                    differ = differ || std::memcmp(f.At(rig.voice(0)), f.At(rig.voice(size_t(i))), 4) != 0;
                EXPECT_TRUE(differ) << "the voices' table bases are alike: the case shows nothing";
            }
        }
    }
}

// The oscillator slots' group forms counted around the installed ones: the voices they packed.
XGroupControl countedGroup = nullptr, countedAuxGroup = nullptr;
int64_t packedTicks = 0, packedAuxTicks = 0;
void CountingGroup(XVoice* const* voices, int32_t n, XPatch* p, XSynthGlobals* g) {
    for (int32_t i = 0; n > 1 && i < n; ++i) packedTicks += OscWavePackedFits(*voices[i], *p) ? 1 : 0;
    countedGroup(voices, n, p, g);
}
void CountingAuxGroup(XVoice* const* voices, int32_t n, XPatch* p, XSynthGlobals* g) {
    for (int32_t i = 0; n > 1 && i < n; ++i) packedAuxTicks += AuxOscSawPackedFits(*voices[i], *p) ? 1 : 0;
    countedAuxGroup(voices, n, p, g);
}

// The part's voice loop with the voices' ticks falling together plays what each voice's own ticks
// play: envelopes in their stages, LFOs routed and not, velocity and key tracking that differ per
// voice, drift and the wave position moving the tables.
TEST(ChainStep, ControlTicksPackedAcrossAGroupPlayWhatEachVoiceTicks) {
    namespace src = ids::source;
    namespace dst = ids::dest;
    // Row group `g` of the modulation matrix: `source` to `dest` on its first route.
    const auto route = [](XPatch& p, int g, int32_t source, int32_t dest, float amount) {
        p.ModSource[g][0] = source;
        p.ModDest[g][0] = dest;
        p.ModAmount[g][0] = amount;
    };
    struct Case {
        const char* What;
        std::function<void(XPatch&)> Set;
        std::vector<int> Velocities;
        int32_t ControlRate;
        bool Aligned;   // every voice ticks in the same frames (else one in two)
        bool Packed;    // the oscillator's group form packs voices
        bool AuxPacked; // the aux oscillator's group form packs voices
    };
    const Case cases[] = {
        {"no modulation, an LFO nobody reads", FirstLaneOnly, {}, 16, true, true, true},
        {"envelope to pitch through its stages",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             route(p, 0, src::Env, dst::OscPitch, 0.5f);
             p.EnvLevel[1][0] = 0.2f;
         },
         {},
         7,
         true,
         true,
         true},
        {"LFO to pitch and wave position",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             p.OscMode = 2;
             route(p, 0, src::LFO, dst::OscPitch, 0.3f);
             route(p, 1, src::LFO, dst::OscWavePos, 0.8f);
         },
         {},
         9,
         true,
         true,
         true},
        {"velocity and key tracking differ per voice",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             p.OscMode = 2;
             route(p, 0, src::Velocity, dst::OscPitch, 0.4f);
             route(p, 1, src::KeyFollow, dst::OscWavePos, 1.0f);
         },
         {30, 70, 100, 127},
         16,
         true,
         true,
         true},
        {"drift and an exponential pitch curve",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             for (int l = 0; l < 4; ++l) {
                 p.OscDrift[l] = 0.3f;
                 p.OscPitchExp[l] = std::bit_cast<int32_t>(0.70710677f);
             }
             route(p, 0, src::LFO, dst::OscPitch, 2.0f);
         },
         {},
         11,
         true,
         true,
         true},
        {"ticks in two frames", FirstLaneOnly, {}, 16, false, true, true},
        {"later lanes sound", Neutral, {}, 16, true, false, false},
        {"the aux oscillator's later lanes sound",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             for (int l = 1; l < 4; ++l) p.AuxOscMute[l] = -1;
         },
         {},
         16,
         true,
         true,
         false},
        {"the main oscillator's later lanes sound",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             for (int l = 1; l < 4; ++l) p.OscMute[l] = -1;
         },
         {},
         16,
         true,
         false,
         true},
        {"aux drift, morph and level moved by LFO and envelope",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             for (int l = 0; l < 4; ++l) {
                 p.AuxOscDrift[l] = 0.3f;
                 p.AuxOscMorph[l] = 0.5f;
             }
             route(p, 0, src::LFO, dst::AuxOscPitch, 0.7f);
             route(p, 1, src::Env, dst::AuxOscMorph, 0.4f);
             route(p, 2, src::Velocity, dst::AuxOscLevel, -0.5f);
         },
         {30, 70, 100, 127},
         7,
         true,
         true,
         true},
        {"a row reads the oscillators",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             p.ModSource[1][0] = 513;
             p.ModDest[1][0] = 621;
         },
         {},
         16,
         true,
         false,
         false},
        // The first lane's pitch hears a later lane of an oscillator through the row: the lanes a
        // packed tick leaves as they were would be heard.
        {"a row reads the main oscillator's third lane",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             // Drift moves every lane's pitch from tick to tick.
             for (int l = 0; l < 4; ++l) p.OscDrift[l] = p.AuxOscDrift[l] = 0.3f;
             route(p, 1, 512 + ids::signal::Osc + 2, dst::OscPitch, 0.5f);
         },
         {},
         16,
         true,
         false,
         false},
        {"a row reads the aux oscillator's third lane",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             // Drift moves every lane's pitch from tick to tick.
             for (int l = 0; l < 4; ++l) p.OscDrift[l] = p.AuxOscDrift[l] = 0.3f;
             route(p, 1, 512 + ids::signal::AuxOsc + 2, dst::OscPitch, 0.5f);
         },
         {},
         16,
         true,
         false,
         false},
        // The operators' control slot follows the oscillators' and ticks before their group forms.
        {"operators wired as an algorithm, their pitch moved by the LFO",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             Operators(p, 1, 37, 0.3f);
             for (int l = 0; l < 4; ++l) p.OscDrift[l] = p.AuxOscDrift[l] = 0.3f;
             route(p, 0, src::LFO, dst::OperatorPitch, 0.4f);
             route(p, 1, src::LFO, dst::OscPitch, 0.3f);
         },
         {30, 70, 100, 127},
         16,
         true,
         true,
         true},
        // An operator input hears a later lane of an oscillator: the lanes a packed tick leaves as
        // they were would be heard.
        {"an operator reads the main oscillator's third lane",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             Operators(p, 1, 37, 0.3f);
             for (int l = 0; l < 4; ++l) p.OscDrift[l] = p.AuxOscDrift[l] = 0.3f;
             p.OPFMInput2[0][0] = ids::signal::Osc + 2;
             p.OPFMLevel2[0][0] = 0.8f;
         },
         {},
         16,
         true,
         false,
         false},
        // The master's increment is copied at the slave's tick: the slots tick in their order.
        {"the oscillator syncs to the aux oscillator",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             for (int l = 0; l < 4; ++l) {
                 p.OscSyncMaster[l] = 5;
                 p.OscSync[l] = 0.5f;
                 p.AuxOscDrift[l] = 0.3f;
             }
             route(p, 0, src::LFO, dst::AuxOscPitch, 0.7f);
         },
         {},
         16,
         true,
         false,
         false},
        {"the oscillator syncs to an operator",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             Operators(p, 1, 37, 0.3f);
             for (int l = 0; l < 4; ++l) {
                 p.OscSyncMaster[l] = 10;
                 p.OscSync[l] = 0.5f;
             }
             route(p, 0, src::LFO, dst::OperatorPitch + 1, 0.7f);
         },
         {},
         16,
         true,
         false,
         false},
        {"the aux oscillator syncs to an operator",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             Operators(p, 1, 37, 0.3f);
             for (int l = 0; l < 4; ++l) {
                 p.AuxOscSyncMaster[l] = 9;
                 p.AuxOscSync[l] = 0.5f;
             }
             route(p, 0, src::LFO, dst::OperatorPitch, 0.7f);
         },
         {},
         16,
         true,
         false,
         false},
        {"an operator reads the aux oscillator's fourth lane",
         [&](XPatch& p) {
             FirstLaneOnly(p);
             Operators(p, 1, 37, 0.3f);
             for (int l = 0; l < 4; ++l) p.OscDrift[l] = p.AuxOscDrift[l] = 0.3f;
             p.OPFMInput2[0][1] = ids::signal::AuxOsc + 3;
             p.OPFMLevel2[0][1] = 0.8f;
         },
         {},
         16,
         true,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ChainRig rig;
        rig.p().OscMode = 1;
        rig.p().AuxOscMode = 2;
        rig.p().ControlRate = c.ControlRate;
        c.Set(rig.p());
        const std::vector<int> notes = {40, 47, 55, 62, 69, 76};
        rig.StartVoices(notes, c.Velocities);
        for (size_t i = 0; i < notes.size(); ++i) {
            RestLaterLanes(rig.voice(i));
            rig.voice(i).ControlCountdown = c.Aligned || i % 2 == 0 ? 3 : 6;
        }
        ASSERT_NE(rig.p().VoicePlan.OscControlGroup, nullptr) << "the plan does not take the group form";
        ASSERT_NE(rig.p().VoicePlan.AuxOscControlGroup, nullptr)
            << "the plan does not take the aux group form";
        countedGroup = rig.p().VoicePlan.OscControlGroup;
        rig.p().VoicePlan.OscControlGroup = CountingGroup;
        countedAuxGroup = rig.p().VoicePlan.AuxOscControlGroup;
        rig.p().VoicePlan.AuxOscControlGroup = CountingAuxGroup;
        packedTicks = packedAuxTicks = 0;
        using Loop = ChainRig::Loop;
        const std::vector<float> packed = rig.RenderPartRuns(30, 1, Loop::Packed, NudgeVolume, 0.0f, true);
        if (c.Packed)
            EXPECT_GT(packedTicks, int64_t(notes.size()) * 30 * 64 / c.ControlRate / 2)
                << "too few voices ticked packed";
        else
            EXPECT_EQ(packedTicks, 0) << "voices ticked packed whose later lanes may be heard";
        if (c.AuxPacked)
            EXPECT_GT(packedAuxTicks, int64_t(notes.size()) * 30 * 64 / c.ControlRate / 2)
                << "too few voices ticked the aux oscillator packed";
        else
            EXPECT_EQ(packedAuxTicks, 0)
                << "voices ticked the aux oscillator packed whose later lanes may be heard";
        const std::vector<float> alone = rig.RenderPartRuns(30, 1, Loop::Alone, NudgeVolume, 0.0f, true);
        const std::vector<float> frames = rig.RenderPartRuns(30, 1, Loop::Frames, NudgeVolume, 0.0f, true);
        double peak = 0.0;
        for (float x : frames) peak = std::max(peak, double(std::fabs(x)));
        EXPECT_GT(peak, 1e-3) << "the voices are silent: nothing compared";
        ExpectSameRenders(packed, alone, "alone", 0.0f);
        ExpectSameRenders(packed, frames, "frames", 0.0f);
    }
}

// The aux oscillator's group form counted around the installed one: after each tick, the lanes of
// the ticked voices whose table base lies outside the table the voice is bound to there. The
// kernels that render all four lanes (pairs, a voice alone) gather through every lane's base.
int BasesOffTable(const XVoice& v, const XPatchDerived& d) {
    int off = 0;
    for (int l = 0; l < 4; ++l) {
        const int64_t first = v.Bind.AuxOscTableBase[l];
        const int64_t last = first + int64_t(std::max(v.Bind.AuxOscHighLevel[l], 0)) * d.AuxOscLevelStride[l];
        const int64_t base = v.AuxOsc.TableBase[l];
        off += base < first || base > last ? 1 : 0;
    }
    return off;
}

XGroupControl checkedAuxGroup = nullptr;
int64_t auxTickedVoices = 0, basesOffTable = 0;
void CheckingAuxGroup(XVoice* const* voices, int32_t n, XPatch* p, XSynthGlobals* g) {
    checkedAuxGroup(voices, n, p, g);
    for (int32_t i = 0; i < n; ++i) {
        ++auxTickedVoices;
        basesOffTable += BasesOffTable(*voices[i], p->Derived);
    }
}

// Voices whose aux oscillator ticks packed keep every lane's table base on their own table, the
// lanes nobody hears included: fresh voices whose first tick is packed, and voices that sound on
// while the table they play is swapped for another (the generator wave rebuilt by the editor).
TEST(ChainStep, PackedAuxTickKeepsEveryLaneOnTheVoicesTable) {
    struct Case {
        const char* What;
        bool OwnTicksFirst; // the voices tick on their own for a while before
        bool SwapTable;     // then the generator wave they play is swapped
    };
    const Case cases[] = {
        {"fresh voices whose first tick is packed", false, false},
        {"the generator wave swapped while they sound", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ChainRig rig;
        StartChainVoices(rig,
                         [](XPatch& p) {
                             FirstLaneOnly(p);
                             for (int32_t& w : p.AuxOscWaveform) w = 835; // generator 0
                             for (int32_t& o : p.AuxOscOvertone) o = 64;  // band levels by key
                         },
                         16, {40, 52, 64, 76});
        XPatch& p = rig.p();
        ASSERT_NE(p.VoicePlan.AuxOscControlGroup, nullptr) << "the plan does not take the aux group form";
        const XVoicePlan planned = p.VoicePlan;
        auto run = std::make_unique<XVoiceRun>();
        const auto render = [&](int runs) {
            for (int r = 0; r < runs; ++r) {
                ChainRig::FillRun(*run, r, runs + 1, 1, NudgeVolume);
                VoiceRuns(p, nullptr, *run);
            }
        };
        // Every voice ticks in the run's first frame.
        const auto alignTicks = [&] {
            for (size_t i = 0; i < 4; ++i) rig.voice(i).ControlCountdown = 1;
        };
        alignTicks();
        if (c.OwnTicksFirst) {
            p.VoicePlan.AuxOscControlGroup = nullptr;
            render(3);
            p.VoicePlan = planned;
        }
        if (c.SwapTable) {
            const int32_t before = rig.voice(0).Bind.AuxOscTableBase[1];
            // The band level each voice's first lane plays, read back after the swap.
            const auto levels = [&] {
                std::vector<int64_t> at;
                for (size_t i = 0; i < 4; ++i) {
                    const XVoice& v = rig.voice(i);
                    at.push_back((int64_t(v.AuxOsc.TableBase[0]) - v.Bind.AuxOscTableBase[0]) /
                                 p.Derived.AuxOscLevelStride[0]);
                }
                return at;
            };
            const std::vector<int64_t> played = levels();
            ASSERT_NE(played.front(), played.back()) << "the voices play one level: nothing compared";
            p.GeneratorHarmonics[0][3] = 0.5f;
            XGeneratorBuild build = SynthesizeGeneratorAside(p, 0);
            InstallGeneratorWave(p, build);
            ReleaseGeneratorBuild(build);
            ASSERT_NE(rig.voice(0).Bind.AuxOscTableBase[1], before) << "the voices play the same table";
            // Until their next tick the voices read the base in their own record: it must not point
            // into the wave the install let go.
            for (size_t i = 0; i < 4; ++i)
                EXPECT_EQ(BasesOffTable(rig.voice(i), p.Derived), 0)
                    << "voice " << i << " reads the old wave";
            EXPECT_EQ(levels(), played) << "the voices' band levels moved with the swap";
            alignTicks();
        }
        checkedAuxGroup = p.VoicePlan.AuxOscControlGroup;
        p.VoicePlan.AuxOscControlGroup = CheckingAuxGroup;
        auxTickedVoices = basesOffTable = 0;
        render(4);
        p.VoicePlan = planned;
        EXPECT_GE(auxTickedVoices, 4 * 4) << "too few voices ticked in the group";
        EXPECT_EQ(basesOffTable, 0) << "lanes left off the voices' tables";
    }
}

} // namespace
} // namespace mv::test
