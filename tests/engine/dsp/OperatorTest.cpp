// The FM operators rendered through their routine slots: pitch, phase-modulation sidebands,
// routing, the level chain and the operator envelopes, measured on the rendered signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "OscTestSupport.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/operators/Operators.h"
#include "engine/patch/OperatorAlgorithms.h"
#include "engine/patch/PatchInit.h"
#include "tests/engine/patch/AlgorithmConnections.h"

namespace mv::test {
namespace {

constexpr int kLog2 = 14;

struct OpRig : OscRig {
    explicit OpRig(int32_t mode = 1, float rate = 48000.0f) : OscRig(rate) {
        InstallOperators();
        ScaleEnvelopeSteps(p());
        p().OperatorMode = mode;
        for (int g = 0; g < 2; ++g)
            for (int l = 0; l < 4; ++l) p().OPCarrier[g][l] = 0.0f;
    }
    // The operator control tick: envelopes, then pitch and level.
    void Tick() {
        F4(v().Pitch).Store(v().PitchOffset);
        p().DspSlots.OpEnvelopes(&v(), &p(), nullptr);
        p().DspSlots.OpControl(&v(), &p(), nullptr);
    }
    // n steps of the operator sum (lane 1), ticking every `every` steps.
    std::vector<float> Sum(int n, int every = 16) {
        std::vector<float> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            if (i % every == 0) Tick();
            p().DspSlots.OpRender(&v(), &p(), nullptr);
            out[size_t(i)] = v().Op.Operators[0];
        }
        return out;
    }
    // Operator k (1..8) output while the sum renders.
    std::vector<float> Operator(int k, int n) {
        std::vector<float> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            if (i % 16 == 0) Tick();
            p().DspSlots.OpRender(&v(), &p(), nullptr);
            out[size_t(i)] = v().Op.Group[(k - 1) / 4].Output.Lanes[(k - 1) % 4];
        }
        return out;
    }
    // Settle the envelopes at their sustain level before measuring.
    void Settle() { Sum(4096); }
};

double Note60() {
    return 440.0 * std::pow(2.0, -9.0 / 12.0);
}

TEST(Operators, PitchFromCoarseFineDetuneFixedFrequencyAndRange) {
    // Detune in semitones; Mod the operator's pitch input, which OPRange turns into a relative
    // (0 and below, with the extra factor 1 - OPRange) or an absolute move in Hz (above 0).
    struct Case {
        float Coarse, Fine, Fixed, Detune, Mod, Range;
        double Expected;
    };
    const double f = Note60();
    const Case cases[] = {
        {1, 0, 0, 0, 0, 0, f},
        {2, 0, 0, 0, 0, 0, 2.0 * f},
        {2, 0.5f, 0, 0, 0, 0, 3.0 * f},
        {1, 0, 1000, 0, 0, 0, 1000.0},  // fixed: the key is ignored
        {1, 0, -100, 0, 0, 0, f - 100}, // an offset on the tracked frequency
        {1, 0, 0, 12, 0, 0, 2.0 * f},
        {1, 0, 0, -7, 0, 0, f * std::pow(2.0, -7.0 / 12.0)},
        {1, 0, 0, 0, 0.5f, 0, 1.5 * f},
        {1, 0, 0, 0, 0.5f, -1, 2.0 * f},
        {1, 0, 0, 0, 0.5f, 100, f + 50.0},
        {1, 0, 1000, 0, 0.5f, 100, 1050.0}, // a fixed frequency still follows the modulation
    };
    for (const Case& c : cases) {
        OpRig rig;
        rig.p().OPCoarse[0][0] = c.Coarse;
        rig.p().OPFine[0][0] = c.Fine;
        rig.p().OPFixedFreq[0][0] = c.Fixed;
        rig.p().OPDetune[0][0] = c.Detune;
        rig.p().OPRange[0][0] = c.Range;
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.Start(60);
        rig.v().Op.Group[0].PitchMod[0] = c.Mod;
        rig.Settle();
        const double hz = PeakFrequency(rig.Sum(1 << kLog2), rig.Rate(), 10.0, kLog2);
        EXPECT_NEAR(hz, c.Expected, c.Expected * 0.002) << c.Coarse << " " << c.Fine << " " << c.Fixed << " "
                                                        << c.Detune << " " << c.Mod << " " << c.Range;
    }
}

