/*
 * Pins the exact results of CommonUnit's helpers with small tables of input and expected output:
 * text and number conversion, truncation, note frequencies, primes, random numbers, memory blocks,
 * relative paths and window placement. Some of these helpers work on state shared by the whole
 * process, namely the tuning base with its frequency table, the random state and the desktop
 * provider. Tests that touch the tuning or the provider therefore put the usual value back before
 * they end. The tuning table must be refilled after a change of base, and the random state must be
 * seeded before draws can be compared.
 */
#include "common/CommonUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/os/Desktop.h"

namespace mv {
namespace {

TEST(CommonUnit, TextHelpers) {
    EXPECT_EQ(TrimWithTrailingChar("  C:\\Data ", '\\'), "C:\\Data\\");
    EXPECT_EQ(TrimWithTrailingChar("C:\\Data\\", '\\'), "C:\\Data\\");
    // Blank text stays empty: the trailing character is added only when something is left after
    // trimming.
    EXPECT_EQ(TrimWithTrailingChar("   ", '\\'), "");
    EXPECT_EQ(TrimWithTrailingChar("", '\\'), "");
    // The dot in the folder name does not count, and only the last extension goes: name.tar.zq
    // becomes name.tar.
    EXPECT_EQ(ExtractTrimmedFileTitle(" C:\\a.b\\name.tar.zq "), "name.tar");
    EXPECT_EQ(ExtractTrimmedFileTitle("noext"), "noext");
    EXPECT_EQ(ExtractFileTitle("/home/u/patch.zq"), "patch");
    EXPECT_EQ(TrimmedLeft(" sin(x) # cos(x)", 8), "sin(x)");
    // The count covers the first nine characters, the # among them, so what remains is " cos(x)"
    // before trimming.
    EXPECT_EQ(TrimmedRest(" sin(x) # cos(x)", 9), "cos(x)");
    EXPECT_EQ(TrimmedRest("abc", 10), "");
    EXPECT_EQ(NumberText(0), "0");
    EXPECT_EQ(NumberText(256), "256");
    EXPECT_EQ(NumberText(-3), "-3");
}

TEST(CommonUnit, IntegerTexts) {
    EXPECT_EQ(ZeroPadInt(7, 3), "007");
    EXPECT_EQ(ZeroPadInt(1234, 3), "1234");
    // The width of 3 counts the sign as well, which leaves room for two digits.
    EXPECT_EQ(ZeroPadInt(-7, 3), "-07"); // the zeros go after the sign
    EXPECT_EQ(ZeroPadInt(INT32_MIN, 3), "-2147483648");
    EXPECT_EQ(HexText(0), "0");
    // Negative numbers are written as sign and magnitude, not as the two's complement FFFFFF01.
    EXPECT_EQ(HexText(-255), "-FF");
    EXPECT_EQ(HexText(0x7FFFFFFF), "7FFFFFFF");
    EXPECT_EQ(HexText(INT32_MIN), "-80000000");
}

TEST(CommonUnit, HexToInt) {
    // Reading stops at a point, so $10.5 gives 16, and text without digits gives 0. Eight digits
    // fill all 32 bits, which makes $FFFFFFFF equal to -1.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"1F", 31}, {"-1F", -31}, {"$10.5", 16}, {"$", 0},
                 {"", 0},    {" -$ ", 0},  {"ff", 255},   {"$FFFFFFFF", -1}};
    for (const auto& c : cases) EXPECT_EQ(HexToInt(c.text), c.value) << c.text;
    // A sign must stand before the $, and a ninth digit no longer fits; both throw rather than
    // give a wrapped number.
    for (const char* bad : {"xyz", "1G", "$-1", "123456789"})
        EXPECT_THROW(HexToInt(bad), EConvertError) << bad;
}

TEST(CommonUnit, TruncationFollowsSse) {
    EXPECT_EQ(TruncToInt(2.9f), 2);
    EXPECT_EQ(TruncToInt(-2.9f), -2);
    // Values outside the int32 range and NaN give INT32_MIN, as the SSE conversion does; a plain
    // C++ cast has no defined result there.
    EXPECT_EQ(TruncToInt(3e9f), INT32_MIN);
    EXPECT_EQ(TruncToInt(-3e9f), INT32_MIN);
    EXPECT_EQ(TruncToInt(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
    EXPECT_EQ(IntMaxOfTrunc(5, 3.7f), 5);
    // The float is truncated before the comparison, so 3.7 counts as 3.
    EXPECT_EQ(IntMaxOfTrunc(1, 3.7f), 3);
    double x = -2.75;
    TakeFrac(x);
    // The fraction keeps the sign of the number; flooring would have given 0.25.
    EXPECT_EQ(x, -0.75);
    x = 5.5;
    TakeFrac(x);
    EXPECT_EQ(x, 0.5);
}

TEST(CommonUnit, FastPow2) {
    for (float x : {-8.0f, -2.5f, -0.3f, 0.0f, 0.25f, 1.0f, 3.7f, 10.0f}) {
        float exact = std::exp2(x);
        // The tolerance is relative, one percent of the exact power, so small and large results
        // are held to the same standard.
        EXPECT_NEAR(FastPow2(x) / exact, 1.0f, 0.01f) << x;
    }
    EXPECT_EQ(FastPow2(0.0f), 1.0f);
    EXPECT_EQ(FastPow2(4.0f), 16.0f); // whole numbers are exact
    EXPECT_EQ(FastPow2(-3.0f), 0.125f);
}

TEST(CommonUnit, NoteToFrequency) {
    SetTuningBase(69, 440.0);
    EXPECT_EQ(NoteToFrequency(69), 440.0f);
    EXPECT_EQ(NoteToFrequency(81), 880.0f);
    EXPECT_EQ(NoteToFrequency(57), 220.0f);
    EXPECT_NEAR(NoteToFrequency(60), 261.6256f, 1e-3f);
    // Note 150 would be about 47359 Hz and is held at 24000. Note 139, at about 25088 Hz, is the
    // first whole note above that limit with this tuning.
    EXPECT_EQ(NoteToFrequency(150), 24000.0f);
    EXPECT_EQ(NoteToFrequency(139), 24000.0f);
    EXPECT_TRUE(std::isnan(NoteToFrequency(std::numeric_limits<float>::quiet_NaN())));
    SetTuningBase(60, 256.0);
    EXPECT_EQ(NoteToFrequency(72), 512.0f);
    // The table holds the frequencies of the base set when it was filled, so each SetTuningBase
    // needs this call before NoteFrequency is read.
    InitNoteFrequencies();
    EXPECT_EQ(NoteFrequency(60), 256.0f);
    SetTuningBase(69, 440.0);
    InitNoteFrequencies();
    EXPECT_EQ(NoteFrequency(69), 440.0f);
    // Note 136 lies near 21096 Hz, below the 24000 limit, so the equality comes from limiting the
    // note number and not the frequency.
    EXPECT_EQ(NoteFrequency(500), NoteFrequency(136));
}

TEST(CommonUnit, NextPrime) {
    // A prime is returned as it is. Here 0 and 1 give 1, and a negative number comes back
    // unchanged. The only prime divisor of 16801801 is 4099, so a root cut to 4098 would let it
    // pass as prime.
    const int32_t cases[][2] = {
        {0, 1},
        {1, 1},
        {2, 2},
        {4, 5},
        {13, 13},
        {14, 17},
        {-10, -10},
        {1000, 1009},
        {7919, 7919},
        {7920, 7927},
        // 4099^2 = 16801801 > 2^24: a single cannot hold it, the root must still be exact
        {16801801, 16801819}};
    for (const auto& c : cases) EXPECT_EQ(NextPrime(c[0]), c[1]) << c[0];
}

TEST(CommonUnit, XorShift) {
    SeedXorShift(0);
    EXPECT_NE(XorShiftState(), 0u); // a zero state would never leave zero
    SeedXorShift(12345);
    // Both start outside the range of the draws, so the first draw replaces them.
    float lo = 2, hi = 0;
    for (int i = 0; i < 100000; ++i) {
        float r = 0;
        XorShiftRandom(r);
        ASSERT_GE(r, 1.0f);
        ASSERT_LT(r, 2.0f);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    EXPECT_LT(lo, 1.01f);
    EXPECT_GT(hi, 1.99f);
    // Deterministic for a given seed.
    SeedXorShift(7);
    float a = 0, b = 0;
    XorShiftRandom(a);
    SeedXorShift(7);
    XorShiftRandom(b);
    EXPECT_EQ(a, b);
}

TEST(CommonUnit, Blocks) {
    void* raw = nullptr;
    AllocZeroed(raw, 64);
    ASSERT_NE(raw, nullptr);
    std::memset(raw, 0xAB, 64);
    ReallocZeroed(raw, 4096);
    ASSERT_NE(raw, nullptr);
    // The old contents are not carried over: the first 64 bytes, filled with 0xAB before, must
    // read zero too.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(static_cast<unsigned char*>(raw)[i], 0) << i;
    FreeBlock(raw);
    EXPECT_EQ(raw, nullptr);
    FreeBlock(raw); // null does nothing

    for (size_t size : {1u, 15u, 16u, 1000u}) {
        void* p = nullptr;
        // The raw block goes into p and the aligned address inside it is returned. At most 16
        // bytes are skipped, and it is p that must be freed.
        void* aligned = AlignedAlloc(p, size);
        ASSERT_NE(aligned, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
        EXPECT_GE(static_cast<char*>(aligned), static_cast<char*>(p));
        EXPECT_LE(static_cast<char*>(aligned) + size, static_cast<char*>(p) + size + 16);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(static_cast<unsigned char*>(aligned)[i], 0);
        FreeBlock(p);
    }
}

TEST(CommonUnit, RelativePaths) {
    // A file in a folder below the base's gets the @ mark, a file beside the base just its name,
    // and a file elsewhere keeps its full path.
    const struct {
        const char *path, *base, *relative;
    } make[] = {
        {"C:\\P\\S\\a.wav", "C:\\P\\x.zq", "@S\\a.wav"},
        {"C:\\P\\a.wav", "C:\\P\\x.zq", "a.wav"},
        {"c:\\p\\a.wav", "C:\\P\\x.zq", "a.wav"}, // folders compare without regard to case
        {"D:\\a.wav", "C:\\P\\x.zq", "D:\\a.wav"},
        {"", "C:\\P\\x.zq", ""},
        {"C:\\P\\a.wav", "x.zq", "C:\\P\\a.wav"}, // no base folder: unchanged
        {"/home/u/P/S/a.wav", "/home/u/P/x.zq", "@S/a.wav"},
    };
    for (const auto& c : make) EXPECT_EQ(MakeRelativePath(c.path, c.base), c.relative) << c.path;
    EXPECT_EQ(MakeRelativeBackslashPath("/home/u/P/S/a.wav", "/home/u/P/x.zq"), "@S\\a.wav");

    const struct {
        const char *path, *base, *full;
    } expand[] = {
        {"@S\\a.wav", "C:\\P\\x.zq", "C:\\P\\S\\a.wav"},
        {"a.wav", "C:\\P\\x.zq", "C:\\P\\a.wav"},
        {"D:\\a.wav", "C:\\P\\x.zq", "D:\\a.wav"},
        {"@a.wav", "x.zq", "a.wav"},
        {"", "C:\\P\\x.zq", ""},
    };
    for (const auto& c : expand) EXPECT_EQ(ExpandRelativePath(c.path, c.base), c.full) << c.path;
    // The backslash variant also accepts forward slashes in the stored path.
    EXPECT_EQ(ExpandRelativeBackslashPath("@S/a.wav", "C:\\P\\x.zq"), "C:\\P\\S\\a.wav");
}

class FakeDesktop final : public os::DesktopProvider {
public:
    // -32768 sets just the top bit of the 16-bit state, which makes it negative; that is how a
    // held key is recognised.
    int16_t keyState(int vk) override { return vk == 0x10 ? int16_t(-32768) : 0; }
    int16_t asyncKeyState(int) override { return 0; }
    os::ScreenRect primaryWorkArea() override { return {0, 0, 800, 600}; }
    os::DesktopMetrics metrics() override { return {20, 5, 5}; }
};

TEST(CommonUnit, KeyStateAndKeepOnScreen) {
    EXPECT_EQ(ReadKeyState(0x10), 0); // no window layer: no key is down
    FakeDesktop fake;
    os::setDesktopProvider(&fake);
    EXPECT_LT(ReadKeyState(0x10), 0);
    // 300 wide + 2*5-9 = 301; 200 high + 20 + 2*5-1 = 229.
    FormGeometry moved = KeepOnScreen({700, 500, 300, 200, false});
    // The outer size counts: 700 + 301 passes the right edge at 800, so the window moves left to
    // 499.
    EXPECT_EQ(moved.left, 800 - 301);
    EXPECT_EQ(moved.top, 600 - 229);
    FormGeometry dialog = KeepOnScreen({700, -50, 300, 200, true});
    // With the last field set, the bare width of 300 is used, without the frame: 800 - 300.
    EXPECT_EQ(dialog.left, 500);
    EXPECT_EQ(dialog.top, 0);
    FormGeometry huge = KeepOnScreen({100, 100, 2000, 2000, true});
    // Fitting the right edge alone would give 800 - 2000 = -1200, so the limit at 0 has to win
    // over it.
    EXPECT_EQ(huge.left, 0); // larger than the screen: pinned to the top left
    EXPECT_EQ(huge.top, 0);
    // The provider is a local object; leaving it set would give later tests a dangling pointer.
    os::setDesktopProvider(nullptr);
}

} // namespace
} // namespace mv
