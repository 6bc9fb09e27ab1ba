// The chain step (oscillator, aux oscillator and kernel in one call) against the slots called one
// after another: the voice plan takes it only for the routines it inlines, and from the same voice
// state both play the same samples, bit for bit, in every mode the inlined routines branch on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "OscTestSupport.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/filters/VoiceKernel.h"

namespace mv::test {
namespace {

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

private:
    PrepareScope scope_;
    TestPart part_;
    std::unique_ptr<TestVoice> voice_;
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

} // namespace
} // namespace mv::test
