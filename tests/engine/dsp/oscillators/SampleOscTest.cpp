// The sample oscillator on a prepared part: binding through the engine's cache, loops in both
// directions and one-shots, the rest at the end, the section design, and reads that stay inside
// the buffers under rebinds, strong FM and broken positions.
#include "engine/dsp/oscillators/SampleOsc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "engine/dsp/oscillators/Oscillators.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/samples/XSampleCache.h"
#include "platform/simd/Lanes.h"
#include "tests/engine/dsp/prepare/PrepareTestSupport.h"
#include "tests/engine/dsp/samples/WavFixture.h"
#include "tests/support/TempDir.h"

namespace mv::test {
namespace {

// A float ramp of n frames: sample i is (i + 1) / n.
std::string Ramp(int n, int rate) {
    std::string d;
    for (int i = 0; i < n; ++i) {
        const float x = float(i + 1) / float(n);
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        PutLE(d, bits, 4);
    }
    return Riff(Fmt(3, 1, rate, 32) + Chunk("data", d));
}

// A part at 48 kHz with the engine's cache, one bound voice, the sample oscillator in slot 1.
class SampleRig {
public:
    SampleRig() {
        InstallOscillators();
        InstallSampleOscillator();
        part_.p().Cells.Samples = &cache_;
        p().Upsample = 1;
        p().SampleFilter = 0;
        p().Oversample = 0; // the generator runs at 48 kHz
        for (int l = 0; l < 4; ++l) p().SampleOscLevel[l] = 1.0f;
    }
    ~SampleRig() {
        p().BoundVoices[0] = nullptr;
        p().LastVoice = -1;
        for (int slot = 1; slot <= 4; ++slot) ReleaseSlotSample(p(), slot);
    }
    XPatch& p() { return part_.p(); }
    XVoice& v() { return voice_->v(); }

