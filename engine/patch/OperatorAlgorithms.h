#pragma once
// The 40 operator algorithms: 32 six-operator and 8 four-operator wirings, written into the
// operators' FM input, level and carrier keys. A one-shot preset: afterwards the keys are
// ordinary patch values and nothing in the voice engine knows the algorithm.
#include <cstdint>

namespace mv {

struct XPatch;

inline constexpr int32_t kOperatorAlgorithms = 40;

// One algorithm: its connections (source signal id into operator 1..8, in order), the feedback
// source and target, and the carriers (bit n - 1 set: operator n is a carrier).
struct XOperatorAlgorithm {
    struct Link {
        int8_t Source; // operator 1..8, or kSumOfSeven: the summed FM input of operator 7
        int8_t Target;
    };
    Link Links[6];
    int8_t LinkCount;
    int8_t FeedbackSource, FeedbackTarget;
    uint8_t Carriers;
};
inline constexpr int8_t kSumOfSeven = -7;

// Algorithm n (1..40); null outside.
const XOperatorAlgorithm* OperatorAlgorithm(int32_t n);
// The carriers of algorithm n as bits (0 outside 1..40), as the operator-set import reads them.
uint8_t CarrierMaskTable(int32_t n);

// Rewrites the FM inputs, levels and carriers of all eight operators for the patch's
// OperatorAlgorithm; does nothing outside 1..40. The caller prepares the patch afterwards.
void ApplyOperatorAlgorithm(XPatch& patch, float feedbackLevel);

} // namespace mv
