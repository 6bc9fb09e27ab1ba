#pragma once
// The envelope editor without its window: which patch cells make up one lane of an envelope,
// where its points lie on a display of a given size, how a click or drag edits them (EditAt),
// which stage a right click picks, and the grid.
//
// Positions are kept in double: a stored time can be huge or not a number, and summing whole
// pixels in int32 would overflow. A time that is not a number or negative counts as 0; a point
// beyond kMaxPixel is put there. A grid or snap step under one pixel (a clocked "/1000") is no
// grid at all: a zero step would never end the grid loop and would divide the snap by zero.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/patch/XPatch.h"

namespace mv {

inline constexpr int kEnvelopeStages = 10; // stages 0..9; stage 10 belongs to the engine

// One lane of one envelope: pointers to the lane's element of each four-lane cell.
struct EnvelopeCells {
    float* Start = nullptr;
    std::array<float*, kEnvelopeStages> Time{};
    std::array<float*, kEnvelopeStages> Rate{}; // the derived 1 / time the voices read
    std::array<float*, kEnvelopeStages> Level{};
    std::array<int32_t*, kEnvelopeStages> Curve{};
    bool Clocked = false;
    int32_t Lane = 1;   // 1..4
    int32_t Number = 0; // the opener's tag: 1..4 Env, 5..8 AuxEnv, -1..-8 operator envelopes
};

// The cells for an opener's tag (see EnvelopeCells::Number); false for any other tag.
bool BindEnvelope(XPatch& patch, int32_t tag, EnvelopeCells& cells);

// The selectors' items; a stored value that is not one of them reads as the default.
std::span<const int32_t> EnvelopeDurations(); // 1..10, 12, .., 300
std::span<const int32_t> EnvelopeGrids();     // 0 (none), 2, 4, .., 1000
int32_t ClampedDuration(int32_t stored);      // default 10
int32_t ClampedRange(int32_t stored);         // 0..7, default 0
int32_t ClampedGrid(int32_t stored);          // default 0

struct EnvelopeView {
    int32_t Width = 1000, Height = 400; // of the display
    int32_t Duration = 10;
    int32_t Range = 0; // level zoom: factor Range + 1
    int32_t Grid = 0;
    bool Clocked = false;

    int32_t W1() const { return Width - 1; }
    int32_t H1() const { return Height - 1; }
    double Span() const { return Duration > 0 ? Duration : 10; }
    double Factor() const { return ClampedRange(Range) + 1; }
    double XScale() const { return W1() > 0 ? W1() / Span() : 0.0; }
    // y of a level: +range at the top, 0 in the middle; NaN as 0.
    int32_t LevelY(double level) const;
    // The pixels between grid lines (and snap positions); 0: none.
    int32_t GridStep() const;
};

struct EnvelopePoint {
    double X = 0.0;
    int32_t Y = 0;
};
using EnvelopePoints = std::array<EnvelopePoint, kEnvelopeStages + 1>;

inline constexpr double kMaxPixel = 1e9;

EnvelopePoints EnvelopePointsOf(const EnvelopeCells& cells, const EnvelopeView& view);

// The drawn line: from point k to k + 1 through the stage's curve, one vertex per pixel column.
// A zero-width stage is a vertical line and the next stage starts from the level before it.
// curveTable(code) gives a curve's samples (code 0 when the curves are off or the code lies
// outside 0..2047); an empty table draws a straight line. Columns beyond the display are left out.
struct EnvelopeStroke {
    int32_t X = 0, Y = 0;
    bool Move = false;  // start a new line here
    int32_t Stage = -1; // >= 1: the stage number is written at this vertex
};
std::vector<EnvelopeStroke> EnvelopeStrokes(const EnvelopeCells& cells, const EnvelopeView& view, bool curves,
                                            const std::function<std::span<const float>(int32_t)>& curveTable);

namespace envkeys {
inline constexpr uint32_t Shift = 1, Alt = 2, Ctrl = 4;
}

// The edit in progress: one drag moves one point.
struct EnvelopeEdit {
    int32_t CurrentStage = -1; // -1 undecided, 0 start, 1..10 stages 0..9
    int32_t KeyStage = -1;     // a held key: 0 start ("S"), 1..10 ("0".."9")
    int32_t Stage = -1;        // the "Stage" selector: -1 Auto
    int32_t LastX = 0, LastY = 0;
    double LastLevel = 0.0;
    bool ZeroLock = false;
    double LockAnchor = 0.0;
    std::string Status;

    void Begin(int32_t x, int32_t y) {
        CurrentStage = -1;
        LastX = x;
        LastY = y;
    }
    void KeyDown(char key);
    void KeyUp() {
        KeyStage = -1;
        ZeroLock = false;
    }
};

// One click or drag position; false when nothing changed (beyond an edge already reached, or a
// display without extent). Writes the start, or the stage's time, rate and level cells.
bool EditAt(EnvelopeEdit& edit, const EnvelopeCells& cells, const EnvelopeView& view, int32_t x, int32_t y,
            uint32_t keys);

// The stage a right click at x picks for the curve list, or -1.
int32_t EnvelopeSegmentAt(const EnvelopeCells& cells, const EnvelopeView& view, int32_t x);

} // namespace mv
