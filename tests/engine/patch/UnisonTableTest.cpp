#include <gtest/gtest.h>

#include <cmath>

#include "engine/patch/UnisonTable.h"

namespace mv {
namespace {

TEST(UnisonTable, Rows) {
    const UnisonTable& t = UnisonRows();
    const float row0[16] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8};
    const float row1[16] = {0, 1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12, 13, -14, 15};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(t[0][i], row0[i]) << i;
        EXPECT_EQ(t[1][i], row1[i]) << i;
    }
    EXPECT_FLOAT_EQ(t[2][1], std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(t[2][2], -std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(t[2][14], -std::sqrt(17.0f));
    EXPECT_FLOAT_EQ(t[2][15], std::sqrt(47.0f));
    EXPECT_FLOAT_EQ(t[3][2], -std::sqrt(3.0f));
    EXPECT_FLOAT_EQ(t[3][9], std::sqrt(23.0f));
    EXPECT_FLOAT_EQ(t[3][15], std::sqrt(47.0f));
}

} // namespace
} // namespace mv
