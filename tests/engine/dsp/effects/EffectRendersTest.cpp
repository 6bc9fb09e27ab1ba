// Each effect's output for a table of settings against renders stored when they were last reviewed
// (tests/data/dsp/effects/*.f32: four lanes, float32, interleaved). How an effect computes its
// sample is its own business; the sample is not, so a faster rewrite of a routine must give the
// stored render. To write the renders again after a deliberate change of the sound, run the test
// with MV_UPDATE_FIXTURES=1 and listen to the difference before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "EffectTestSupport.h"

namespace mv {
namespace {

using test::EffectRig;
using test::Frame;

constexpr int kRenderFrames = 6000;
// The reverb's modulators take their first new target after 22188 samples or more.
constexpr int kModulatedFrames = 25000;
// Another order of the same float operations may round a step apart, and the feedback paths
// carry it on; a wrong line read, LFO position or coefficient moves samples by far more.
constexpr float kRenderTolerance = 2e-5f;

// Patch draws from a sequence that starts anew for every render, so the reverb's modulators are
// seeded alike whatever ran before in the program.
uint32_t renderSeed = 1;
uint32_t RenderRandom(uint32_t range) {
    renderSeed ^= renderSeed << 13;
    renderSeed ^= renderSeed >> 17;
    renderSeed ^= renderSeed << 5;
    return range ? renderSeed % range : 0;
}

struct RenderCase {
    const char* Name;
    std::function<void(XPatch&)> Set;
    int Frames = kRenderFrames;
};

template <class T, size_t N, class V>
void Fill(T (&v)[N], V x) {
    std::fill(v, v + N, T(x));
}

void Chorus(XPatch& p) {
    Fill(p.ChorusWet, 0.7f);
    p.ChorusDry[0] = p.ChorusDry[1] = 0.5f;
    for (int g = 0; g < 2; ++g) {
        Fill(p.ChorusFeedback[g], 0.45f - 0.3f * float(g));
        Fill(p.ChorusDamp[g], 0.2f);
        Fill(p.ChorusSmooth[g], 0.3f);
    }
}

// Longer comb reads that follow their random walk closely, new targets every few milliseconds
// once the first holds end.
void Modulated(XPatch& p) {
    Fill(p.ReverbWet, 0.8f);
    Fill(p.ReverbDiffuse, 0.4f);
    Fill(p.ReverbMod, 1.0f);
    Fill(p.ReverbSmooth, 0.9f);
    Fill(p.ReverbRate, 0.003f);
}

const RenderCase kRenderCases[] = {
    {"chorus", Chorus},
    {"chorus-matrix-stepped",
     [](XPatch& p) {
         Chorus(p);
         p.MatrixChorus[1] = 1;
         // Stepped shapes on some taps (a negative limit leaves the read unblended), an empty one
         // on another, and deeper, faster sweeps.
         p.ChorusShapeLimit1[0][1] = -1.0f;
         p.ChorusShapeLimit2[1][2] = -0.5f;
         p.ChorusShape2[1][3] = 2751;
         Fill(p.ChorusDepth1[0], 0.3f);
         Fill(p.ChorusDepth2[1], 0.2f);
         p.Choruspeed[1] = 3.0f;
         Fill(p.ChorusInterpolate[1], 0.5f);
     }},
    {"delay",
     [](XPatch& p) {
         Fill(p.DelayWet, 0.6f);
         Fill(p.DelayFeedback, 0.6f);
         Fill(p.DelayDamp, 0.3f);
         Fill(p.DelayCrossFeedback, 0.25f);
         p.DelayTime[0] = 0.0213f;
         p.DelayTime[1] = 0.0377f;
         p.DelayTime[2] = 0.0491f;
         p.DelayTime[3] = 0.0105f;
         Fill(p.DelayLowPass, 0.6f);
         Fill(p.DelayInterpolate, 0.8f);
         p.DelayLength = 0.06f; // the lines wrap within the render
     }},
    {"delay-matrix-flanger",
     [](XPatch& p) {
         Fill(p.DelayWet, 0.6f);
         Fill(p.DelayFeedback, 0.7f);
         p.DelayTime[0] = 0.0113f;
         p.DelayTime[1] = 0.0177f;
         p.DelayTime[2] = 0.0291f;
         p.DelayTime[3] = 0.0205f;
         p.MatrixDelay = 1;
         p.DelayLength = 0.05f;
         Fill(p.PhaserFlanger, 1);
         Fill(p.PhaserRate, 3.0f);
     }},
    {"phaser-6",
     [](XPatch& p) {
         Fill(p.PhaserWet, 0.8f);
         Fill(p.PhaserRate, 2.0f);
         p.PhaserStages = 6;
     }},
    {"phaser-16",
     [](XPatch& p) {
         Fill(p.PhaserWet, 0.8f);
         Fill(p.PhaserFeedback, -0.7f);
         Fill(p.PhaserDistance, 0.4f);
         Fill(p.PhaserSmooth, 0.5f);
         p.PhaserStages = 16;
     }},
    {"reverb",
     [](XPatch& p) {
         Modulated(p);
         Fill(p.ReverbLowPass, 0.5f);
     },
     kModulatedFrames},
    {"reverb-matrix-timeverb",
     [](XPatch& p) {
         Modulated(p);
         p.ReverbEarlyCombLines = 3;
         p.ReverbCombLines = 9;
         p.ReverbAllPassLines = 4;
         p.MatrixReverb = 1;
         Fill(p.TimeverbWet, 1.0f);
         Fill(p.PhaserReverbMod, 1);
     },
     kModulatedFrames},
    {"chain",
     [](XPatch& p) {
         Chorus(p);
         Fill(p.DelayWet, 0.5f);
         Fill(p.PhaserWet, 0.5f);
         Fill(p.ReverbWet, 0.5f);
         p.FXConfig = 13;
     }},
};

std::string RenderPath(const std::string& name) {
    return test::DataPath("effects/" + name + ".f32");
}

std::vector<float> Render(const RenderCase& c) {
    EffectRig rig;
    rig.p.FXDCFilter = 0.0001f;
    c.Set(rig.p);
    renderSeed = 2463534242u;
    SetPatchRandom(RenderRandom);
    rig.Prepare();
    std::vector<float> out;
    out.reserve(size_t(c.Frames) * 4);
    uint32_t s = 7;
    auto noise = [&] {
        s = s * 1664525u + 1013904223u;
        return float(int32_t(s)) * 2.3e-10f;
    };
    for (int n = 0; n < c.Frames; ++n) {
        // Noise, then silence so the tails are rendered too.
        Frame in{};
        if (n < c.Frames - kRenderFrames / 2)
            for (float& x : in) x = noise();
        const Frame y = rig.Step(in);
        out.insert(out.end(), y.begin(), y.end());
    }
    return out;
}

TEST(EffectRenders, MatchTheStoredRendersTable) {
    const bool update = std::getenv("MV_UPDATE_FIXTURES") != nullptr;
    for (const RenderCase& c : kRenderCases) {
        SCOPED_TRACE(c.Name);
        const std::vector<float> got = Render(c);
        const std::string path = RenderPath(c.Name);
        if (update) {
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(got.data()),
                       std::streamsize(got.size() * sizeof(float)));
            continue;
        }
        std::vector<float> want(got.size());
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(
            file.read(reinterpret_cast<char*>(want.data()), std::streamsize(want.size() * sizeof(float))))
            << "cannot read " << path;
        float peak = 0.0f;
        for (float v : want) peak = std::max(peak, std::fabs(v));
        // A render that stays silent would compare equal to a broken effect's silence.
        ASSERT_GT(peak, 0.01f);
        size_t worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (!(std::fabs(got[i] - want[i]) <= std::fabs(got[worst] - want[worst])) ||
                !std::isfinite(got[i]))
                worst = i;
        EXPECT_LE(std::fabs(got[worst] - want[worst]), kRenderTolerance * std::max(1.0f, peak))
            << "frame " << worst / 4 << " lane " << worst % 4 << ": " << got[worst] << " against "
            << want[worst];
    }
}

} // namespace
} // namespace mv