TEST(Operators, TrueFMSidebandsFollowTheDeviation) {
    // Integrated into the phase, input m moves the frequency by m x OversampleFactor x the
    // generator rate / 16 Hz: index beta = that deviation / the modulator's frequency. Bit 1 takes
    // the input's magnitude, which with a sine modulator doubles its frequency.
    for (float level : {0.05f, 0.1f}) {
        OpRig rig;
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.p().OPCoarse[0][1] = 3.0f;
        rig.p().OPFMInput1[0][0] = 56; // "Operator2"
        rig.p().OPFMLevel1[0][0] = level;
        rig.p().OPTrueFM[0][0] = 1;
        rig.Start(60);
        rig.Settle();
        const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
        const double bin = rig.Rate() / double(1 << kLog2), f = Note60();
        const double deviation = level * rig.p().Derived.OversampleFactor[0] * rig.Rate() / 16.0;
        const double beta = deviation / (3.0 * f);
        const double carrier = LevelAt(db, f, bin);
        auto rel = [&](int k) {
            return 20.0 *
                   std::log10(std::fabs(std::cyl_bessel_j(double(k), beta) / std::cyl_bessel_j(0.0, beta)));
        };
        EXPECT_NEAR(LevelAt(db, 4 * f, bin) - carrier, rel(1), 0.5) << level;
        EXPECT_NEAR(LevelAt(db, 7 * f, bin) - carrier, rel(2), 1.0) << level;
    }
    OpRig rig;
    rig.p().OPCarrier[0][0] = 1.0f;
    rig.p().OPCoarse[0][1] = 3.0f;
    rig.p().OPFMInput2[0][0] = 56;
    rig.p().OPFMLevel2[0][0] = 0.05f;
    rig.p().OPTrueFM[0][0] = 2; // |input 2|, phase modulation
    rig.Start(60);
    rig.Settle();
    const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
    const double bin = rig.Rate() / double(1 << kLog2), f = Note60();
    // |sin| holds the even harmonics of 3f: sidebands at f + 6f, none at f + 3f.
    EXPECT_GT(LevelAt(db, 7 * f, bin) - LevelAt(db, f, bin), -40.0);
    EXPECT_LT(LevelAt(db, 4 * f, bin) - LevelAt(db, f, bin), -80.0);
}

TEST(Operators, SawOperatorsKeepAliasesDown) {
    // 44.1 kHz without oversampling: the band-limited frames keep every component that is not a
    // harmonic of the note 60 dB under the fundamental (slot waves 1 and 2: the two saw sets).
    for (int32_t wave : {1, 2}) {
        // One preparation per patch, a fresh voice per note.
        OpRig rig(1, 44100.0f);
        rig.p().Oversample = 0;
        rig.p().OPWaveform[0][0] = wave;
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.Prepare();
        for (int note : {60, 79, 96, 108}) {
            SCOPED_TRACE(testing::Message() << "wave " << wave << ", note " << note);
            rig.Play(note);
            rig.Settle();
            const int log2 = 15;
            const std::vector<double> db = SpectrumDb(rig.Sum(1 << log2), log2);
            const double binHz = rig.Rate() / double(1 << log2);
            const double f0 = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            const double fundamental = LevelAt(db, f0, binHz);
            EXPECT_NEAR(LevelAt(db, 2.0 * f0, binHz) - fundamental, -6.0, 1.5); // a saw's second harmonic
            double worst = -240.0, worstHz = 0.0;
            for (size_t k = 4; k < db.size(); ++k) {
                const double f = double(k) * binHz;
                const double h = f / f0;
                if (std::abs(h - std::round(h)) * f0 < 6.0 * binHz) continue; // a harmonic's main lobe
                if (db[k] > worst) worst = db[k], worstHz = f;
            }
            EXPECT_LT(worst, fundamental - 60.0) << "at " << worstHz << " Hz";
        }
    }
}

TEST(Operators, PhaseModulationSidebandsFollowBessel) {
    // Operator 2 (ratio 3) modulates operator 1 by index beta = pi x level: the k-th sidebands at
    // f + 3kf stand J_k(beta) / J_0(beta) from the carrier; k = -1 and -2 fold to 2f and 5f.
    for (float level : {0.1f, 0.2f, 0.4f}) {
        OpRig rig;
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.p().OPCoarse[0][1] = 3.0f;
        rig.p().OPFMInput1[0][0] = 56; // "Operator2"
        rig.p().OPFMLevel1[0][0] = level;
        rig.Start(60);
        rig.Settle();
        const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
        const double bin = rig.Rate() / double(1 << kLog2);
        const double f = Note60(), beta = std::numbers::pi * level;
        const double carrier = LevelAt(db, f, bin);
        auto rel = [&](int k) {
            return 20.0 *
                   std::log10(std::fabs(std::cyl_bessel_j(double(k), beta) / std::cyl_bessel_j(0.0, beta)));
        };
        EXPECT_NEAR(LevelAt(db, 4 * f, bin) - carrier, rel(1), 0.5) << level;
        EXPECT_NEAR(LevelAt(db, 2 * f, bin) - carrier, rel(1), 0.5) << level;
        EXPECT_NEAR(LevelAt(db, 7 * f, bin) - carrier, rel(2), 1.0) << level;
        EXPECT_NEAR(LevelAt(db, 5 * f, bin) - carrier, rel(2), 1.0) << level;
        // The carrier itself: J_0(beta) at full level.
        EXPECT_NEAR(carrier, 20.0 * std::log10(std::cyl_bessel_j(0.0, beta)), 0.5) << level;
    }
}

