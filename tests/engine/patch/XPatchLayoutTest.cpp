/*
 * Checks the byte layout of XPatch against the table from SoundParameterFields, whose entries give
 * each field's offset, count, shape and keys. The first tests walk that table: one ties a byte
 * offset to a lane through 16-byte alignment, the next shows that the entries cover the stored
 * range from 0 to kSoundParametersSize in order. The last test relies on that range being plain
 * data, copying it between two live records with memcpy.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "PatchTestSupport.h"
#include "engine/patch/TuningTables.h"
#include "engine/patch/XPatchFields.h"

namespace mv::test {
namespace {

bool IsLaneShaped(XFieldShape s) {
    switch (s) {
    case XFieldShape::Lane:
    case XFieldShape::Stages:
    case XFieldShape::Rows:
    case XFieldShape::Bank:
    case XFieldShape::Ops:
    case XFieldShape::OpStages:
    case XFieldShape::Pair:
    case XFieldShape::PairLR:
        return true;
    default:
        return false;
    }
}

// With an offset divisible by 16, element i of a field lies in lane i % 4 + 1 whatever the field.
// For OscSemitone, 8 bytes in is element 2, so lane 3.
TEST(XPatchLayout, LaneArraysStartOnSixteenBytesSoTheLaneFollowsFromTheOffset) {
    int laneFields = 0;
    for (const XPatchField& f : SoundParameterFields()) {
        if (!IsLaneShaped(f.Shape) && f.Rows == 0) continue;
        ++laneFields;
        EXPECT_EQ(f.Offset % 16, 0u) << f.Name;
        EXPECT_EQ(f.Count % 4, 0u) << f.Name;
        for (uint32_t i = 0; i < f.Count; ++i)
            EXPECT_EQ(LaneOfOffset(f.Offset + 4 * i), int(i % 4) + 1) << f.Name;
    }
    // Keeps the loop from passing on a table where nearly every field was skipped.
    EXPECT_GT(laneFields, 500);
    // A few named positions that bindings will rely on.
    EXPECT_EQ(LaneOfOffset(offsetof(XPatch, OscSemitone) + 8), 3);
    EXPECT_EQ(LaneOfOffset(offsetof(XPatch, EnvTime) + sizeof(float[4]) * 2 + 12), 4);  // stage 2, lane 4
    // Row 7, element 1 is index 7 * 4 + 1 = 29 counted from 0.
    EXPECT_EQ(LaneOfOffset(offsetof(XPatch, ModAmount) + sizeof(float[4]) * 7 + 4), 2); // route 30
}

TEST(XPatchLayout, FieldTableTilesTheStoredRangeInRecordOrder) {
    auto fields = SoundParameterFields();
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.front().Offset, 0u);
    EXPECT_STREQ(fields.back().Name, "Category");
    EXPECT_EQ(fields.back().Offset + 4 * fields.back().Count, kSoundParametersSize);
    std::set<std::string> names;
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_TRUE(names.insert(fields[i].Name).second) << "duplicate " << fields[i].Name;
        if (i == 0) continue;
        const XPatchField& prev = fields[i - 1];
        // Count is in 4-byte elements, hence the factor 4 to get bytes.
        uint32_t end = prev.Offset + 4 * prev.Count;
        // Fields follow each other; gaps are only the padding up to the next 16-byte lane array.
        EXPECT_GE(fields[i].Offset, end) << fields[i].Name << " overlaps " << prev.Name;
        // The difference is unsigned, so an overlap wraps to a huge value and fails here as well.
        EXPECT_LT(fields[i].Offset - end, 16u) << "gap before " << fields[i].Name;
    }
}

TEST(XPatchLayout, KeysOfRenamedFieldsAndOperatorGroups) {
    const XPatchField* bank = FindSoundParameterField("BankFilterType");
    ASSERT_NE(bank, nullptr);
    EXPECT_STREQ(bank->Key, "FilterType");
    EXPECT_EQ(bank->Rows, 8);
    EXPECT_EQ(bank->Kind, XFieldKind::Int);
    const XPatchField* curve = FindSoundParameterField("OPXCurve");
    ASSERT_NE(curve, nullptr);
    EXPECT_STREQ(curve->Key2, "OPYCurve");
    EXPECT_EQ(curve->Kind, XFieldKind::Id);
    EXPECT_EQ(curve->Count, 8u);
    const XPatchField* time = FindSoundParameterField("OPEnvTime");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->Count, 2u * kStages * 4);
    EXPECT_EQ(FindSoundParameterField("DspSlots"), nullptr); // not a stored field
}

// The texts and the lookup pointer must lie outside the copied range: b keeps its own empty text
// and its own lookup, while the tuning entry 300 arrives with the copy. Releasing a before the
// checks means that a shared block would already be gone when b is read, and would be released a
// second time with b.
TEST(XPatchLayout, CopyingTheStoredRangeSharesNothingOwned) {
    PatchTestScope scope;
    XPartRouting part{-1, 0};
    PatchPtr a = MakePatch();
    PatchPtr b = MakePatch();
    SetupPatchRecord(*a, nullptr, {});
    SetupPatchRecord(*b, nullptr, {});
    InitPartPatch(part, *a, true);
    InitPartPatch(part, *b, true);
    SetText(a->SampleOscFile[0], "a.wav");
    SetText(a->EditModDest[3], "OscLevel");
    XStringList lines{"60=300"};
    ApplyTuningLines(*a, lines);

    std::memcpy(static_cast<void*>(b.get()), static_cast<const void*>(a.get()), kSoundParametersSize);
    // Both records release what they own without touching the other's blocks.
    a.reset();
    EXPECT_TRUE(b->SampleOscFile[0].Empty());
    EXPECT_FLOAT_EQ(b->TuningTable[60], 300.0f);
    EXPECT_NE(b->PitchLookup, nullptr);
    EXPECT_FLOAT_EQ(b->PitchLookup[kPitchLookupCentre], 1.0f);
}

} // namespace
} // namespace mv::test
