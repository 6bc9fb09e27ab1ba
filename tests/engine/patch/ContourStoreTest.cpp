/*
 * Requests wave tables for a patch record's contours through GetContourWave and checks which
 * memory those tables read. A contour without a band limit reads its own points in place, while
 * one with a limit goes to the installed builder, played here by FakeBuilder, which logs its
 * arguments in the global lastBuild. The Built flag decides whether a later request returns the
 * table as it stands or builds it again. Clearing keeps the point blocks, and freeing gives them
 * back to their memory.
 */
#include <gtest/gtest.h>

#include "PatchTestSupport.h"

namespace mv::test {
namespace {

struct BuildCall {
    int calls;
    int bandlimit, maxWindow, minWindow, log2Size, count;
    bool sinePhase, commonNormalize;
    float* source;
};
BuildCall lastBuild;

// Stands in for the wave builder: takes its levels the way builders must (a block of the
// record's memory, kept in RawBlock with its Owner).
void FakeBuilder(XWaveTable& t, XWaveMemory& memory, float* source, int count, bool sinePhase,
                 bool commonNormalize, int bandlimit, int maxWindow, int minWindow, int log2Size) {
    // The right-hand side is evaluated before the assignment, so the old call total is still
    // readable and is carried on, while the other members take this call's arguments.
    lastBuild = {lastBuild.calls + 1, bandlimit,       maxWindow, minWindow, log2Size, count,
                 sinePhase,           commonNormalize, source};
    // A forced rebuild arrives with the previous block still in the table, so it must go before
    // the fields that identify it are overwritten.
    FreeWaveTableData(t);
    t.Count = count;
    t.Log2Size = log2Size;
    t.Size = 1 << log2Size;
    t.First = minWindow;
    t.Last = maxWindow;
    // Room for four rows of Size + 1 floats; with log2Size 13 that is 8193 * 4 * 4 = 131088 bytes.
    // The contents stay unwritten.
    const XWaveBlock block = memory.AcquireBlock(std::int64_t(sizeof(float)) * (t.Size + 1) * 4);
    t.Data = block.Data;
    t.RawBlock = block.Raw;
    t.Owner = &memory;
}

class Contours : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is a global that outlives a test, so the call count has to restart here.
        lastBuild = {};
        SetupPatchRecord(*p, nullptr, {});
        InitPartPatch({-1, 0}, *p, true);
    }
    // Declared before p and therefore destroyed after it, so the record is released while the
    // scope still exists.
    PatchTestScope scope;
    PatchPtr p = MakePatch();
};

TEST_F(Contours, ClearThenInitLeavesTwoZeroPointsWithoutBandLimitOrTexts) {
    XContours& c = p->Contours;
    // Dirty values go in first, so the checks below cannot pass on a fresh record's defaults.
    // Writing the last float as well catches a clear that stops short.
    for (int i = 0; i < kContourCount; ++i) {
        c.Bits[i] = 9;
        c.Bandlimit[i] = 3;
        c.MinWindow[i] = 4;
        c.MaxWindow[i] = 100;
        c.Built[i] = 1;
        float* points = ContourPoints(*p, i);
        points[i] = 1.0f;
        points[kContourTableFloats - 1] = 2.0f;
        SetText(c.Waveform[i], "sin(x)");
        SetText(c.Harmonics[i], "1/I");
    }
    PXTable block7 = c.Data[7];
    ClearContours(*p);
    InitContours(*p);
    for (int i = 0; i < kContourCount; ++i) {
        EXPECT_EQ(c.Bits[i], 1);
        EXPECT_EQ(c.Bandlimit[i], 0);
        EXPECT_EQ(c.MinWindow[i], 1);
        EXPECT_EQ(c.MaxWindow[i], 1);
        EXPECT_EQ(c.Built[i], 0);
        EXPECT_TRUE(c.Waveform[i].Empty());
        EXPECT_TRUE(c.Harmonics[i].Empty());
        ASSERT_NE(c.Data[i], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.Data[i]) % 16, 0u);
        for (float x : c.Data[i]->Points) ASSERT_EQ(x, 0.0f);
    }
    EXPECT_EQ(c.Data[7], block7); // blocks are kept, not reallocated
}

TEST_F(Contours, PointBlocksAreTakenOnFirstUseFromTheRecordsMemory) {
    XContours& c = p->Contours;
    for (int i = 0; i < kContourCount; ++i) EXPECT_EQ(c.Data[i], nullptr) << i;
    const std::int64_t before = ProcessHeapWaveMemory().LiveBlocks();
    ASSERT_NE(GetContourWave(*p, 42, false), nullptr);
    EXPECT_NE(c.Data[42], nullptr);
    EXPECT_EQ(c.Data[41], nullptr);
    EXPECT_EQ(ContourPoints(*p, 42), c.Data[42]->Points);
    EXPECT_EQ(ProcessHeapWaveMemory().LiveBlocks(), before + 1) << "one block for one contour";
    EXPECT_EQ(ContourPoints(*p, kContourCount), nullptr);
    FreeContourBuffers(*p);
    EXPECT_EQ(ProcessHeapWaveMemory().LiveBlocks(), before) << "given back to the memory that made it";
}