    // Writes the file and binds slot 1 to it, as a patch load does.
    void Bind(const std::string& file, int slot = 1) {
        SetText(p().SampleOscFile[slot - 1], dir_.write("s" + std::to_string(slot) + ".wav", file));
        LoadSampleOsc(p(), slot);
    }
    void Start(int note = 60) {
        PreparePatch(p());
        PrepareSampleRates(p());
        if (!voice_) {
            voice_ = std::make_unique<TestVoice>(p());
            p().BoundVoices[0] = &v(); // what the part's voice list holds
            p().LastVoice = 0;
        }
        VoiceNoteOn(v(), note, 100);
    }
    // One generator step with its control tick; lane 1's output.
    float Step() {
        F4(v().Pitch).Store(v().PitchOffset);
        p().DspSlots.SampleOscControl(&v(), &p(), nullptr);
        p().DspSlots.SampleOscRender(&v(), &p(), nullptr);
        return v().SampleOscOutput[0];
    }
    // One step at a fixed playback increment in place of the pitch's.
    float StepAt(double increment) {
        F4(v().Pitch).Store(v().PitchOffset);
        p().DspSlots.SampleOscControl(&v(), &p(), nullptr);
        v().SampleOsc.Increment[0] = increment;
        p().DspSlots.SampleOscRender(&v(), &p(), nullptr);
        return v().SampleOscOutput[0];
    }
    double Position(int lane = 0) { return v().SampleOsc.Position[lane]; }

private:
    PrepareScope scope_;
    TestPart part_;
    mvtest::TempDir dir_;
    XSampleCache cache_;
    std::unique_ptr<TestVoice> voice_;
};

TEST(SampleOsc, BindingSelectsTheRoutinesAndTheRate) {
    SampleRig rig;
    rig.Start();
    EXPECT_EQ(rig.p().DspSlots.SampleOscRender, EmptyVoiceRoutine) << "no sample, no routine";
    rig.Bind(Ramp(1000, 48000));
    EXPECT_EQ(rig.p().DspSlots.SampleOscRender, &SampleOscRender);
    EXPECT_EQ(rig.p().DspSlots.SampleOscControl, &SampleOscControl);
    rig.p().SampleOscMod[2] = 1;
    rig.Start();
    EXPECT_EQ(rig.p().DspSlots.SampleOscRender, &SampleOscModRender);
    // At the centre note a file at the generator rate plays one sample per step.
    rig.Step();
    EXPECT_NEAR(rig.v().SampleOsc.Increment[0], 1.0, 1e-4);
    rig.Start(72);
    rig.Step();
    EXPECT_NEAR(rig.v().SampleOsc.Increment[0], 2.0, 1e-3);
}

// Slots bound on some lanes and empty on others: each bound lane plays what lane 1 plays with
// its slot alone, bit for bit, in both renders and whichever lanes lie empty between, and an
// empty lane gives exactly 0.
TEST(SampleOsc, EachBoundLanePlaysBesideEmptyOnes) {
    const std::string file = Ramp(1000, 44100);
    // Lane 1 of a rig with slot 1 alone, step by step.
    const auto alone = [&](int32_t mod) {
        SampleRig rig;
        rig.p().SampleOscMod[0] = mod;
        rig.p().SampleOscLoop[0] = -1;
        rig.Bind(file);
        rig.Start();
        std::vector<float> out;
        for (int i = 0; i < 300; ++i) out.push_back(rig.Step());
        return out;
    };
    const std::vector<int> slotSets[] = {{1}, {3}, {4}, {1, 3}, {2, 4}, {1, 2, 3, 4}};
    for (int32_t mod : {0, 1}) {
        const std::vector<float> reference = alone(mod);
        for (const std::vector<int>& slots : slotSets) {
            SampleRig rig;
            rig.p().SampleOscMod[0] = mod;
            for (int slot : slots) {
                rig.p().SampleOscLoop[slot - 1] = -1;
                rig.Bind(file, slot);
            }
            rig.Start();
            bool bound[4] = {};
            for (int slot : slots) bound[slot - 1] = true;
            for (int i = 0; i < 300; ++i) {
                rig.Step();
                for (int l = 0; l < 4; ++l) {
                    const float y = rig.v().SampleOscOutput[l];
                    if (bound[l])
                        ASSERT_EQ(y, reference[size_t(i)])
                            << "mod " << mod << ", lane " << l + 1 << ", step " << i;
                    else
                        ASSERT_EQ(y, 0.0f) << "mod " << mod << ", empty lane " << l + 1 << ", step " << i;
                }
            }
            EXPECT_GT(std::fabs(reference.back()), 0.01f) << "the reference sounds";
        }
    }
}

TEST(SampleOsc, LoopsAndOneShots) {
    struct Case {
        const char* name;
        float start, loopStart, loopLength;
        int32_t loop;
        double low, high; // where playback stays once it reached the region
        double rest;      // where a one-shot ends (-1: it loops)
    };
    const Case cases[] = {
        {"forward loop", 0.0f, 0.5f, 0.25f, -1, 500.0, 750.0, -1.0},
        {"backward loop", 0.0f, -0.5f, 0.25f, -1, 250.0, 500.0, -1.0},
        {"whole sample looped", 0.0f, 0.0f, 1.0f, -1, 0.0, 1000.0, -1.0},
        {"one-shot to the end", 0.0f, 0.0f, 1.0f, 0, 0.0, 1000.0, 1000.0},
        {"one-shot inside a region", 0.0f, 0.5f, 0.25f, 0, 250.0, 750.0, 750.0},
        {"one-shot backwards", 0.9f, -0.5f, 0.25f, 0, 250.0, 900.0, 250.0},
    };
    for (const Case& c : cases) {
        SampleRig rig;
        rig.Bind(Ramp(1000, 48000));
        rig.p().SampleOscStart[0] = c.start;
        rig.p().SampleOscLoopStart[0] = c.loopStart;
        rig.p().SampleOscLoopLength[0] = c.loopLength;
        rig.p().SampleOscLoop[0] = c.loop;
        rig.Start();
        for (int i = 0; i < 600; ++i) rig.Step(); // into the region
        double low = 1e9, high = -1e9;
        int wraps = 0;
        double last = rig.Position();
        for (int i = 0; i < 3000; ++i) {
            rig.Step();
            const double x = rig.Position();
            low = std::min(low, x);
            high = std::max(high, x);
            if (std::fabs(x - last) > 2.0) ++wraps;
            last = x;
        }
        EXPECT_GE(low, c.low - 1.0) << c.name;
        EXPECT_LE(high, c.high + 1.0) << c.name;
        if (c.rest < 0) {
            EXPECT_GE(wraps, 2) << c.name;
            EXPECT_GT(high - low, 0.9 * (c.high - c.low) - 2.0) << c.name;
        } else {
            EXPECT_EQ(wraps, 0) << c.name;
            EXPECT_NEAR(last, c.rest, 1.0) << c.name;
        }
    }
}

TEST(SampleOsc, AOneShotRestsAtTheEndWithBothInterpolators) {
    for (int32_t filter : {0, 1}) {
        SampleRig rig;
        rig.p().SampleFilter = filter;
        rig.Bind(Ramp(200, 48000));
        rig.Start();
        for (int i = 0; i < 400; ++i) rig.Step();
        const double rest = rig.Position();
        EXPECT_NEAR(rest, 200.0, 1.0);
        const float a = rig.Step();
        const float b = rig.Step();
        EXPECT_EQ(rig.Position(), rest);
        EXPECT_TRUE(std::isfinite(a));
        EXPECT_NEAR(a, b, 1e-6f) << "the rest holds one value";
        if (filter == 0)
            EXPECT_NEAR(a, 0.0f, 1e-6f) << "linear reads the zero guards";
        else
            EXPECT_LT(std::fabs(a), 0.5f) << "six-point keeps a small value of the last samples";
    }
}

// |H| of one section designed at fs, at frequency f.
double SectionGain(const XSampleSection& d, double fs, double f) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    std::complex<double> h = d.Gain;
    for (int i = 0; i < 2; ++i)
        h *= (1.0 + 2.0 * z1 + z1 * z1) / (1.0 + double(d.A1[i]) * z1 + double(d.A2[i]) * z1 * z1);
    return std::abs(h);
}

TEST(SampleOsc, SectionsPassDCAndAreThreeDecibelsDownAtTheirCutoff) {
    for (int up : {1, 2, 8}) {
        for (double rate : {22050.0, 44100.0, 48000.0}) {
            const double fs = up * rate;
            const XSampleSection d = DesignSampleSection(fs);
            const double fc = std::min(20000.0, 0.45 * fs);
            EXPECT_NEAR(SectionGain(d, fs, 0.0), 1.0, 1e-4) << up << " " << rate;
            EXPECT_NEAR(20.0 * std::log10(SectionGain(d, fs, fc)), -3.01, 0.5) << up << " " << rate;
            EXPECT_LT(SectionGain(d, fs, std::min(2.0 * fc, 0.49 * fs)), 0.5) << up << " " << rate;
        }
    }
}

// A mono float file of n frames at rate: a sine of frequency f and amplitude 1, or 1 for f = 0.
std::string SineFrames(double f, int rate, int n) {
    std::string d;
    for (int i = 0; i < n; ++i) {
        const float x = f > 0.0 ? float(std::sin(2.0 * std::numbers::pi * f * i / rate)) : 1.0f;
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        PutLE(d, bits, 4);
    }
    return Riff(Fmt(3, 1, rate, 32) + Chunk("data", d));
}

// The amplitude of the rendered output at f (the mean for f = 0) when a looped file of 10 ms at
// Upsample x 48 kHz plays one frame per playback step: the interpolator reads the file's own
// points, so what shapes the tone is the section at the design rate.
double RenderedAmplitude(int upsample, double f) {
    SampleRig rig;
    rig.p().Upsample = upsample;
    rig.p().SampleOscLoop[0] = -1;
    rig.p().SampleOscLoopLength[0] = 1.0f;
    rig.Bind(SineFrames(f, 48000 * upsample, 480 * upsample));
    rig.Start();
    for (int i = 0; i < 960; ++i) rig.StepAt(1.0);
    constexpr int n = 4800; // whole cycles of both test tones at 48 kHz
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += double(rig.StepAt(1.0)) * std::polar(1.0, -2.0 * std::numbers::pi * f * i / 48000.0);
    return std::abs(sum) / n * (f > 0.0 ? 2.0 : 1.0);
}

TEST(SampleOsc, RenderedSectionsPassDCAndAreThreeDecibelsDownAtTheirCutoff) {
    for (int up : {1, 2, 8}) {
        EXPECT_NEAR(RenderedAmplitude(up, 0.0), 1.0, 1e-3) << up;
        const double fc = std::min(20000.0, 0.45 * 48000.0 * up);
        const double db = 20.0 * std::log10(RenderedAmplitude(up, fc) / RenderedAmplitude(up, 1000.0));
        EXPECT_NEAR(db, -3.01, 0.5) << up;
    }
}

// A whole-sample loop of a seamless sine plays on through the loop point without a click: the
// reads past the end and before the start interpolate into the other end, so no step of the
// output is steeper than the sine's own steepest step at that playback speed.
TEST(SampleOsc, AWholeSampleLoopOfASineHasNoStepAtTheLoopPoint) {
    constexpr double f = 1000.0;
    constexpr int frames = 480; // ten whole cycles at 48 kHz
    for (int32_t filter : {0, 1}) {
        for (double increment : {0.37, 1.61, -0.37, -1.61}) {
            SCOPED_TRACE(testing::Message() << "filter " << filter << ", increment " << increment);
            SampleRig rig;
            rig.p().SampleFilter = filter;
            rig.p().SampleOscLoop[0] = -1;
            rig.p().SampleOscLoopStart[0] = increment > 0.0 ? 0.0f : -1.0f;
            rig.p().SampleOscLoopLength[0] = 1.0f;
            rig.p().SampleOscStart[0] = 0.5f;
            rig.Bind(SineFrames(f, 48000, frames));
            rig.Start();
            for (int i = 0; i < 64; ++i) rig.StepAt(increment);
            float last = rig.StepAt(increment);
            double position = rig.Position(), worst = 0.0;
            int wraps = 0;
            for (int i = 0; i < 4000; ++i) {
                const float y = rig.StepAt(increment);
                worst = std::max(worst, double(std::fabs(y - last)));
                last = y;
                if (std::fabs(rig.Position() - position) > frames / 2) ++wraps;
                position = rig.Position();
            }
            ASSERT_GE(wraps, 2) << "the loop point was crossed";
            const double steepest = 2.0 * std::sin(std::numbers::pi * f * std::fabs(increment) / 48000.0);
            EXPECT_LT(worst, 1.1 * steepest);
        }
    }
}

TEST(SampleOsc, ReadsStayInsideTheBuffers) {
    // Strong FM, NaN and huge positions, 1- to 3-frame samples, a rebind to a shorter sample while
    // the note sounds; under the address checker every read must stay in the cache's data.
    for (int32_t filter : {0, 1, 49}) {
        for (int frames : {1, 2, 3, 5000}) {
            SampleRig rig;
            rig.p().SampleFilter = filter;
            rig.p().Upsample = 4;
            rig.p().SampleOscMod[0] = 1;
            rig.p().SampleOscFMLevel[0] = 1000.0f;
            rig.p().SampleOscLoop[0] = -1;
            rig.p().SampleOscStart[0] = 1.0f;
            rig.Bind(Ramp(frames, 44100));
            rig.Start(100);
            float peak = 0.0f;
            for (int i = 0; i < 64; ++i) {
                rig.v().Osc.FM.Lanes[0] = float(i) * 37.5f - 900.0f;
                peak = std::max(peak, std::fabs(rig.Step()));
            }
            rig.v().SampleOsc.Position[0] = std::nan("");
            peak = std::max(peak, std::fabs(rig.Step()));
            rig.v().SampleOsc.Position[0] = 1e300;
            peak = std::max(peak, std::fabs(rig.Step()));
            // Rebound to a shorter file: the render runs once on the old loop bounds.
            rig.Bind(Ramp(1, 44100));
            EXPECT_LT(rig.Position(), 1.0);
            rig.v().SampleOsc.Position[0] = 4000.0;
            rig.p().DspSlots.SampleOscRender(&rig.v(), &rig.p(), nullptr);
            peak = std::max(peak, std::fabs(rig.v().SampleOscOutput[0]));
            for (int i = 0; i < 16; ++i) peak = std::max(peak, std::fabs(rig.Step()));
            EXPECT_TRUE(std::isfinite(peak)) << filter << " " << frames;
            EXPECT_LT(peak, 4.0f) << filter << " " << frames;
        }
    }
}

} // namespace
} // namespace mv::test
