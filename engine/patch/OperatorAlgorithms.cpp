/*
 * Turns an algorithm number into plain patch values: a constant table holds each wiring as links,
 * a feedback path and a carrier mask, and ApplyOperatorAlgorithm writes the chosen row into the
 * operators' cells. It first clears the FM inputs and carriers of all eight operators, then adds
 * the links in table order, then the feedback, then the carrier weights. That order matters,
 * because a link picks its input by what is already taken. The range check lives in
 * OperatorAlgorithm alone, and both other public functions go through it.
 */
#include "engine/patch/OperatorAlgorithms.h"

#include <utility>

#include "common/RelaxedCells.h"
#include "engine/patch/XPatch.h"

namespace mv {
namespace {

// Lets a row pass on the summed FM input of operator 7 in place of an operator's output, which
// gives a target more than two modulators. In algorithm 12 operators 5 and 6 feed operator 7, and
// that sum joins operator 4 at operator 3.
constexpr int8_t S7 = kSumOfSeven;

// Connections s>d in the order they are made, feedback a>f (a == f: the operator on itself),
// and the carriers as bits.
constexpr XOperatorAlgorithm kAlgorithms[kOperatorAlgorithms] = {
    {{{2, 1}, {4, 3}, {5, 4}, {6, 5}}, 4, 6, 6, 0b000101},           // 1
    {{{2, 1}, {4, 3}, {5, 4}, {6, 5}}, 4, 2, 2, 0b000101},           // 2
    {{{2, 1}, {3, 2}, {5, 4}, {6, 5}}, 4, 6, 6, 0b001001},           // 3
    {{{2, 1}, {3, 2}, {5, 4}, {6, 5}}, 4, 4, 6, 0b001001},           // 4
    {{{2, 1}, {4, 3}, {6, 5}}, 3, 6, 6, 0b010101},                   // 5
    {{{2, 1}, {4, 3}, {6, 5}}, 3, 5, 6, 0b010101},                   // 6
    {{{2, 1}, {4, 3}, {5, 3}, {6, 5}}, 4, 6, 6, 0b000101},           // 7
    {{{2, 1}, {4, 3}, {5, 3}, {6, 5}}, 4, 4, 4, 0b000101},           // 8
    {{{2, 1}, {4, 3}, {5, 3}, {6, 5}}, 4, 2, 2, 0b000101},           // 9
    {{{5, 4}, {6, 4}, {2, 1}, {3, 2}}, 4, 3, 3, 0b001001},           // 10
    {{{5, 4}, {6, 4}, {2, 1}, {3, 2}}, 4, 6, 6, 0b001001},           // 11
    {{{4, 3}, {5, 7}, {6, 7}, {S7, 3}, {2, 1}}, 5, 2, 2, 0b000101},  // 12
    {{{4, 3}, {5, 7}, {6, 7}, {S7, 3}, {2, 1}}, 5, 6, 6, 0b000101},  // 13
    {{{2, 1}, {4, 3}, {5, 4}, {6, 4}}, 4, 6, 6, 0b000101},           // 14
    {{{2, 1}, {4, 3}, {5, 4}, {6, 4}}, 4, 2, 2, 0b000101},           // 15
    {{{2, 1}, {4, 3}, {6, 5}, {3, 7}, {5, 7}, {S7, 1}}, 6, 6, 6, 1}, // 16
    {{{2, 1}, {4, 3}, {6, 5}, {3, 7}, {5, 7}, {S7, 1}}, 6, 2, 2, 1}, // 17
    {{{2, 1}, {5, 4}, {6, 5}, {3, 7}, {4, 7}, {S7, 1}}, 6, 3, 3, 1}, // 18
    {{{2, 1}, {3, 2}, {6, 4}, {6, 5}}, 4, 6, 6, 0b011001},           // 19
    {{{3, 1}, {3, 2}, {5, 4}, {6, 4}}, 4, 3, 3, 0b001011},           // 20
    {{{3, 1}, {3, 2}, {6, 4}, {6, 5}}, 4, 3, 3, 0b011011},           // 21
    {{{2, 1}, {6, 3}, {6, 4}, {6, 5}}, 4, 6, 6, 0b011101},           // 22
    {{{3, 2}, {6, 4}, {6, 5}}, 3, 6, 6, 0b011011},                   // 23
    {{{6, 3}, {6, 4}, {6, 5}}, 3, 6, 6, 0b011111},                   // 24
    {{{6, 4}, {6, 5}}, 2, 6, 6, 0b011111},                           // 25
    {{{3, 2}, {5, 4}, {6, 4}}, 3, 6, 6, 0b001011},                   // 26
    {{{3, 2}, {5, 4}, {6, 4}}, 3, 3, 3, 0b001011},                   // 27
    {{{2, 1}, {4, 3}, {5, 4}}, 3, 5, 5, 0b100101},                   // 28
    {{{4, 3}, {6, 5}}, 2, 6, 6, 0b010111},                           // 29
    {{{4, 3}, {5, 4}}, 2, 5, 5, 0b100111},                           // 30
    {{{6, 5}}, 1, 6, 6, 0b011111},                                   // 31
    {{}, 0, 6, 6, 0b111111},                                         // 32
    {{{2, 1}, {3, 2}, {4, 3}}, 3, 4, 4, 0b0001},                     // 33
    {{{2, 1}, {3, 2}, {4, 2}}, 3, 4, 4, 0b0001},                     // 34
    {{{2, 1}, {4, 1}, {3, 2}}, 3, 4, 4, 0b0001},                     // 35
    {{{2, 1}, {3, 1}, {4, 2}}, 3, 4, 4, 0b0001},                     // 36
    {{{2, 1}, {4, 3}}, 2, 4, 4, 0b0101},                             // 37
    {{{4, 1}, {4, 2}, {4, 3}}, 3, 4, 4, 0b0111},                     // 38
    {{{4, 3}}, 1, 4, 4, 0b0111},                                     // 39
    {{}, 0, 4, 4, 0b1111},                                           // 40
};

// The signal ids of an operator's output and of its summed FM input.
constexpr int32_t kOperatorSignal = 54;
// Operator numbers are added to these bases from 1 up: the output of operator 6 is signal 60, the
// summed input of operator 7 is signal 80.
constexpr int32_t kOperatorFMSignal = 73;

// Each pass clears the lowest set bit: 0b010101 becomes 0b010100, then 0b010000, then 0, which
// counts 3.
int CarrierCount(uint8_t bits) {
    int n = 0;
    for (; bits; bits &= uint8_t(bits - 1)) ++n;
    return n;
}

} // namespace

const XOperatorAlgorithm* OperatorAlgorithm(int32_t n) {
    return n >= 1 && n <= kOperatorAlgorithms ? &kAlgorithms[n - 1] : nullptr;
}

uint8_t CarrierMaskTable(int32_t n) {
    const XOperatorAlgorithm* a = OperatorAlgorithm(n);
    return a ? a->Carriers : 0;
}

// The editor's thread rewrites cells the host reads meanwhile (their pages not built): each goes
// in as one relaxed store, as a control's does.
void ApplyOperatorAlgorithm(XPatch& p, float feedbackLevel) {
    // Values below 1 change nothing, like 0 and those above 40.
    const XOperatorAlgorithm* a = OperatorAlgorithm(p.OperatorAlgorithm);
    if (!a) return;
    // Operators lie in two groups of four lanes: operator 6 is group 1, lane 1.
    auto at = [](int op) { return std::pair{(op - 1) / 4, (op - 1) % 4}; };
    for (int op = 1; op <= 8; ++op) {
        const auto [g, l] = at(op);
        // Old inputs must go before the links are made: a nonzero input 1 left here would push a
        // new link into input 2.
        StoreRelaxed(p.OPFMInput1[g][l], 0);
        StoreRelaxed(p.OPFMLevel1[g][l], 0.0f);
        StoreRelaxed(p.OPFMInput2[g][l], 0);
        StoreRelaxed(p.OPFMLevel2[g][l], 1.0f);
        StoreRelaxed(p.OPCarrier[g][l], 0.0f);
    }
    // No row makes these two a carrier; operator 7 serves at most as a summing point. The levels
    // of operators 1 to 6 stay as the patch has them.
    StoreRelaxed(p.OPLevel[1][2], 0.0f); // operators 7 and 8
    StoreRelaxed(p.OPLevel[1][3], 0.0f);
    for (int k = 0; k < a->LinkCount; ++k) {
        const XOperatorAlgorithm::Link link = a->Links[k];
        const int32_t source =
            link.Source == kSumOfSeven ? kOperatorFMSignal + 7 : kOperatorSignal + link.Source;
        const auto [g, l] = at(link.Target);
        // The first link into an operator takes input 1, the second input 2. A third would
        // overwrite the second, so a row may hold at most two links per target. In algorithm 7
        // operator 3 gets operator 4 on input 1 and operator 5 on input 2.
        if (p.OPFMInput1[g][l] == 0) {
            StoreRelaxed(p.OPFMInput1[g][l], source);
            StoreRelaxed(p.OPFMLevel1[g][l], 1.0f);
        } else {
            StoreRelaxed(p.OPFMInput2[g][l], source);
            StoreRelaxed(p.OPFMLevel2[g][l], 1.0f);
        }
    }
    // Feedback takes input 2 whatever it holds, so its target must not have two links; in this
    // table no feedback target has any.
    const auto [fg, fl] = at(a->FeedbackTarget);
    StoreRelaxed(p.OPFMInput2[fg][fl], kOperatorSignal + a->FeedbackSource);
    StoreRelaxed(p.OPFMLevel2[fg][fl], feedbackLevel);
    const int operators = p.OperatorAlgorithm <= 32 ? 6 : 4;
    // The carriers share a total of 1.0: three of them get 1/3 each. Every row has at least one
    // carrier, so this never divides by zero.
    const float weight = 1.0f / float(CarrierCount(a->Carriers));
    for (int op = 1; op <= operators; ++op)
        if (a->Carriers & (1u << (op - 1))) {
            const auto [g, l] = at(op);
            StoreRelaxed(p.OPCarrier[g][l], weight);
        }
}

} // namespace mv
