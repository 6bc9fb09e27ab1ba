// Generators that nothing hears are left out of the kernel's runs: the mixer mutes every lane of
// theirs and nothing else reads them. Whatever a patch does with a muted generator, the runs play
// the samples the frame-by-frame steps play (which run every generator), bit for bit; and where
// nothing hears it the runs call none of its routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/dsp/chain/VoiceKernel.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/ModuleIds.h"
#include "tests/engine/dsp/oscillators/OscTestSupport.h"

namespace mv::test {
namespace {

// The aux oscillator's render routine and run forms, counted where the runs call them.
struct AuxCalls {
    static inline XVoiceRoutine Render = nullptr;
    static inline XGeneratorRun Run = nullptr;
    static inline XGeneratorPackedRun Packed = nullptr;
    static inline int64_t Count = 0;
    static void CountedRender(XVoice* v, XPatch* p, XSynthGlobals* g) {
        ++Count;
        Render(v, p, g);
    }
    static void CountedRun(XVoice* v, XPatch* p, float (*out)[4], int32_t steps) {
        ++Count;
        Run(v, p, out, steps);
    }
    static bool CountedPacked(XVoice* const* voices, int32_t n, XPatch* p, float (*out)[4], int32_t steps) {
        ++Count;
        return Packed(voices, n, p, out, steps);
    }
};

class UnheardRig {
public:
    UnheardRig() {
        InstallOscillators();
        InstallOperators();
        InstallVoiceKernels();
        InstallControlModules();
        InstallKernelOrigin(SharedTables().Origin());
        XPatch& p = part_.p();
        p.ControlRate = 16;
        p.Oversample = 0;
        p.FilterMode = 1; // the ladder
        p.AuxOscMode = 2;
        for (int l = 0; l < 4; ++l) {
            p.OscLevel[l] = 0.3f;
            p.AuxOscLevel[l] = 0.2f;
            p.FilterCutoff[l] = 600.0f + 400.0f * float(l);
            p.FilterReso[l] = 0.4f;
            p.FilterGain[l] = 1.0f;
        }
    }
    ~UnheardRig() {
        for (XVoice*& v : p().BoundVoices) v = nullptr;
    }
    XPatch& p() { return part_.p(); }

    // Prepares the patch and starts a voice on each note, each with its own control countdown.
    void Start(const std::vector<int>& notes) {
        PreparePatch(p());
        PrepareSampleRates(p());
        PrepareRateScaling(p());
        voices_.clear();
        for (size_t i = 0; i < notes.size(); ++i) {
            voices_.push_back(std::make_unique<TestVoice>(p()));
            XVoice& v = voices_.back()->v();
            VoiceNoteOn(v, notes[i], 100);
            for (int32_t& lane : v.UnisonMask) lane = -1;
            v.ControlCountdown = 1 + int32_t(5 * i) % 16;
            p().BoundVoices[i] = &v;
        }
        p().LastVoice = int32_t(notes.size()) - 1;
        // The aux oscillator's routines, counted.
        XVoicePlan& plan = p().VoicePlan;
        AuxCalls::Render = p().DspSlots.AuxOscRender;
        for (int32_t i = 0; i < plan.LateGeneratorCount; ++i)
            if (plan.LateGenerators[i] == AuxCalls::Render) plan.LateGenerators[i] = AuxCalls::CountedRender;
        p().DspSlots.AuxOscRender = AuxCalls::CountedRender;
        AuxCalls::Run = plan.AuxOscRun;
        if (plan.AuxOscRun) plan.AuxOscRun = AuxCalls::CountedRun;
        AuxCalls::Packed = plan.AuxOscPackedRun;
        if (plan.AuxOscPackedRun) plan.AuxOscPackedRun = AuxCalls::CountedPacked;
    }

