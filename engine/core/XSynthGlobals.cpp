/*
 * Fills the record of constants and engine settings that the DSP routines read by position. Small
 * setters turn floats, integers, masks and doubles into the raw 32-bit lanes of a vector, and
 * FillSynthGlobals uses them to write the constant vectors, then the engine fields and the output
 * routing. That fill uses plain writes, so it has to finish before a renderer reads the record.
 * Afterwards StoreTempo can change the tempo vector while renderers run, because it writes through
 * atomics.
 */
#include "engine/core/XSynthGlobals.h"

#include "engine/dsp/tables/DspTables.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <numbers>

namespace mv {

namespace {

// The lanes are stored as uint32_t, so bit_cast keeps each float's exact pattern; a plain
// conversion would turn 0.5f into 0.
void setFloat(LaneVector& v, float a, float b, float c, float d) {
    v.bits[0] = std::bit_cast<uint32_t>(a);
    v.bits[1] = std::bit_cast<uint32_t>(b);
    v.bits[2] = std::bit_cast<uint32_t>(c);
    v.bits[3] = std::bit_cast<uint32_t>(d);
}

void setFloat(LaneVector& v, float x) {
    setFloat(v, x, x, x, x);
}

void setBits(LaneVector& v, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    v.bits[0] = a;
    v.bits[1] = b;
    v.bits[2] = c;
    v.bits[3] = d;
}

void setBits(LaneVector& v, uint32_t x) {
    setBits(v, x, x, x, x);
}

// The cast keeps the two's complement pattern, so -16 becomes 0xFFFFFFF0, a mask that clears the
// low four bits.
void setInt(LaneVector& v, int32_t x) {
    setBits(v, static_cast<uint32_t>(x));
}

// Puts the same double in both halves of the vector, low word first as x86 expects. For 1.0, bits
// 0x3FF0000000000000, the lanes become 0, 0x3FF00000, 0, 0x3FF00000.
void setDoubles(LaneVector& v, uint64_t bits) {
    setBits(v, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits),
            static_cast<uint32_t>(bits >> 32));
}

void setDoubles(LaneVector& v, double x) {
    setDoubles(v, std::bit_cast<uint64_t>(x));
}

// The lengths of both tap tables are repeated in the fill loops and in the position ranges of
// SynthConstant, so they change together.
constexpr float kHalfBand[5] = {0.307739258f, -0.0779418945f, 0.026184082f, -0.00708007812f, 0.00109863281f};
constexpr float kDecimator[18] = {
    0.405133963f, 0.0925179422f,  0.00234806607f, 0.283428073f,  0.217032775f,    0.0130929472f,
    -0.19133769f, 0.161878452f,   0.0294601712f,  -0.164716259f, -0.00154547207f, 0.0339927152f,
    0.038457986f, -0.0571293607f, 0.0186675098f,  0.0431795008f, -0.0180281419f,  0.00152170018f};

} // namespace

// Neither index is checked. A vector that holds integers or masks comes back as the float with
// those bits, not as a converted number.
float ConstantLane(const XSynthGlobals& g, int vector, int lane) {
    return std::bit_cast<float>(g.Constants[vector].bits[lane]);
}

// All four lanes get the same value, so LoadTempo needs only lane 0. Relaxed order makes each lane
// whole but orders no other data around it.
void StoreTempo(XSynthGlobals& g, float wholeNotesPerSecond) {
    for (uint32_t& lane : g.Constants[kTempo].bits)
        std::atomic_ref<uint32_t>(lane).store(std::bit_cast<uint32_t>(wholeNotesPerSecond),
                                              std::memory_order_relaxed);
}

