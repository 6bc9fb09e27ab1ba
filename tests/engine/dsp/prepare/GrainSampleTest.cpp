// The grain builder on a slot's sample: tiling, reading backwards, stretching, overlaps, the
// window tables and gains, and the settings that empty the slot.
#include "engine/dsp/prepare/GrainSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PrepareTestSupport.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/samples/XSampleCache.h"

namespace mv::test {
namespace {

// Checks the grain builder by feeding it a ramp, so each output value names the source sample it
// came from. The rig lends its own buffer to slot 1, a build reads the part's grain settings, and
// the result comes back through the slot's play pointer and length. Settings must be in place
// before the build. The buffer has to outlive the slot's use of it, so the destructor resets the
// slot while the vector still exists.
struct GrainRig {
    PrepareScope scope;
    TestPart part;
    std::vector<float> sample;

    // Slot 1 holds n samples (sample i = i + 1) at 10 kHz: a step of 0.01 s is 100 samples.
    explicit GrainRig(int n = 1000) {
        // Six spare zeros surround the ramp, two before and four after, so reads slightly outside
        // the sample stay inside the buffer.
        sample.assign(size_t(n) + 6, 0.0f);
        for (int i = 0; i < n; ++i) sample[size_t(i) + 2] = float(i + 1);
        XSampleSlots& s = part.p().SampleSlots;
        s.SourceData[0] = sample.data() + 2;
        s.SourceLength[0] = n;
        s.SampleRate[0] = 10000.0f;
    }
    ~GrainRig() { ResetSampleSlot(part.p(), 1); }
    XPatch& p() { return part.p(); }
    bool Build() { return BuildGrainSample(p(), 1); }
    const float* Out() const { return part.record->SampleSlots.PlayData[0].load(); }
    double Length() const { return part.record->SampleSlots.PlayLength[0].load(); }
};

TEST(GrainSample, DefaultsTileTheSampleInOrder) {
    // At a step of 100, 1050 samples give 10 whole grains; the last 50 samples make no grain and
    // are left out.
    GrainRig rig(1050);
    ASSERT_TRUE(rig.Build());
    ASSERT_EQ(rig.Length(), 1000.0); // 10 grains of 100
    const float* out = rig.Out();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(out[i], float(i + 1)) << i;
    // Samples just outside the output repeat it as a loop: out[-2] equals out[998], and out[1003]
    // equals out[3]. Reads across the loop point then need no wrapping.
    EXPECT_EQ(out[-2], 999.0f);
    EXPECT_EQ(out[-1], 1000.0f);
    EXPECT_EQ(out[1000], 1.0f);
    EXPECT_EQ(out[1003], 4.0f);
}

TEST(GrainSample, BackwardsStretchedAndOverlapped) {
    struct Case {
        const char* name;
        float start, end, length, density;
        double outLength;
        std::vector<std::pair<int, float>> at; // output index, value
    };
    // The hop is the grain length times 1 - density. At density 0.5 grain 1 starts at output 50,
    // so its source sample 150 lands on output 100, which wraps to 0 and adds 151 to grain 0's 1.
    // At density 1 the hop is 0, yet the output keeps one grain's length, 100, with all three
    // grains summed.
    const Case cases[] = {
        // From 0.5 back to 0: grain g reads 500 - 100 g, 499 - 100 g, ... (sample value index + 1).
        {"backwards", 0.5f, 0.0f, 1.0f, 0.0f, 500.0, {{0, 501.0f}, {1, 500.0f}, {99, 402.0f}, {100, 401.0f}}},
        // Step 100 stretched to 250: read 100, repeat 100, then the first 50 again.
        {"stretched",
         0.0f,
         0.2f,
         2.5f,
         0.0f,
         500.0,
         {{0, 1.0f}, {100, 1.0f}, {199, 100.0f}, {249, 50.0f}, {250, 101.0f}}},
        // Half overlap: 2 grains of 100 at hops of 50, the last one's tail wrapping onto the start.
        {"half overlap", 0.0f, 0.2f, 1.0f, 0.5f, 100.0, {{0, 1.0f + 151.0f}, {50, 51.0f + 101.0f}}},
        {"full overlap", 0.0f, 0.3f, 1.0f, 1.0f, 100.0, {{0, 1.0f + 101.0f + 201.0f}}},
    };
    for (const Case& c : cases) {
        GrainRig rig;
        rig.p().GrainOscStart[0] = c.start;
        rig.p().GrainOscEnd[0] = c.end;
        rig.p().GrainOscLength[0] = c.length;
        rig.p().GrainOscDensity[0] = c.density;
        // Stops the test on failure, because the checks below read through the play pointer.
        ASSERT_TRUE(rig.Build()) << c.name;
        ASSERT_EQ(rig.Length(), c.outLength) << c.name;
        for (const auto& [i, v] : c.at) EXPECT_FLOAT_EQ(rig.Out()[i], v) << c.name << " at " << i;
    }
}

TEST(GrainSample, WindowTablesAndGains) {
    const float ends[] = {1.0f, 0.34f, 0.54f, 0.5f, 0.211536f, 0.2269824f, 0.21747f, -0.05764f, 1.0f};
    for (int k = 0; k < kWindowTables; ++k) {
        EXPECT_NEAR(WindowTable(k)[8192], ends[k], 1e-5f) << k;
        // Entry 8192 copies 8191, so reading one entry past the last step stays inside the table.
        EXPECT_EQ(WindowTable(k)[8192], WindowTable(k)[8191]) << k;
    }
    // Compares addresses, so the fallback must be the flat table itself and not an equal copy.
    EXPECT_EQ(WindowTable(9), WindowTable(0)) << "functions outside the list read the flat table";
    EXPECT_EQ(WindowTable(-1), WindowTable(0));
    for (int a : {1, 3, 8}) {
        const float* t = WindowTable(a);
        // A fade width of 0 means no fade, even close to the grain's edge.
        EXPECT_EQ(GrainWindowGain(a, 0.0f, 0.1f), 1.0f);
        // The fade ends before 0.25 itself: the gain there is exactly 1, though table 1 ends at
        // 0.34.
        for (float c : {0.25f, 0.5f, 0.75f}) EXPECT_EQ(GrainWindowGain(a, 0.25f, c), 1.0f) << a << " " << c;
        EXPECT_FLOAT_EQ(GrainWindowGain(a, 0.25f, 0.0f), t[0]) << a;
        EXPECT_FLOAT_EQ(GrainWindowGain(a, 0.25f, 1.0f), t[0]) << a;
        // Position 0.125 is halfway through a fade of 0.25, so it reads entry 0.5 * 8192 = 4096.
        EXPECT_FLOAT_EQ(GrainWindowGain(a, 0.25f, 0.125f), t[4096]) << a;
    }
}

TEST(GrainSample, UnusableSettingsEmptyTheSlot) {
    // NaN compares false with any number, so a check that only rejects values below a limit would
    // let it pass.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float start, end, duration, length, density;
        float sweep = 0.0f;
    };
    // Each row breaks one setting. The small ones round down to nothing: 0.00001 s at 10 kHz is
    // 0.1 sample, and a length of 0.001 on a step of 100 is also 0.1 sample.
    const Case cases[] = {
        {"span of 0", 0.5f, 0.5f, 0.01f, 1.0f, 0.0f},
        {"step of 0", 0.0f, 1.0f, 0.00001f, 1.0f, 0.0f},
        {"grain length of 0", 0.0f, 1.0f, 0.01f, 0.001f, 0.0f},
        {"density above 1", 0.0f, 1.0f, 0.01f, 1.0f, 1.5f},
        {"NaN duration", 0.0f, 1.0f, nan, 1.0f, 0.0f},
        {"infinite end", 0.0f, -std::numeric_limits<float>::infinity(), 0.01f, 1.0f, 0.0f},
        {"grains beyond the cap", 0.0f, 1.0f, 0.01f, 1e9f, 0.0f},
        {"output beyond the cap", 0.0f, 1.0f, 0.01f, 1.0f, -1e7f},
        {"a sweep past double range", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, 2000.0f},
    };
    for (const Case& c : cases) {
        GrainRig rig;
        // Without an earlier result to clear, the zero length and null block below could pass on a
        // slot that was never filled.
        ASSERT_TRUE(rig.Build()) << "a good build first";
        rig.p().GrainOscStart[0] = c.start;
        rig.p().GrainOscEnd[0] = c.end;
        rig.p().GrainOscDuration[0] = c.duration;
        rig.p().GrainOscLength[0] = c.length;
        rig.p().GrainOscDensity[0] = c.density;
        rig.p().GrainOscSweep[0] = c.sweep;
        EXPECT_FALSE(rig.Build()) << c.name;
        EXPECT_EQ(rig.Length(), 0.0) << c.name;
        EXPECT_EQ(rig.p().SampleSlots.GrainBlock[0], nullptr) << c.name;
        EXPECT_EQ(rig.p().SampleSlots.SourceLength[0], 1000) << c.name << ": the sample stays";
    }
}

} // namespace
} // namespace mv::test