TEST_F(Contours, AContourWithoutBandLimitReadsItsPointsInPlace) {
    XContours& c = p->Contours;
    // The window range 5 to 40 has no effect without a band limit: the table still reports the
    // single level 1, and Bits 1 gives a Size of 1 << 1 = 2.
    c.Bandlimit[3] = 0;
    c.MinWindow[3] = 5;
    c.MaxWindow[3] = 40;
    c.Bits[3] = 1;
    XWaveTable* w = GetContourWave(*p, 3, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Data, c.Data[3]->Points);
    EXPECT_EQ(w->First, 1);
    EXPECT_EQ(w->Last, 1); // one level
    EXPECT_EQ(w->Size, 2);
    EXPECT_EQ(c.Built[3], 1);
    // Later point edits are heard without a rebuild.
    c.Data[3]->Points[0] = 0.25f;
    EXPECT_EQ(GetContourWave(*p, 3, false)->Data[0], 0.25f);
    EXPECT_EQ(lastBuild.calls, 0);
}

TEST_F(Contours, BandLimitedContoursGoToTheBuilderOnceUntilForcedOrCleared) {
    XPatchServices services{};
    services.BuildContourWave = FakeBuilder;
    InstallPatchServices(services);
    XContours& c = p->Contours;
    c.Bits[9] = 20; // out of range from a file
    c.Bandlimit[9] = 2;
    c.MinWindow[9] = 0;
    c.MaxWindow[9] = 63;
    XWaveTable* w = GetContourWave(*p, 9, false);
    EXPECT_EQ(lastBuild.calls, 1);
    // Bits 20 is limited to 13 before the builder sees it, and the record itself is corrected too,
    // as the check on c.Bits[9] shows.
    EXPECT_EQ(lastBuild.log2Size, 13);
    EXPECT_EQ(lastBuild.minWindow, 1);
    EXPECT_EQ(lastBuild.maxWindow, 63);
    EXPECT_EQ(lastBuild.bandlimit, 2);
    EXPECT_EQ(lastBuild.count, 1);
    EXPECT_TRUE(lastBuild.sinePhase);
    EXPECT_FALSE(lastBuild.commonNormalize);
    EXPECT_EQ(lastBuild.source, c.Data[9]->Points);
    EXPECT_EQ(c.Bits[9], 13);

    float* data = w->Data;
    EXPECT_EQ(GetContourWave(*p, 9, false), w); // built: returned untouched
    EXPECT_EQ(w->Data, data);
    EXPECT_EQ(lastBuild.calls, 1);
    GetContourWave(*p, 9, true);
    EXPECT_EQ(lastBuild.calls, 2);

    ClearContours(*p); // frees the builder's levels
    EXPECT_EQ(w->Data, nullptr);
    EXPECT_EQ(w->RawBlock, nullptr);
    EXPECT_EQ(c.Built[9], 0);
    // Switching band limiting off lets go of the builder's block and reads the points.
    GetContourWave(*p, 9, false);
    c.Bandlimit[9] = 0;
    // A built table is returned untouched, so the changed limit needs the forced call to take
    // effect.
    GetContourWave(*p, 9, true);
    EXPECT_EQ(w->RawBlock, nullptr);
    EXPECT_EQ(w->Data, c.Data[9]->Points);
}

TEST_F(Contours, WithoutABuilderTheRawPointsPlayUntilOneIsThere) {
    p->Contours.Bandlimit[0] = 4;
    p->Contours.Bits[0] = 0;
    XWaveTable* w = GetContourWave(*p, 0, false);
    EXPECT_EQ(w->Data, p->Contours.Data[0]->Points);
    EXPECT_EQ(p->Contours.Bits[0], 1);
    // Left unbuilt, unlike a contour without a band limit, so that the next request tries for a
    // builder again.
    EXPECT_EQ(p->Contours.Built[0], 0);
    EXPECT_EQ(GetContourWave(*p, -1, false), nullptr);
    EXPECT_EQ(GetContourWave(*p, kContourCount, false), nullptr);
}

TEST_F(Contours, FreeingTheBuffersReleasesEverythingAndCanRepeat) {
    XPatchServices services{};
    services.BuildContourWave = FakeBuilder;
    InstallPatchServices(services);
    p->Contours.Bandlimit[2] = 1;
    GetContourWave(*p, 2, false);
    FreeContourBuffers(*p);
    FreeContourBuffers(*p);
    for (int i = 0; i < kContourCount; ++i) {
        EXPECT_EQ(p->Contours.Data[i], nullptr);
        EXPECT_EQ(p->Contours.Blocks[i], nullptr);
    }
    // A later request allocates the block again.
    EXPECT_NE(GetContourWave(*p, 2, false), nullptr);
    EXPECT_NE(p->Contours.Data[2], nullptr);
}

} // namespace
} // namespace mv::test
