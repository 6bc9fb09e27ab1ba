#pragma once
// The engine-wide record shared by the audio thread and the worker threads: four-lane constant
// vectors that the DSP routines load by position, the engine's MXCSR image, output routing,
// the automation values and the tables of part and voice records.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace mv {

class XSynthCore;
class MidiFrameQueue;
struct XPatch;
struct XVoice;

// One four-lane vector, 16-byte aligned; the lanes hold floats, integers or bit masks.
struct alignas(16) LaneVector {
    uint32_t bits[4];
};

// Positions of the constant vectors. The DSP routines name a constant by its value.
enum SynthConstant : int {
    kAbsMask = 0,     // $7FFFFFFF
    kSignMask = 1,    // $80000000
    kAlignMask = 2,   // integer -16
    kInt128 = 3,      // integer 128
    kInt7FFFF = 4,    // integer $7FFFF
    kSignLanes34 = 5, // lanes 3, 4: $80000000
    kZero = 6,
    kOne = 7,
    kHalf = 8,
    kQuarter = 9,
    kMinusOne = 10,
    kOneAndHalf = 11,
    kMinusOneAndHalf = 12,
    kTwo = 13,
    kTwoAndHalf = 14,
    kFour = 15,
    kMinusFour = 16,
    kEight = 17,
    kPi = 18,
    kFortyNinths = 19, // 40/9
    kOnePointTwo = 20,
    kThree = 21,
    kPoint9999 = 22,
    kOnePointZeroThree = 23,
    kPow2Minus19 = 24,
    kPow2Of24 = 25,
    kPow2Minus24 = 26,
    kPow2Of28 = 27,
    kPow2Of31 = 28,
    kPow2Minus31 = 29,
    kPow2Of32 = 30,
    kTempo = 31, // whole notes per second
    kSampleRate = 32,
    kFreqLimit = 33, // upper frequency limit
    kOneEMinus5 = 34,
    kPoint87 = 35,
    kThirteenLanes12 = 36,
    kPointOne = 37,
    kOneEMinus7 = 38,
    kTwentyTwo = 39,      // octave offset of the 2^x table
    kPow2IndexScale = 40, // 8192/11
    k1024 = 41,
    kTwentyFour = 42,
    kVelocityScale = 43, // 100/127
    kPoint012 = 44,
    kPointTwo = 45,
    kPointSix = 46,
    kPoint05 = 47,
    kPoint95 = 48,
    kPoint99 = 49,
    kMinusPoint99 = 50,
    kPoint376 = 51,
    kPoint752 = 52,
    kOneEMinus4 = 53,
    kPoint99999 = 54,
    kOneEMinus3 = 55,
    kIntOne = 57,
    kIntFour = 58,
    kIntMinusFour = 59,
    kDoubleOne = 60,
    kDoubleEight = 61,
    kDoubleMinusEight = 62,
    kThreeB = 63,
    kOneThird = 64,
    kHalfB = 65,
    kHalfBandTaps = 66,  // five vectors, 66..70
    kDecimatorTaps = 72, // eighteen vectors, 72..89
    kDoubleAbsMask = 91,
    kSignLanes34B = 92,
    kOnePointOne = 93,
    kPoint0025 = 94,
    kOutputGate = 96,
    kOneLanes13 = 97,
    kOneLanes13B = 99,
    kLimiterScale = 103,
    kLimiterMaxIndex = 104,
    kTanhTableRef = 105, // the limiter curve's table offset from TableOrigin
    kMasterEqRows = 118, // three vectors, 118..120
    kInvTwoSqrt2 = 133,
    kMixMatrix = 134,        // four rows, 134..137
    kMixMatrixEntries = 138, // sixteen broadcast entries, 138..153
    kConstantCount = 154,
};

constexpr int kAutomationValues = 128;
constexpr int kMaxParts = 32;
constexpr int kMaxVoices = 128;
constexpr int kMaxEngines = 4;
constexpr int kOutputDestinations = 9; // the main sum and eight individual outputs
constexpr int32_t kNoOutput = -1;
constexpr uint32_t kEngineMxcsr = 0x9FC0; // flush to zero, denormals are zero, exceptions masked

struct XSynthGlobals {
    LaneVector Constants[kConstantCount];
    float InvWindow; // 1/1024

    // Fields of the voice engine that the plug-in sets.
    float UnitGain;              // 1.0
    const LaneVector* OneVector; // the 1.0 vector
    // Set at the first open from the process's table set (InstallTableReferences).
    LaneVector KernelPitch;   // 440^(-1/8); the voice kernels read and update it
    const float* TableOrigin; // every table offset counts floats from here
    float HannCurve[256];     // (1 - cos(2 pi i / 255)) / 2

    // Engine fields.
    int32_t RingFrames;
    int32_t WorkerMask;    // bit e-1: engine e renders on a worker thread
    int32_t LastEngine;    // engine count - 1
    int32_t LastEngineBit; // the bit of the last engine
    MidiFrameQueue* MidiQueue;
    XSynthCore* Owner;
    uint32_t Mxcsr;
    int32_t
        OutputMap[kOutputDestinations]; // first output channel (0-based) of each destination, or kNoOutput

    float AutoMod[kAutomationValues]; // automation values 1..128 at 0..127
    // Zeros after the last automation value: a wave or curve bound to it reads its points and a
    // guard past it, which would otherwise be the bits of the part pointers below.
    float AutoModGuard[4];

    XPatch* PartRecords[kMaxParts];
    XVoice* Voices[kMaxVoices];
    XPatch* EngineRecords[kMaxEngines];
    int32_t VoiceTotal;
};

static_assert(offsetof(XSynthGlobals, Constants) == 0);
static_assert(alignof(XSynthGlobals) == 16);

// The float in lane (0..3) of a constant vector.
float ConstantLane(const XSynthGlobals& g, int vector, int lane);

// The tempo vector (whole notes per second) changes while the renderers run: it is written and
// read lane by lane as relaxed atomics.
void StoreTempo(XSynthGlobals& g, float wholeNotesPerSecond);
// Inline: the audio entry compares it with the host's tempo at every call.
inline float LoadTempo(const XSynthGlobals& g) {
    auto& lane = const_cast<uint32_t&>(g.Constants[kTempo].bits[0]);
    return std::bit_cast<float>(std::atomic_ref<uint32_t>(lane).load(std::memory_order_relaxed));
}

// Fills the constants and the engine fields of a zeroed record.
struct SynthGlobalsSetup {
    int32_t ringFrames = 0;
    int32_t workerMask = 0;
    int32_t engineCount = 1;
    MidiFrameQueue* midiFrameQueue = nullptr;
    XSynthCore* owner = nullptr;
    float outputGate = 5e-07f;
    bool multiMode = false;
};
void FillSynthGlobals(XSynthGlobals& g, const SynthGlobalsSetup& setup);

} // namespace mv
