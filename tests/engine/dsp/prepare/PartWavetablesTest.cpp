// Part wavetables built from wave references, sample slices and both, with their settings held
// to what the builder can make.
#include "engine/dsp/prepare/PartWavetables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "PrepareTestSupport.h"
#include "engine/dsp/prepare/SampleSlots.h"
#include "engine/dsp/tables/XWaveSlot.h"
#include "tests/engine/dsp/samples/WavFixture.h"
#include "tests/support/TempDir.h"

namespace mv::test {
namespace {

// Builds part wavetables from chosen settings and checks the shape and content of the result. A
// test fills the settings, wave references and, where needed, slot 1's sample through the rig,
// then runs the builder on one table index and reads the table back from the part. The returned
// reference points into that part, so it is valid only while the rig lives. One test takes the
// other route, where publishing a slot buffer starts the build.
struct TableRig {
    PrepareScope scope;
    TestPart part;
    XPartWavetables& w() { return part.p().PartWavetables; }
    const XWaveTable& Build(int index = 0) {
        BuildPartWavetable(part.p(), index);
        return w().Waves[index];
    }
    void Settings(int32_t source, int32_t count, int32_t bits, int32_t minWindow, int32_t maxWindow,
                  int32_t bandlimit) {
        w().Source[0] = source;
        w().Count[0] = count;
        w().Bits[0] = bits;
        w().MinWindow[0] = minWindow;
        w().MaxWindow[0] = maxWindow;
        w().Bandlimit[0] = bandlimit;
    }
    // Slot 1's loaded sample, n samples of a slow sine.
    void SlotSample(int n) {
        // The slot keeps a bare pointer into this vector, so the vector must not be resized
        // afterwards except through this method, which stores the pointer again.
        sample.assign(size_t(n) + 6, 0.0f);
        for (int i = 0; i < n; ++i) sample[size_t(i) + 2] = std::sin(float(i) * 0.01f);
        part.p().SampleSlots.SourceData[0] = sample.data() + 2;
        part.p().SampleSlots.SourceLength[0] = n;
    }
    std::vector<float> sample;
};

TEST(PartWavetables, CountsAndLevels) {
    mvtest::TempDir dir;
    std::vector<int> tenThousand(10000);
    // Values run from -10000 to 9999, which fits 16-bit samples.
    for (int i = 0; i < 10000; ++i) tenThousand[size_t(i)] = (i * 37) % 20000 - 10000;
    const std::string file = dir.write("slices.wav", Mono16(tenThousand));
    struct Case {
        const char* name;
        int32_t source, count, bits, minWindow, maxWindow, bandlimit;
        int slotSamples; // slot 1's sample length, 0 for none
        int waves, size, first, last;
    };
    // A count of 0 lets the builder derive the number of waves, and a slice count is the whole
    // slices that fit: 10000 / 256 gives 39, 50000 / 1000 gives 50, and 200000 / 1000 gives 200,
    // held to 128. The wave size is 2 to the power of bits, with bits held to 1 through 13, so 20
    // gives 8192 and 0 gives 2. The INT32 rows have sums or differences that overflow 32 bits
    // unless the builder widens or limits them first.
    const Case cases[] = {
        {"file slices of the wave size", 1, 0, 8, 1, 127, 0, 0, 39, 256, 1, 127},
        {"slices of 1000 samples", 2, 1000, 8, 1, 127, 0, 50000, 50, 256, 1, 127},
        {"at most 128 slices", 2, 1000, 8, 1, 127, 0, 200000, 128, 256, 1, 127},
        {"level spacing", 0, 1, 7, 1, 63, 1, 0, 1, 128, 1, 32},
        {"bits above the builder's range", 0, 1, 20, 1, 10, 0, 0, 1, 8192, 1, 10},
        {"first level below 1 and last below first", 0, 1, 8, -3, -9, 0, 0, 1, 256, 1, 1},
        {"negative level spacing as none", 0, 1, 8, 1, 20, -1, 0, 1, 256, 1, 20},
        {"windows 2^32 apart with a level spacing", 0, 1, 8, INT32_MIN, INT32_MAX, 3, 0, 1, 256, 1, 1},
        {"level spacing at the top of its range", 0, 1, 8, 1, 127, INT32_MAX, 0, 1, 256, 1, 1},
        {"level spacing one below the top", 0, 1, 8, 1, 127, INT32_MAX - 1, 0, 1, 256, 1, 1},
        {"bits 1 or less", 0, 1, 0, 5, 9, 0, 0, 1, 2, 1, 1},
        {"source outside the list as waves", 25, 0, 8, 1, 8, 0, 3000, 1, 256, 1, 8},
        {"layered source without samples counts the slots", 11, 0, 8, 1, 8, 0, 0, 1, 256, 1, 8},
    };
    MessageCapture messages;
    for (const Case& c : cases) {
        TableRig rig;
        rig.Settings(c.source, c.count, c.bits, c.minWindow, c.maxWindow, c.bandlimit);
        // Every row gets both a file and a wave reference, so the source setting alone decides
        // which one counts.
        SetText(rig.w().SampleFile[0], file);
        rig.w().WaveRefs[0][0] = 818;
        if (c.slotSamples) rig.SlotSample(c.slotSamples);
        rig.w().Rebuild[0] = 1;
        const XWaveTable& t = rig.Build();
        EXPECT_EQ(t.Count, c.waves) << c.name;
        EXPECT_EQ(t.Size, c.size) << c.name;
        EXPECT_EQ(t.First, c.first) << c.name;
        EXPECT_EQ(t.Last, c.last) << c.name;
        EXPECT_EQ(rig.w().Rebuild[0], 0) << c.name;
        // Must hold before the next line walks the data.
        ASSERT_NE(t.Data, nullptr) << c.name;
        EXPECT_TRUE(AllFinite(t.Data, size_t(WaveStride(t) * t.Count))) << c.name;
    }
    // Settings outside the range are corrected silently; none of the rows may raise a message.
    EXPECT_TRUE(messages.messages.empty());
}

// A new sample in a slot rebuilds the part wavetables made from it that a lane plays, whichever
// lane that is, and leaves the flag on a table no lane plays.
TEST(PartWavetables, ANewSlotBufferRebuildsTheTablesTheLanesPlay) {
    TableRig rig;
    XPatch& p = rig.part.p();
    rig.SlotSample(50000);
    // Both tables get the same settings, so only the lane assignment below can explain a different
    // outcome.
    for (int t : {1, 2}) {
        rig.w().Source[t] = 2; // slices of slot 1's sample
        rig.w().Count[t] = 1000;
        rig.w().Bits[t] = 8;
        rig.w().MinWindow[t] = 1;
        rig.w().MaxWindow[t] = 8;
        rig.w().Bandlimit[t] = 0;
    }
    p.OscWaveform[0] = kPartWavetableFirstId + 2; // lane 1 plays table 2, no lane plays table 1
    const int frames = 64;
    // Room for 64 frames plus 2 floats before and 6 after. Memory from the aligned operator new
    // must be released with the matching aligned delete, and the block's start is passed along
    // with the play pointer because only the start can be freed.
    auto* block = static_cast<float*>(::operator new[](sizeof(float) * (frames + 8), std::align_val_t(16)));
    std::fill(block, block + frames + 8, 0.0f);
    PublishGrainBuffer(p, 1, block + 2, double(frames), block);
    // The flag is already down when the publish call returns, so the rebuild happens within it.
    EXPECT_EQ(rig.w().Rebuild[2], 0);
    EXPECT_NE(rig.w().Waves[2].Data, nullptr);
    // 50000 / 1000 = 50 slices: the table is cut from the slot's source sample, not from the 64
    // published frames.
    EXPECT_EQ(rig.w().Waves[2].Count, 50);
    EXPECT_EQ(rig.w().Rebuild[1], 1);
}

TEST(PartWavetables, EmptySlotsCrossfadeBetweenTheirNeighbours) {
    TableRig rig;
    // With a count of 0 the last filled reference sets the length: slot 9 gives 10 waves.
    rig.Settings(0, 0, 8, 1, 64, 0);
    rig.w().WaveRefs[0][0] = 818; // the first basic wave
    rig.w().WaveRefs[0][9] = 832; // the last one
    const XWaveTable& t = rig.Build();
    ASSERT_EQ(t.Count, 10);
    const float* a = LevelData(t, 0, t.Last);
    const float* b = LevelData(t, 9, t.Last);
    float spread = 0.0f;
    for (int i = 0; i < t.Size; ++i) spread = std::max(spread, std::fabs(a[i] - b[i]));
    // If both ends were alike, the crossfade check below would pass on plain copies.
    ASSERT_GT(spread, 0.1f) << "two different waves";
    // Wave m lies m ninths of the way from wave 0 to wave 9, so wave 3 is a + (b - a) / 3.
    for (int m = 1; m <= 8; ++m) {
        const float* x = LevelData(t, m, t.Last);
        for (int i = 0; i < t.Size; i += 17)
            ASSERT_NEAR(x[i], a[i] + (b[i] - a[i]) * float(m) / 9.0f, 1e-4f) << m << " " << i;
    }
}

TEST(PartWavetables, EmptyAndOversizedTablesAreTheEmptyStaticTable) {
    for (bool oversized : {false, true}) {
        TableRig rig;
        if (oversized) {
            // 128 waves of 8192 samples at 4095 levels come to about 4.3 billion floats, too many
            // to build.
            rig.Settings(0, 128, 13, 1, 4095, 0);
            rig.w().WaveRefs[0][127] = 818;
        } else {
            rig.Settings(0, 0, 8, 1, 64, 0);
        }
        const XWaveTable& t = rig.Build();
        EXPECT_EQ(t.Count, 1) << oversized;
        EXPECT_EQ(t.Size, 0) << oversized;
        EXPECT_NE(t.Static, 0) << oversized;
        // Even the empty table has a data pointer, so size 0, not null, marks it as empty.
        EXPECT_NE(t.Data, nullptr) << oversized;
    }
}

TEST(PartWavetables, TheSampleLayerAddsToTheReferencedWaves) {
    TableRig plain, layered;
    for (TableRig* r : {&plain, &layered}) {
        // Only the source differs between the rigs. Both hold the same sample, which the plain one
        // must ignore.
        r->Settings(r == &plain ? 0 : 11, 0, 8, 1, 32, 0);
        r->w().WaveRefs[0][0] = 818;
        r->w().WaveRefs[0][3] = 826;
        // Four slices of 256 match the four waves that the reference in slot 3 calls for.
        r->SlotSample(4 * 256);
    }
    const XWaveTable& a = plain.Build();
    const XWaveTable& b = layered.Build();
    ASSERT_EQ(a.Count, 4);
    ASSERT_EQ(b.Count, 4);
    // The difference is the slot's slices, resampled to the wave size: slice 0 of sin(0.01 i).
    const float* x = LevelData(a, 0, a.Last);
    const float* y = LevelData(b, 0, b.Last);
    double energy = 0.0;
    for (int i = 0; i < a.Size; ++i) energy += double(y[i] - x[i]) * double(y[i] - x[i]);
    // Shows only that the layer is present; its exact gain is left open.
    EXPECT_GT(energy, 1.0);
}

} // namespace
} // namespace mv::test
