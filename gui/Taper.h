#pragma once
// The taper curves of the sliders: how a value maps to a slider position and back over a range
// lo..hi. Codes: 0 straight; 1..20 the mirrored exponential family with constant k = code;
// 21..40 the exponential family with k = code - 20; 41 the arc-sine curve; 42 and above straight.
// Values outside the range pass unchanged. Symmetric: the curve acts on the magnitude over
// 0..|bound| and the sign is put back.
#include <cstdint>

namespace mv {

// Value to position (reading, setting).
float TaperValueToPosition(float x, float lo, float hi, uint8_t code, bool symmetric);
// Position to value (dragging, the wheel).
float TaperPositionToValue(float x, float lo, float hi, uint8_t code, bool symmetric);
// The step factor of relative controller input at value x: 0 outside the range; the family from
// controllerTaper (1..20 mirrored, 21..40 plain, else 1), its constant from taper (taper, or
// taper - 20); at least 0.1. A constant of 0 is the straight line.
float TaperStepScale(float x, float lo, float hi, uint8_t taper, uint8_t controllerTaper, bool symmetric);

// The curves on u in 0..1; a constant of 0 gives the straight line.
long double ExpCurve(long double k, long double u);
long double LogCurve(long double k, long double u);
long double ExpCurveMirrored(long double k, long double u);
long double LogCurveMirrored(long double k, long double u);

} // namespace mv
