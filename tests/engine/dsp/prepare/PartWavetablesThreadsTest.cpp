// Two engines' parts build layered wavetables at once: the shared sample layer is used by one
// build at a time, and each part gets its own sum.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "PrepareTestSupport.h"
#include "engine/dsp/prepare/PartWavetables.h"
#include "engine/dsp/tables/XWaveSlot.h"

namespace mv::test {
namespace {

TEST(PartWavetablesThreads, TwoPartsBuildWithTheSampleLayerAtOnce) {
    PrepareScope scope;
    TestPart parts[2] = {TestPart(48000.0f, 1), TestPart(48000.0f, 2)};
    std::vector<float> samples[2];
    for (int k = 0; k < 2; ++k) {
        XPatch& p = parts[k].p();
        samples[k].assign(8 * 128 + 6, 0.0f);
        for (size_t i = 2; i < samples[k].size() - 4; ++i)
            samples[k][i] = std::sin(float(i) * 0.05f * float(k + 1));
        p.SampleSlots.SourceData[0] = samples[k].data() + 2;
        p.SampleSlots.SourceLength[0] = 8 * 128;
        XPartWavetables& w = p.PartWavetables;
        w.Source[0] = 11;
        w.Count[0] = 0;
        w.Bits[0] = 7;
        w.MinWindow[0] = 1;
        w.MaxWindow[0] = 16;
        w.WaveRefs[0][0] = 818;
    }
    auto build = [&](int k) {
        for (int round = 0; round < 20; ++round) BuildPartWavetable(parts[k].p(), 0);
    };
    std::thread a(build, 0), b(build, 1);
    a.join();
    b.join();
    // Each table holds its own sample slices: the two parts differ.
    const XWaveTable& t0 = parts[0].p().PartWavetables.Waves[0];
    const XWaveTable& t1 = parts[1].p().PartWavetables.Waves[0];
    ASSERT_EQ(t0.Count, 8);
    ASSERT_EQ(t1.Count, 8);
    double difference = 0.0;
    for (int i = 0; i < t0.Size; ++i)
        difference += std::fabs(LevelData(t0, 3, t0.Last)[i] - LevelData(t1, 3, t1.Last)[i]);
    EXPECT_GT(difference, 1.0);
}

} // namespace
} // namespace mv::test
