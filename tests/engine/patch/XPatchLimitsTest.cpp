// The limits table against the range lines of the record's field list: every field with a line
// (a twin line names two) holds each of its cells to exactly that line's values, by its own kind,
// and every field without one passes any value through untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "engine/patch/PatchInit.h"
#include "engine/patch/XPatch.h"
#include "engine/patch/XPatchFields.h"
#include "engine/patch/XPatchLimits.h"

namespace mv {
namespace {

struct RangeLine {
    double Lo, Hi;
};

// The range lines as the field list writes them, read apart from the table the engine builds.
const std::map<std::string, RangeLine>& RangeLines() {
    static const std::map<std::string, RangeLine> lines = [] {
        std::map<std::string, RangeLine> m;
        int named = 0;
        const auto add = [&](const char* name, double lo, double hi) {
            m[name] = {lo, hi};
            ++named;
        };
#define MV_LANE(K, n)
#define MV_STAGES(K, n)
#define MV_ROWS(K, n, r)
#define MV_BANK(K, n, key)
#define MV_OPS(K, n, n2)
#define MV_OPSTAGES(K, n)
#define MV_PAIR(K, n)
#define MV_PAIRLR(K, n)
#define MV_SINGLE(K, n)
#define MV_VALUES(K, n, c)
#define MV_EQUAL(K, n, c)
#define MV_TABLE(K, n, c)
#define MV_TABLE2(K, n, a, b)
#define MV_LOCAL(K, n, c)
#define MV_LOCALLANE(K, n)
#define MV_RANGE(n, lo, hi) add(#n, lo, hi);
#define MV_TWIN_RANGE(n, lo, hi) add(#n, lo, hi), add("Aux" #n, lo, hi);
#include "engine/patch/XPatchSound.inc"
#undef MV_LANE
#undef MV_STAGES
#undef MV_ROWS
#undef MV_BANK
#undef MV_OPS
#undef MV_OPSTAGES
#undef MV_PAIR
#undef MV_PAIRLR
#undef MV_SINGLE
#undef MV_VALUES
#undef MV_EQUAL
#undef MV_TABLE
#undef MV_TABLE2
#undef MV_LOCAL
#undef MV_LOCALLANE
#undef MV_RANGE
#undef MV_TWIN_RANGE
        EXPECT_EQ(size_t(named), m.size()) << "a field has two range lines";
        return m;
    }();
    return lines;
}

// One record to hold values in, the stored part zeroed.
struct Record {
    Record() : p(NewPatchRecord()) {}
    ~Record() { DeletePatchRecord(p); }
    std::byte* Cell(size_t pos) { return reinterpret_cast<std::byte*>(p) + pos; }
    float HoldFloat(size_t pos, float x) {
        std::memcpy(Cell(pos), &x, 4);
        HoldPatchCell(*p, pos);
        float y;
        std::memcpy(&y, Cell(pos), 4);
        return y;
    }
    int32_t HoldInt(size_t pos, int32_t x) {
        std::memcpy(Cell(pos), &x, 4);
        HoldPatchCell(*p, pos);
        int32_t y;
        std::memcpy(&y, Cell(pos), 4);
        return y;
    }
    XPatch* p;
};

TEST(PatchLimits, EveryFieldIsHeldToTheRangeItsLineGives) {
    const std::map<std::string, RangeLine>& lines = RangeLines();
    ASSERT_FALSE(lines.empty());
    Record r;
    size_t withLine = 0;
    for (const XPatchField& f : SoundParameterFields()) {
        SCOPED_TRACE(f.Name);
        const auto line = lines.find(f.Name);
        const bool isFloat = f.Kind == XFieldKind::Float;
        for (uint32_t c = 0; c < f.Count; ++c) {
            const size_t pos = f.Offset + 4 * size_t(c);
            const XFieldLimits* limits = PatchCellLimits(pos);
            if (line == lines.end()) {
                // No line: no limits, and holding leaves the extremes as they are.
                EXPECT_EQ(limits, nullptr) << "cell " << c;
                if (isFloat) {
                    EXPECT_EQ(r.HoldFloat(pos, -3e38f), -3e38f) << "cell " << c;
                    EXPECT_EQ(r.HoldFloat(pos, 3e38f), 3e38f) << "cell " << c;
                } else {
                    EXPECT_EQ(r.HoldInt(pos, INT32_MIN), INT32_MIN) << "cell " << c;
                    EXPECT_EQ(r.HoldInt(pos, INT32_MAX), INT32_MAX) << "cell " << c;
                }
                continue;
            }
            ASSERT_NE(limits, nullptr) << "cell " << c << " has no limits";
            EXPECT_STREQ(limits->Name, f.Name) << "cell " << c;
            EXPECT_EQ(limits->IsFloat, isFloat);
            const RangeLine want = line->second;
            if (isFloat) {
                EXPECT_EQ(r.HoldFloat(pos, -3e38f), float(want.Lo)) << "cell " << c;
                EXPECT_EQ(r.HoldFloat(pos, 3e38f), float(want.Hi)) << "cell " << c;
                EXPECT_EQ(r.HoldFloat(pos, std::numeric_limits<float>::quiet_NaN()),
                          std::fmin(std::fmax(0.0f, float(want.Lo)), float(want.Hi)))
                    << "cell " << c;
                // A value inside stays bit for bit.
                const float mid = float(want.Lo + (want.Hi - want.Lo) / 3);
                EXPECT_EQ(r.HoldFloat(pos, mid), mid) << "cell " << c;
            } else {
                EXPECT_EQ(r.HoldInt(pos, INT32_MIN), int32_t(want.Lo)) << "cell " << c;
                EXPECT_EQ(r.HoldInt(pos, INT32_MAX), int32_t(want.Hi)) << "cell " << c;
                EXPECT_EQ(r.HoldInt(pos, int32_t(want.Hi)), int32_t(want.Hi)) << "cell " << c;
            }
        }
        if (line != lines.end()) ++withLine;
    }
    // Every line names a field of the record, and the table holds one entry per line.
    EXPECT_EQ(withLine, lines.size());
    EXPECT_EQ(PatchFieldLimits().size(), lines.size());
}

TEST(PatchLimits, HoldingARecordCountsTheCellsItChanged) {
    Record r;
    size_t cells = 0;
    for (const XFieldLimits& f : PatchFieldLimits()) {
        for (uint32_t c = 0; c < f.Count; ++c) {
            const float big = 3e38f;
            const int32_t bigInt = INT32_MAX;
            std::memcpy(r.Cell(f.Offset + 4 * c), f.IsFloat ? static_cast<const void*>(&big) : &bigInt, 4);
        }
        // A range whose top is the largest value leaves such a cell as it is.
        if (f.IsFloat ? float(f.Hi) < 3e38f : int32_t(f.Hi) < INT32_MAX) cells += f.Count;
    }
    EXPECT_EQ(size_t(HoldPatchValues(*r.p)), cells);
    EXPECT_EQ(HoldPatchValues(*r.p), 0);
}

} // namespace
} // namespace mv
