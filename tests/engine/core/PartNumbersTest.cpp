#include <gtest/gtest.h>

#include "engine/core/PartNumbers.h"

namespace mv {
namespace {

TEST(PartNumbers, LabelsAndRecords) {
    const struct {
        int n;
        const char* label;
    } labels[] = {{1, "MV-1"},  {9, "MV-9"},  {10, "MV-A"}, {16, "MV-G"}, {17, "KV-1"},
                  {25, "DV-1"}, {34, "DV-A"}, {41, "KV-9"}, {0, "MV-0"}};
    for (const auto& c : labels) EXPECT_EQ(PartLabel(c.n), c.label) << c.n;
    // Multi mode: engine e holds records 2e-1 (part e) and 2e (part e+4).
    const int records[8] = {1, 3, 5, 7, 2, 4, 6, 8};
    for (int p = 1; p <= 8; ++p) EXPECT_EQ(PartRecordIndex(p, 2), records[p - 1]) << p;
    EXPECT_EQ(PartRecordIndex(1, 0), 1);
    EXPECT_EQ(EngineOfPart(5), 1);
    EXPECT_EQ(EngineOfPart(8), 4);
}

} // namespace
} // namespace mv
