/*
 * Halves the sample rate by averaging two all-pass branches, which agree in the low band and
 * cancel in the high one. InitHalfbandState picks the coefficients and silences the histories that
 * Decimate then carries from frame to frame.
 */
#include "engine/frame/HalfbandDecimator.h"

#include <cstring>

namespace mv {
namespace {

constexpr float kSetA[2][6] = {{0.03668150305747986f, 0.2746317684650421f, 0.5610989928245544f,
                                0.7697418332099915f, 0.8922607898712158f, 0.9620945453643799f},
                               {0.13654762506484985f, 0.4231386184692383f, 0.6775400638580322f,
                                0.839889645576477f, 0.9315419793128967f, 0.9878163933753967f}};
constexpr float kSetB[2][6] = {{0.01677466742694378f, 0.13902148604393005f, 0.3325011134147644f,
                                0.537661075592041f, 0.7214183807373047f, 0.8821858167648315f},
                               {0.06501319259405136f, 0.2309412956237793f, 0.43649423122406006f,
                                0.6329609751701355f, 0.8037808537483215f, 0.9599687457084656f}};

inline F4 runBranch(HalfbandBranch& b, F4 x) {
    for (int c = 0; c < 6; ++c) {
        HalfbandSection& s = b.section[c];
        // Reads the histories two samples back, so it must come before the shift below.
        const F4 y = b.coefficient[c] * (x - s.y2) + s.x2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        x = y;
    }
    return x;
}

} // namespace

void InitHalfbandState(HalfbandState& state, int32_t oversample) {
    std::memset(&state, 0, sizeof(state));
    // Only the low three bits count: 10 gives 2 and set A, 12 gives 4 and set B.
    const float(*set)[6] = (oversample & 7) < 4 ? kSetA : kSetB;
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 6; ++c) state.branch[b].coefficient[c] = F4(set[b][c]);
}

F4Reg Decimate(HalfbandState& state, F4Reg s1, F4Reg s2) {
    // The result is dropped, but the call shifts the histories: without it x2 and y2 would lie two
    // frames back for s2, not one.
    runBranch(state.branch[0], s1);
    const F4 b = runBranch(state.branch[1], s1);
    const F4 a = runBranch(state.branch[0], s2);
    runBranch(state.branch[1], s2);
    return ((a + b) * 0.5f).v;
}

} // namespace mv
