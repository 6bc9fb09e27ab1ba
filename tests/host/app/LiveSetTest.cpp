// The live set's list (reordering), its fade on an injected clock, its wait, and the wave reader.
#include "host/app/LiveSet.h"
#include "host/app/LiveWave.h"
#include "tests/host/app/WaveImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds small live sets and in-memory wave images and compares what the code makes of them with
// values worked out by hand. The list tests start from the same five entries, of which only B is
// marked done, in a box tall enough for the buttons to keep their full width of 96. A drop changes
// the set in place, so each drop case gets a fresh one. The fade test passes in its own level
// setter and sleep, so it needs no real waiting, and the wave tests look at the converted
// channels.
dv::LiveSet fiveEntries() {
    dv::LiveSet live;
    live.Build({{"A", "a.dvp"}, {"B", "b.dvp"}, {"C", "c.dvp"}, {"D", "d.dvp"}, {"E", "e.dvp"}},
               {false, true, false, false, false}, 96, 400);
    return live;
}

// Besides joining the names, this checks that each button's tag and top match its entry's present
// index, so a reordering compared through it also shows that the buttons were renumbered and
// moved.
std::string order(const dv::LiveSet& live) {
    std::string names;
    for (int32_t i = 0; i < live.Count(); ++i) {
        const auto& e = live.Entries[static_cast<size_t>(i)];
        names += e.Name;
        EXPECT_EQ(e.Button.Tag, i);
        EXPECT_EQ(e.Button.Top, i * dv::kLiveButtonHeight);
    }
    return names;
}

TEST(LiveSet, ButtonsShowTheDoneFlagsAndFitTheBox) {
    dv::LiveSet live = fiveEntries();
    EXPECT_EQ(live.Entries[1].Button.Colour, dv::kDoneColour);
    EXPECT_EQ(live.Entries[0].Button.Colour, dv::kDefaultColour);
    EXPECT_EQ(live.Entries[0].Button.Width, 96);
    // The width falls by 16, from 96 to 80. The flag list may be shorter than the entries: here it
    // is empty for three of them.
    live.Build({{"A", "a"}, {"B", "b"}, {"C", "c"}}, {}, 96,
               50); // taller than the box: room for a scroll bar
    EXPECT_EQ(live.Entries[0].Button.Width, 80);
}

TEST(LiveSet, DroppingAButtonPlacesItsEntryBeforeTheTarget) {
    struct Case {
        int32_t source, dest;
        std::string result;
    };
    // The target is an index from before the move: A (0) dropped on E (4) lands before E, giving
    // BCDAE, not at the end. An index outside the list, such as 9, changes nothing.
    const Case cases[] = {
        {1, 2, "ABCDE"}, // onto the button right below: nothing moves
        {4, 0, "EABCD"}, {0, 4, "BCDAE"}, {3, 1, "ADBCE"}, {2, 2, "ABCDE"}, {0, 9, "ABCDE"},
    };
    for (const Case& c : cases) {
        dv::LiveSet live = fiveEntries();
        live.Drop(c.source, c.dest);
        EXPECT_EQ(order(live), c.result) << c.source << " onto " << c.dest;
    }
    dv::LiveSet live = fiveEntries();
    // CurrentButton names D by its button's Id and LiveIndex by its position, so the position has
    // to follow the moves: 3 becomes 0, and stays 0 when E is then placed behind D.
    live.CurrentButton = live.Entries[3].Button.Id; // D is current
    live.LiveIndex = 3;
    live.Drop(3, 0);
    EXPECT_EQ(live.LiveIndex, 0);
    live.Drop(4, 1);
    EXPECT_EQ(order(live), "DEABC");
    EXPECT_EQ(live.LiveIndex, 0);
    EXPECT_EQ(live.WaveFor("x"), "");
    // The order is now DEABC, so C is at 4; the upper-case name shows that the lookup ignores
    // case.
    EXPECT_EQ(live.IndexOfProject("C.DVP"), 4);
}

