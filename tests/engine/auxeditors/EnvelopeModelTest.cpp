/*
 * An envelope's times and levels are laid out as pixels, edited by simulated mouse drags and
 * turned into drawing strokes, with exact coordinates expected. BindEnvelope fills the cells with
 * pointers into the patch record, so a write through them changes the patch itself. The view holds
 * the display size, range and grid, while the edit object remembers the stage chosen for a drag. A
 * drag is Begin at the press and then EditAt for the positions that follow; held keys are reported
 * before Begin or between moves. EditAt returns false when it makes no edit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/auxeditors/EnvelopeModel.h"
#include "tests/engine/auxeditors/AuxTestKit.h"

namespace mv {
namespace {

// The cells point into the record owned by p. Members are destroyed in reverse order, so p,
// declared first, outlives them.
class EnvelopeEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // The fatal assertion ends SetUp before the loop can write through pointers that were not
        // bound.
        ASSERT_TRUE(BindEnvelope(*p, 1, cells));
        for (int k = 0; k < kEnvelopeStages; ++k) {
            *cells.Time[size_t(k)] = 0.0f;
            *cells.Level[size_t(k)] = 0.0f;
            *cells.Curve[size_t(k)] = 0;
        }
        *cells.Start = 0.0f;
        // 1000 pixels for 10 s: 100 pixels a second; mid height 200.
        view.Width = 1001;
        // With range 0, y = 200 - 200 * level: level 1 is at 0, level 0 at 200 and level -1 at
        // 400.
        view.Height = 401;
    }
    // Stage k takes its length and end level from pair k, and its end is point k + 1. Stages
    // beyond the list keep what they held, as do the curves.
    void Stages(std::initializer_list<std::pair<float, float>> stages) {
        int k = 0;
        for (auto [t, l] : stages) {
            *cells.Time[size_t(k)] = t;
            *cells.Level[size_t(k)] = l;
            ++k;
        }
    }

    mvtest::PatchPtr p = mvtest::NewPart();
    EnvelopeCells cells;
    EnvelopeView view;
    EnvelopeEdit edit;
};

TEST_F(EnvelopeEditor, OpenerTagsPickTheirCells) {
    // Tags count from 1 in groups of four: 4 gives index 3 and lane 4, and 6 gives index 1 of the
    // Aux arrays and lane 2. Negative tags select the OP arrays, with -6 in the second group. The
    // stage index comes before the lane, so one envelope's cells are not adjacent and need a
    // pointer for each stage.
    struct Case {
        int32_t tag;
        float* start;
        float* time3;
        float* rate3;
        int32_t lane;
    } cases[] = {
        {4, &p->EnvStart[3], &p->EnvTime[3][3], &p->Derived.EnvRate[3][3], 4},
        {6, &p->AuxEnvStart[1], &p->AuxEnvTime[3][1], &p->Derived.AuxEnvRate[3][1], 2},
        {-2, &p->OPEnvStart[0][1], &p->OPEnvTime[0][3][1], &p->Derived.OpEnvRate[0][3][1], 2},
        {-6, &p->OPEnvStart[1][1], &p->OPEnvTime[1][3][1], &p->Derived.OpEnvRate[1][3][1], 2},
    };
    for (const Case& c : cases) {
        EnvelopeCells e;
        ASSERT_TRUE(BindEnvelope(*p, c.tag, e)) << c.tag;
        EXPECT_EQ(e.Start, c.start) << c.tag;
        EXPECT_EQ(e.Time[3], c.time3) << c.tag;
        EXPECT_EQ(e.Rate[3], c.rate3) << c.tag;
        EXPECT_EQ(e.Lane, c.lane) << c.tag;
    }
    p->AuxEnvClocked[1] = 1;
    EnvelopeCells e;
    ASSERT_TRUE(BindEnvelope(*p, 6, e));
    EXPECT_TRUE(e.Clocked);
    for (int32_t bad : {0, 9, -9}) EXPECT_FALSE(BindEnvelope(*p, bad, e)) << bad;
}

TEST_F(EnvelopeEditor, PointsFollowTimesAndLevels) {
    *cells.Start = -1.0f;
    Stages({{1.0f, 1.0f}, {2.0f, 0.5f}, {0.0f, 0.25f}});
    // The stages add up from the left: 1 s ends at 100, 2 s more at 300, and the third adds
    // nothing.
    EnvelopePoints pts = EnvelopePointsOf(cells, view);
    EXPECT_EQ(pts[0].X, 0.0);
    EXPECT_EQ(pts[0].Y, 400);
    EXPECT_EQ(pts[1].X, 100.0);
    EXPECT_EQ(pts[1].Y, 0);
    EXPECT_EQ(pts[2].X, 300.0);
    EXPECT_EQ(pts[2].Y, 100);
    EXPECT_EQ(pts[3].X, 300.0); // zero length
    // Range 8: level 8 at the top, and a start and a stage of one level at one height.
    view.Range = 7;
    *cells.Start = 4.0f;
    *cells.Level[0] = 4.0f;
    // Range 7 spans levels -8 to 8, so level 4 lies at 200 - 200 * 4 / 8 = 100.
    pts = EnvelopePointsOf(cells, view);
    EXPECT_EQ(pts[0].Y, pts[1].Y);
    EXPECT_EQ(pts[0].Y, 100);
    EXPECT_EQ(view.LevelY(8.0), 0);
    EXPECT_EQ(view.LevelY(-80.0), 400);
    // Clocked envelopes show a stored unit as four display units.
    cells.Clocked = true;
    view.Range = 0;
    pts = EnvelopePointsOf(cells, view);
    EXPECT_EQ(pts[1].X, 400.0);
}

TEST_F(EnvelopeEditor, HugeAndBrokenTimesNeitherOverflowNorMove) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Stages({{3e38f, 1.0f},
            {3e38f, 0.0f},
            {nan, nan},
            {-5.0f, 0.0f},
            {std::numeric_limits<float>::infinity(), 0}});
    // Two times of 3e38 add up to more than a float can hold, so positions must stop at kMaxPixel
    // instead of becoming infinite. A NaN time must not spoil the points after it.
    const EnvelopePoints pts = EnvelopePointsOf(cells, view);
    EXPECT_EQ(pts[1].X, kMaxPixel);
    EXPECT_EQ(pts[2].X, kMaxPixel);
    EXPECT_EQ(pts[3].X, kMaxPixel);
    EXPECT_EQ(pts[3].Y, 200); // NaN level as 0
    EXPECT_EQ(pts[5].X, kMaxPixel);
    // Drawing stops at the display's right edge.
    const auto strokes = EnvelopeStrokes(cells, view, true, {});
    ASSERT_FALSE(strokes.empty());
    // Without this stop, a stage reaching kMaxPixel would be walked column by column far outside
    // the display.
    for (const EnvelopeStroke& s : strokes) EXPECT_LE(s.X, view.W1() + 1);
    EXPECT_LT(strokes.size(), 1100u);
}

TEST_F(EnvelopeEditor, GridStepsUnderOnePixelMeanNoGrid) {
    // Unclocked rows divide 1000 pixels by the grid, clocked ones 400, the width of one stored
    // unit. The quotient is rounded: 400 / 500 = 0.8 gives 1, but 400 / 1000 = 0.4 gives 0,
    // meaning no grid.
    struct Case {
        bool clocked;
        int32_t grid;
        int32_t step;
    } cases[] = {
        {false, 4, 250}, {false, 1000, 1}, {true, 4, 100}, {true, 400, 1},
        {true, 500, 1},  {true, 1000, 0},  {false, 0, 0},  {false, 3, 0}, // not one of the items
    };
    for (const Case& c : cases) {
        view.Clocked = c.clocked;
        view.Grid = c.grid;
        EXPECT_EQ(view.GridStep(), c.step) << c.clocked << " /" << c.grid;
    }
    // A width of 1 leaves no distance to divide.
    view.Width = 1;
    view.Grid = 4;
    EXPECT_EQ(view.GridStep(), 0);
}

TEST_F(EnvelopeEditor, AutoPicksTheStageUnderTheClick) {
    Stages({{1.0f, 1.0f}, {2.0f, 0.5f}});
    // At x 0: the start level.
    edit.Begin(0, 100);
    ASSERT_TRUE(EditAt(edit, cells, view, 0, 100, 0));
    EXPECT_EQ(edit.CurrentStage, 0);
    EXPECT_FLOAT_EQ(*cells.Start, 0.5f);
    EXPECT_EQ(edit.Status, "[L:0.5]");
    // Between points 1 and 2: stage 1.
    edit.Begin(150, 300);
    ASSERT_TRUE(EditAt(edit, cells, view, 150, 300, 0));
    EXPECT_EQ(edit.CurrentStage, 2);
    EXPECT_FLOAT_EQ(*cells.Time[1], 0.5f);
    EXPECT_FLOAT_EQ(*cells.Level[1], -0.5f);
    EXPECT_FLOAT_EQ(*cells.Rate[1], 2.0f);
    EXPECT_EQ(edit.Status, "[S:1 T:0.5 L:-0.5]");
    // The drag keeps its stage even when it passes other points.
    ASSERT_TRUE(EditAt(edit, cells, view, 700, 300, 0));
    EXPECT_EQ(edit.CurrentStage, 2);
    EXPECT_FLOAT_EQ(*cells.Time[1], 6.0f);
    // Past the end: the first stage after it, so the envelope grows.
    edit.Begin(900, 0);
    ASSERT_TRUE(EditAt(edit, cells, view, 900, 0, 0));
    EXPECT_EQ(edit.CurrentStage, 3);
    EXPECT_FLOAT_EQ(*cells.Time[2], 2.0f);
    EXPECT_FLOAT_EQ(*cells.Level[2], 1.0f);
}

TEST_F(EnvelopeEditor, ModifiersAndKeys) {
    Stages({{1.0f, 1.0f}, {2.0f, 0.5f}});
    // Holding "3" edits stage 3 wherever the click lands.
    edit.KeyDown('3');
    edit.Begin(500, 0);
    ASSERT_TRUE(EditAt(edit, cells, view, 500, 0, 0));
    EXPECT_EQ(edit.CurrentStage, 4);
    EXPECT_EQ(edit.Stage, 4);
    EXPECT_FLOAT_EQ(*cells.Level[3], 1.0f);
    edit.KeyUp();
    // "S" edits the start.
    edit.KeyDown('S');
    edit.Begin(500, 400);
    ASSERT_TRUE(EditAt(edit, cells, view, 500, 400, 0));
    EXPECT_FLOAT_EQ(*cells.Start, -1.0f);
    edit.KeyUp();
    // A Stage of -1 brings back picking by position, so the next click at 150 finds stage 1.
    edit.Stage = -1;
    // Alt: level 0; Shift: the last level, only the time moves.
    edit.Begin(150, 0);
    // By its height alone, y 0 would give level 1; Alt overrides it.
    ASSERT_TRUE(EditAt(edit, cells, view, 150, 0, envkeys::Alt));
    EXPECT_EQ(*cells.Level[1], 0.0f);
    ASSERT_TRUE(EditAt(edit, cells, view, 250, 0, 0));
    EXPECT_EQ(*cells.Level[1], 1.0f);
    // y 400 would mean level -1, but Shift keeps 1 and only the time follows: (260 - 100) / 100 =
    // 1.6.
    ASSERT_TRUE(EditAt(edit, cells, view, 260, 400, envkeys::Shift));
    EXPECT_EQ(*cells.Level[1], 1.0f);
    EXPECT_FLOAT_EQ(*cells.Time[1], 1.6f);
    // Z holds the level on its side of zero.
    edit.KeyDown('Z');
    ASSERT_TRUE(EditAt(edit, cells, view, 260, 380, 0));
    EXPECT_EQ(*cells.Level[1], 0.0f);
    ASSERT_TRUE(EditAt(edit, cells, view, 260, 20, 0));
    EXPECT_FLOAT_EQ(*cells.Level[1], 0.9f);
    edit.KeyUp();
    EXPECT_FALSE(edit.ZeroLock);
    EXPECT_EQ(edit.KeyStage, -1);
}

TEST_F(EnvelopeEditor, CtrlSnapsToTheGridAndAFineClockedGridDoesNotSnap) {
    Stages({{1.0f, 1.0f}, {2.0f, 0.5f}});
    view.Grid = 4;
    edit.Begin(0, 0);
    edit.Stage = 0;
    edit.CurrentStage = -1;
    edit.Stage = -1;
    edit.Begin(260, 0);
    ASSERT_TRUE(EditAt(edit, cells, view, 260, 0, envkeys::Ctrl));
    EXPECT_FLOAT_EQ(*cells.Time[1], 1.5f); // snapped to 250
    // Clocked "/1000": a step under a pixel; the click lands where it is.
    cells.Clocked = view.Clocked = true;
    view.Grid = 1000;
    *cells.Time[0] = 0.25f; // 100 pixels
    *cells.Time[1] = 0.5f;
    // Point 1 is at 0.25 * 4 * 100 = 100, so 63 pixels remain, or 0.63 display units, stored as a
    // quarter of that. The grid step is 0 here and must not be used as a divisor.
    edit.Begin(163, 0);
    ASSERT_TRUE(EditAt(edit, cells, view, 163, 0, envkeys::Ctrl));
    EXPECT_EQ(edit.CurrentStage, 2);
    EXPECT_FLOAT_EQ(*cells.Time[1], 0.63f / 4.0f);
}

TEST_F(EnvelopeEditor, EdgesAndDisplaysWithoutExtent) {
    edit.Begin(500, 0);
    ASSERT_TRUE(EditAt(edit, cells, view, 5000, 0, 0)); // clamped to the edge
    EXPECT_EQ(edit.LastX, 1000);
    // 5100 is clamped to 1000 as well, so the position has not moved and there is nothing to edit.
    EXPECT_FALSE(EditAt(edit, cells, view, 5100, 0, 0)); // already there
    edit.Begin(0, 0);
    EXPECT_FALSE(EditAt(edit, cells, view, -4, 0, 0));
    // With a width or height of 1 the extent is 0, and a pixel cannot be converted to a time or
    // level.
    view.Width = 1;
    edit.Begin(0, 0);
    EXPECT_FALSE(EditAt(edit, cells, view, 0, 0, 0));
    view.Width = 1001;
    view.Height = 1;
    EXPECT_FALSE(EditAt(edit, cells, view, 10, 0, 0));
}

TEST_F(EnvelopeEditor, AZeroLengthStageIsAVerticalLineAndTheNextStartsFromBeforeIt) {
    *cells.Start = 0.0f;
    Stages({{1.0f, 1.0f}, {0.0f, -1.0f}, {1.0f, 0.0f}});
    const auto strokes = EnvelopeStrokes(cells, view, false, {});
    // Stage 0: 100 columns from y 200 up to 0.
    ASSERT_GE(strokes.size(), 104u);
    EXPECT_TRUE(strokes[0].Move);
    EXPECT_EQ(strokes[100].X, 100);
    EXPECT_EQ(strokes[100].Y, 0);
    // Stage 1: a vertical line at 100 down to 400.
    EXPECT_TRUE(strokes[101].Move);
    EXPECT_EQ(strokes[101].Y, 0);
    EXPECT_EQ(strokes[102].X, 100);
    EXPECT_EQ(strokes[102].Y, 400);
    // Stage 2 starts from y 0 (the level before the vertical line), numbered 2.
    EXPECT_TRUE(strokes[103].Move);
    EXPECT_EQ(strokes[103].Y, 0);
    EXPECT_EQ(strokes[103].Stage, 2);
    EXPECT_EQ(strokes[103 + 100].Y, 200);
}

TEST_F(EnvelopeEditor, CurvesShapeTheLineAndBadCodesDrawAsCodeZero) {
    Stages({{1.0f, 1.0f}});
    *cells.Curve[0] = 5;
    const std::vector<float> square{0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    const std::vector<float> line{0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<int32_t> asked;
    // The codes asked for are recorded in order, so the first belongs to stage 0. Both choices are
    // named vectors of one type, so no temporary copy is made and the span stays valid after the
    // return.
    auto table = [&](int32_t code) {
        asked.push_back(code);
        return std::span<const float>(code == 5 ? square : line);
    };
    // The table index is cut, not rounded: 0.4 * 4 = 1.6 picks sample 1, where rounding would pick
    // 2.
    auto strokes = EnvelopeStrokes(cells, view, true, table);
    EXPECT_EQ(asked.front(), 5);
    EXPECT_EQ(strokes[40].Y, 200); // f 0.4 -> sample 1 -> 0
    EXPECT_EQ(strokes[60].Y, 0);   // f 0.6 -> sample 2 -> 1
    asked.clear();
    *cells.Curve[0] = 4000;
    EnvelopeStrokes(cells, view, true, table);
    EXPECT_EQ(asked.front(), 0);
    asked.clear();
    *cells.Curve[0] = 5;
    EnvelopeStrokes(cells, view, false, table); // curves off
    EXPECT_EQ(asked.front(), 0);
}

TEST_F(EnvelopeEditor, RightClickSegments) {
    Stages({{1.0f, 1.0f}, {2.0f, 0.5f}});
    // A segment excludes its left end and includes its right: 100 still belongs to stage 0 and 101
    // to stage 1, while x 0 belongs to none.
    EXPECT_EQ(EnvelopeSegmentAt(cells, view, 0), -1);
    EXPECT_EQ(EnvelopeSegmentAt(cells, view, 1), 0);
    EXPECT_EQ(EnvelopeSegmentAt(cells, view, 100), 0);
    EXPECT_EQ(EnvelopeSegmentAt(cells, view, 101), 1);
    EXPECT_EQ(EnvelopeSegmentAt(cells, view, 301), -1); // beyond the end
    EXPECT_EQ(EnvelopeSegmentAt(cells, view, 1001), -1);
}

// A value that is not in the list falls back to a fixed default, not to its nearest neighbour:
// range 8 becomes 0 rather than 7, and grid 1001 becomes 0 rather than 1000.
TEST(EnvelopeSettings, StoredValuesAreClampedToTheirItems) {
    EXPECT_EQ(ClampedDuration(300), 300);
    EXPECT_EQ(ClampedDuration(11), 10);
    EXPECT_EQ(ClampedDuration(-5), 10);
    EXPECT_EQ(ClampedRange(7), 7);
    EXPECT_EQ(ClampedRange(8), 0);
    EXPECT_EQ(ClampedGrid(1000), 1000);
    EXPECT_EQ(ClampedGrid(1001), 0);
    EXPECT_EQ(EnvelopeDurations().size(), 46u);
    EXPECT_EQ(EnvelopeGrids().size(), 14u);
}

} // namespace
} // namespace mv
