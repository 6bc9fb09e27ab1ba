// The part's output limiter on a rendered block: the host's inputs drive a part without voices,
// so each lane's level before the limiter is known, and each lane's output must lie on the curve
// the limiter reads (tanh of the level past its threshold's slope, which ends at tanh 4).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/dsp/prepare/DerivedValues.h"
#include "tests/support/EngineTestKit.h"

namespace {

using mvtest::EngineKit;

struct LimiterCase {
    const char* name;
    float levels[4]; // each lane's input, held over the block
    float threshold, ratio;
};

// The curve's index is |x| * 2048 up to its last entry, 8192: levels up to 4 read it, louder ones
// its end. A threshold of 100 leaves the levels as they are; one of 1 with a ratio of 0.5 halves
// what lies above 1.
const LimiterCase kCases[] = {
    {"quiet", {0.05f, -0.25f, 0.5f, -1.0f}, 100.0f, 0.5f},
    {"loud", {1.5f, -2.25f, 3.0f, -3.75f}, 100.0f, 0.5f},
    {"past the curve's end", {4.5f, -6.0f, 12.0f, -40.0f}, 100.0f, 0.5f},
    {"above the threshold", {0.5f, -2.0f, 5.0f, -9.5f}, 1.0f, 0.5f},
};

// The level the curve is read at: the part over the threshold scaled by 1 - ratio.
double limited(double level, double threshold, double ratio) {
    double m = std::fabs(level);
    m -= std::max(m - threshold, 0.0) * ratio;
    return std::copysign(std::tanh(std::min(m, 4.0)), level);
}

TEST(PartLimiter, OutputsLieOnTheCurveAtEachLevel) {
    EngineKit kit("", 44100.0f, 64);
    kit.preparePart(1, true, false, 4, true);
    kit.setSteps(1, 1);
    mv::XPatch& p = *kit.synth->Parts[0]->Patch;
    kit.synth->LockEngine();
    p.InputSelectorA = 0; // host inputs 1 and 2 into lanes 1 and 2
    p.InputSelectorB = 8; // host inputs 3 and 4 into lanes 3 and 4
    for (int l = 0; l < 4; ++l) {
        p.Render.InputGainA[l] = 1.0f;
        p.Render.InputGainB[l] = 0.0f;
    }
    kit.synth->UnlockEngine();
    // The part's last frame of a block whose inputs hold these levels.
    const auto render = [&](const float(&levels)[4]) {
        for (int c = 0; c < 4; ++c) std::fill(kit.in(c).begin(), kit.in(c).end(), levels[c]);
        kit.render();
        std::array<float, 4> out;
        std::copy(std::begin(p.Render.Output4), std::end(p.Render.Output4), out.begin());
        return out;
    };
    for (const LimiterCase& c : kCases) {
        SCOPED_TRACE(c.name);
        kit.synth->LockEngine();
        for (int l = 0; l < 4; ++l) p.Ratio[l] = 0.0f;
        mv::DeriveLimiter(p);
        kit.synth->UnlockEngine();
        // Without the limiter the inputs reach the part's output as they are: nothing else on the
        // way shapes them.
        const auto plain = render(c.levels);
        for (int l = 0; l < 4; ++l) ASSERT_FLOAT_EQ(plain[size_t(l)], c.levels[l]) << "lane " << l;

        kit.synth->LockEngine();
        for (int l = 0; l < 4; ++l) {
            p.Threshold[l] = c.threshold;
            p.Ratio[l] = c.ratio;
        }
        mv::DeriveLimiter(p);
        kit.synth->UnlockEngine();
        ASSERT_EQ(p.Render.LimiterOn, 1);
        const auto out = render(c.levels);
        for (int l = 0; l < 4; ++l)
            EXPECT_NEAR(out[size_t(l)], limited(c.levels[l], c.threshold, c.ratio), 1e-5)
                << "lane " << l << " at " << c.levels[l];
    }
}

} // namespace
