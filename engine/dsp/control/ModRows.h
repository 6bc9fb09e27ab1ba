#pragma once
// The keys and the running state of a row group of a modulation matrix (four routes, one per
// lane), and taking back what its routes added. A route adds the change of its value to its
// destinations, so any number of routes can drive one destination and each destination holds its
// start value plus the routes' current values. The two forms in which a group is computed (full
// and simple) are inline in the matrices' routines (ModMatrix.cpp).
#include <cstdint>

#include "engine/patch/XRouteGroup.h"
#include "platform/simd/Lanes.h"

namespace mv {

struct XVoice;

// The patch keys of one row group (four-lane arrays of the matrix's prefix).
struct XRowKeys {
    const float* Scale;
    const float* Shift;
    const float* Amount;
    const float* CurvePositive;
    const float* CurveNegative;
    const int32_t* Unipolar; // all ones, or 0x7FFFFFFF to drop the sign
    const float* Min;
    const float* Max;
    const float* Offset;
    const float* Smooth;
    const float* ShapeScale;
    const float* Amount2;
    const float* Offset2;
};

// The keys of row group g of a matrix whose arrays carry a row index (Mod, MidiMod, NoteMod),
// and of a one-group matrix (OffMod, FXMod).
#define MV_ROW_KEYS(p, prefix, ...)                                                                          \
    ::mv::XRowKeys {                                                                                         \
        (p).prefix##Scale __VA_ARGS__, (p).prefix##Shift __VA_ARGS__, (p).prefix##Amount __VA_ARGS__,        \
            (p).prefix##CurvePositive __VA_ARGS__, (p).prefix##CurveNegative __VA_ARGS__,                    \
            (p).prefix##Unipolar __VA_ARGS__, (p).prefix##Min __VA_ARGS__, (p).prefix##Max __VA_ARGS__,      \
            (p).prefix##Offset __VA_ARGS__, (p).prefix##Smooth __VA_ARGS__,                                  \
            (p).prefix##ShapeScale __VA_ARGS__, (p).prefix##Amount2 __VA_ARGS__,                             \
            (p).prefix##Offset2 __VA_ARGS__                                                                  \
    }

// The running state of a group beside its binding.
struct XRowRun {
    F4 AmountInput;
    float* SmoothState;
    float* FadeProgress; // null: the matrix has no fade
    const float* FadeIncrement;
    bool FadeFromZero = false; // the progress is held to 0..1 (the note-off matrix)
    bool UseCurve = false, UseShape = false, UseDest2 = false;
    bool CurveAdds = true; // a curve may add its input (not at part level)
};

// Takes back what the group's routes added to their destinations (voice cells restart at 0,
// shared cells lose only this voice's part) and clears the routes' values.
void ResetRows(XRouteGroup& group, const XVoice* owner);
// One destination cell at a note start: a cell of the voice restarts at 0; a shared cell loses
// what this voice added to it.
void ResetCell(float* cell, float applied, const XVoice* owner);
// Subtracts what the routes added and clears their values.
void WithdrawRows(XRouteGroup& group, const XVoice* owner);

} // namespace mv
