/*
 * Maps one lane of envelope cells to pixel points on a display and turns pointer positions back
 * into cell values. BindEnvelope collects the lane's pointers, and EnvelopePointsOf lays them out
 * as running x positions and level heights. Drawing, editing and stage picking each compute those
 * points afresh from the cells, so they share one layout and see the latest stored values. Cells
 * are read and written through relaxed loads and stores.
 */
#include "engine/auxeditors/EnvelopeModel.h"

#include <algorithm>
#include <cmath>

#include "common/Numbers.h"
#include "common/RelaxedCells.h"

namespace mv {
namespace {

constexpr auto kDurations = [] {
    std::array<int32_t, 46> d{};
    int n = 0;
    for (int v = 1; v <= 10; ++v) d[n++] = v;
    for (int v : {12, 16, 20, 24, 30, 32, 36, 40, 48, 50, 60, 64}) d[n++] = v;
    for (int v = 70; v <= 300; v += 10) d[n++] = v;
    return d;
}();
constexpr std::array<int32_t, 14> kGrids{0, 2, 4, 5, 8, 10, 20, 40, 50, 100, 200, 400, 500, 1000};
// The three groups hold 10, 12 and 24 values. With a spare slot in the array the last entry would
// be 0 and this would fail to compile.
static_assert(kDurations.back() == 300);

// The nearest integer, halves to even (the rounding mode is never changed here).
double nint(double v) {
    return std::nearbyint(v);
}

double timeOf(const float* cell, bool clocked) {
    const double t = cell ? LoadRelaxed(*cell) : 0.0f;
    if (!(t > 0.0)) return 0.0; // negative and NaN
    // A clocked time of 0.5 covers two units of the display's span; EditAt divides by 4 to undo
    // this.
    return clocked ? t * 4.0 : t;
}

bool endsAt(const EnvelopePoints& p, int i) {
    // Stage i - 1 has no width and nothing follows it: the envelope ends at point i - 1.
    if (p[size_t(i)].X != p[size_t(i - 1)].X) return false;
    // For the last point there is nothing to loop over, so the missing width alone decides.
    for (int j = i + 1; j <= kEnvelopeStages; ++j)
        if (p[size_t(j)].X != p[size_t(i)].X) return false;
    return true;
}

std::string number(double v) {
    return FormatDouble("####0.#######", v);
}

} // namespace

bool BindEnvelope(XPatch& p, int32_t tag, EnvelopeCells& c) {
    // Resetting first means an unknown tag leaves null pointers, which the readers and EditAt
    // check for, and not the cells of an earlier binding.
    c = EnvelopeCells{};
    c.Number = tag;
    if (tag >= 1 && tag <= 8) {
        const bool aux = tag > 4;
        // Tag 6 is an AuxEnv tag: l becomes 1 and Lane 2.
        const int l = (aux ? tag - 4 : tag) - 1;
        c.Lane = l + 1;
        c.Start = aux ? &p.AuxEnvStart[l] : &p.EnvStart[l];
        c.Clocked = (aux ? p.AuxEnvClocked[l] : p.EnvClocked[l]) != 0;
        for (int k = 0; k < kEnvelopeStages; ++k) {
            c.Time[size_t(k)] = aux ? &p.AuxEnvTime[k][l] : &p.EnvTime[k][l];
            c.Rate[size_t(k)] = aux ? &p.Derived.AuxEnvRate[k][l] : &p.Derived.EnvRate[k][l];
            c.Level[size_t(k)] = aux ? &p.AuxEnvLevel[k][l] : &p.EnvLevel[k][l];
            c.Curve[size_t(k)] = aux ? &p.AuxEnvCurve[k][l] : &p.EnvCurve[k][l];
        }
        return true;
    }
    if (tag >= -8 && tag <= -1) {
        // Tag -6 gives op 6, group 1, l 1 and so Lane 2. Clocked stays false for these envelopes.
        const int op = -tag, g = op > 4 ? 1 : 0, l = (op - 1) % 4;
        c.Lane = l + 1;
        c.Start = &p.OPEnvStart[g][l];
        for (int k = 0; k < kEnvelopeStages; ++k) {
            c.Time[size_t(k)] = &p.OPEnvTime[g][k][l];
            c.Rate[size_t(k)] = &p.Derived.OpEnvRate[g][k][l];
            c.Level[size_t(k)] = &p.OPEnvLevel[g][k][l];
            c.Curve[size_t(k)] = &p.OPEnvCurve[g][k][l];
        }
        return true;
    }
    return false;
}

std::span<const int32_t> EnvelopeDurations() {
    return kDurations;
}
std::span<const int32_t> EnvelopeGrids() {
    return kGrids;
}
int32_t ClampedDuration(int32_t v) {
    return std::find(kDurations.begin(), kDurations.end(), v) != kDurations.end() ? v : 10;
}
int32_t ClampedRange(int32_t v) {
    return v >= 0 && v <= 7 ? v : 0;
}
int32_t ClampedGrid(int32_t v) {
    return std::find(kGrids.begin(), kGrids.end(), v) != kGrids.end() ? v : 0;
}

int32_t EnvelopeView::LevelY(double level) const {
    if (std::isnan(level)) level = 0.0;
    const double y = nint((1.0 - level / Factor()) * (Height / 2));
    // Clamped while still a double, because a huge level would not fit int32. At height 400 and
    // factor 1, level 1 gives 0, level 0 gives 200, and level -1 gives 400, cut to 399.
    return int32_t(std::clamp(y, 0.0, double(std::max(H1(), 0))));
}

int32_t EnvelopeView::GridStep() const {
    const int32_t g = ClampedGrid(Grid);
    if (g == 0 || W1() < 1) return 0;
    // At width 1000 and duration 10 a clocked grid of 4 gives 99.9, rounded to 100 pixels. A grid
    // of 1000 gives about 0.4, which rounds to 0 and means no grid.
    const double step = Clocked ? nint(XScale() * 4.0 / g) : nint(double(W1()) / g);
    return step >= 1.0 ? int32_t(step) : 0;
}

EnvelopePoints EnvelopePointsOf(const EnvelopeCells& c, const EnvelopeView& v) {
    EnvelopePoints p{};
    p[0] = {0.0, v.LevelY(c.Start ? LoadRelaxed(*c.Start) : 0.0f)};
    double x = 0.0;
    for (int k = 0; k < kEnvelopeStages; ++k) {
        // Each width is rounded before it is added, so positions are whole pixels and the equality
        // tests on X elsewhere are exact. The cap also keeps X within int32 for the later casts.
        x = std::min(x + nint(std::min(v.XScale() * timeOf(c.Time[size_t(k)], c.Clocked), kMaxPixel)),
                     kMaxPixel);
        const float level = c.Level[size_t(k)] ? LoadRelaxed(*c.Level[size_t(k)]) : 0.0f;
        p[size_t(k + 1)] = {x, v.LevelY(level)};
    }
    return p;
}

std::vector<EnvelopeStroke>
EnvelopeStrokes(const EnvelopeCells& c, const EnvelopeView& v, bool curves,
                const std::function<std::span<const float>(int32_t)>& curveTable) {
    std::vector<EnvelopeStroke> out;
    const EnvelopePoints p = EnvelopePointsOf(c, v);
    const int64_t right = v.W1();
    // The height the drawn line has reached, which can differ from the stored point's Y after a
    // curve or a zero-width stage.
    int32_t y = p[0].Y;
    for (int k = 0; k < kEnvelopeStages; ++k) {
        const auto x0 = int64_t(p[size_t(k)].X), x1 = int64_t(p[size_t(k + 1)].X);
        const int32_t y1 = p[size_t(k + 1)].Y;
        if (x0 > right) break;
        EnvelopeStroke move{int32_t(x0), y, true, -1};
        if (x0 == x1) {
            out.push_back(move);
            out.push_back({int32_t(x1), y1, false, -1});
            continue; // the next stage starts from the level before this one
        }
        // The number goes only to stages after the first whose level differs from where the line
        // stands.
        if (k > 0 && y1 != y) move.Stage = k;
        out.push_back(move);
        int32_t code = curves && c.Curve[size_t(k)] ? LoadRelaxed(*c.Curve[size_t(k)]) : 0;
        if (code < 0 || code > 2047) code = 0;
        const std::span<const float> t = curveTable ? curveTable(code) : std::span<const float>{};
        const double width = double(x1 - x0);
        auto at = [&](int64_t x) {
            double f = double(x - x0) / width;
            if (t.size() >= 2) {
                const auto s = double(t.size() - 1);
                // Picks a sample without interpolating: with 5 samples, 0.6 * 4 = 2.4 takes index
                // 2, and the end of the stage takes index 4.
                f = t[size_t(std::clamp(std::trunc(f * s), 0.0, s))];
            }
            return int32_t(nint((y1 - y) * f + y));
        };
        // Stops one column past the right edge, so a stage of up to a billion pixels adds no more
        // vertices than the display has columns.
        const int64_t last = std::min(x1, right + 1);
        for (int64_t x = x0 + 1; x <= last; ++x) out.push_back({int32_t(x), at(x), false, -1});
        // The curve's last sample need not be 1, so the next stage starts where the line really
        // ended. The lambda reads y as its starting height, so y may change only after the loop.
        y = at(x1);
    }
    return out;
}

void EnvelopeEdit::KeyDown(char key) {
    if (key >= '0' && key <= '9')
        KeyStage = key - '0' + 1;
    else if (key == 'S' || key == 's')
        KeyStage = 0;
    else
        KeyStage = -1;
    // The test on ZeroLock keeps the first anchor when the key repeats while held.
    if ((key == 'Z' || key == 'z') && !ZeroLock) {
        ZeroLock = true;
        LockAnchor = LastLevel;
    }
}

bool EditAt(EnvelopeEdit& e, const EnvelopeCells& c, const EnvelopeView& v, int32_t x, int32_t y,
            uint32_t keys) {
    const int32_t w1 = v.W1();
    if (w1 < 1 || v.Height < 2) return false;
    const double range = v.Factor(), perPixel = v.Span() / w1;
    // The first position past an edge is still handled, clamped to the edge; further ones are
    // dropped.
    if ((x < 0 && e.LastX == 0) || (x > w1 && e.LastX == w1)) return false;
    x = std::clamp(x, 0, w1);
    y = std::clamp(y, 0, v.Height - 1);
    e.LastX = x;
    e.LastY = y;

    double level = (keys & envkeys::Alt) ? 0.0 : std::clamp(1.0 - 2.0 * y / (v.Height - 1), -1.0, 1.0);
    // Shift comes after Alt and so wins over it. LastLevel is kept in -1..1, before the zoom
    // factor is applied.
    if (keys & envkeys::Shift) level = e.LastLevel;
    // With an anchor of 0.5 the level stops at 0 instead of going negative. An anchor of 0 holds
    // back neither side.
    if (e.ZeroLock && ((e.LockAnchor > 0 && level < 0) || (e.LockAnchor < 0 && level > 0))) level = 0.0;
    e.LastLevel = level;

    // A held key overrides the selector and also changes it, so the choice outlasts the key.
    if (e.KeyStage >= 0) e.CurrentStage = e.Stage = e.KeyStage;
    if (e.CurrentStage == -1) e.CurrentStage = e.Stage;

    if ((keys & envkeys::Ctrl) && v.GridStep() > 0) {
        const double step = v.GridStep();
        // With a step of 100, x 140 snaps to 100 and x 160 to 200. LastX keeps the unsnapped
        // position for the edge test.
        x = int32_t(nint(x / step) * step);
    }
    const EnvelopePoints p = EnvelopePointsOf(c, v);
    if (e.CurrentStage == -1) {
        if (x == 0) {
            e.CurrentStage = 0;
        } else {
            // Takes the first point at or right of x, or the unused stage just behind the end.
            // With points at 0, 100, 300 and all later ones at 300, a click at 500 stops at i = 3
            // and so extends the envelope.
            for (int i = 1; i <= kEnvelopeStages; ++i) {
                e.CurrentStage = i;
                if (p[size_t(i)].X >= x || endsAt(p, i)) break;
            }
        }
    }
    e.CurrentStage = std::clamp(e.CurrentStage, 0, kEnvelopeStages);
    level *= range;
    std::string prefix;
    if (e.CurrentStage == 0) {
        if (c.Start) StoreRelaxed(*c.Start, float(level));
    } else {
        const int k = e.CurrentStage - 1;
        // Time is measured from the preceding point, so dragging to its left gives 0 and not a
        // negative time.
        double t = std::max((x - p[size_t(k)].X) * perPixel, 0.0);
        if (c.Clocked) t /= 4.0;
        if (c.Time[size_t(k)]) StoreRelaxed(*c.Time[size_t(k)], float(t));
        if (c.Level[size_t(k)]) StoreRelaxed(*c.Level[size_t(k)], float(level));
        // The rate must be stored along with the time it derives from. The floor of 0.0001 avoids
        // dividing by zero and caps the rate at 10000.
        if (c.Rate[size_t(k)]) StoreRelaxed(*c.Rate[size_t(k)], float(1.0 / std::max(t, 0.0001)));
        prefix = "S:" + std::to_string(k) + " T:" + number(t) + " ";
    }
    e.Status = "[" + prefix + "L:" + number(level) + "]";
    return true;
}

int32_t EnvelopeSegmentAt(const EnvelopeCells& c, const EnvelopeView& v, int32_t x) {
    if (x < 1 || x > v.W1()) return -1;
    const EnvelopePoints p = EnvelopePointsOf(c, v);
    for (int i = 1; i <= kEnvelopeStages; ++i) {
        // Point i closes stage i - 1: with points at 0, 100 and 300, x 150 finds i = 2 and returns
        // 1.
        if (p[size_t(i)].X >= x) return endsAt(p, i) ? -1 : i - 1;
    }
    return -1;
}

} // namespace mv
