// The 40 operator algorithms against the keys they write: inputs, levels, feedback and carriers,
// each checked from the algorithm's own connection list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PatchTestSupport.h"
#include "engine/patch/OperatorAlgorithms.h"
#include "engine/patch/XPatch.h"
#include "tests/engine/patch/AlgorithmConnections.h"

namespace mv::test {
namespace {

// Operators are numbered from 1 to 8 and stored as two groups of four, so operator 6 becomes index
// 5 and lands in [1][1]. The result is a reference into the patch, and a value of which other than
// 1 picks the second input.
int32_t& Input(XPatch& p, int op, int which) {
    return which == 1 ? p.OPFMInput1[(op - 1) / 4][(op - 1) % 4] : p.OPFMInput2[(op - 1) / 4][(op - 1) % 4];
}
float& Level(XPatch& p, int op, int which) {
    return which == 1 ? p.OPFMLevel1[(op - 1) / 4][(op - 1) % 4] : p.OPFMLevel2[(op - 1) / 4][(op - 1) % 4];
}
float Carrier(const XPatch& p, int op) {
    return p.OPCarrier[(op - 1) / 4][(op - 1) % 4];
}

// A patch whose operator keys hold values no algorithm writes.
PatchPtr Scribbled() {
    PatchPtr p = MakePatch();
    for (int g = 0; g < 2; ++g)
        for (int l = 0; l < 4; ++l) {
            p->OPFMInput1[g][l] = 3;
            p->OPFMInput2[g][l] = 4;
            p->OPFMLevel1[g][l] = 0.3f;
            p->OPFMLevel2[g][l] = 0.4f;
            p->OPCarrier[g][l] = 0.7f;
            p->OPLevel[g][l] = 0.9f;
            p->OPFMRoute2[g][l] = 0.25f;
        }
    return p;
}

TEST(OperatorAlgorithms, EveryAlgorithmWritesItsConnections) {
    for (int32_t n = 1; n <= kOperatorAlgorithms; ++n) {
        SCOPED_TRACE(n);
        const AlgorithmConnections& e = kAlgorithmConnections[n - 1];
        PatchPtr p = Scribbled();
        p->OperatorAlgorithm = n;
        // The feedback level 0.75 differs from the scribbled values and from the fixed levels 0
        // and 1, so a feedback level written to the wrong operator shows up.
        ApplyOperatorAlgorithm(*p, 0.75f);

        // Expected inputs built from the list: first free input, level 1.
        int32_t in[9][3] = {};
        // A link reads "source>target" and becomes the input number 54 + source, so "2>1" puts 56
        // into the first input of operator 1. The source "7FM" has a number of its own, 80.
        for (const std::string& link : Split(e.Links)) {
            const size_t gt = link.find('>');
            const std::string from = link.substr(0, gt);
            const int to = std::stoi(link.substr(gt + 1));
            const int32_t id = from == "7FM" ? 80 : 54 + std::stoi(from);
            if (in[to][1] == 0)
                in[to][1] = id;
            else
                in[to][2] = id;
        }
        // Feedback is either one number, an operator feeding itself, or "source>target". "6" gives
        // source and target 6, while "4>6" feeds operator 4 back into operator 6.
        const std::string fb = e.Feedback;
        const size_t gt = fb.find('>');
        const int target = std::stoi(gt == std::string::npos ? fb : fb.substr(gt + 1));
        const int source = gt == std::string::npos ? target : std::stoi(fb.substr(0, gt));
        ASSERT_EQ(in[target][2], 0) << "a feedback target has no second connection";
        in[target][2] = 54 + source;

        // An unconnected first input must have level 0, but the second level is 1 even without a
        // connection, except at the feedback target.
        for (int op = 1; op <= 8; ++op) {
            SCOPED_TRACE(op);
            EXPECT_EQ(Input(*p, op, 1), in[op][1]);
            EXPECT_EQ(Input(*p, op, 2), in[op][2]);
            EXPECT_EQ(Level(*p, op, 1), in[op][1] ? 1.0f : 0.0f);
            EXPECT_EQ(Level(*p, op, 2), op == target ? 0.75f : 1.0f);
        }
        const std::vector<std::string> carriers = Split(e.Carriers);
        uint8_t bits = 0;
        // Operator n owns bit n - 1, so carriers 1 and 3 give the mask 5 and each has a carrier
        // level of 1/2. Dividing by the number of carriers keeps their sum at 1.
        for (const std::string& c : carriers) bits |= uint8_t(1u << (std::stoi(c) - 1));
        EXPECT_EQ(CarrierMaskTable(n), bits);
        for (int op = 1; op <= 8; ++op)
            EXPECT_FLOAT_EQ(Carrier(*p, op), (bits >> (op - 1)) & 1 ? 1.0f / float(carriers.size()) : 0.0f);
        // [1][2] and [1][3] are operators 7 and 8, whose level the algorithm sets to 0. Operator 1
        // keeps its scribbled 0.9.
        EXPECT_EQ(p->OPLevel[1][2], 0.0f);
        EXPECT_EQ(p->OPLevel[1][3], 0.0f);
        EXPECT_EQ(p->OPLevel[0][0], 0.9f);
        EXPECT_EQ(p->OPFMRoute2[0][0], 0.25f); // the route matrix stays

        // Applying again gives the same keys.
        PatchPtr again = Scribbled();
        again->OperatorAlgorithm = n;
        ApplyOperatorAlgorithm(*again, 0.75f);
        ApplyOperatorAlgorithm(*again, 0.75f);
        EXPECT_EQ(std::memcmp(again->OPFMInput1, p->OPFMInput1, sizeof p->OPFMInput1), 0);
        EXPECT_EQ(std::memcmp(again->OPFMInput2, p->OPFMInput2, sizeof p->OPFMInput2), 0);
        EXPECT_EQ(std::memcmp(again->OPCarrier, p->OPCarrier, sizeof p->OPCarrier), 0);
    }
}

TEST(OperatorAlgorithms, OutsideOneToFortyNothingChanges) {
    // 0 and 41 are the nearest numbers on either side of the valid range, and INT32_MIN is the one
    // for which n - 1 would overflow.
    for (int32_t n : {0, 41, -1, INT32_MIN}) {
        PatchPtr p = Scribbled();
        PatchPtr before = Scribbled();
        // Both records get the same number, so the comparisons below can differ only through what
        // the call writes.
        p->OperatorAlgorithm = n;
        before->OperatorAlgorithm = n;
        ApplyOperatorAlgorithm(*p, 1.0f);
        EXPECT_EQ(std::memcmp(p->OPFMInput1, before->OPFMInput1, sizeof p->OPFMInput1), 0) << n;
        EXPECT_EQ(std::memcmp(p->OPFMInput2, before->OPFMInput2, sizeof p->OPFMInput2), 0) << n;
        EXPECT_EQ(std::memcmp(p->OPFMLevel1, before->OPFMLevel1, sizeof p->OPFMLevel1), 0) << n;
        EXPECT_EQ(std::memcmp(p->OPFMLevel2, before->OPFMLevel2, sizeof p->OPFMLevel2), 0) << n;
        EXPECT_EQ(std::memcmp(p->OPCarrier, before->OPCarrier, sizeof p->OPCarrier), 0) << n;
        EXPECT_EQ(std::memcmp(p->OPLevel, before->OPLevel, sizeof p->OPLevel), 0) << n;
        EXPECT_EQ(CarrierMaskTable(n), 0) << n;
    }
}

} // namespace
} // namespace mv::test
