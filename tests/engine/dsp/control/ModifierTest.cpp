// The modifiers: the operation table, and the chains that the preparation picks, run on a voice.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlTestSupport.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {
namespace {

using test::ControlRig;

TEST(Modifier, OperationTable) {
    struct Case {
        int32_t op;
        float a, b, result;
    };
    const Case cases[] = {
        {0, 2.0f, 3.0f, 2.0f},    // None
        {1, 2.0f, 3.0f, 5.0f},    // +
        {2, 2.0f, 3.0f, -1.0f},   // -
        {3, 2.0f, 3.0f, 6.0f},    // *
        {4, 3.0f, 2.0f, 1.5f},    // /
        {4, 3.0f, 0.0f, 0.0f},    // / by zero
        {5, 3.0f, 2.0f, 1.5f},    // *1/x, an approximate reciprocal
        {5, 3.0f, 0.0f, 0.0f},    //
        {6, 2.0f, -1.0f, -1.0f},  // Min
        {7, 2.0f, -1.0f, 2.0f},   // Max
        {8, -2.0f, 0.5f, 2.5f},   // Abs
        {9, 2.0f, 0.5f, -1.5f},   // Neg
        {10, 0.75f, 0.5f, 0.5f},  // And/Binary
        {11, 0.75f, 0.5f, 0.75f}, // Or/Binary
        {12, 0.75f, 0.5f, 0.25f}, // Xor/Binary
        {10, 1e10f, 1.0f, 0.0f},  // out of the integer range
        {13, 0.6f, 0.9f, 1.0f},   // And
        {13, 0.6f, -0.4f, 0.0f},  //
        {14, 0.6f, 0.9f, 1.0f},   // Or
        {14, 0.1f, -0.2f, 0.0f},  //
        {15, 0.6f, 0.9f, 0.0f},   // Xor
        {15, -0.6f, 0.1f, 1.0f},  //
        {16, 0.6f, 0.9f, 0.0f},   // Xor+-
        {16, 0.1f, -0.7f, -1.0f}, //
        {16, 0.6f, 0.0f, 1.0f},   //
        {17, -0.0f, 0.0f, -1.0f}, // Sign
        {17, 3.0f, 0.5f, 1.5f},   //
        {18, 1.0f, 1.0f, 1.0f},   // =
        {18, 1.0f, 2.0f, 0.0f},   //
        {19, 1.0f, 1.0f, 0.0f},   // <>
        {19, 1.0f, 2.0f, 1.0f},   //
        {20, 2.0f, 1.0f, 1.0f},   // >
        {20, 1.0f, 1.0f, 0.0f},   //
        {21, 1.0f, 1.0f, 1.0f},   // >=
        {21, 0.0f, 1.0f, 0.0f},   //
        {22, 0.0f, 1.0f, 1.0f},   // <
        {22, 1.0f, 1.0f, 0.0f},   //
        {23, 1.0f, 1.0f, 1.0f},   // <=
        {23, 2.0f, 1.0f, 0.0f},   //
        {24, 2.0f, 1.0f, 2.0f},   // Up
        {24, 1.0f, 2.0f, 0.0f},   //
        {25, 1.0f, 2.0f, 1.0f},   // Down
        {25, 2.0f, 1.0f, 0.0f},   //
        {30, 2.0f, 3.0f, 2.0f},   // out of the table: None
        {-1, 2.0f, 3.0f, 2.0f},   //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << c.op << " of " << c.a << ", " << c.b);
        const float r = ModifierOperation(c.op)(c.a, c.b);
        EXPECT_NEAR(r, c.result, c.op == 5 ? 1e-3f : 0.0f);
        EXPECT_EQ(std::signbit(r), std::signbit(c.result));
    }
}

TEST(Modifier, InstalledOperationsAreTheTablesEntries) {
    ControlRig rig; // installs the control modules
    for (int32_t op = 0; op < kModifierOpCount; ++op) EXPECT_EQ(ModifierOp(op), ModifierOperation(op)) << op;
}

// Modifier 3 set with modifier 2 None: the chain of three runs; modifier 2 passes source 1 times
// constant 1, modifier 4 does not run. Modifiers feed the matrix in the same tick.
TEST(Modifier, ChainUpToTheLastModifierInUse) {
    ControlRig rig;
    XPatch& p = rig.p();
    p.ModifierOperation[0] = 30; // acts as None
    p.ModifierSource1[0] = 0xFFFF;
    p.ModifierConstant1[0] = 0.25f;
    p.ModifierSource1[1] = 33; // ~KeyFollow
    p.ModifierConstant1[1] = 3.0f;
    p.ModifierOperation[2] = 1; // +
    p.ModifierSource1[2] = 0xFFFF;
    p.ModifierSource2[2] = 33;
    p.ModifierConstant2[2] = 2.0f;
    p.ModifierSource1[3] = 0xFFFF; // no operation: modifier 4 does not run
    p.ModSource[0][0] = 50;        // Modifier3
    p.ModDest[0][0] = 329;         // Pitch
    p.ModAmount[0][0] = 1.0f;
    rig.Prepare();
    EXPECT_EQ(p.DspSlots.Modifiers, &ModifierChain3);
    rig.NoteOn(64); // ~KeyFollow 0.5
    rig.Tick();
    XVoice& v = rig.v();
    EXPECT_EQ(v.Modifier[0], 0.25f);
    EXPECT_EQ(v.Modifier[1], 1.5f);
    EXPECT_EQ(v.Modifier[2], 2.0f);
    EXPECT_EQ(v.Modifier[3], 0.0f);
    EXPECT_EQ(v.Pitch, 2.0f);
}

TEST(Modifier, ResultsStayFinite) {
    ControlRig rig;
    XPatch& p = rig.p();
    for (int k = 0; k < 4; ++k) {
        p.ModifierSource1[k] = 0xFFFF;
        p.ModifierSource2[k] = 0xFFFF;
        p.ModifierConstant1[k] = 3e38f;
        p.ModifierConstant2[k] = 1e-30f;
    }
    p.ModifierOperation[0] = 1;
    p.ModifierOperation[1] = 3; // 3e38 x 3e38
    p.ModifierOperation[2] = 4; // 3e38 / 1e-30
    p.ModifierOperation[3] = 2;
    p.ModifierConstant2[3] = -3e38f;
    rig.Prepare();
    rig.NoteOn();
    rig.Tick();
    for (float x : rig.v().Modifier) EXPECT_TRUE(std::isfinite(x));
}

} // namespace
} // namespace mv