// Expects a zeroed record: positions and fields not written here, such as the gaps in the
// numbering, keep what they held.
void FillSynthGlobals(XSynthGlobals& g, const SynthGlobalsSetup& setup) {
    LaneVector* c = g.Constants;
    setBits(c[kAbsMask], 0x7FFFFFFFu);
    setBits(c[kSignMask], 0x80000000u);
    setInt(c[kAlignMask], -16);
    setInt(c[kInt128], 128);
    setInt(c[kInt7FFFF], 0x7FFFF);
    setBits(c[kSignLanes34], 0, 0, 0x80000000u, 0x80000000u);
    setFloat(c[kZero], 0.0f);
    setFloat(c[kOne], 1.0f);
    setFloat(c[kHalf], 0.5f);
    setFloat(c[kQuarter], 0.25f);
    setFloat(c[kMinusOne], -1.0f);
    setFloat(c[kOneAndHalf], 1.5f);
    setFloat(c[kMinusOneAndHalf], -1.5f);
    setFloat(c[kTwo], 2.0f);
    setFloat(c[kTwoAndHalf], 2.5f);
    setFloat(c[kFour], 4.0f);
    setFloat(c[kMinusFour], -4.0f);
    setFloat(c[kEight], 8.0f);
    setFloat(c[kPi], std::numbers::pi_v<float>);
    setFloat(c[kFortyNinths], 40.0f / 9.0f);
    setFloat(c[kOnePointTwo], 1.2f);
    setFloat(c[kThree], 3.0f);
    setFloat(c[kPoint9999], 0.9999f);
    setFloat(c[kOnePointZeroThree], 1.03f);
    setFloat(c[kPow2Minus19], std::ldexp(1.0f, -19));
    setFloat(c[kPow2Of24], std::ldexp(1.0f, 24));
    setFloat(c[kPow2Minus24], std::ldexp(1.0f, -24));
    setFloat(c[kPow2Of28], std::ldexp(1.0f, 28));
    setFloat(c[kPow2Of31], std::ldexp(1.0f, 31));
    setFloat(c[kPow2Minus31], std::ldexp(1.0f, -31));
    setFloat(c[kPow2Of32], std::ldexp(1.0f, 32));
    // 125 quarter notes a minute: 125 / 60 / 4, about 0.52 whole notes per second.
    setFloat(c[kTempo], 125.0f / 240.0f);
    setFloat(c[kSampleRate], 44100.0f);
    setFloat(c[kFreqLimit], 44100.0f);
    setFloat(c[kOneEMinus5], 1e-05f);
    setFloat(c[kPoint87], 0.87f);
    setFloat(c[kThirteenLanes12], 13.0f, 13.0f, 0.0f, 0.0f);
    setFloat(c[kPointOne], 0.1f);
    setFloat(c[kOneEMinus7], 1e-07f);
    setFloat(c[kTwentyTwo], 22.0f);
    setFloat(c[kPow2IndexScale], 8192.0f / 11.0f);
    setFloat(c[k1024], 1024.0f);
    setFloat(c[kTwentyFour], 24.0f);
    setFloat(c[kVelocityScale], 100.0f / 127.0f);
    setFloat(c[kPoint012], 0.012f);
    setFloat(c[kPointTwo], 0.2f);
    setFloat(c[kPointSix], 0.6f);
    setFloat(c[kPoint05], 0.05f);
    setFloat(c[kPoint95], 0.95f);
    setFloat(c[kPoint99], 0.99f);
    setFloat(c[kMinusPoint99], -0.99f);
    setFloat(c[kPoint376], 0.376f);
    setFloat(c[kPoint752], 0.752f);
    setFloat(c[kOneEMinus4], 0.0001f);
    setFloat(c[kPoint99999], 0.99999f);
    setFloat(c[kOneEMinus3], 0.001f);
    setInt(c[kIntOne], 1);
    setInt(c[kIntFour], 4);
    setInt(c[kIntMinusFour], -4);
    setDoubles(c[kDoubleOne], 1.0);
    setDoubles(c[kDoubleEight], 8.0);
    setDoubles(c[kDoubleMinusEight], -8.0);
    // Repeats a value already stored at another position; routines load by position, so both need
    // filling.
    setFloat(c[kThreeB], 3.0f);
    setFloat(c[kOneThird], 1.0f / 3.0f);
    setFloat(c[kHalfB], 0.5f);
    for (int i = 0; i < 5; ++i) setFloat(c[kHalfBandTaps + i], kHalfBand[i]);
    for (int i = 0; i < 18; ++i) setFloat(c[kDecimatorTaps + i], kDecimator[i]);
    setDoubles(c[kDoubleAbsMask], uint64_t{0x7FFFFFFFFFFFFFFF});
    setBits(c[kSignLanes34B], 0, 0, 0x80000000u, 0x80000000u);
    setFloat(c[kOnePointOne], 1.1f);
    setFloat(c[kPoint0025], 0.0025f);
    setFloat(c[kOutputGate], setup.outputGate);
    setFloat(c[kOneLanes13], 1.0f, 0.0f, 1.0f, 0.0f);
    setFloat(c[kOneLanes13B], 1.0f, 0.0f, 1.0f, 0.0f);
    setFloat(c[kLimiterScale], XLookupTables::kTanhScale);
    setFloat(c[kLimiterMaxIndex], XLookupTables::kTanhTop);
    // kTanhTableRef stays 0 until the lookup tables exist; they are built at the first open.
    for (int i = 0; i < 3; ++i) setFloat(c[kMasterEqRows + i], 1.0f, 0.0f, 1.0f, 0.0f);
    setFloat(c[kInvTwoSqrt2], 1.0f / (2.0f * std::numbers::sqrt2_v<float>));
    const float s = 1.0f / std::numbers::sqrt2_v<float>;
    // Each row has unit length and is orthogonal to the others, so the mix preserves the energy of
    // its four inputs.
    const float matrix[4][4] = {{0, s, s, 0}, {-s, 0, 0, -s}, {s, 0, 0, -s}, {0, s, -s, 0}};
    for (int row = 0; row < 4; ++row) {
        setFloat(c[kMixMatrix + row], matrix[row][0], matrix[row][1], matrix[row][2], matrix[row][3]);
        // Each entry is also spread over a whole vector: row 2, column 3 goes to 138 + 11 = 149 as
        // four lanes of -s.
        for (int col = 0; col < 4; ++col) setFloat(c[kMixMatrixEntries + row * 4 + col], matrix[row][col]);
    }
    g.InvWindow = 1.0f / 1024.0f;
    g.UnitGain = 1.0f;
    // Points into this same record, so a copy of the record would still refer to the original's
    // vector.
    g.OneVector = &c[kOne];

    g.RingFrames = setup.ringFrames;
    g.WorkerMask = setup.workerMask;
    g.LastEngine = setup.engineCount - 1;
    // engineCount must be at least 1, or the shift count is negative. Four engines give last index
    // 3 and bit 8.
    g.LastEngineBit = 1 << (setup.engineCount - 1);
    g.MidiQueue = setup.midiFrameQueue;
    g.Owner = setup.owner;
    g.Mxcsr = kEngineMxcsr;

    // Destination 0, the main sum, goes to outputs 1-2; in the multi mode engine e's own output
    // goes to outputs 2e+1 and 2e+2.
    for (int32_t& first : g.OutputMap) first = kNoOutput;
    // Channel 0 is a real output, which is why unused destinations are first set to kNoOutput
    // instead of being left at zero.
    g.OutputMap[0] = 0;
    if (setup.multiMode)
        for (int e = 1; e <= kMaxEngines; ++e) g.OutputMap[e] = 2 * e;
}

} // namespace mv
