// The voice kernel's chain around the filters, rendered on a prepared voice: effect buses and pan,
// routers, driver and compressor curves, ring modulator, the audio-rate modulation signals, the
// comb's path with the filters off, and random patches that must stay finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "KernelTestSupport.h"
#include "engine/patch/IdSpaces.h"

namespace mv {
namespace {

using test::KernelRig;

constexpr int32_t kExtInput1 = 47;        // the part's input cells: signals the test sets directly
constexpr int32_t kExtInput1Source = 559; // the same cells as modulation sources
constexpr int32_t kLfo1PhaseSync = 17;

// Both filters off, the mixer signal straight to the amplifier, no DC filter.
void Direct(XPatch& p) {
    for (int l = 0; l < 4; ++l) p.FilterGain[l] = 1.0f;
}

F4 Output(KernelRig& rig) {
    return F4::Load(rig.v().Output);
}
F4 Amplifier(KernelRig& rig) {
    return F4::Load(rig.v().Amp.Output.Lanes);
}

void ExpectLanes(F4 got, F4 want, float tolerance = 1e-6f) {
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(got[l], want[l], tolerance) << "lane " << l + 1;
}

TEST(VoiceKernel, BalancesSendPairsToTheirBuses) {
    KernelRig rig;
    Direct(rig.p());
    rig.p().FXBalance1[0] = -1.0f;
    rig.p().FXBalance2[0] = 1.0f;
    rig.Start();
    rig.Step(F4(0.1f, 0.2f, 0.3f, 0.4f));
    // Centre pan halves each lane into left and right; lanes 1-2 reach bus A, 3-4 bus B.
    ExpectLanes(Output(rig), F4(0.15f, 0.15f, 0.35f, 0.35f));
    rig.v().FXBalance1 = 2.0f; // the voice input adds: pair 1-2 moves to bus B
    rig.Step(F4(0.1f, 0.2f, 0.3f, 0.4f));
    ExpectLanes(Output(rig), F4(0.0f, 0.0f, 0.5f, 0.5f));
}

TEST(VoiceKernel, PanToTheRightWithCompensation) {
    KernelRig rig;
    Direct(rig.p());
    rig.p().AmplifierPan[0] = 1.0f;
    rig.p().AmplifierPanComp[0] = 0.25f;
    rig.Start();
    rig.Step(F4(0.1f, 0.0f, 0.0f, 0.0f));
    // Only right, scaled by 1 - 0.25; each bus takes half (balances 0).
    ExpectLanes(Output(rig), F4(0.0f, 0.0375f, 0.0f, 0.0375f));
    // The part's pan controller adds to the lane pan: -1 brings lane 1 back to the centre.
    rig.p().ControllerValues[10] = -1.0f;
    rig.Step(F4(0.1f, 0.0f, 0.0f, 0.0f));
    ExpectLanes(Output(rig), F4(0.025f));
}

TEST(VoiceKernel, LevelEnableMaskAndDcFilter) {
    KernelRig rig;
    Direct(rig.p());
    rig.p().AmplifierLevel[1] = 2.0f;
    rig.Start();
    rig.v().LaneEnableMask[3] = 0;
    rig.v().Amp.LevelMod[1] = 1.0f;
    rig.Step(F4(0.1f, 0.1f, 0.1f, 0.1f));
    // Amplifier holds the signal before the level; pan halves into the buses.
    ExpectLanes(Amplifier(rig), F4(0.1f));
    // Lanes 0.1, 0.3, 0.1, 0: each bus takes half of both pairs' centred sums.
    ExpectLanes(Output(rig), F4(0.125f));
    // A lane the note routing gated off (a muted lane) leaves the buses too.
    rig.v().UnisonMask[0] = 0;
    rig.Step(F4(0.1f, 0.1f, 0.1f, 0.1f));
    ExpectLanes(Output(rig), F4(0.1f));

    KernelRig dc;
    Direct(dc.p());
    for (float& c : dc.p().AmplifierDCFilter) c = 0.01f;
    dc.Start();
    for (int i = 0; i < 20000; ++i) dc.Step(0.5f);
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(Amplifier(dc)[l], 0.0f, 1e-3f);
}

// Routers are patch words: a word naming no lane of the vector gives 0, never a read elsewhere.
TEST(VoiceKernel, RoutersPermuteLanesWhateverTheirWords) {
    KernelRig rig;
    Direct(rig.p());
    const int32_t post[4] = {0x0F0E0D0C, 0x03020100, -1, 0x13121110};
    for (int l = 0; l < 4; ++l) rig.p().PostFilterRouter[l] = post[l];
    rig.p().AmplifierRouter[3] = int32_t(0x87868584);
    rig.Start();
    rig.Step(F4(1.0f, 2.0f, 3.0f, 4.0f));
    ExpectLanes(Amplifier(rig), F4(4.0f, 1.0f, 0.0f, 0.0f));
}

TEST(VoiceKernel, DriverCurveSmoothOrSteppedByTheLimitsSign) {
    KernelRig smooth, stepped;
    for (KernelRig* rig : {&smooth, &stepped}) {
        Direct(rig->p());
        rig->p().DriverMode = 1;
        for (int32_t& c : rig->p().DriverCurve) c = test::kRampCurve;
    }
    for (float& l : stepped.p().DriverCurveLimit) l = -1.0f;
    smooth.Start();
    stepped.Start();
    smooth.Step(F4(0.3f, -0.3f, 2.0f, 0.0f));
    stepped.Step(F4(0.3f, -0.3f, 2.0f, 0.0f));
    ExpectLanes(Amplifier(smooth), F4(0.3f, -0.3f, 1.0f, 0.0f));
    const float step = std::floor(0.3f * 8192.0f) / 8192.0f;
    ExpectLanes(Amplifier(stepped), F4(step, -step, 1.0f, 0.0f));
}

TEST(VoiceKernel, CompressorModes) {
    for (int32_t mode : {1, 2}) {
        KernelRig rig;
        Direct(rig.p());
        rig.p().CompressorMode = mode;
        for (int l = 0; l < 4; ++l) {
            rig.p().CompressorCurve[l] = test::kRampCurve;
            rig.p().CompressorThreshold[l] = 0.5f;
            rig.p().CompressorAmount[l] = 0.5f;
        }
        rig.Start();
        rig.Step(F4(0.8f, -0.8f, 0.4f, 0.0f));
        // Above the threshold the excess is taken at half; below it mode 1 passes and mode 2
        // reads the curve (the ramp: the same value).
        ExpectLanes(Amplifier(rig), F4(0.65f, -0.65f, 0.4f, 0.0f), 1e-5f);
    }
}

TEST(VoiceKernel, RingModulatorMultipliesItsInputs) {
    KernelRig rig;
    XPatch& p = rig.p();
    Direct(p);
    p.RingModMode = 1;
    for (int l = 0; l < 4; ++l) {
        p.RingModInput1[l] = kExtInput1;
        p.RingModInput2[l] = kConstantId;
        p.RingModLevel1[l] = 0.5f;
        p.RingModLevel2[l] = 0.25f;
        p.RingModOffset[l] = -1.0f;
    }
    p.RingModUnipolar[3] = 0x7FFFFFFF;
    rig.Start();
    for (int l = 0; l < 4; ++l) p.InputVector[l] = 0.8f;
    rig.Step(0.0f);
    // 0.8 x 0.5 x (0.25 - 1), lane 4 with the second factor's sign dropped.
    const float want = 0.4f * -0.75f;
    ExpectLanes(F4::Load(rig.v().RingMod.Output.Lanes), F4(want, want, want, -want));
    EXPECT_EQ(rig.v().RingMod.Output.Lane1, want);
}

// A lane's sync destination is reset when its source crosses upward out of the negative range.
TEST(VoiceKernel, SyncModResetsItsDestinationOnAnUpwardCrossing) {
    KernelRig rig;
    XPatch& p = rig.p();
    Direct(p);
    for (int l = 0; l < 4; ++l) p.SyncModSource[l] = kExtInput1 + l;
    p.SyncModDest[1] = kLfo1PhaseSync + 1; // lane 2 resets LFO 2's phase
    rig.Start();
    XVoice& v = rig.v();
    const float levels[] = {-0.5f, 0.5f, 0.6f, -0.1f, 0.0f};
    const bool reset[] = {false, true, false, false, true};
    for (int i = 0; i < 5; ++i) {
        v.LfoPhase[1] = 0.75f;
        p.InputVector[1] = levels[i];
        rig.Step(0.0f);
        EXPECT_EQ(v.LfoPhase[1], reset[i] ? 0.0f : 0.75f) << i;
        EXPECT_EQ(v.Amp.SyncMod.Lanes[1], levels[i]);
    }
}

TEST(VoiceKernel, AveragerTransModAndPostFilterInput) {
    KernelRig rig;
    XPatch& p = rig.p();
    Direct(p);
    for (int l = 0; l < 4; ++l) {
        p.AveragerSource[l] = kExtInput1 + l;
        p.TransModSource[l] = kExtInput1Source + l;
        p.TransModFilter[l] = 1.0f;
        p.PostFilterInput[l] = kExtInput1 + l;
        p.PostFilterInputMix[l] = 0.5f;
    }
    p.AveragerUnipolar[2] = 0x7FFFFFFF;
    rig.Start();
    XVoice& v = rig.v();
    p.InputVector[2] = -1.0f;
    rig.Step(0.0f);
    p.InputVector[2] = -3.0f;
    rig.Step(0.0f);
    EXPECT_FLOAT_EQ(v.Amp.Averager.Lanes[2], 2.0f); // |0.5 x -3 + 0.5 x -1|
    EXPECT_FLOAT_EQ(Amplifier(rig)[2], -1.5f);      // the post-filter input at half
    EXPECT_GT(std::fabs(v.Amp.TransMod.Lanes[2]), 0.0f);
    EXPECT_TRUE(std::isfinite(v.Amp.TransMod.Lanes[2]));
}

// An envelope-modulation source in the patch before the envelopes point the taps reads 0.
TEST(VoiceKernel, EnvelopeTapsReadZeroUntilPointed) {
    KernelRig rig;
    rig.p().EnvModSource[1][2] = kExtInput1 + 2;
    rig.Start();
    ASSERT_NE(rig.p().Derived.EnvModActive, 0);
    rig.p().InputVector[2] = 0.5f;
    rig.Step(0.0f);
    EXPECT_EQ(rig.v().Amp.EnvMod.Lanes[2], 0.0f);
    rig.v().Amp.EnvModTap[2] = &rig.p().InputVector[2];
    rig.Step(0.0f);
    EXPECT_EQ(rig.v().Amp.EnvMod.Lanes[2], 0.5f);
}

// The comb on with both filters off: the driver's signal does not pass; the noise and the
// stored filter A output still reach the amplifier.
TEST(VoiceKernel, CombWithoutFiltersPassesOnlyItsPaths) {
    KernelRig rig;
    XPatch& p = rig.p();
    Direct(p);
    p.CombMode = 1;
    for (float& m : p.AuxFilterMix) m = 0.5f;
    rig.Start();
    for (int l = 0; l < 4; ++l) {
        p.Render.ScaledNoise[l] = 0.01f;
        rig.v().AuxFilter.Output.Lanes[l] = 0.2f;
    }
    rig.Step(0.7f);
    ExpectLanes(Amplifier(rig), F4(0.01f + 0.1f));
}

// Random ids, routers, modes and values: every sample the kernel leaves stays finite and every
// table read stays inside its table (the address sanitizer build checks the reads).
TEST(VoiceKernel, RandomPatchesRenderFinite) {
    uint32_t seed = 0x9E3779B9u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(next() % 65536) / 65535.0f; };
    for (int patch = 0; patch < 40; ++patch) {
        KernelRig rig;
        XPatch& p = rig.p();
        p.AuxFilterMode = int32_t(next() % 4);
        p.FilterMode = int32_t(next() % 4);
        p.AuxFilterType = int32_t(next() % 12);
        p.DriverMode = int32_t(next() % 2);
        p.ShaperMode = int32_t(next() % 3);
        p.CompressorMode = int32_t(next() % 3);
        p.RingModMode = int32_t(next() % 2);
        p.MorphFilterMode = int32_t(next() % 4);
        p.DiodeType[0] = int32_t(next());
        p.DiodeType[1] = int32_t(next());
        for (int l = 0; l < 4; ++l) {
            int32_t* curves[] = {&p.AuxFilterFeedback12Curve[l],
                                 &p.AuxFilterFeedback24Curve[l],
                                 &p.FilterFeedbackCurve[l],
                                 &p.DriverCurve[l],
                                 &p.ShaperCurve[l],
                                 &p.CompressorCurve[l]};
            for (int32_t* c : curves) *c = int32_t(next() % 4000) - 100;
            float* limits[] = {&p.AuxFilterFeedback12CurveLimit[l], &p.FilterFeedbackCurveLimit[l],
                               &p.DriverCurveLimit[l], &p.ShaperCurveLimit[l], &p.CompressorCurveLimit[l]};
            for (float* c : limits) *c = uniform(-3.0f, 3.0f);
            int32_t* routers[] = {&p.PostFilterRouter[l], &p.AmplifierRouter[l], &p.PreFilterRouter[l],
                                  &p.MixerRouter[l]};
            for (int32_t* r : routers) *r = int32_t(next());
            p.AuxFilterCutoff[l] = uniform(-2000.0f, 30000.0f);
            p.FilterCutoff[l] = uniform(-2000.0f, 30000.0f);
            p.AuxFilterReso[l] = uniform(-1.0f, 2.0f);
            p.FilterReso[l] = uniform(-1.0f, 1.5f);
            p.AuxFilterFeedback12[l] = uniform(-2.0f, 2.0f);
            p.FilterFeedback[l] = uniform(-2.0f, 2.0f);
            p.AuxFilterLimiter12[l] = uniform(0.0f, 10.0f);
            p.AuxFilterLimiter24[l] = uniform(0.0f, 10.0f);
            p.FilterGain[l] = uniform(-1.0f, 2.0f);
            p.FilterAuxInput[l] = uniform(-1.0f, 1.0f);
            p.AuxFilterMix[l] = uniform(-1.0f, 1.0f);
            p.FilterQompensate[l] = uniform(0.0f, 1.0f);
            p.FilterNormalize[l] = uniform(-1.0f, 1.0f);
            p.DiodeDistance[l] = uniform(-2.0f, 2.0f);
            p.RingModInput1[l] = int32_t(next() % 700) - 20;
            p.RingModInput2[l] = int32_t(next() % 700) - 20;
            p.AuxFilterSideInput[l] = int32_t(next() % 200);
            p.FilterFMInput[l] = int32_t(next() % 200);
            p.FilterFMLevel[l] = uniform(-1.0f, 1.0f);
            p.BankFilterType[next() % 8][l] = int32_t(next() % 16);
        }
        rig.Start(int(next() % 128));
        for (int i = 0; i < 4000; ++i) {
            rig.Step(
                F4(float(std::sin(i * 0.07)), float(std::sin(i * 0.011)), 0.5f, i % 50 == 0 ? 4.0f : 0.0f));
            const F4 out = Output(rig);
            ASSERT_TRUE(IsFinite(out).AllSet()) << "patch " << patch << " step " << i;
        }
    }
}

} // namespace
} // namespace mv
