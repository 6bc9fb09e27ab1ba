// The four modifiers: each combines two scaled modulation sources with one of 25 operations
// (ModifierOpTable, indexed by the patch's ModifierOperation) into the sources Modifier1..4.
#include <cmath>

#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/voice/ControlLanes.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {
namespace {

using namespace control;

// 1.0 where |x| >= 0.5: the logic operations' truth value.
float Truth(float x) {
    return std::fabs(x) >= 0.5f ? 1.0f : 0.0f;
}

// x x 2^24 as a 32-bit integer the way the processor converts: out of range gives INT32_MIN.
int32_t Fixed24(float x) {
    return TruncToInt(F4(x * 16777216.0f)).Lane0();
}
float FromFixed24(int32_t x) {
    return float(x) * (1.0f / 16777216.0f);
}

float Add(float a, float b) {
    return a + b;
}
float Sub(float a, float b) {
    return a - b;
}
float Mul(float a, float b) {
    return a * b;
}
float Div(float a, float b) {
    return b == 0.0f ? 0.0f : a / b;
}
float MulInv(float a, float b) {
    return b == 0.0f ? 0.0f : a * RcpFast(F4(b)).Lane0();
}
float MinOf(float a, float b) {
    return b < a ? b : a;
}
float MaxOf(float a, float b) {
    return b > a ? b : a;
}
float AbsPlus(float a, float b) {
    return std::fabs(a) + b;
}
float NegPlus(float a, float b) {
    return -a + b;
}
float AndBinary(float a, float b) {
    return FromFixed24(Fixed24(a) & Fixed24(b));
}
float OrBinary(float a, float b) {
    return FromFixed24(Fixed24(a) | Fixed24(b));
}
float XorBinary(float a, float b) {
    return FromFixed24(Fixed24(a) ^ Fixed24(b));
}
float And(float a, float b) {
    return Truth(a) * Truth(b);
}
float Or(float a, float b) {
    const float s = Truth(a) + Truth(b);
    return s > 1.0f ? 1.0f : s;
}
float Xor(float a, float b) {
    return std::fabs(Truth(a) - Truth(b));
}
float XorPlusMinus(float a, float b) {
    return Truth(a) - Truth(b);
}
float SignPlus(float a, float b) {
    return (std::signbit(a) ? -1.0f : 1.0f) + b;
}
float Equal(float a, float b) {
    return a == b ? 1.0f : 0.0f;
}
float NotEqual(float a, float b) {
    return a == b ? 0.0f : 1.0f;
}
float Greater(float a, float b) {
    return a <= b ? 0.0f : 1.0f;
}
float GreaterEqual(float a, float b) {
    return a < b ? 0.0f : 1.0f;
}
float Less(float a, float b) {
    return a < b ? 1.0f : 0.0f;
}
float LessEqual(float a, float b) {
    return a <= b ? 1.0f : 0.0f;
}
float Up(float a, float b) {
    return b <= a ? a : 0.0f;
}
float Down(float a, float b) {
    return a <= b ? a : 0.0f;
}

// By ModifierOperation value (the editor lists them in another order).
constexpr XModifierOp kModifierOpTable[kModifierOpCount] = {
    EmptyModifierOp, Add,       Sub,      Mul,          Div,  MulInv,    MinOf, MaxOf,        AbsPlus,
    NegPlus,         AndBinary, OrBinary, XorBinary,    And,  Or,        Xor,   XorPlusMinus, SignPlus,
    Equal,           NotEqual,  Greater,  GreaterEqual, Less, LessEqual, Up,    Down};

// Modifiers 1..N in turn; modifier k reads its two sources through the voice's bindings.
template <int N>
void Chain(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    const XPatch& p = *patch;
    for (int k = 0; k < N; ++k) {
        const float a = LoadCell(v.Bind.ModifierSource1[k]) * LoadRelaxed(p.ModifierConstant1[k]);
        const float b = LoadCell(v.Bind.ModifierSource2[k]) * LoadRelaxed(p.ModifierConstant2[k]);
        const XModifierOp op = p.DspSlots.ModifierOps[k];
        v.Modifier[k] = BoundScalar(op ? op(a, b) : a);
    }
}

} // namespace

XModifierOp ModifierOperation(int32_t value) {
    return value >= 0 && value < kModifierOpCount ? kModifierOpTable[value] : EmptyModifierOp;
}

void ModifierChain1(XVoice* v, XPatch* p, XSynthGlobals* g) {
    Chain<1>(v, p, g);
}
void ModifierChain2(XVoice* v, XPatch* p, XSynthGlobals* g) {
    Chain<2>(v, p, g);
}
void ModifierChain3(XVoice* v, XPatch* p, XSynthGlobals* g) {
    Chain<3>(v, p, g);
}
void ModifierChain4(XVoice* v, XPatch* p, XSynthGlobals* g) {
    Chain<4>(v, p, g);
}

} // namespace mv