TEST(Operators, VelocitySenseBrightensWithVelocity) {
    // Operator 2 (ratio 3, velocity sense 1, level 0.5 so that no clamp is reached) modulates
    // operator 1: its output, and with it the index, scales by 1 + (velocity factor - 100/127),
    // so harder keys give stronger sidebands. At this small index the first sideband follows the
    // index: its level moves by 20 log10 of that scale from the neutral velocity 100's.
    double neutral = 0.0;
    for (int velocity : {100, 40, 127}) {
        SCOPED_TRACE(velocity);
        OpRig rig;
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.p().OPCoarse[0][1] = 3.0f;
        rig.p().OPLevel[0][1] = 0.5f;
        rig.p().OPFMInput1[0][0] = 56; // "Operator2"
        rig.p().OPFMLevel1[0][0] = 0.2f;
        rig.p().OPVelocitySense[0][1] = 1.0f;
        rig.Start(60, velocity);
        rig.Settle();
        const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
        const double bin = rig.Rate() / double(1 << kLog2), f = Note60();
        const double sideband = LevelAt(db, 4 * f, bin) - LevelAt(db, f, bin);
        if (velocity == 100) {
            neutral = sideband;
            EXPECT_GT(sideband, -40.0) << "the modulator is heard";
            continue;
        }
        const double scale = 1.0 + (double(rig.v().VelocityFactor[0]) - 100.0 / 127.0);
        EXPECT_NEAR(sideband - neutral, 20.0 * std::log10(scale), 0.3);
        if (velocity > 100)
            EXPECT_GT(sideband, neutral + 1.0) << "a harder key gives a brighter tone";
        else
            EXPECT_LT(sideband, neutral - 1.0) << "a softer key gives a duller tone";
    }
}

TEST(Operators, LoneModulatorIsSilentAndCarriersWeigh) {
    OpRig rig;
    rig.p().OPCarrier[0][0] = 0.5f;
    rig.p().OPCarrier[0][2] = 0.5f;
    rig.p().OPCoarse[0][2] = 2.0f;
    rig.p().OPMute[0][1] = 0; // operator 2 alone would be heard if it were summed
    rig.Start(60);
    rig.Settle();
    const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
    const double bin = rig.Rate() / double(1 << kLog2), f = Note60();
    // The window's scalloping between bins costs up to 0.83 dB.
    EXPECT_NEAR(LevelAt(db, f, bin), 20.0 * std::log10(0.5), 0.9);
    EXPECT_NEAR(LevelAt(db, 2 * f, bin), 20.0 * std::log10(0.5), 0.9);
    // Operator 4, not a carrier, renders but stays out of the sum.
    const std::vector<float> four = rig.Operator(4, 1024);
    double peak = 0.0;
    for (float x : four) peak = std::max(peak, double(std::fabs(x)));
    EXPECT_GT(peak, 0.5);
    EXPECT_LT(LevelAt(db, 3 * f, bin), -100.0);
}

TEST(Operators, EightOperatorGroupsSumAndRoute) {
    // Operator 5 (second group) modulates operator 1: the first group hears it in the same step.
    OpRig rig(2);
    rig.p().OPCarrier[0][0] = 1.0f;
    rig.p().OPCarrier[1][1] = 1.0f; // operator 6
    rig.p().OPCoarse[1][1] = 5.0f;
    rig.p().OPCoarse[1][0] = 3.0f;
    rig.p().OPFMInput1[0][0] = 59; // "Operator5"
    rig.p().OPFMLevel1[0][0] = 0.2f;
    rig.Start(60);
    rig.Settle();
    const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
    const double bin = rig.Rate() / double(1 << kLog2), f = Note60();
    const double carrier = LevelAt(db, f, bin);
    const double beta = std::numbers::pi * 0.2;
    EXPECT_NEAR(LevelAt(db, 4 * f, bin) - carrier,
                20.0 * std::log10(std::cyl_bessel_j(1.0, beta) / std::cyl_bessel_j(0.0, beta)), 0.5);
    EXPECT_NEAR(LevelAt(db, 5 * f, bin), 0.0, 0.9); // operator 6 in the sum at full weight
    EXPECT_FLOAT_EQ(rig.v().Op.Operators[0], rig.v().Op.SumLow[0] + rig.v().Op.SumHigh[0]);
}

