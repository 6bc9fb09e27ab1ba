#include "engine/dsp/control/ModRows.h"

#include "engine/dsp/voice/ControlLanes.h"
#include "engine/dsp/voice/VoiceGather.h"

namespace mv {
namespace {

using namespace control;

// The route values replace the previous ones; the destinations take the difference.
void Apply(XRouteGroup& g, F4 x, const XVoice* owner) {
    x = Bound(x, kLimit);
    const F4 delta = x - L(g.Output);
    x.Store(g.Output);
    AddToCells(g.Dest, delta, owner);
}

// A shape source of 1.0 stands in for a route without a binding.
F4 LoadShapes(const float* const cells[4]) {
    return F4(cells[0] ? LoadCell(cells[0]) : 1.0f, cells[1] ? LoadCell(cells[1]) : 1.0f,
              cells[2] ? LoadCell(cells[2]) : 1.0f, cells[3] ? LoadCell(cells[3]) : 1.0f);
}

// The route curve: the table read at (|x| or x) + offset, scaled, up to the highest position; the
// sign comes back for tables of 0..1, and the input is added where the curve says so.
F4 Curve(const XRouteGroup& g, F4 x, bool adds) {
    const XLaneTables tables = LaneTables(g.CurveBase);
    const I4 signMask = I4::Load(g.CurveSign);
    const I4 sign = AsInt(x) & signMask;
    const F4 magnitude = AsFloat(AsInt(x) ^ sign);
    const F4 highest = L(g.CurveMax) & tables.Present;
    const F4 position = Min(Max(magnitude + L(g.CurveOffset), F4(0.0f)) * L(g.CurveScale), highest);
    const F4 c = ReadCurve(tables, position, highest, I4(-1), M4(I4::Load(g.CurveInterp)));
    F4 y = AsFloat(AsInt(c) | sign);
    if (adds) y = y + AsFloat(AsInt(x) & I4::Load(g.CurveAdd));
    return y;
}

} // namespace

void FullRows(XRouteGroup& g, const XRowKeys& k, const XRowRun& run, const XVoice* owner) {
    F4 x = LoadCells(g.Source) * L(k.Scale) + L(k.Shift);
    if (run.UseCurve) x = Curve(g, x, run.CurveAdds);
    x = x * Select(x < F4(0.0f), L(k.CurveNegative), L(k.CurvePositive));
    x = AsFloat(AsInt(x) & I4::Load(k.Unipolar));
    x = x * (L(k.Amount) + run.AmountInput);

    F4 gain(1.0f);
    if (run.FadeProgress) {
        F4 progress = L(run.FadeProgress) + L(run.FadeIncrement);
        progress = run.FadeFromZero ? Clamp(progress, 0.0f, 1.0f) : Clamp(progress, -kLimit, 1.0f);
        progress.Store(run.FadeProgress);
        gain = Max(progress, F4(0.0f));
    }
    const F4 smooth = L(k.Smooth);
    const F4 state = Bound(x + smooth * L(run.SmoothState), kLimit);
    state.Store(run.SmoothState);
    x = state * (F4(1.0f) - smooth) * gain;
    x = Min(Max(x, L(k.Min)), L(k.Max)) + L(k.Offset);
    if (run.UseShape) x = x * L(k.ShapeScale) * LoadShapes(g.Shape);
    Apply(g, x, owner);

    if (run.UseDest2) {
        const F4 y = Bound(L(g.Output) * L(k.Amount2) + L(k.Offset2), kLimit);
        const F4 delta = y - L(g.Applied2);
        y.Store(g.Applied2);
        AddToCells(g.Dest2, delta, owner);
    }
}

void SimpleRows(XRouteGroup& g, const float* amount, F4 amountInput, const XVoice* owner) {
    Apply(g, LoadCells(g.Source) * (L(amount) + amountInput), owner);
}

void ResetCell(float* cell, float applied, const XVoice* owner) {
    if (!cell) return;
    if (OwnCell(cell, owner))
        *cell = 0.0f;
    else
        AddToCell(cell, -applied, owner);
}

void ResetRows(XRouteGroup& g, const XVoice* owner) {
    for (int l = 0; l < 4; ++l) {
        ResetCell(g.Dest[l], g.Output[l], owner);
        ResetCell(g.Dest2[l], g.Applied2[l], owner);
        g.Output[l] = 0.0f;
        g.Applied2[l] = 0.0f;
    }
}

void WithdrawRows(XRouteGroup& g, const XVoice* owner) {
    for (int l = 0; l < 4; ++l) {
        AddToCell(g.Dest[l], -g.Output[l], owner);
        AddToCell(g.Dest2[l], -g.Applied2[l], owner);
        g.Output[l] = 0.0f;
        g.Applied2[l] = 0.0f;
    }
}

} // namespace mv
