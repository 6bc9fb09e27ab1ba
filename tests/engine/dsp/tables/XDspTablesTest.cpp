/*
 * Builds the complete set of DSP tables and checks that registries, wave ids and oscillator slots
 * lead to the right data. Registries store offsets from a common origin, and GatherAddress turns
 * them back into pointers, so the tests can compare addresses instead of contents. One set in a
 * large pool serves the whole first suite and carries its state from test to test, which is why
 * the on-demand test frees its loaded waves at the end. Two further suites make their own smaller
 * pools, to watch built-in tables being built at first use and to see a full pool reported.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "DspTestUtil.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/tables/StoredWaveData.h"
#include "engine/dsp/tables/StoredWaveLayout.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {
namespace {

using test::DataPath;

// One table set in an engine pool, as a 64-bit engine builds it at its first open.
class TableSet : public ::testing::Test {
protected:
    // The order matters: the memory hands out blocks of the pool, and the tables take theirs from
    // the memory.
    static void SetUpTestSuite() {
        pool_ = new XGlobalMemory(ProcessAddressSpace(), 512 * XGlobalMemory::kMiB);
        memory_ = new XPoolWaveMemory(*pool_);
        tables_ = new XDspTables(*memory_, XDspTableSettings{}, DataPath("module/"));
    }
    // Taken down in reverse, so that the tables can still reach the memory and the pool their data
    // lies in.
    static void TearDownTestSuite() {
        delete tables_;
        delete memory_;
        delete pool_;
    }
    static const float* gather(GatherOffset offset) { return GatherAddress(tables_->Origin(), offset); }
    static XGlobalMemory* pool_;
    static XPoolWaveMemory* memory_;
    static XDspTables* tables_;
    // Bound when the fixture of a test is created, which is after SetUpTestSuite, so the pointer
    // is already set.
    XDspTables& t = *tables_;
};
XGlobalMemory* TableSet::pool_ = nullptr;
XPoolWaveMemory* TableSet::memory_ = nullptr;
XDspTables* TableSet::tables_ = nullptr;

TEST_F(TableSet, WaveRegistryMap) {
    const XWaveRegistry& r = t.WaveRegistry();
    const XLookupTables& L = t.Lookup();
    struct Entry {
        int index;
        const float* table;
        bool sign;
        int length;
        float offset, scale;
    };
    // The registry reads a frame at its last level, the one with the most harmonics, so the
    // expected address is taken there.
    auto frame = [&](XDspTables::BuiltIn k, int w) {
        const XWaveTable& b = t.BuiltInTable(k);
        return LevelData(b, w, b.Last);
    };
    using B = XDspTables;
    // Runs of equal tables are checked at their first and last index: Frames300 starts at 109 and
    // ends at 109 + 299 = 408. Ratio curves carry no sign flag and cover inputs from -1 to 1: with
    // offset 1 and scale 8192, input -1 falls at position 0 and input 0 at 8192.
    const Entry entries[] = {
        {0, L.RampTable, true, 8192, 0, 8192},
        {1, L.LogCurve(1), true, 8192, 0, 8192},
        {10, L.LogCurve(10), true, 8192, 0, 8192},
        {11, L.ExpCurve(1), true, 8192, 0, 8192},
        {20, L.ExpCurve(10), true, 8192, 0, 8192},
        {21, L.TanhTable, true, 8192, 0, 8192},
        {22, L.SineTable, true, 8192, 0, 8192},
        {23, L.SawTable, true, 8192, 0, 8192},
        {24, L.SquareTable, true, 8192, 0, 8192},
        {25, L.TriangleTable, true, 8192, 0, 8192},
        {26, L.RatioCurve(1), false, 16384, 1, 8192},
        {40, L.RatioCurve(15), false, 16384, 1, 8192},
        {41, frame(B::AnalogSaw, 0), true, 8192, 0, 8192},
        {42, frame(B::DigitalSaw, 0), true, 8192, 0, 8192},
        {43, frame(B::Frames46, 0), true, 128, 0, 128},
        {75, frame(B::Frames46, 32), true, 128, 0, 128},
        {76, frame(B::Frames47, 0), true, 128, 0, 128},
        {108, frame(B::Frames47, 32), true, 128, 0, 128},
        {109, frame(B::Frames300, 0), true, 128, 0, 128},
        {408, frame(B::Frames300, 299), true, 128, 0, 128},
        {409, frame(B::Frames256, 0), true, 256, 0, 256},
        {664, frame(B::Frames256, 255), true, 256, 0, 256},
        {665, frame(B::Frames95, 0), true, 128, 0, 128},
        {759, frame(B::Frames95, 94), true, 128, 0, 128},
        {860, frame(B::BasicWaves, 0), true, 1024, 0, 1024},
        {874, frame(B::BasicWaves, 14), true, 1024, 0, 1024},
    };
    for (const Entry& e : entries) {
        ASSERT_TRUE(r.Has(e.index)) << e.index;
        EXPECT_EQ(gather(r.Base[e.index]), e.table) << e.index;
        EXPECT_EQ(r.Flag[e.index], e.sign ? kRegistrySignFlag : 0) << e.index;
        EXPECT_EQ(r.Length[e.index], e.length) << e.index;
        EXPECT_EQ(r.Offset[e.index], e.offset) << e.index;
        EXPECT_EQ(r.Scale[e.index], e.scale) << e.index;
    }
    // 760 and 859 are the two ends of the gap between Frames95 and BasicWaves; the others lie
    // behind the last basic wave.
    for (int free : {760, 859, 875, 878, 879, 2047}) EXPECT_FALSE(r.Has(free)) << free;
    // An index outside the registry must answer false and not read beyond its arrays.
    EXPECT_FALSE(r.Has(-1));
    EXPECT_FALSE(r.Has(2048));
}

TEST_F(TableSet, CurveLfoAndShaperRegistries) {
    const XWaveRegistry& w = t.WaveRegistry();
    const XCurveRegistry& c = t.CurveWaveRegistry();
    const XCurveRegistry& lfo = t.LfoWaveRegistry();
    const XShaperRegistry& s = t.ShaperWaveRegistry();
    const XLookupTables& L = t.Lookup();
    for (int i = 0; i <= 25; ++i) EXPECT_EQ(c.Base[i], w.Base[i]) << i;
    // From 26 on the curve registry continues with the wave registry's entries from 41.
    const std::pair<int, int> moved[] = {{26, 41},   {27, 42},   {28, 43},   {94, 109},
                                         {394, 409}, {650, 665}, {845, 860}, {859, 874}};
    // Each pair is 15 apart, the number of ratio curves at 26 to 40 that the curve registry leaves
    // out.
    for (auto [curve, wave] : moved) {
        EXPECT_EQ(c.Base[curve], w.Base[wave]) << curve;
        EXPECT_EQ(c.LengthMinus1[curve], float(w.Length[wave] - 1)) << curve;
    }
    // With the same shift, 745 would be wave index 760, the first behind the Frames95 run.
    EXPECT_FALSE(c.Has(745)) << "contours are the part's";

    const std::pair<int, const float*> lfoTables[] = {
        {0, L.SineTable},   {1, L.SawTable},      {2, L.SquareTable}, {3, L.TriangleTable},
        {4, L.LogCurve(1)}, {23, L.ExpCurve(10)}, {24, L.TanhTable}};
    for (auto [i, table] : lfoTables) EXPECT_EQ(gather(lfo.Base[i]), table) << i;
    // An LFO position scale of 8191 reaches entry 8191, never the guard.
    EXPECT_EQ(lfo.LengthMinus1[0], 8191.0f);
    // Here the shift is 16, one more than for curves, because 25 tables (0 to 24) come before the
    // frames instead of 26.
    for (auto [l, wave] : {std::pair{25, 41}, {92, 108}, {93, 109}, {743, 759}, {844, 860}, {858, 874}})
        EXPECT_EQ(lfo.Base[l], w.Base[wave]) << l;

    struct Shaper {
        int index;
        const float* table;
        int length;
        float scale;
    };
    // Some tables appear at two indexes with different scales: ExpCurve(1) has 32768 at 13 and
    // 8192 at 871. The index therefore selects the input range as well as the curve.
    const XWaveTable& basic = t.BuiltInTable(XDspTables::BasicWaves);
    const Shaper shapers[] = {
        {0, L.TanhTable, 8192, 2048},
        {1, L.RampTable, 8192, 8192},
        {2, L.SineTable, 8192, 2048},
        {3, L.LogCurve(1), 8192, 2048},
        {13, L.ExpCurve(1), 8192, 32768},
        {23, L.TriangleTable, 8192, 8192},
        {24, L.SawTable, 8192, 8192},
        {744, L.SaturatorCurve(1), 8192, 8192},
        {751, L.SaturatorCurve(8), 8192, 8192},
        {852, LevelData(basic, 0, basic.Last), 1024, 256},
        {866, LevelData(basic, 14, basic.Last), 1024, 256},
        {871, L.ExpCurve(1), 8192, 8192},
        {880, L.ExpCurve(10), 8192, 8192},
        {881, L.TanhTable, 8192, 2048},
    };
    for (const Shaper& e : shapers) {
        EXPECT_EQ(gather(s.Base[e.index]), e.table) << e.index;
        EXPECT_EQ(s.Length[e.index], e.length) << e.index;
        EXPECT_EQ(s.Scale[e.index], e.scale) << e.index;
    }
    // From 25 to 743 the shaper shares the LFO's indexes. The scale is a quarter of the length, so
    // 128 points give 32.
    for (auto [sh, l] : {std::pair{25, 25}, {26, 26}, {392, 392}, {393, 393}, {743, 743}}) {
        EXPECT_EQ(s.Base[sh], lfo.Base[l]) << sh;
        EXPECT_EQ(s.Scale[sh], float(s.Length[sh]) * 0.25f) << sh;
    }
    // LFO index 393 is wave index 409, the first of the 256-point frames, which makes its scale
    // 64.
    EXPECT_EQ(s.Length[393], 256);
    // 752 follows the last saturator curve at 751, and 867 follows the last basic wave at 866.
    EXPECT_FALSE(s.Has(752));
    EXPECT_FALSE(s.Has(867));
}

TEST_F(TableSet, RegistryReads) {
    // The octave ratio curve: 2^x - 1.
    EXPECT_EQ(t.ReadWaveRegistry(26, 0.0f), 0.0f);
    // 2^1 - 1 is exactly 1, and 2^-1 - 1 is -1/2.
    EXPECT_EQ(t.ReadWaveRegistry(26, 1.0f), 1.0f);
    EXPECT_NEAR(t.ReadWaveRegistry(26, -1.0f), -0.5f, 1e-6);
    // Signed curves are applied to |x| with the sign put back.
    EXPECT_EQ(t.ReadWaveRegistry(11, -0.5f), -t.ReadWaveRegistry(11, 0.5f));
    // Without this the comparison above would also pass if both reads gave zero.
    EXPECT_NE(t.ReadWaveRegistry(11, 0.5f), 0.0f);
    // 0.25 * 8192 is entry 2048, a quarter of the cycle, where the sine peaks.
    EXPECT_NEAR(t.ReadWaveRegistry(22, 0.25f), 1.0f, 1e-6);
    // Inputs and indexes outside the tables stay inside them.
    EXPECT_EQ(t.ReadWaveRegistry(0, 7.0f), 1.0f);
    // An index beyond the registry and a free one inside it both hand the input back unchanged.
    EXPECT_EQ(t.ReadWaveRegistry(5000, 0.5f), 0.5f);
    EXPECT_EQ(t.ReadWaveRegistry(800, 0.5f), 0.5f);
}

TEST_F(TableSet, WaveTablesAndSlots) {
    // Id 251 is the lookup sine presented as a wave table. It borrows that data, hence Static.
    const XWaveTable* sine = t.WaveTable(251);
    ASSERT_NE(sine, nullptr);
    EXPECT_EQ(sine->Data, t.Lookup().SineTable);
    EXPECT_EQ(sine->Size, 8192);
    EXPECT_TRUE(sine->Static);
    EXPECT_EQ(t.WaveTable(0)->Data, t.BuiltInTable(XDspTables::AnalogSaw).Data);
    EXPECT_EQ(t.WaveTable(1)->Last, 1023);
    EXPECT_EQ(t.WaveTable(49)->Count, 256);
    // 256 points hold 256 / 2 - 1 = 127 levels.
    EXPECT_EQ(t.WaveTable(49)->Last, 127);
    EXPECT_EQ(t.WaveTable(252)->Count, 15);
    // 1024 points would allow 511 levels, but this table stops at 255.
    EXPECT_EQ(t.WaveTable(252)->Last, 255);
    EXPECT_EQ(t.WaveTable(252)->CommonNormalize, 0);
    EXPECT_EQ(t.WaveTable(48)->CommonNormalize, 1);
    // The first and last id of a range of 64 small tables.
    for (int id : {1024, 1087}) {
        EXPECT_EQ(t.WaveTable(id)->Size, 4);
        EXPECT_TRUE(t.WaveTable(id)->Static);
    }
    // Ids 1088 to 1727 exist but are empty: they point to the zero block, so a reader has valid
    // data. An id without a table gives null, as the next lines show.
    EXPECT_EQ(t.WaveTable(1088)->Size, 0);
    EXPECT_EQ(t.WaveTable(1727)->Data, t.ZeroBlock());
    EXPECT_EQ(t.WaveTable(1728), nullptr);
    EXPECT_EQ(t.WaveTable(-1), nullptr);
    EXPECT_EQ(t.WaveTable(4600), nullptr);
    EXPECT_EQ(t.WaveTable(30)->Data, t.ZeroBlock()) << "not loaded yet, but never without data";

    EXPECT_EQ(t.OscWaveSlot(0).Data, t.Lookup().SineTable);
    EXPECT_EQ(t.OscWaveSlot(2).Levels, 1023);
    const XWaveTable& f300 = t.BuiltInTable(XDspTables::Frames300);
    // Each frame has a slot of its own: 300 frames from 69 on end at 69 + 299 = 368, and the
    // 256-point frames follow from 369 to 624.
    EXPECT_EQ(t.OscWaveSlot(69).Data, WaveData(f300, 0));
    EXPECT_EQ(t.OscWaveSlot(368).Data, WaveData(f300, 299));
    EXPECT_EQ(t.OscWaveSlot(369).Log2Size, 8);
    EXPECT_EQ(t.OscWaveSlot(624).Levels, 127);
    EXPECT_EQ(t.OscWaveSlot(834).Size, 1024);
    EXPECT_EQ(t.OscWaveSlot(2048).Size, 4);
    EXPECT_EQ(t.OscWaveSlot(2751).Data, t.ZeroBlock());
    EXPECT_FALSE(t.OscWaveSlotFilled(720));
    EXPECT_EQ(t.OscWaveSlot(720).Data, t.OscWaveSlot(0).Data) << "unfilled slots fall back to the sine";
    // A slot number far out of range takes the same way back to slot 0.
    EXPECT_EQ(t.OscWaveSlot(99999).Data, t.OscWaveSlot(0).Data);
    EXPECT_EQ(t.PowerSineSlot(3).Size, 8192);
    EXPECT_EQ(t.PowerSineSlot(3).Data, t.Lookup().PowerSine(3));

    // Every table the kernels gather from lies within the origin's 32-bit reach.
    EXPECT_EQ(GatherAddress(t.Origin(), memory_->OffsetOf(t.Lookup().Pow2Table)), t.Lookup().Pow2Table);
}

TEST_F(TableSet, LoadWaveTableOnDemand) {
    test::MessageCapture messages;
    t.LoadWaveTable(6);
    ASSERT_TRUE(t.WaveTableLoaded(6));
    EXPECT_EQ(t.WaveTable(6)->Count, 61);
    EXPECT_EQ(t.WaveTable(6)->Last, 63);
    EXPECT_EQ(t.WaveTable(6)->CommonNormalize, 1);
    // Kept to show that the second load leaves the data where it is.
    const float* data = t.WaveTable(6)->Data;
    t.LoadWaveTable(6);
    EXPECT_EQ(t.WaveTable(6)->Data, data) << "a loaded table is never rebuilt under a player";

    t.LoadWaveTable(4);
    // Made from the 33 waves of Frames46 with four steps for each gap: 32 * 4 + 1 = 129.
    EXPECT_EQ(t.WaveTable(4)->Count, 129);
    const XWaveTable& f46 = t.BuiltInTable(XDspTables::Frames46);
    // With four steps for each source wave, wave 8 is source wave 2 itself, so the samples match
    // exactly.
    EXPECT_EQ(WaveData(*t.WaveTable(4), 8)[100], WaveData(f46, 2)[100]);

    // User waves: id 51 is User00 in MervalundaWaves, 2105 is User05 in MervalundaWavesB
    // (stored here in lower case).
    EXPECT_EQ(XDspTables::UserWaveName(51), "MervalundaWaves\\User00");
    EXPECT_EQ(XDspTables::UserWaveName(2105), "MervalundaWavesB\\User05");
    // The names fit 100 ids for each letter from B on, starting at 2100: 2100 + 5 is B05, and Z,
    // 24 letters further, ends at 2100 + 2400 + 99 = 4599.
    EXPECT_EQ(XDspTables::UserWaveName(4599), "MervalundaWavesZ\\User99");
    t.LoadWaveTable(51);
    EXPECT_TRUE(t.WaveTableLoaded(51));
    EXPECT_EQ(t.WaveTable(51)->Size, 128);
    t.LoadWaveTable(2105);
    EXPECT_TRUE(t.WaveTableLoaded(2105));
    EXPECT_EQ(t.WaveTable(2105)->Count, 3);
    EXPECT_EQ(t.WaveTable(2105)->Size, 64);
    t.LoadWaveTable(52); // missing file: the empty table, silently
    EXPECT_FALSE(t.WaveTableLoaded(52));
    EXPECT_EQ(t.WaveTable(52)->Data, t.ZeroBlock());
    EXPECT_TRUE(messages.messages.empty());

    // Built-in ids, ids without a user wave and ids out of range must all pass without harm. 151
    // is the first id behind User99, which is 51 + 99 = 150.
    for (int id : {-5, 0, 1, 46, 50, 151, 500, 1500, 4600, 100000}) t.LoadWaveTable(id);
    EXPECT_EQ(t.WaveTable(46)->Data, f46.Data);
    EXPECT_FALSE(t.WaveTableLoaded(151));

    // Loaded tables fall back to the zero block here, so a pointer taken earlier, such as data,
    // must not be read any more.
    t.FreeWaveTables();
    EXPECT_FALSE(t.WaveTableLoaded(6));
    EXPECT_EQ(t.WaveTable(6)->Data, t.ZeroBlock());
    EXPECT_EQ(t.WaveTable(2105)->Size, 0);
    EXPECT_EQ(t.WaveTable(48)->Data, t.BuiltInTable(XDspTables::Frames300).Data) << "built-in tables stay";
}

// A built-in table has its place from the start and its data from the first load that names it;
// the others stay unbuilt, and a binder reads zeros of the same shape in their place meanwhile.
TEST(TableSetBuilding, ABuiltInTableIsBuiltByTheFirstLoadThatNamesItAndNoneOther) {
    XGlobalMemory pool(ProcessAddressSpace(), 256 * XGlobalMemory::kMiB);
    XPoolWaveMemory memory(pool);
    XDspTableSettings settings;
    settings.MaxWindow = 63; // saws of a few levels: quick to build
    XDspTables t(memory, settings, "");
    for (int k = 0; k < XDspTables::BuiltInCount; ++k)
        EXPECT_FALSE(t.BuiltInReady(XDspTables::BuiltIn(k)))
            << XDspTables::BuiltInName(XDspTables::BuiltIn(k));
    // The address of a frame is fixed before its samples exist, so it can be taken now and
    // compared again after the build.
    const XWaveTable& vs = t.BuiltInTable(XDspTables::Frames95);
    const float* frame = WaveData(vs, 7);
    const float* standIn = t.ReadyData(frame);
    ASSERT_NE(standIn, frame);
    bool zeros = true;
    // The whole stride is checked, because a reader may use any level of the wave in place of the
    // real one.
    for (std::int64_t i = 0; i < WaveStride(vs); ++i) zeros = zeros && standIn[i] == 0.0f;
    EXPECT_TRUE(zeros) << "a table not built yet plays as silence";
    // The same exchange in offset form, for readers that hold a gather base and not a pointer.
    EXPECT_EQ(t.ReadyBase(memory.OffsetOf(frame)), memory.OffsetOf(standIn));
    EXPECT_EQ(t.ReadyData(t.Lookup().SineTable), t.Lookup().SineTable) << "the lookup tables are always in";

    struct Case {
        int id;
        XDspTables::BuiltIn built;
    };
    const Case cases[] = {{50, XDspTables::Frames95},
                          {1, XDspTables::DigitalSaw},
                          {3, XDspTables::Frames47},
                          {XDspTables::kBasicWavesId, XDspTables::BasicWaves}};
    // Gathers what has been named so far. Comparing every built-in table with it in each round
    // also catches a load that builds one too many.
    bool builtBefore[XDspTables::BuiltInCount] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        t.LoadWaveTable(c.id);
        builtBefore[c.built] = true;
        for (int k = 0; k < XDspTables::BuiltInCount; ++k)
            EXPECT_EQ(t.BuiltInReady(XDspTables::BuiltIn(k)), builtBefore[k])
                << XDspTables::BuiltInName(XDspTables::BuiltIn(k));
        EXPECT_TRUE(t.WaveTableLoaded(c.id));
    }
    // The build filled the reserved place, so the old address now stands for itself.
    EXPECT_EQ(t.ReadyData(frame), frame);
    EXPECT_EQ(t.ReadyBase(memory.OffsetOf(frame)), memory.OffsetOf(frame));
    // The set built now is the set the engine always had: its data equals a whole build.
    XWaveTable whole{};
    BuildWaveTable(whole, memory, StoredWaveData().FrameSet95, stored_waves::kFrameSet95Frames, false, true,
                   7, 63);
    // The byte comparison below needs equal layouts, so a different level count must stop the test
    // first.
    ASSERT_EQ(whole.Last, vs.Last);
    EXPECT_EQ(std::memcmp(whole.Data, vs.Data, std::size_t(t.BuiltInFloats(XDspTables::Frames95)) * 4), 0);
    // A preparation's address or gather base inside a table builds that table.
    t.PrepareData(LevelData(t.BuiltInTable(XDspTables::Frames46), 3, 5));
    EXPECT_TRUE(t.BuiltInReady(XDspTables::Frames46));
    // The address may lie anywhere inside the table: here it is the last of the 300 frames, above
    // it a level in the middle of Frames46.
    t.PrepareBase(memory.OffsetOf(WaveData(t.BuiltInTable(XDspTables::Frames300), 299)));
    EXPECT_TRUE(t.BuiltInReady(XDspTables::Frames300));
    EXPECT_FALSE(t.BuiltInReady(XDspTables::Frames256));
    // Still unbuilt, although the other saw was loaded above.
    EXPECT_FALSE(t.BuiltInReady(XDspTables::AnalogSaw));
}

TEST(TableSetMemory, AFullPoolIsReportedNotDereferenced) {
    XGlobalMemory pool(ProcessAddressSpace(), 8 * XGlobalMemory::kMiB);
    XPoolWaveMemory memory(pool);
    try {
        // The constructor itself has to throw when a block cannot be had, so no half-made set is
        // ever handed out.
        XDspTables tables(memory, XDspTableSettings{}, "");
        FAIL() << "the tables do not fit 8 MiB";
    } catch (const std::runtime_error& e) {
        // rfind from position 0 tests the beginning of the text only, which leaves the rest of the
        // message free to vary.
        EXPECT_EQ(std::string(e.what()).rfind("Global memory full (", 0), 0u) << e.what();
    }
}

} // namespace
} // namespace mv