TEST(Operators, MatrixRouteFeedsTheGroup) {
    OpRig rig(3);
    rig.p().OPCarrier[0][0] = 1.0f;
    rig.p().OPCoarse[0][1] = 3.0f;
    rig.p().OPFMRoute1[0][1] = 0.2f; // operator 2 into operator 1
    rig.Start(60);
    rig.Settle();
    const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
    const double bin = rig.Rate() / double(1 << kLog2), f = Note60();
    const double beta = std::numbers::pi * 0.2;
    EXPECT_NEAR(LevelAt(db, 4 * f, bin) - LevelAt(db, f, bin),
                20.0 * std::log10(std::cyl_bessel_j(1.0, beta) / std::cyl_bessel_j(0.0, beta)), 0.5);
}

TEST(Operators, EnvelopeStagesTimesAndRelease) {
    OpRig rig;
    XPatch& p = rig.p();
    p.OPCarrier[0][0] = 1.0f;
    p.OPEnvStart[0][0] = 0.0f;
    p.OPEnvTime[0][0][0] = 0.1f; // rise to 1 in 100 ms
    p.OPEnvTime[0][1][0] = 0.05f;
    p.OPEnvLevel[0][1][0] = 0.5f; // fall to 0.5, then hold in stage 2
    p.OPEnvLevel[0][2][0] = 0.5f;
    p.OPEnvTime[0][8][0] = 0.2f;
    rig.Start(60);
    const double tick = p.Derived.ControlTick[0];
    ASSERT_GT(tick, 0.0);
    const float* env = rig.v().Op.Group[0].Env.Lanes;
    auto ticksUntil = [&](auto done) {
        for (int i = 0; i < 100000; ++i) {
            rig.Tick();
            if (done()) return i + 1;
        }
        return -1;
    };
    const int rise = ticksUntil([&] { return env[0] >= 0.999f; });
    EXPECT_NEAR(rise * tick, 0.1, 0.002);
    const int fall = ticksUntil([&] { return env[0] <= 0.5001f; });
    EXPECT_NEAR(fall * tick, 0.05, 0.002);
    for (int i = 0; i < 200; ++i) rig.Tick();
    EXPECT_NEAR(env[0], 0.5f, 1e-3f); // held in stage 2
    VoiceNoteOff(rig.v(), 64);
    const int release = ticksUntil([&] { return env[0] <= 0.0001f; });
    EXPECT_NEAR(release * tick, 0.2, 0.004);
    for (int i = 0; i < 10; ++i) rig.Tick();
    EXPECT_EQ(rig.v().Op.Group[0].EnvStage[0], 10 * 16);
}

TEST(Operators, RateScalingRunsFourTimesFasterAtTheTop) {
    auto riseTicks = [](int note) {
        OpRig rig;
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.p().OPEnvStart[0][0] = 0.0f;
        rig.p().OPEnvTime[0][0][0] = 0.2f;
        rig.p().OPRateScaling[0][0] = 1.0f;
        rig.Start(note);
        for (int i = 1; i < 100000; ++i) {
            rig.Tick();
            if (rig.v().Op.Group[0].Env.Lanes[0] >= 0.999f) return i;
        }
        return -1;
    };
    const int low = riseTicks(24), high = riseTicks(127);
    EXPECT_NEAR(double(low) / double(high), 4.0, 0.1);
}

// The algorithms as they sound. Operator s reaches operator d when a connection "s>d" exists or
// s feeds operator 7 whose summed input goes to d ("7FM>d").
bool Routes(const AlgorithmConnections& a, int s, int d) {
    const std::vector<std::string> links = Split(a.Links);
    auto has = [&](const std::string& link) {
        return std::find(links.begin(), links.end(), link) != links.end();
    };
    const std::string to = ">" + std::to_string(d);
    return has(std::to_string(s) + to) || (has(std::to_string(s) + ">7") && has("7FM" + to));
}

// Algorithm n with feedback 0, every operator k of the voice at its own pitch (Ratio[k] times the
// note's); all eight outputs recorded while the sum renders.
constexpr float kRatio[9] = {0, 1, 3, 8, 9, 20, 23, 31, 2};
constexpr int kRouteLog2 = 13;

struct AlgorithmRender {
    std::vector<float> Out[9];
    std::vector<float> Sum;
    double Bin = 0.0;
};

