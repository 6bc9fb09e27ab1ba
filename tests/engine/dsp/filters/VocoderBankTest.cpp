// The vocoder bank rendered through the real kernel: a sine modulator at a band's centre brings out
// that band of a noise carrier, for several band counts and both layouts; the dry path, the morph
// and follower limits and band counts beyond the slots.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "CombRig.h"

namespace mv {
namespace {

using test::CombRig;

// The centre of a band-pass biquad (a0 = 1) from its feedback coefficients.
double CentreOf(const XVocoderDesign& d, int band, double rate) {
    const int slot = band / 2, lane = (band % 2) * 2;
    const double a1 = d.a1[slot][lane], a2 = d.a2[slot][lane];
    return rate / (2.0 * std::numbers::pi) * std::acos(-a1 / (1.0 + a2));
}

// Narrow bands spread evenly, before the filters, coefficients at every step.
void Vocoder(XPatch& p, int32_t bands) {
    p.VocoderBands = bands;
    p.VocoderBandistrib = p.VocoderMorphDistrib = 21; // linear
    p.VocoderFastMod = 1;
    p.VocoderPostFilter = 0;
    p.VocoderBandwidth = p.VocoderMorphWidth = 1.5f; // Q about 22
    p.VocoderResonance = p.VocoderMorphResonance = 1.5f;
    p.VocoderLowBand = 300.0f;
    p.VocoderHighBand = 6000.0f;
    p.VocoderMorphLowBand = 500.0f;
    p.VocoderMorphHighBand = 4000.0f;
    p.VocoderBandFilter = 0.01f;
    for (int l = 0; l < 4; ++l) {
        p.VocoderMix[l] = 1.0f;
        p.VocoderThru[l] = 0.0f;
    }
}

// Lanes 1, 2: white noise (the carriers); lanes 3, 4: the modulator.
struct Excitation {
    uint32_t seed = 0x12345678u;
    float Noise() {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return float(seed >> 8) / float(1u << 24) - 0.5f;
    }
};

F4 VocoderOut(CombRig& rig) {
    return F4::Load(rig.v().KernelSignal); // what the bank handed on to the driver
}

TEST(VocoderBank, AModulatorAtABandCentreBringsOutThatBand) {
    for (int32_t bands : {8, 16, 32})
        for (float morph : {0.0f, 1.0f}) {
            CombRig rig(48000.0f);
            Vocoder(rig.p(), bands);
            rig.Start();
            rig.v().VocoderMorph = morph;
            const double rate = rig.Rate();
            const XPatchDerived& d = rig.p().Derived;
            const XVocoderDesign& carrier = morph > 0.5f ? d.VocoderMorphCarrier : d.VocoderBandCarrier;
            const XVocoderDesign& modulator = morph > 0.5f ? d.VocoderMorphModulator : d.VocoderBandModulator;
            for (int k : {1, bands / 2, bands - 2}) {
                const double f = CentreOf(modulator, k, rate);
                Excitation noise;
                const int settle = 4800, log2 = 16, n = 1 << log2;
                std::vector<float> out;
                for (int i = 0; i < settle + n; ++i) {
                    const float s = 0.3f * float(std::sin(2.0 * std::numbers::pi * f * double(i) / rate));
                    const float c = noise.Noise();
                    rig.Step(F4(c, -c, s, s));
                    if (i >= settle) out.push_back(VocoderOut(rig)[0]);
                }
                const std::vector<double> power = test::PowerSpectrum(out, log2);
                // Mean power of the bins within 1.5 % of each band's carrier centre.
                int strongest = -1;
                double most = -1.0;
                for (int j = 0; j < bands; ++j) {
                    const double centre = CentreOf(carrier, j, rate);
                    const int lo = int(centre * 0.985 * n / rate), hi = int(centre * 1.015 * n / rate) + 1;
                    double sum = 0.0;
                    for (int b = lo; b <= hi; ++b) sum += power[size_t(b)];
                    sum /= double(hi - lo + 1);
                    if (sum > most) most = sum, strongest = j;
                }
                EXPECT_EQ(strongest, k) << bands << " bands, morph " << morph << ", at " << f << " Hz";
            }
        }
}

TEST(VocoderBank, MixZeroWithThruOnePassesTheSignal) {
    CombRig rig(44100.0f);
    Vocoder(rig.p(), 16);
    for (int l = 0; l < 4; ++l) {
        rig.p().VocoderMix[l] = 0.0f;
        rig.p().VocoderThru[l] = 1.0f;
    }
    rig.Start();
    Excitation noise;
    for (int i = 0; i < 2000; ++i) {
        const F4 x(noise.Noise(), noise.Noise(), noise.Noise(), noise.Noise());
        rig.Step(x);
        for (int l = 0; l < 4; ++l) ASSERT_FLOAT_EQ(VocoderOut(rig)[l], x[l]) << i;
    }
}

TEST(VocoderBank, TwoBandsWeightTheCarrierByTheModulatorsEnvelopes) {
    CombRig rig(48000.0f);
    Vocoder(rig.p(), 2);
    rig.Start();
    // Modulator silent: nothing of the carrier comes through.
    Excitation noise;
    for (int i = 0; i < 3000; ++i) {
        rig.Step(F4(noise.Noise(), noise.Noise(), 0.0f, 0.0f));
        ASSERT_EQ(VocoderOut(rig)[0], 0.0f);
    }
    // Modulator in lane 3 only: carrier 1 sounds, carrier 2 stays silent.
    float level1 = 0.0f;
    for (int i = 0; i < 3000; ++i) {
        rig.Step(F4(noise.Noise(), noise.Noise(), 0.3f * std::sin(0.02f * float(i)), 0.0f));
        level1 = std::max(level1, std::fabs(VocoderOut(rig)[0]));
        ASSERT_EQ(VocoderOut(rig)[1], 0.0f);
        ASSERT_EQ(VocoderOut(rig)[2], VocoderOut(rig)[0]); // lanes 3, 4 repeat lanes 1, 2
    }
    EXPECT_GT(level1, 0.0f);
}

TEST(VocoderBank, TheMorphAndFollowerInputsAreLimited) {
    CombRig rig(48000.0f);
    Vocoder(rig.p(), 8);
    rig.Start();
    const XPatchDerived& d = rig.p().Derived;
    XVoice& v = rig.v();
    struct Case {
        float morph;
        const XVocoderDesign* design;
    } cases[] = {{-3.0f, &d.VocoderBandModulator}, {7.0f, &d.VocoderMorphModulator}};
    for (const Case& c : cases) {
        v.VocoderMorph = c.morph;
        VocoderControl(&v, &rig.p(), nullptr);
        for (int s = 0; s < 4; ++s)
            for (int l = 0; l < 4; ++l)
                EXPECT_FLOAT_EQ(v.Vocoder.Coeff[0][s][l], c.design->b0[s][l]) << c.morph;
    }
    // An undersampled part's rate ratio times a large filter value would let the followers diverge.
    for (float filter : {-5.0f, 0.5f, 40.0f}) {
        v.VocoderFilter = filter;
        VocoderControl(&v, &rig.p(), nullptr);
        for (float k : v.Vocoder.Follower) {
            EXPECT_GE(k, 0.0f);
            EXPECT_LE(k, 1.0f);
        }
    }
}

TEST(VocoderBank, AnyBandCountStaysFinite) {
    for (int32_t bands : {0, 1, 2, 3, 7, 15, 16, 17, 31, 32, 33, 39, 40})
        for (int32_t post : {0, 1}) {
            CombRig rig(22050.0f);
            Vocoder(rig.p(), bands);
            rig.p().VocoderPostFilter = post;
            rig.p().VocoderFastMod = bands % 2;
            rig.p().VocoderHighBand = 30000.0f; // above half the rate: held below it
            rig.p().Undersample = 3;
            rig.Start();
            Excitation noise;
            for (int i = 0; i < 400; ++i) {
                rig.Step(F4(noise.Noise(), noise.Noise(), noise.Noise(), noise.Noise()));
                for (int l = 0; l < 4; ++l)
                    ASSERT_TRUE(std::isfinite(rig.v().Output[l])) << bands << " " << post;
            }
        }
}

} // namespace
} // namespace mv
