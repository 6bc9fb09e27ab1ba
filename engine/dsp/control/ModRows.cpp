/*
 * Takes a route group's recorded amounts back out of both destination sets, then zeroes the
 * records, so a repeated call subtracts nothing twice.
 */
#include "engine/dsp/control/ModRows.h"

#include "engine/dsp/voice/ControlLanes.h"

namespace mv {
namespace {

using namespace control;

} // namespace

void ResetCell(float* cell, float applied, const XVoice* owner) {
    if (!cell) return;
    // An owned cell at 0.5 with 0.2 applied becomes 0, dropping other routes' parts too; a shared
    // one keeps 0.3.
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
