// The voice mixer stage on signals written into the voice's generator outputs: the pass-through,
// the vector mix, the lo-fi stages, balancer, noise, DC filter, low-pass and drive.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/dsp/filters/VoiceMixerStage.h"
#include "tests/engine/dsp/oscillators/OscTestSupport.h"

namespace mv::test {
namespace {

class MixerRig {
public:
    MixerRig() {
        rig_.p().OscMode = 0;
        rig_.p().AuxOscMode = 0;
    }
    XPatch& p() { return rig_.p(); }
    XVoice& v() { return rig_.v(); }
    void Start() { rig_.Start(60); }
    // One step with x as the oscillator signal (the aux signal stays 0).
    F4 Step(F4 x) {
        x.Store(v().OscOutput);
        return VoiceMixerStage<false>(v(), p(), nullptr);
    }
    double Rate() { return p().Derived.RenderRate[0]; }

private:
    OscRig rig_;
};

void ExpectLanes(F4 got, F4 want, float tolerance = 1e-6f) {
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(got[l], want[l], tolerance) << "lane " << l + 1;
}

TEST(MixerStage, ModeOffPassesTheGeneratorsThroughTheRouter) {
    MixerRig m;
    m.p().MixerLevel[0] = 0.0f; // no effect without the mixer mode
    m.p().ExternalMixer[1] = 1.0f;
    m.p().InputVector[1] = 0.5f;
    m.p().MixerRouter[3] = 0x03020100; // lane 4 takes lane 1
    m.Start();
    ExpectLanes(m.Step(F4(0.1f, -0.2f, 0.3f, -0.4f)), F4(0.1f, -0.2f, 0.3f, 0.1f));
    // The aux signal and the mute masks.
    m.p().OscMute[0] = 0;
    F4(1.0f, 1.0f, 1.0f, 1.0f).Store(m.v().AuxOsc.Signal.Lanes);
    m.p().AuxOscMute[2] = 0;
    ExpectLanes(m.Step(F4(0.1f, -0.2f, 0.3f, -0.4f)), F4(1.0f, 0.8f, 0.3f, 1.0f));
}

TEST(MixerStage, VectorCornerHearsOnlyTheOscillatorsAndInputOne) {
    MixerRig m;
    XPatch& p = m.p();
    p.MixerMode = 1;
    p.VectorMode = 1;
    for (int l = 0; l < 4; ++l) {
        p.MixerOscMix[l] = -1; // the oscillators join the mix (the PreMixer switch)
        p.MixerVectorX[l] = -1.0f;
        p.MixerVectorY[l] = -1.0f;
        p.MixerLevel1[l] = p.MixerLevel2[l] = p.MixerLevel3[l] = p.MixerLevel4[l] = 1.0f;
        // Inputs 1..4 read the part's input cells 1..4 (signals 47..50).
        p.MixerInput1[l] = 47;
        p.MixerInput2[l] = 48;
        p.MixerInput3[l] = 49;
        p.MixerInput4[l] = 50;
    }
    F4(1.0f, 10.0f, 100.0f, 1000.0f).Store(p.InputVector);
    m.Start();
    ExpectLanes(m.Step(F4(0.5f)), F4(1.5f));
    // Centred, the four inputs and the oscillators meet at a quarter each.
    for (int l = 0; l < 4; ++l) p.MixerVectorX[l] = p.MixerVectorY[l] = 0.0f;
    ExpectLanes(m.Step(F4(0.5f)), F4((1.5f + 10.0f + 100.0f + 1000.0f) * 0.25f), 1e-4f);
}

TEST(MixerStage, DeraterHoldsEachSampleForItsCount) {
    MixerRig m;
    m.p().Derater[1] = 3;
    m.Start();
    for (int i = 0; i < 12; ++i) {
        const F4 y = m.Step(F4(float(i)));
        EXPECT_EQ(y[0], float(i));
        EXPECT_EQ(y[1], float(i - i % 4)) << i; // a fresh sample at the note's first step, then every fourth
    }
}

TEST(MixerStage, ResolutionReducesBits) {
    struct Case {
        int32_t Resolution;
        float In, Out;
    };
    const float lsb = 1.0f / 16777216.0f;
    const Case cases[] = {
        {0, 0.5f + 3 * lsb, 0.5f + 3 * lsb},   // untouched but for the 2^-24 grid
        {1, 0.25f + 3 * lsb, 0.25f + 2 * lsb}, // the lowest bit cleared
        {4, 0.25f + 15 * lsb, 0.25f + 0 * lsb},
        {49, 2.75f, 0.75f}, // n = 48: the whole part subtracted before the quantisation
        {49, -1.25f, -0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Resolution << " " << c.In);
        MixerRig m;
        m.p().Resolution[0] = c.Resolution;
        m.p().Resolution[1] = 1; // keeps the stage on for the case of 0
        m.Start();
        EXPECT_FLOAT_EQ(m.Step(F4(c.In))[0], c.Out);
    }
}

TEST(MixerStage, BalancerWithZeroBalanceAveragesPairs) {
    MixerRig m;
    m.p().BalancerMode = 1;
    for (float& b : m.p().MixerBalance) b = 0.0f;
    m.Start();
    ExpectLanes(m.Step(F4(0.2f, 0.4f, -1.0f, 0.5f)), F4(0.3f, 0.3f, -0.25f, -0.25f));
    ExpectLanes(F4::Load(m.v().Mixer.Balancer.Lanes), F4(0.3f, 0.3f, -0.25f, -0.25f));
}

TEST(MixerStage, NoiseRestartsItsSequenceAtEverySyncRestart) {
    MixerRig m;
    XPatch& p = m.p();
    p.NoiseMode = 1;
    p.NoiseOscSync[0] = -1;
    p.NoiseSyncSeed[0] = 12345;
    m.Start();
    // The sync phase reads 0 at a restart: the lane's noise starts again from its seed.
    std::vector<float> first, second;
    for (int run = 0; run < 2; ++run) {
        m.v().Osc.SyncPhase[0] = 0;
        for (int i = 0; i < 8; ++i) {
            m.Step(F4::Zero());
            (run ? second : first).push_back(m.v().Mixer.Noise.Lanes[0]);
            m.v().Osc.SyncPhase[0] = 1;
        }
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(first[0], first[1]);
    for (float n : first) EXPECT_LT(std::abs(n), 0.5f);
}

TEST(MixerStage, DcFilterAndShapeSettleOnAConstant) {
    MixerRig m;
    for (float& c : m.p().MixerDCFilter) c = 0.01f;
    m.Start();
    F4 y;
    for (int i = 0; i < 20000; ++i) y = m.Step(F4(0.5f));
    ExpectLanes(y, F4::Zero(), 1e-4f);
}

TEST(MixerStage, LowpassFallsThreeDecibelsAtItsCutoff) {
    MixerRig m;
    for (float& c : m.p().MixerCutoff) c = 2000.0f;
    m.Start();
    const double rate = m.Rate();
    for (double f : {2000.0, 4000.0, 200.0}) {
        double peak = 0.0;
        for (int i = 0; i < int(rate / 5); ++i) {
            const float x = float(std::sin(2.0 * std::numbers::pi * f * i / rate));
            const float y = m.Step(F4(x))[2];
            if (i > int(rate / 10)) peak = std::max(peak, double(std::abs(y)));
        }
        const double db = 20.0 * std::log10(peak);
        // Fourth-order Butterworth: -3 dB at the cutoff, -24 dB an octave above, flat below.
        const double want = -10.0 * std::log10(1.0 + std::pow(f / 2000.0, 8.0));
        EXPECT_NEAR(db, want, f > 3000.0 ? 1.5 : 0.2) << f;
    }
}

TEST(MixerStage, DriveAddsTheCubicTerm) {
    MixerRig m;
    for (int l = 0; l < 4; ++l) {
        m.p().MixerOverdrive[l] = 1.0f;
        m.p().MixerDistortion[l] = 0.0f;
    }
    m.Start();
    ExpectLanes(m.Step(F4(0.5f, -0.5f, 0.1f, 0.0f)), F4(0.625f, -0.625f, 0.101f, 0.0f));
    ExpectLanes(F4::Load(m.v().Mixer.PreFilter.Lanes), F4(0.625f, -0.625f, 0.101f, 0.0f));
}

TEST(MixerStage, KeyZoneGatesTheLane) {
    MixerRig m;
    m.p().NoteHigh[3] = 50; // lane 4 plays only below note 51
    m.Start();
    ExpectLanes(m.Step(F4(0.5f)), F4(0.5f, 0.5f, 0.5f, 0.0f));
}

} // namespace
} // namespace mv::test