AlgorithmRender RenderAlgorithm(int32_t n, float gain, bool linked) {
    OpRig rig(n <= 32 ? 2 : 1);
    XPatch& p = rig.p();
    p.OperatorAlgorithm = n;
    ApplyOperatorAlgorithm(p, 0.0f);
    for (int k = 1; k <= 8; ++k) {
        const int g = (k - 1) / 4, l = (k - 1) % 4;
        p.OPCoarse[g][l] = kRatio[k];
        p.OPGain[g][l] = gain;
        if (!linked) p.OPFMLevel1[g][l] = p.OPFMLevel2[g][l] = 0.0f;
    }
    rig.Start(48);
    rig.Settle();
    AlgorithmRender r;
    const int steps = 1 << kRouteLog2;
    for (auto& o : r.Out) o.resize(size_t(steps));
    r.Sum.resize(size_t(steps));
    for (int i = 0; i < steps; ++i) {
        if (i % 16 == 0) rig.Tick();
        p.DspSlots.OpRender(&rig.v(), &p, nullptr);
        for (int k = 1; k <= 8; ++k)
            r.Out[k][size_t(i)] = rig.v().Op.Group[(k - 1) / 4].Output.Lanes[(k - 1) % 4];
        r.Sum[size_t(i)] = rig.v().Op.Operators[0];
    }
    r.Bin = rig.Rate() / double(steps);
    return r;
}

double Note48() {
    return 440.0 * std::pow(2.0, -21.0 / 12.0);
}

TEST(OperatorAlgorithms, EveryRouteIsHeardAndNoOther) {
    // With every operator at 1/20 of full level a direct route puts the first sideband f_d + f_s
    // about 22 dB under operator d's own tone; a route through another operator only about 44 dB
    // under, and no route leaves nothing there. The ratios keep every f_d + f_s apart from the
    // other first-order sidebands, folded differences and second sidebands included.
    for (int32_t n = 1; n <= kOperatorAlgorithms; ++n) {
        const AlgorithmConnections& a = kAlgorithmConnections[n - 1];
        const AlgorithmRender r = RenderAlgorithm(n, 0.05f, true);
        const int count = n <= 32 ? 6 : 4;
        for (int d = 1; d <= count; ++d) {
            const std::vector<double> db = SpectrumDb(r.Out[d], kRouteLog2);
            const double own = LevelAt(db, kRatio[d] * Note48(), r.Bin);
            for (int s = 1; s <= count; ++s) {
                if (s == d) continue;
                const double side = LevelAt(db, (kRatio[d] + kRatio[s]) * Note48(), r.Bin) - own;
                if (Routes(a, s, d))
                    EXPECT_NEAR(side, -22.0, 3.0) << n << ": " << s << ">" << d;
                else
                    EXPECT_LT(side, -33.0) << n << ": " << s << ">" << d;
            }
        }
    }
}

TEST(OperatorAlgorithms, CarriersWeighOneOverTheirCountAndOthersAreSilent) {
    for (int32_t n = 1; n <= kOperatorAlgorithms; ++n) {
        const std::vector<std::string> carriers = Split(kAlgorithmConnections[n - 1].Carriers);
        const AlgorithmRender r = RenderAlgorithm(n, 1.0f, false);
        const std::vector<double> db = SpectrumDb(r.Sum, kRouteLog2);
        for (int k = 1; k <= 8; ++k) {
            const double level = LevelAt(db, kRatio[k] * Note48(), r.Bin);
            const bool carrier =
                std::find(carriers.begin(), carriers.end(), std::to_string(k)) != carriers.end();
            if (carrier) // the window's scalloping costs up to 0.83 dB
                EXPECT_NEAR(level, -20.0 * std::log10(double(carriers.size())), 0.9) << n << ": " << k;
            else
                EXPECT_LT(level, -100.0) << n << ": " << k;
        }
    }
}

// Operator envelope timelines, tick by tick, on operator 1's Env signal.
struct EnvRig : OpRig {
    EnvRig() {
        p().OPCarrier[0][0] = 1.0f;
        p().OPEnvStart[0][0] = 0.0f;
        // Unsliced: the output takes each tick's value (no render steps run between ticks here).
        for (int32_t& slicer : p().ControlModSlicer) slicer = 0;
        p().ControlRate = 16; // ticks of 1/6 ms: a stage of time 0 fits in one
    }
    XOpGroup& o() { return v().Op.Group[0]; }
    float Env() { return o().Env.Lanes[0]; }
    int Stage() { return o().EnvStage[0] / 16; }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Tick();
    }
};

