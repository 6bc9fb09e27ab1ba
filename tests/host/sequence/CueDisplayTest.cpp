// The display line of the song: the order of its runs, the colours of the cues in the bar before
// them and the count-in numbers on that bar's quarters.
#include "host/sequence/CueDisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dv::CueDisplay;
using dv::DisplaySegment;

constexpr int32_t kQuarter = 1000, kBar = 4 * kQuarter;

// ElapsedMs of 3723000 is 1 h, 2 min and 3 s, which the ordering test expects back as the run " *
// 1:02:03". Finished stays at its default, so a test of a finished song sets it on the result.
dv::DisplayLineInput input(int32_t beat, int32_t cueMode) {
    dv::DisplayLineInput in;
    in.PositionText = "pos";
    in.SongLengthText = "len";
    in.LastBeatPosition = beat;
    in.QuarterLength = kQuarter;
    in.CueMode = cueMode;
    in.ElapsedMs = 3723000;
    return in;
}

// Returns the first run with exactly this text, or null when there is none. The pointer leads into
// the vector passed in, so callers keep the line in a local for as long as they use the result.
const DisplaySegment* find(const std::vector<DisplaySegment>& line, const std::string& text) {
    for (const DisplaySegment& s : line)
        if (s.Text == text) return &s;
    return nullptr;
}

TEST(DisplayLine, AHitCountsInThroughTheBarBeforeIt) {
    const std::string hit = "HIT";
    struct Case {
        int32_t beat;
        int32_t cueMode;
        uint32_t colour;
        int32_t countIn;
    };
    // A hit due at 9:0 whose countdown has ended; the bar before it is 8:0 .. 8:3.
    const Case cases[] = {
        {8 * kBar, 2, dv::kCueHitBar, 1},
        {8 * kBar + 3 * kQuarter, 2, dv::kCueHitBar, 4},
        {8 * kBar - kQuarter, 2, dv::kCueBright, 0}, // before the bar
        {8 * kBar + kQuarter, 1, dv::kCueHitBar, 0}, // mode 1 colours, counts nothing
        {8 * kBar + kQuarter, 0, dv::kCueDimmed, 0}, // mode 0: neither
    };
    // Each case gets a fresh display, so no colour or mark carries over from the case before. The
    // hit is due at 36000 and its bar before begins at 32000. Beat 35000 is 3000 into that bar,
    // its fourth quarter, so mode 2 counts 4, while beat 31000 lies one quarter too early and
    // keeps the bright colour.
    for (const Case& c : cases) {
        CueDisplay cues;
        cues.ResetCueDisplay();
        cues.SetCue(CueDisplay::Hit, &hit, 9 * kBar);
        cues.ReachCue(CueDisplay::Hit, 9 * kBar, kQuarter);
        cues.UpdateCueColors(c.cueMode);
        const auto line = dv::BuildDisplayLine(cues, input(c.beat, c.cueMode));
        const DisplaySegment* s = find(line, hit);
        // This has to be an ASSERT, because the lines below read through the pointer.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Colour, c.colour) << c.beat << " mode " << c.cueMode;
        EXPECT_EQ(s->CountIn, c.countIn) << c.beat << " mode " << c.cueMode;
    }
}

TEST(DisplayLine, RunsInOrderAndAKeyChangeCountsInInEveryMode) {
    const std::string hit = "HIT", key = "KEY", kick = "KICK";
    CueDisplay cues;
    cues.ResetCueDisplay();
    cues.SetCue(CueDisplay::Hit, &hit, 12 * kBar);
    cues.SetCue(CueDisplay::Key, &key, 4 * kBar);
    cues.ReachCue(CueDisplay::Key, 4 * kBar, kQuarter);
    cues.SetCue(CueDisplay::Kick, &kick, 6 * kBar);
    cues.UpdateCueColors(0);
    // The beat is 14000 and the key change is due at 16000, so the bar before it began at 12000
    // and this is its third quarter. Hence a count of 3, although the mode is 0. The slots were
    // filled as hit, key, kick, yet the line has to show key, kick, hit.
    const auto line = dv::BuildDisplayLine(cues, input(3 * kBar + 2 * kQuarter, 0));
    std::vector<std::string> texts;
    for (const DisplaySegment& s : line) texts.push_back(s.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"pos", " / len", "KEY", "KICK", "HIT", " * 1:02:03"}));
    EXPECT_EQ(line[0].Colour, dv::kCueBright);
    EXPECT_EQ(line[1].Colour, dv::kCueDark);
    EXPECT_EQ(line[2].Colour, dv::kCueCountIn);
    EXPECT_EQ(line[2].CountIn, 3);
    EXPECT_EQ(line[3].Colour, dv::kCueDimmed); // later than the key change
    EXPECT_EQ(line[4].Colour, dv::kCueDimmed);
}

TEST(DisplayLine, AFinishedSongIsAllDarkWithoutCountIn) {
    const std::string key = "KEY";
    CueDisplay cues;
    cues.ResetCueDisplay();
    cues.SetCue(CueDisplay::Key, &key, 4 * kBar);
    cues.ReachCue(CueDisplay::Key, 4 * kBar, kQuarter);
    // Beat 12000 is the first quarter of the bar before the key change at 16000, where a running
    // song would count in. The dark colours and zero counts therefore come from Finished.
    dv::DisplayLineInput in = input(3 * kBar, 2);
    in.Finished = true;
    for (const DisplaySegment& s : dv::BuildDisplayLine(cues, in)) {
        EXPECT_EQ(s.Colour, dv::kCueDark) << s.Text;
        EXPECT_EQ(s.CountIn, 0) << s.Text;
    }
}

TEST(DisplayLine, EmptySlotsAreLeftOut) {
    CueDisplay cues;
    cues.ResetCueDisplay();
    // The position, the length and the elapsed time remain when no cue is set.
    EXPECT_EQ(dv::BuildDisplayLine(cues, input(0, 1)).size(), 3u);
}

} // namespace