TEST(LiveSet, FadeStepsOnAnInjectedClock) {
    struct Case {
        int32_t fadeMs;
        bool stopped;
        // Expected sleeps of 1 ms: as many as fadeMs, half of that when stopped is set, none for a
        // zero or negative time.
        int32_t steps;
    };
    for (const Case c :
         {Case{1000, false, 1000}, Case{1000, true, 500}, Case{0, false, 0}, Case{-5, true, 0}}) {
        std::vector<float> levels{0.5f, 0.5f, 1.0f, 0.0f, 0.8f};
        const std::vector<float> saved = levels;
        int32_t sleeps = 0;
        float halfway = -1.0f;
        dv::FadeOutLevels(
            saved, c.fadeMs, c.stopped, [&](int32_t k, float v) { levels[static_cast<size_t>(k)] = v; },
            [&](uint32_t ms) {
                EXPECT_EQ(ms, 1u);
                // The level that began at 1.0 must be 0.5 at sleep 500 of 1000, or 250 of 500. A
                // step is at least 0.001, so the tolerance of 1e-6 also catches a fade that is one
                // step off.
                if (++sleeps == c.steps / 2) halfway = levels[2];
            });
        EXPECT_EQ(sleeps, c.steps) << c.fadeMs;
        for (float v : levels) EXPECT_EQ(v, 0.0f) << c.fadeMs;
        // Without steps the sleep callback never runs and halfway keeps its -1, yet the levels
        // must still have reached zero.
        if (c.steps > 0) {
            EXPECT_NEAR(halfway, 0.5f, 1e-6f);
        }
    }
    EXPECT_EQ(dv::DrainWaitMs(44100.0, 512), 344u);
    EXPECT_EQ(dv::DrainWaitMs(48000.0, 0), 0u);
}

using dvtest::waveImage;

TEST(LiveWave, SampleFormats) {
    struct Case {
        uint16_t tag;
        int16_t bits;
        std::vector<uint8_t> data;
        float left, right;
    };
    const float minusOneF = -1.0f;
    uint8_t floatBytes[4];
    std::memcpy(floatBytes, &minusOneF, 4);
    // Each case is one little-endian stereo frame, left sample first. Integers are divided by
    // their largest positive value, so 00 80 in 16 bits becomes -32768 / 32767, slightly below -1.
    // Samples of 8 bits are unsigned around 128: 00 gives -128 / 127.
    const Case cases[] = {
        {1, 8, {0x00, 0xFF}, -128.0f / 127.0f, 127.0f / 127.0f},
        {1, 16, {0x00, 0x80, 0xFF, 0x7F}, -32768.0f / 32767.0f, 1.0f},
        {1, 24, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40}, -8388608.0f / 8388607.0f, 4194304.0f / 8388607.0f},
        {1, 32, {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}, float(-2147483648.0 / 2147483647.0), 1.0f},
        {3, 32, {floatBytes[0], floatBytes[1], floatBytes[2], floatBytes[3], 0, 0, 0, 0}, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        dv::LiveWaveData w;
        ASSERT_TRUE(dv::ReadLiveWave(waveImage(c.tag, 2, c.bits, c.data), w)) << c.bits;
        ASSERT_EQ(w.Frames(), 1) << c.bits;
        EXPECT_FLOAT_EQ(w.Left[0], c.left) << c.bits;
        EXPECT_FLOAT_EQ(w.Right[0], c.right) << c.bits;
    }
}

TEST(LiveWave, FilesThatPlayNothingOrSilence) {
    dv::LiveWaveData w;
    const std::vector<uint8_t> four(8, 0x40);
    EXPECT_FALSE(dv::ReadLiveWave(waveImage(1, 1, 16, four), w)) << "mono";
    EXPECT_FALSE(dv::ReadLiveWave(waveImage(1, 4, 16, four), w)) << "four channels";
    EXPECT_FALSE(dv::ReadLiveWave(waveImage(0xFFFE, 2, 16, four), w)) << "extensible";
    EXPECT_FALSE(dv::ReadLiveWave(waveImage(1, 2, 4, four), w)) << "fewer than 8 bits";
    EXPECT_FALSE(dv::ReadLiveWave(waveImage(1, 2, 16, {}), w)) << "empty data";
    std::vector<uint8_t> notWave = waveImage(1, 2, 16, four);
    // Byte 8 is the first letter of the WAVE form type, after RIFF and the four-byte length.
    notWave[8] = 'X';
    EXPECT_FALSE(dv::ReadLiveWave(notWave, w));

    // A data chunk that claims 2 GB: only what the file holds is taken.
    ASSERT_TRUE(dv::ReadLiveWave(waveImage(1, 2, 16, four, 0x7FFFFFF0), w));
    // The 8 bytes present make 2 frames of 4 bytes each, whatever length the chunk claims.
    EXPECT_EQ(w.Frames(), 2);
    EXPECT_FLOAT_EQ(w.Left[1], float(0x4040) / 32767.0f);

    // Sample sizes that cannot be converted play silence of the wave's length.
    ASSERT_TRUE(dv::ReadLiveWave(waveImage(1, 2, 64, std::vector<uint8_t>(32, 0x55)), w));
    EXPECT_EQ(w.Frames(), 2);
    EXPECT_EQ(w.Left[0], 0.0f);
    // The float tag does not help at 64 bits: only the 32-bit float case above is converted.
    ASSERT_TRUE(dv::ReadLiveWave(waveImage(3, 2, 64, std::vector<uint8_t>(32, 0x55)), w));
    EXPECT_EQ(w.Right[1], 0.0f);
}

} // namespace