    // `runs` runs of the part's voice loop from the voices as they stand, put back afterwards: per
    // frame the step sums and the level sum. `framesOnly`: every frame takes the render step.
    std::vector<float> Render(int runs, bool framesOnly, double* peak) {
        std::vector<std::vector<unsigned char>> saved;
        for (auto& t : voices_) {
            saved.emplace_back(sizeof(XVoice));
            std::memcpy(saved.back().data(), static_cast<const void*>(&t->v()), sizeof(XVoice));
        }
        const XVoicePlan planned = p().VoicePlan;
        if (framesOnly) {
            p().VoicePlan.ChainRun = nullptr;
            p().VoicePlan.ChainPairRun = nullptr;
            p().VoicePlan.ChainPackedRun = nullptr;
        }
        std::vector<float> out;
        auto run = std::make_unique<XVoiceRun>();
        for (int r = 0; r < runs; ++r) {
            *run = XVoiceRun{};
            run->Frames = XVoiceRun::kMaxFrames;
            run->Steps = 1;
            run->MidiMod = EmptyVoiceRoutine;
            run->Vocoder = EmptyVoiceRoutine;
            // The filters' noise floor in the first lane alone: the later lanes may pack.
            for (int k = 0; k < run->Frames; ++k) run->ScaledNoise[k][0] = run->Noise[k][0] = 2e-10f;
            VoiceRuns(p(), nullptr, *run);
            for (int k = 0; k < run->Frames; ++k) {
                out.insert(out.end(), run->Sums[k][0], run->Sums[k][0] + 4);
                out.push_back(run->LevelSums[k]);
                for (float x : run->Sums[k][0]) *peak = std::max(*peak, double(std::fabs(x)));
            }
        }
        p().VoicePlan = planned;
        for (size_t i = 0; i < voices_.size(); ++i)
            std::memcpy(static_cast<void*>(&voices_[i]->v()), saved[i].data(), sizeof(XVoice));
        return out;
    }

private:
    PrepareScope scope_;
    TestPart part_;
    std::vector<std::unique_ptr<TestVoice>> voices_;
};

void MuteAux(XPatch& p) {
    for (int32_t& m : p.AuxOscMute) m = 0;
}
void MuteBoth(XPatch& p) {
    MuteAux(p);
    for (int32_t& m : p.OscMute) m = 0;
    // The filter rings on the noise floor alone: something to compare.
    for (float& r : p.FilterReso) r = 1.1f;
}
// A matrix row from a signal to the filter's cutoff, read at every tick.
void RowReads(XPatch& p, int32_t signal) {
    p.ModSource[1][0] = 512 + signal;
    p.ModDest[1][0] = ids::dest::FilterBMod;
    p.ModAmount[1][0] = 0.5f;
}

TEST(UnheardGenerators, RunsPlayWhatTheStepsPlayAndLeaveOutWhatNothingHears) {
    // What the runs call of the aux oscillator's routines: some, none, or (the default chain, mode
    // 1, which inlines them) none either way.
    enum class Aux { Called, Left, Inlined };
    struct Case {
        const char* What;
        int32_t OscMode;
        std::function<void(XPatch&)> Set;
        Aux Calls;
    };
    const Case cases[] = {
        {"all heard, step by step", 5, [](XPatch&) {}, Aux::Called},
        {"all heard, run forms", 2, [](XPatch&) {}, Aux::Called},
        {"aux muted but in lane 3", 2,
         [](XPatch& p) {
             MuteAux(p);
             p.AuxOscMute[2] = -1;
         },
         Aux::Called},
        {"aux muted, step by step", 5, MuteAux, Aux::Left},
        {"aux muted, run forms", 2, MuteAux, Aux::Left},
        {"aux muted, a row reads it, step by step", 5,
         [](XPatch& p) {
             MuteAux(p);
             RowReads(p, ids::signal::AuxOsc);
         },
         Aux::Called},
        {"aux muted, a row reads it, run forms", 2,
         [](XPatch& p) {
             MuteAux(p);
             RowReads(p, ids::signal::AuxOsc);
         },
         Aux::Called},
        {"aux muted, an operator takes it", 2,
         [](XPatch& p) {
             MuteAux(p);
             p.OperatorMode = 1;
             for (int l = 0; l < 4; ++l) {
                 p.OPFMInput1[0][l] = ids::signal::AuxOsc + l;
                 p.OPFMLevel1[0][l] = 0.7f;
                 p.OPCarrier[0][l] = 0.3f;
             }
         },
         Aux::Called},
        {"both muted, step by step", 5, MuteBoth, Aux::Left},
        {"both muted, run forms", 2, MuteBoth, Aux::Left},
        {"both muted, a row reads the oscillator", 2,
         [](XPatch& p) {
             MuteBoth(p);
             RowReads(p, ids::signal::OscOutput);
         },
         Aux::Called},
        // The default chain keeps the aux oscillator in registers, alone, in pairs and packed.
        {"default chain, all heard", 1, [](XPatch&) {}, Aux::Inlined},
        {"default chain, aux muted", 1, MuteAux, Aux::Inlined},
        {"default chain, aux muted but in lane 3", 1,
         [](XPatch& p) {
             MuteAux(p);
             p.AuxOscMute[2] = -1;
         },
         Aux::Inlined},
        {"default chain, aux muted, a row reads it", 1,
         [](XPatch& p) {
             MuteAux(p);
             RowReads(p, ids::signal::AuxOsc);
         },
         Aux::Inlined},
    };
    // One voice alone, two whose later lanes sound (in pairs), and four that the packed runs take
    // (their later lanes muted and quiet).
    struct Chord {
        std::vector<int> Notes;
        bool LaterLanesMuted;
    };
    const Chord chords[] = {{{45}, false}, {{45, 52}, false}, {{45, 52, 57, 64}, true}};
    for (const Case& c : cases)
        for (const Chord& chord : chords) {
            const std::vector<int>& notes = chord.Notes;
            SCOPED_TRACE(testing::Message() << c.What << ", " << notes.size() << " voices");
            UnheardRig rig;
            rig.p().OscMode = c.OscMode;
            for (int l = 1; l < 4; ++l)
                rig.p().OscMute[l] = rig.p().AuxOscMute[l] = chord.LaterLanesMuted ? 0 : -1;
            c.Set(rig.p());
            rig.Start(notes);
            ASSERT_NE(rig.p().VoicePlan.ChainRun, nullptr) << "the plan takes no run";
            double peak = 0.0;
            AuxCalls::Count = 0;
            const std::vector<float> runs = rig.Render(12, false, &peak);
            const int64_t auxCalls = AuxCalls::Count;
            const std::vector<float> frames = rig.Render(12, true, &peak);
            ASSERT_GT(peak, 1e-6) << "silent: nothing compared";
            ASSERT_EQ(runs.size(), frames.size());
            for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i], frames[i]) << "value " << i;
            if (c.Calls == Aux::Called)
                EXPECT_GT(auxCalls, 0) << "the aux oscillator was left out though it is heard";
            else
                EXPECT_EQ(auxCalls, 0) << "the runs ran the aux oscillator nothing hears";
        }
}

} // namespace
} // namespace mv::test