TEST(OperatorEnvelopes, ZeroTimeReachesItsLevelOnTheSecondTickAndHoldKeepsTheStart) {
    EnvRig rig;
    rig.p().OPEnvTime[0][0][0] = 0.0f;
    rig.p().OPEnvLevel[0][0][0] = 1.0f;
    rig.p().OPEnvTime[0][1][0] = -1.0f; // held: stays at its start level, not its own
    rig.p().OPEnvLevel[0][1][0] = 0.3f;
    rig.Start(60);
    rig.Tick();
    EXPECT_FLOAT_EQ(rig.Env(), 0.0f);
    rig.Tick();
    const float end = rig.Env(); // the curve's last point
    EXPECT_NEAR(end, 1.0f, 1e-3f);
    EXPECT_EQ(rig.Stage(), 1);
    rig.Ticks(1000);
    EXPECT_FLOAT_EQ(rig.Env(), end);
    EXPECT_EQ(rig.Stage(), 1);
}

TEST(OperatorEnvelopes, StepZeroRestartsTheStageAtItsLevel) {
    EnvRig rig;
    rig.p().OPEnvTime[0][0][0] = 0.01f;
    rig.p().OPEnvLevel[0][0][0] = 0.6f;
    rig.p().OPEnvStep[0][0][0] = 0;
    rig.Start(60);
    rig.Ticks(2000);
    EXPECT_NEAR(rig.Env(), 0.6f, 1e-3f);
    EXPECT_EQ(rig.Stage(), 0);
}

TEST(OperatorEnvelopes, ReleaseRunsAgainFromTheEndStage) {
    EnvRig rig;
    XPatch& p = rig.p();
    p.OPEnvTime[0][0][0] = 0.0f;
    p.OPEnvLevel[0][0][0] = 1.0f;
    p.OPEnvTime[0][8][0] = 0.05f;
    p.OPEnvLevel[0][8][0] = 0.5f;
    rig.Start(60);
    rig.Ticks(10);
    VoiceNoteOff(rig.v(), 64);
    rig.Ticks(2000);
    ASSERT_EQ(rig.Stage(), 10);
    EXPECT_NEAR(rig.Env(), 0.5f, 1e-3f);
    // A second note-off in the end stage releases from where the envelope stands.
    p.OPEnvLevel[0][8][0] = 0.0f;
    OpNoteOff(&rig.v(), &p, nullptr);
    EXPECT_EQ(rig.Stage(), 8);
    const double tick = p.Derived.ControlTick[0];
    int ticks = 0;
    while (rig.Env() > 0.0001f && ticks < 100000) {
        rig.Tick();
        ++ticks;
    }
    EXPECT_NEAR(ticks * tick, 0.05, 0.002);
}

TEST(OperatorEnvelopes, RateModulationToZeroStopsTheStage) {
    EnvRig rig;
    rig.p().OPEnvTime[0][0][0] = 0.1f;
    rig.p().OPEnvLevel[0][0][0] = 1.0f;
    rig.Start(60);
    rig.Ticks(20);
    rig.o().EnvRateMod[0] = -2.0f; // m = max(1 - 2, 0)
    rig.Tick();                    // the output shows the position the last step reached
    const float held = rig.Env();
    ASSERT_GT(held, 0.0f);
    ASSERT_LT(held, 0.9f);
    rig.Ticks(1000);
    EXPECT_FLOAT_EQ(rig.Env(), held);
    rig.o().EnvRateMod[0] = 0.0f;
    rig.Ticks(1000);
    EXPECT_NEAR(rig.Env(), 1.0f, 1e-3f);
}

