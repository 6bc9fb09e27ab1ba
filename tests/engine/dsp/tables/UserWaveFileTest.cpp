/*
 * Reads user wave files into an XWaveTable, from disk through ReadWaveFile and from bytes in
 * memory through ReadWaveData, and checks the header fields, the level content and the failure
 * paths. The fixture holds one table, the heap memory its data comes from, and a block of zeros
 * that the table points to after a failed read. Tests read into the same table again and again, so
 * a later read also has to give back what an earlier one allocated. Captured messages tell a
 * malformed file, which is reported, from a missing one, which is not.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DspTestUtil.h"
#include "engine/dsp/tables/UserWaveFile.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/patch/XWaveMemory.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace mv {
namespace {

using test::DataPath;

class UserWaveFile : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the table's block goes back
    // while memory is still alive.
    ~UserWaveFile() override { ReleaseWaveData(table); }
    bool read(const std::string& name) {
        // The last argument bounds the number of levels. At 1023 it lies far above what a
        // 128-point wave can hold, so it does not shape the results of HeaderFields.
        return ReadWaveFile(table, name, memory, zero, DataPath("module/"), 1023);
    }
    XHeapWaveMemory memory;
    float zero[16] = {};
    XWaveTable table{};
    test::MessageCapture messages;
};

TEST_F(UserWaveFile, HeaderFields) {
    struct Case {
        const char* file;
        int waves, first, last, spacing, log2;
        bool sinePhase, common;
    };
    // A Last of 63 is the ceiling for 128 points: 128 / 2 - 1.
    const Case cases[] = {
        {"user_2waves.wave", 2, 1, 63, 0, 7, false, true},
        {"user_top40.wave", 1, 40, 40, 0, 7, false, true},
        {"user_spacing3.wave", 1, 1, 16, 3, 7, false, true},
        {"user_cap100.wave", 1, 1, 63, 0, 7, false, true},
        {"user_size_word.wave", 1, 1, 20, 0, 7, true, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(read(DataPath(c.file))) << c.file;
        EXPECT_EQ(table.Count, c.waves) << c.file;
        EXPECT_EQ(table.First, c.first) << c.file;
        EXPECT_EQ(table.Last, c.last) << c.file;
        EXPECT_EQ(table.LevelSpacing, c.spacing) << c.file;
        EXPECT_EQ(table.Log2Size, c.log2) << c.file;
        EXPECT_EQ(table.Size, 1 << c.log2) << c.file;
        EXPECT_EQ(bool(table.SinePhase), c.sinePhase) << c.file;
        EXPECT_EQ(bool(table.CommonNormalize), c.common) << c.file;
        EXPECT_FALSE(table.Static);
    }
    EXPECT_TRUE(messages.messages.empty());
    // Spacing 3: 4, 8, ... harmonics, the last level capped at 63.
    ASSERT_TRUE(read(DataPath("user_spacing3.wave")));
    // Level 16 is the first to reach the cap: level 15 holds 15 * 4 = 60 harmonics, while 16 * 4 =
    // 64 is one too many.
    EXPECT_EQ(test::TopHarmonic(test::Harmonics(LevelData(table, 0, 2), 7), 1e-5), 8);
    EXPECT_EQ(test::TopHarmonic(test::Harmonics(LevelData(table, 0, 16), 7), 1e-5), 63);
    // Wave 2 of the two-wave file is the sine.
    ASSERT_TRUE(read(DataPath("user_2waves.wave")));
    // Point 32 of 128 is a quarter of the cycle, where a sine peaks.
    EXPECT_NEAR(LevelData(table, 1, 63)[32], 1.0f, 1e-4);
    EXPECT_EQ(memory.LiveBlocks(), 1) << "each read gives the previous data back";
}

TEST_F(UserWaveFile, BadFilesLeaveTheEmptyTableWithAMessage) {
    const char* bad[] = {"bad_user_short.wave", "bad_user_log14.wave", "bad_user_count0.wave",
                         "bad_user_header.wave", "bad_user_huge_count.wave"};
    for (const char* file : bad) {
        // Cleared for each file, so that the count of one below belongs to this file alone.
        messages.messages.clear();
        EXPECT_FALSE(read(DataPath(file))) << file;
        EXPECT_EQ(table.Data, zero) << file;
        EXPECT_EQ(table.Size, 0) << file;
        // Static goes with data the table does not own, here the fixture's zeros.
        EXPECT_TRUE(table.Static) << file;
        ASSERT_EQ(messages.messages.size(), 1u) << file;
        EXPECT_EQ(messages.messages[0], "Invalid wave file:\r\r" + DataPath(file));
    }
    EXPECT_EQ(memory.LiveBlocks(), 0);
}

TEST_F(UserWaveFile, NotANumberStaysSilent) {
    ASSERT_TRUE(read(DataPath("bad_user_nan.wave")));
    // Index 128 is the guard point behind the 128 samples, so it is checked too.
    for (int i = 0; i <= 128; ++i) ASSERT_EQ(LevelData(table, 0, 63)[i], 0.0f);
}

TEST_F(UserWaveFile, NamesAndMissingFiles) {
    const std::string module = DataPath("module/");
    // A bare name gets the module folder and the .wave ending, while a full path keeps its own
    // ending and has only its separators converted.
    EXPECT_EQ(UserWaveFilePath("Bell", module), os::toNativePath(module + "Bell.wave"));
    EXPECT_EQ(UserWaveFilePath("C:\\W\\Bell.dat", module), os::toNativePath("C:/W/Bell.dat"));
#if defined(_WIN32)
    const std::string user05 = module + "MervalundaWavesB\\User05.wave"; // the file system ignores case
#else
    const std::string user05 = module + "mervalundawavesb/user05.WAVE"; // the name as stored
#endif
    EXPECT_EQ(UserWaveFilePath(module + "MervalundaWavesB\\User05", module), os::toNativePath(user05));
    EXPECT_TRUE(read("Bell"));
    EXPECT_EQ(table.Size, 32);
    EXPECT_FALSE(read("NoSuchWave"));
    EXPECT_FALSE(read("C:\\W\\Bell.dat"));
    // The table held Bell before, so this shows that a missing file also drops the previous data.
    EXPECT_EQ(table.Data, zero);
    EXPECT_TRUE(messages.messages.empty()) << "a missing file is no error";
}

TEST_F(UserWaveFile, BytesWithTooLargeATable) {
    // 1 wave of 8,192 points with 4,095 levels fits; 5 of them exceed the limit of a table.
    std::string bytes(12 + 5 * 8192 * 4, '\0');
    const std::uint32_t head[3] = {5, 4095, 13};
    std::memcpy(bytes.data(), head, sizeof head);
    // The byte string has exactly the length its header calls for, so the refusal comes from the
    // table size: 5 * 4095 * 8193 * 4 is about 671 million bytes.
    EXPECT_FALSE(ReadWaveData(table, bytes, memory, zero, 4095));
    EXPECT_EQ(table.Data, zero);
}

TEST_F(UserWaveFile, LevelsStopAtTheEnginesMaxWindow) {
    // A 32 KiB file: one cycle of 8,192 points asking for 4,095 levels (128 MiB of table).
    std::string bytes(12 + 8192 * 4, '\0');
    const std::uint32_t head[3] = {1, 4095, 13};
    std::memcpy(bytes.data(), head, sizeof head);
    for (int i = 0; i < 8192; ++i) {
        const float v = float(std::sin(2.0 * 3.141592653589793 * i / 8192.0));
        // The samples start at byte 12, behind the three 4-byte header words.
        std::memcpy(bytes.data() + 12 + 4 * i, &v, 4);
    }
    struct Case {
        int maxLevel, last;
    };
    // A bound of 0 still yields one level, so the table is never without data to play.
    for (const Case c : {Case{1023, 1023}, Case{100, 100}, Case{0, 1}}) {
        ASSERT_TRUE(ReadWaveData(table, bytes, memory, zero, c.maxLevel)) << c.maxLevel;
        EXPECT_EQ(table.Last, c.last);
        EXPECT_LE(std::int64_t(table.Capacity), std::int64_t(c.last) * 8193 * 4);
    }
    // The top-level-only form obeys the same bound.
    const std::uint32_t top[2] = {1, 4095 | 0x10000};
    // Only the first two header words are replaced. The third keeps the exponent 13, and the sine
    // samples stay in place.
    std::memcpy(bytes.data(), top, sizeof top);
    ASSERT_TRUE(ReadWaveData(table, bytes, memory, zero, 500));
    EXPECT_EQ(table.First, 500);
    EXPECT_EQ(table.Last, 500);
}

} // namespace
} // namespace mv