// Sliced: the operators' tick leaves an increment, and the slicers the render step runs between
// ticks (the control modules' AdvanceSlicers) move both groups' outputs by it, first-lane copy
// included; without operators they leave the outputs alone.
TEST(OperatorEnvelopes, SlicersMoveTheOutputsByTheTicksIncrement) {
    const struct {
        int32_t mode;
        bool slides;
    } cases[] = {{2, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EnvRig rig;
        InstallControlModules(); // after the rig, which puts back the modules it found
        XPatch& p = rig.p();
        p.OperatorMode = 2; // eight operators: both groups tick
        for (int32_t& slicer : p.ControlModSlicer) slicer = -1;
        for (int g = 0; g < 2; ++g)
            for (int l = 0; l < 4; ++l) {
                p.OPEnvTime[g][0][l] = 0.05f + 0.01f * float(4 * g + l);
                p.OPEnvLevel[g][0][l] = 1.0f;
            }
        rig.Start(60);
        rig.Ticks(3);
        p.OperatorMode = c.mode;
        float before[2][4], step[2][4];
        for (int g = 0; g < 2; ++g)
            for (int l = 0; l < 4; ++l) {
                before[g][l] = rig.v().Op.Group[g].Env.Lanes[l];
                step[g][l] = rig.v().Op.Group[g].EnvSliceIncrement[l];
                ASSERT_GT(step[g][l], 0.0f);
            }
        VoiceModules().AdvanceSlicers(&rig.v(), &p, nullptr);
        for (int g = 0; g < 2; ++g) {
            const XOpGroup& o = rig.v().Op.Group[g];
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(o.Env.Lanes[l], c.slides ? before[g][l] + step[g][l] : before[g][l]) << g << l;
            EXPECT_EQ(o.Env.Lane1, o.Env.Lanes[0]) << g;
        }
    }
}

TEST(OperatorEnvelopes, LegatoAndDeclickNoteOns) {
    struct Case {
        bool Legato, Retrigger, Declick;
        bool Continues;   // stage and position kept
        bool FromCurrent; // restarted at the current output, else at OPEnvStart
    };
    const Case cases[] = {
        {true, true, false, true, false},
        {true, false, false, false, false},
        {false, true, false, false, false},
        {false, false, true, false, true},
    };
    for (const Case& c : cases) {
        EnvRig rig;
        XPatch& p = rig.p();
        p.OPEnvStart[0][0] = 0.2f;
        p.OPEnvTime[0][0][0] = 0.01f;
        p.OPEnvLevel[0][0][0] = 1.0f;
        p.OPEnvTime[0][1][0] = 0.1f;
        p.OPEnvLevel[0][1][0] = 0.0f;
        p.OPEnvRetrigger[0][0] = c.Retrigger ? -1 : 0;
        p.OPEnvDeclick[0][0] = c.Declick ? -1 : 0;
        rig.Start(60);
        rig.Ticks(200);
        ASSERT_EQ(rig.Stage(), 1);
        const float before = rig.Env();
        const float phase = rig.o().EnvPhase[0];
        rig.v().Legato = c.Legato ? -1 : 0;
        (c.Declick ? OpEnvNoteOnDeclick : OpEnvNoteOn)(&rig.v(), &p, nullptr);
        if (c.Continues) {
            EXPECT_EQ(rig.Stage(), 1);
            EXPECT_FLOAT_EQ(rig.o().EnvPhase[0], phase);
            EXPECT_FLOAT_EQ(rig.Env(), before);
        } else {
            EXPECT_EQ(rig.Stage(), 0);
            EXPECT_FLOAT_EQ(rig.Env(), c.FromCurrent ? before : 0.2f);
            rig.Tick();
            EXPECT_NEAR(rig.Env(), c.FromCurrent ? before : 0.2f, 1e-6f); // no step at the restart
        }
    }
}

// Formant operators (OperatorMode bit 0x10 / 0x20).

double BesselRatioDb(int k, double beta) {
    return 20.0 * std::log10(std::fabs(std::cyl_bessel_j(double(k), beta) / std::cyl_bessel_j(0.0, beta)));
}

TEST(FormantOperators, SineModulatorSidebandsFollowBessel) {
    // FOPStrength s moves the read position by s / 16 cycle: index beta = pi s / 8, the modulator
    // at FOPWidth 3 times the operator's pitch.
    for (float strength : {1.0f, 2.0f, 4.0f}) {
        OpRig rig(0x11);
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.p().FOPStrength[0][0] = strength;
        rig.p().FOPWidth[0][0] = 3.0f;
        rig.Start(60);
        ASSERT_EQ(rig.p().DspSlots.OpRender, &Fop4Render);
        rig.Settle();
        const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
        const double bin = rig.Rate() / double(1 << kLog2), f = Note60();
        const double beta = std::numbers::pi * strength / 8.0;
        const double carrier = LevelAt(db, f, bin);
        EXPECT_NEAR(LevelAt(db, 4 * f, bin) - carrier, BesselRatioDb(1, beta), 0.5) << strength;
        EXPECT_NEAR(LevelAt(db, 2 * f, bin) - carrier, BesselRatioDb(1, beta), 0.5) << strength;
        EXPECT_NEAR(LevelAt(db, 7 * f, bin) - carrier, BesselRatioDb(2, beta), 1.0) << strength;
        EXPECT_LT(LevelAt(db, 3 * f, bin) - carrier, -80.0) << strength;
    }
}

TEST(FormantOperators, FOPModeSendsTheFMInputToModulatorOrCarrier) {
    // Operator 2 at three times the pitch feeds operator 1's input 1. With FOPMode 1 it moves the
    // carrier; with 0 (and 18, read as 0) it moves the modulator, which has no depth here.
    struct Case {
        int32_t Mode;
        bool Sidebands;
    };
    for (const Case c : {Case{1, true}, Case{0, false}, Case{18, false}, Case{-3, false}}) {
        OpRig rig(0x11);
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.p().FOPMode[0][0] = c.Mode;
        rig.p().FOPStrength[0][0] = 0.0f;
        rig.p().OPCoarse[0][1] = 3.0f;
        rig.p().OPFMInput1[0][0] = 56; // "Operator2"
        rig.p().OPFMLevel1[0][0] = 0.2f;
        rig.Start(60);
        rig.Settle();
        const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
        const double bin = rig.Rate() / double(1 << kLog2), f = Note60();
        const double side = LevelAt(db, 4 * f, bin) - LevelAt(db, f, bin);
        if (c.Sidebands)
            EXPECT_NEAR(side, BesselRatioDb(1, std::numbers::pi * 0.2), 0.5) << c.Mode;
        else
            EXPECT_LT(side, -80.0) << c.Mode;
    }
}

TEST(FormantOperators, WindowedOperatorPeaksAtItsCentreOnEveryKey) {
    // FOPMode 2 (a sin^2 window over each cycle of the note) with FOPCenter 1200 Hz: the harmonic
    // nearest 1200 Hz is the strongest whatever the key, and the formant falls off around it.
    constexpr double kCentre = 1200.0;
    for (int note : {48, 55, 62}) {
        OpRig rig(0x11);
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.p().FOPMode[0][0] = 2;
        rig.p().FOPCenter[0][0] = float(kCentre);
        rig.p().FOPStrength[0][0] = 0.0f;
        rig.Start(note);
        ASSERT_EQ(rig.p().DspSlots.OpRender, &Fop4WaveRender);
        rig.Settle();
        const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
        const double bin = rig.Rate() / double(1 << kLog2);
        const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        int strongest = 1;
        for (int k = 1; k * f < 4000.0; ++k)
            if (LevelAt(db, k * f, bin) > LevelAt(db, strongest * f, bin)) strongest = k;
        EXPECT_NEAR(strongest * f, kCentre, f / 2.0) << note;
        EXPECT_LT(LevelAt(db, f, bin), LevelAt(db, strongest * f, bin) - 20.0) << note;
    }
}

TEST(FormantOperators, EightOperatorModulatorsFollowTheGroupBits) {
    // Operator 1 (pitch f) and operator 5 (5f) both have a modulator at half their pitch; only
    // the groups whose bit is set hear it (sidebands at 1.5f resp. 7.5f).
    struct Case {
        int32_t Mode;
        bool Low, High;
    };
    for (const Case c : {Case{0x12, true, false}, Case{0x22, false, true}, Case{0x32, true, true}}) {
        OpRig rig(c.Mode);
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.p().OPCarrier[1][0] = 1.0f;
        rig.p().OPCoarse[1][0] = 5.0f;
        for (int g = 0; g < 2; ++g) {
            rig.p().FOPStrength[g][0] = 2.0f;
            rig.p().FOPWidth[g][0] = 0.5f;
        }
        rig.Start(60);
        ASSERT_EQ(rig.p().DspSlots.OpRender, &Fop8Render);
        rig.Settle();
        const std::vector<double> db = SpectrumDb(rig.Sum(1 << kLog2), kLog2);
        const double bin = rig.Rate() / double(1 << kLog2), f = Note60();
        const double low = LevelAt(db, 1.5 * f, bin) - LevelAt(db, f, bin);
        const double high = LevelAt(db, 7.5 * f, bin) - LevelAt(db, 5 * f, bin);
        EXPECT_EQ(low > -30.0, c.Low) << c.Mode << " " << low;
        EXPECT_EQ(high > -30.0, c.High) << c.Mode << " " << high;
    }
}

TEST(FormantOperators, WindowReadsStayInsideForAnyBandwidth) {
    const float bandwidths[] = {
        -1.0f, -1e30f, 1e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        0.5f};
    for (float bw : bandwidths) {
        OpRig rig(0x11);
        rig.p().OPCarrier[0][0] = 1.0f;
        rig.p().FOPMode[0][0] = 3;
        rig.p().FOPCenter[0][0] = 1000.0f;
        rig.p().FOPBandwidth[0][0] = bw;
        rig.Start(60);
        for (float x : rig.Sum(4096)) {
            ASSERT_TRUE(std::isfinite(x)) << bw;
            ASSERT_LE(std::fabs(x), 1.0f) << bw;
        }
    }
}

} // namespace
} // namespace mv::test
