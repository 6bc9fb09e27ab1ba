#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dsp/effects/XEffectLines.h"
#include "engine/dsp/memory/XAddressSpace.h"
#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/tables/XorShiftSkip.h"
#include "engine/patch/GatherOrigin.h"
#include "platform/os/Thread.h"
#include "platform/os/VirtualMemory.h"
#include "tests/support/TestEnvironment.h"

namespace mv {
namespace {

constexpr std::int64_t MiB = XGlobalMemory::kMiB;

std::string fullMessage(XGlobalMemory& pool, std::int64_t size) {
    try {
        pool.Alloc(size);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

bool allZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

TEST(XGlobalMemory, RegionsSplitAtTheLowCap) {
    XAddressSpace space(64 * MiB);
    // A pool above the low cap keeps the cap as its low region and the rest below the split.
    XGlobalMemory big(space, 3 * MiB, 2 * MiB);
    EXPECT_EQ(big.LowSize(), 2 * MiB);
    EXPECT_EQ(big.HighSize(), 1 * MiB);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.Split()) % 16, 0u);

    // A pool within the cap has no high region and serves negative requests from the low one.
    XGlobalMemory small(space, 1 * MiB, 2 * MiB);
    EXPECT_EQ(small.HighSize(), 0);
    void* p = small.Alloc(-100);
    EXPECT_EQ(p, small.Split());
    EXPECT_EQ(small.LowUsed(), 100);

    std::unique_ptr<XGlobalMemory> engine(XGlobalMemory::Create(1));
    EXPECT_EQ(engine->TotalSize(), MiB);
    EXPECT_EQ(engine->HighSize(), 0);
}

TEST(XGlobalMemory, OffsetsCountFromTheSpacesOriginForEveryPool) {
    XAddressSpace space(64 * MiB);
    XGlobalMemory a(space, 4 * MiB), b(space, 4 * MiB);
    EXPECT_EQ(a.Origin(), b.Origin());
    EXPECT_EQ(a.Origin(), space.Origin());
    auto* x = static_cast<float*>(a.Alloc(64));
    auto* y = static_cast<float*>(b.Alloc(64));
    EXPECT_EQ(GatherAddress(space.Origin(), a.OffsetOf(x)), x);
    EXPECT_EQ(GatherAddress(space.Origin(), b.OffsetOf(y)), y);
    EXPECT_EQ(a.OffsetOf(y), b.OffsetOf(y));
    // The first pools lie above the origin: their offsets are positive and AddressOf finds them.
    EXPECT_GE(a.OffsetOf(x), 0);
    EXPECT_EQ(a.AddressOf(std::uint32_t(a.OffsetOf(x, false))), x);
}

TEST(XGlobalMemory, AllocAlignsZeroesAndMovesTheCursor) {
    XAddressSpace space(64 * MiB);
    XGlobalMemory pool(space, 64 * 1024);
    auto* a = static_cast<char*>(pool.Alloc(5));
    EXPECT_EQ(a, pool.Split());
    std::memset(a, 0xFF, 5);
    // Alloc(0) returns the cursor rounded up to 16 and moves it there.
    auto* z = static_cast<char*>(pool.Alloc(0));
    EXPECT_EQ(z, a + 16);
    EXPECT_EQ(pool.LowUsed(), 16);
    auto* b = static_cast<char*>(pool.Alloc(100));
    EXPECT_EQ(b, a + 16);
    EXPECT_TRUE(allZero(b, 100));
    EXPECT_EQ(pool.AllocIndex(16) - pool.OffsetOf(a), (16 + 112) / 4);
    EXPECT_EQ(pool.OffsetOf(b, false) - pool.OffsetOf(a, false), 16);
    EXPECT_EQ(pool.OffsetOf(b, true) - pool.OffsetOf(a, true), 4);
}

TEST(XGlobalMemory, HighRegionGrowsDownFromTheSplit) {
    XAddressSpace space(64 * MiB);
    XGlobalMemory pool(space, 3 * 1024, 2 * 1024);
    char* split = pool.Split();
    auto* h1 = static_cast<char*>(pool.Alloc(-40));
    EXPECT_EQ(h1, split - 48); // rounded down to 16
    auto* h2 = static_cast<char*>(pool.Alloc(-16));
    EXPECT_EQ(h2, h1 - 16);
    EXPECT_EQ(pool.OffsetOf(h2) - pool.OffsetOf(split), -16);
    EXPECT_EQ(pool.OffsetOf(h2, false) - pool.OffsetOf(split, false), -64);
    EXPECT_EQ(pool.HighUsed(), 64);
}

TEST(XGlobalMemory, ExactFitSucceedsAndOneByteMoreReportsTheFullPool) {
    XAddressSpace space(64 * MiB);
    XGlobalMemory pool(space, 2 * MiB);
    pool.Alloc(MiB);
    void* last = pool.Alloc(MiB); // ends exactly at the low limit
    EXPECT_NE(last, nullptr);
    std::memset(last, 1, MiB); // committed to the last byte
    EXPECT_EQ(pool.LowUsed(), 2 * MiB);
    EXPECT_EQ(fullMessage(pool, 0), ""); // an empty request at the very end still fits

    XGlobalMemory other(space, 2 * MiB);
    other.Alloc(MiB);
    EXPECT_EQ(fullMessage(other, MiB + 1), "Global memory full (2MB/2MB)!");
    EXPECT_EQ(other.LowUsed(), MiB) << "a refused request leaves the cursor";
    EXPECT_NE(other.Alloc(MiB), nullptr);
}

TEST(XGlobalMemory, FullMessageCountsTheSpilledHighRegion) {
    XAddressSpace space(64 * MiB);
    // Scaled-down form of a 2,048 MiB pool holding 2,047.9 MiB that is asked for 1 MiB more.
    XGlobalMemory pool(space, 4 * MiB);
    pool.Alloc(std::int64_t(3.9 * MiB));
    EXPECT_EQ(fullMessage(pool, MiB), "Global memory full (4.9MB/4MB)!");

    // A high request that does not fit below the split falls back to the low region; the
    // message then counts the high region as used and available.
    XGlobalMemory split(space, 3 * MiB, 2 * MiB);
    split.Alloc(-MiB);
    void* fallback = split.Alloc(-MiB / 2);
    EXPECT_GE(static_cast<char*>(fallback), split.Split());
    EXPECT_EQ(fullMessage(split, -2 * MiB), "Global memory full (3.5MB/3MB)!");
}

TEST(XGlobalMemory, PagesAreCommittedOnUseAndTheRangeGoesBackWithThePool) {
    XAddressSpace space(64 * MiB);
    {
        XGlobalMemory pool(space, 32 * MiB);
        EXPECT_EQ(space.InUse(), 32 * MiB);
        EXPECT_EQ(pool.Committed(), 0);
        auto* p = static_cast<unsigned char*>(pool.Alloc(100));
        EXPECT_GT(pool.Committed(), 0);
        EXPECT_LE(pool.Committed(), 2 * XAddressSpace::Granularity());
        p[99] = 7;
        auto* q = static_cast<unsigned char*>(pool.Alloc(5 * MiB));
        q[5 * MiB - 1] = 7; // the far end of a large block is there too
        EXPECT_GE(pool.Committed(), 5 * MiB);
        EXPECT_LT(pool.Committed(), 6 * MiB);
    }
    EXPECT_EQ(space.InUse(), 0);
    // The space's room is whole again, and a new pool there reads zeros where the old one wrote.
    XGlobalMemory again(space, 32 * MiB);
    auto* p = static_cast<unsigned char*>(again.Alloc(100));
    EXPECT_EQ(p[99], 0);
}

// A pool's memory is present once handed out: the audio thread's first write into a fresh block
// (an effect line made for a new patch) takes no page fault.
TEST(XGlobalMemory, HandedOutPagesTakeNoFaultAtTheirFirstWrite) {
    if (mvtest::UnderEmulator()) GTEST_SKIP() << "page faults are the emulator's under an emulator";
    if (os::ThreadStalls probe; !os::currentThreadStalls(probe))
        GTEST_SKIP() << "this system does not count a thread's page faults";
    XAddressSpace space(64 * MiB);
    XGlobalMemory pool(space, 32 * MiB, 16 * MiB);
    for (const std::int64_t size : {std::int64_t(4 * MiB), -std::int64_t(4 * MiB)}) {
        auto* p = static_cast<volatile unsigned char*>(pool.Alloc(size));
        const std::int64_t bytes = size < 0 ? -size : size;
        os::ThreadStalls before, after;
        os::currentThreadStalls(before);
        for (std::int64_t i = 0; i < bytes; i += 4096) p[i] = 1;
        os::currentThreadStalls(after);
        EXPECT_EQ(after.pageFaults - before.pageFaults, 0) << "block of " << size << " bytes";
    }
}

// A block on use (records a part may never play with) takes no memory until it is populated; the
// blocks handed out before and after it, whatever their sizes, are present at once as every block
// is: the audio thread's first write into them takes no page fault.
TEST(XGlobalMemory, AnOnUseBlockLeavesTheBlocksBesideItPresent) {
    if (mvtest::UnderEmulator()) GTEST_SKIP() << "page faults are the emulator's under an emulator";
    if (os::ThreadStalls probe; !os::currentThreadStalls(probe))
        GTEST_SKIP() << "this system does not count a thread's page faults";
    struct Case {
        std::int64_t before, onUse, after;
    };
    const Case cases[] = {
        {100, 3 * 45072, 100}, {70000, 5000, 3 * 4096 + 8}, {16, 1, 1 << 20}, {0, 128 * 45072, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + ", " + std::to_string(c.onUse) + ", " +
                     std::to_string(c.after));
        XAddressSpace space(64 * MiB);
        XGlobalMemory pool(space, 32 * MiB, 16 * MiB);
        auto* before = static_cast<volatile unsigned char*>(pool.Alloc(c.before));
        auto* onUse = static_cast<unsigned char*>(pool.AllocOnUse(c.onUse));
        auto* after = static_cast<volatile unsigned char*>(pool.Alloc(c.after));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(onUse) % 16, 0u);
        EXPECT_EQ(os::residentBytes(onUse, std::size_t(c.onUse)), 0) << "in memory before it was populated";
        const auto faultsWriting = [](volatile unsigned char* p, std::int64_t bytes) {
            os::ThreadStalls was, now;
            os::currentThreadStalls(was);
            for (std::int64_t i = 0; i < bytes; i += 4096) p[i] = 1;
            if (bytes > 0) p[bytes - 1] = 1;
            os::currentThreadStalls(now);
            return now.pageFaults - was.pageFaults;
        };
        EXPECT_EQ(faultsWriting(before, c.before), 0) << "the block before";
        EXPECT_EQ(faultsWriting(after, c.after), 0) << "the block after";
        XAddressSpace::Populate(reinterpret_cast<char*>(onUse), reinterpret_cast<char*>(onUse) + c.onUse);
        EXPECT_EQ(faultsWriting(onUse, c.onUse), 0) << "the populated block";
    }
}

// A host that exits with an engine open: the process's destructors run while its workers still
// read the pool, so a space that still has a range taken keeps its pages.
TEST(XGlobalMemoryDeathTest, ASpaceDestroyedWithARangeTakenKeepsItsPages) {
    EXPECT_EXIT(
        {
            alignas(XAddressSpace) unsigned char storage[sizeof(XAddressSpace)];
            auto* space = new (storage) XAddressSpace(64 * MiB);
            auto* pool = new XGlobalMemory(*space, 32 * MiB);
            auto* p = static_cast<volatile unsigned char*>(pool->Alloc(100));
            p[99] = 7;
            space->~XAddressSpace();
            std::_Exit(p[99]);
        },
        testing::ExitedWithCode(7), "");
}

TEST(XGlobalMemory, APoolThatDoesNotFitTheSpaceIsRefusedWithTheFullMessage) {
    XAddressSpace space(64 * MiB);
    XGlobalMemory a(space, 20 * MiB);
    XGlobalMemory b(space, 20 * MiB);
    try {
        XGlobalMemory c(space, 40 * MiB); // neither half has 40 MiB left
        FAIL() << "the pool does not fit";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Global memory full (80MB/64MB)!");
    }
    XGlobalMemory d(space, 12 * MiB); // what is left still serves smaller pools
    EXPECT_EQ(space.InUse(), 52 * MiB);
}

// A pool takes address space as its blocks need it, not its whole limit at once: pools whose
// limits add up to far more than the space open side by side, grow past their first range (low
// and high region, blocks larger than a step) and keep their limit and its message.
TEST(XGlobalMemory, APoolTakesSpaceAsItGrows) {
    if (sizeof(void*) < 8)
        GTEST_SKIP() << "the table of cases needs a reservation of 2 GiB, which a 32-bit process caps";
    XAddressSpace space(2048 * MiB); // four pools of 1 GiB would not fit before
    const std::int64_t step = XGlobalMemory::kGrowStep;
    {
        std::vector<std::unique_ptr<XGlobalMemory>> pools;
        for (int i = 0; i < 4; ++i) pools.push_back(std::make_unique<XGlobalMemory>(space, 1024 * MiB));
        EXPECT_EQ(space.InUse(), 4 * step);

        XGlobalMemory& a = *pools[0];
        std::vector<unsigned char*> blocks;
        for (int i = 0; i < 15; ++i) blocks.push_back(static_cast<unsigned char*>(a.Alloc(10 * MiB)));
        blocks.push_back(static_cast<unsigned char*>(a.Alloc(2 * step))); // larger than a step
        for (unsigned char* b : blocks) {
            ASSERT_TRUE(allZero(b, 16));
            b[0] = 1; // committed from the first byte to the last
            b[10 * MiB - 1] = 1;
            EXPECT_EQ(GatherAddress(space.Origin(), a.OffsetOf(b)), reinterpret_cast<float*>(b));
        }
        blocks.back()[2 * step - 1] = 1;
        EXPECT_EQ(a.LowUsed(), 150 * MiB + 2 * step);
        EXPECT_GE(a.Taken(), a.LowUsed());
        EXPECT_LE(a.Taken(), a.LowUsed() + 2 * step);
        EXPECT_EQ(space.InUse(), 3 * step + a.Taken());
        std::sort(blocks.begin(), blocks.end()); // no two blocks overlap
        for (size_t i = 1; i < blocks.size(); ++i) EXPECT_GE(blocks[i] - blocks[i - 1], 10 * MiB) << i;

        // The high region goes on in a range of its own too, growing down from its top.
        XGlobalMemory& h = *pools[1];
        pools.push_back(std::make_unique<XGlobalMemory>(space, 130 * MiB, 2 * MiB)); // 128 MiB high
        XGlobalMemory& split = *pools.back();
        char* first = static_cast<char*>(split.Alloc(-(step - 16)));
        char* second = static_cast<char*>(split.Alloc(-MiB));
        std::memset(second, 1, MiB);
        EXPECT_EQ(split.HighUsed(), step - 16 + MiB);
        EXPECT_NE(second, first - MiB) << "a new range";
        EXPECT_GE(static_cast<char*>(split.Alloc(-(step - 2 * MiB))), split.Split() - 10 * step);
        EXPECT_EQ(fullMessage(split, -3 * MiB), "Global memory full (131MB/130MB)!")
            << "the full high region falls back to the low one (2 MiB)";
        EXPECT_GE(static_cast<char*>(split.Alloc(-2 * MiB)), split.Split());
        (void)h;
    }
    EXPECT_EQ(space.InUse(), 0) << "every range goes back";

    // The limit holds however the space was taken.
    XGlobalMemory capped(space, 80 * MiB);
    capped.Alloc(step);
    capped.Alloc(80 * MiB - step);
    EXPECT_EQ(fullMessage(capped, 1), "Global memory full (80MB/80MB)!");
}

TEST(XGlobalMemory, AcquiredBlocksComeBackZeroed) {
    XAddressSpace space(64 * MiB);
    XGlobalMemory pool(space, 64 * 1024);
    auto* a = static_cast<unsigned char*>(pool.AcquireBlock(256));
    std::memset(a, 0x5A, 256);
    pool.ReleaseBlock(a);
    auto* b = static_cast<unsigned char*>(pool.AcquireBlock(256));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(allZero(b, 256));
    // In use: the same size gets a new block; another size never takes a released one.
    auto* c = pool.AcquireBlock(256);
    EXPECT_NE(c, b);
    pool.ReleaseBlock(c);
    EXPECT_NE(pool.AcquireBlock(128), c);
    pool.ReleaseBlock(reinterpret_cast<void*>(0x10)); // unknown pointers are ignored
    EXPECT_EQ(pool.BlockRecordCount(), 3u);
}

TEST(XGlobalMemory, PoolSizeFromSettings) {
    struct Case {
        bool multi;
        std::int64_t configured, expected;
    };
    const Case cases[] = {{false, 0, 1024}, {false, -3, 1024},  {true, 0, 2048},
                          {true, 300, 300}, {true, 5000, 4096}, {false, 4096, 4096}};
    for (const Case& c : cases)
        EXPECT_EQ(XGlobalMemory::PoolSizeMiB(c.multi, c.configured), c.expected) << c.configured;
}

TEST(XGlobalMemory, MebibyteText) {
    EXPECT_EQ(XGlobalMemory::FormatMiB(2048.9), "2048.9");
    EXPECT_EQ(XGlobalMemory::FormatMiB(2048.0), "2048");
    EXPECT_EQ(XGlobalMemory::FormatMiB(0.04), "0");
    EXPECT_EQ(XGlobalMemory::FormatMiB(12.96), "13");
}

TEST(XorShiftSkip, StepsTheGeneratorAndMakesACellInOneToTwo) {
    float cell = 1.5f;
    std::uint32_t state = 0;
    std::uint32_t s = std::bit_cast<std::uint32_t>(1.5f);
    for (int i = 0; i < 3; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
    }
    XorShiftSkip(3, cell, state);
    EXPECT_EQ(state, s);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(cell), (s >> 8) | 0x3F800000u);
    for (int i = 0; i < 1000; ++i) {
        XorShiftSkip(1, cell, state);
        ASSERT_GE(cell, 1.0f);
        ASSERT_LT(cell, 2.0f);
    }
}

TEST(XorShiftSkip, AJumpIsThatManyStepsTable) {
    const std::uint32_t seeds[] = {1u, 0x80000000u, 0x3FC00000u, 0x9E3779B9u, 0xFFFFFFFFu};
    const int counts[] = {0, 1, 2, 3, 31, 32, 1023, 1024, 1025, 2731, 4095, 4096, 70001};
    for (std::uint32_t seed : seeds)
        for (int n : counts) {
            std::uint32_t s = seed;
            for (int i = 0; i < n; ++i) {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
            }
            EXPECT_EQ(XorShiftJump(seed, n), s) << seed << " " << n;
        }
    EXPECT_EQ(XorShiftJump(12345u, -7), 12345u);
}

TEST(XEffectLines, FirstTakeAllocatesLaterOnesClearAndReleaseLetsANewObjectReuse) {
    XAddressSpace space(64 * MiB);
    XGlobalMemory pool(space, 256 * 1024, 128 * 1024);
    XPoolWaveMemory memory(pool);
    const XEffectLineSpec spec{4, 1000, true};
    float* first = nullptr;
    {
        XEffectLines lines;
        EXPECT_EQ(lines.Take(memory, spec), 1);
        EXPECT_LT(lines.Line(0), reinterpret_cast<float*>(pool.Split())) << "high region";
        first = lines.Line(0);
        first[10] = 3.0f;
        EXPECT_EQ(lines.Take(memory, spec), 0);
        EXPECT_EQ(lines.Line(0), first);
        EXPECT_EQ(first[10], 0.0f);
    }
    const std::int64_t used = pool.HighUsed();
    XEffectLines again;
    EXPECT_EQ(again.Take(memory, spec), 1);
    EXPECT_EQ(again.Line(0), first);
    EXPECT_EQ(pool.HighUsed(), used) << "re-created effects do not fill the pool";
}

// A later Take keeps the lines held when they are long enough and clears what the new length (or
// each line's use) reaches; longer lines are taken anew, from zero.
TEST(XEffectLines, ALaterTakeKeepsLinesLongEnoughAndClearsWhatItUsesTable) {
    struct Case {
        const char* Name;
        int Length;   // the later spec's floats per line
        bool WithUse; // each line's use given: 300, 600, 900, 1000 floats
        bool Kept;    // the same lines, cleared
        int Capacity; // floats held after
    };
    const Case cases[] = {
        {"the same length", 1000, false, true, 1000},
        {"shorter", 500, false, true, 1000},
        {"shorter, each line its use", 1000, true, true, 1000},
        {"longer", 2000, false, false, 2000},
    };
    const int uses[4] = {300, 600, 900, 1000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        XAddressSpace space(64 * MiB);
        XGlobalMemory pool(space, 256 * 1024, 128 * 1024);
        XPoolWaveMemory memory(pool);
        XEffectLines lines;
        ASSERT_EQ(lines.Take(memory, {4, 1000, false}), 1);
        float* held[4];
        for (int i = 0; i < 4; ++i) {
            held[i] = lines.Line(i);
            std::fill(held[i], held[i] + 1000, 1.0f);
        }
        EXPECT_EQ(lines.Take(memory, {4, c.Length, false}, c.WithUse ? uses : nullptr), c.Kept ? 0 : 1);
        EXPECT_EQ(lines.Length(), c.Length);
        EXPECT_EQ(lines.Capacity(), c.Capacity);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(lines.Line(i) == held[i], c.Kept) << "line " << i;
            const int cleared = c.WithUse ? uses[i] : c.Length;
            const float* line = lines.Line(i);
            EXPECT_EQ(std::count(line, line + cleared, 0.0f), cleared) << "line " << i << " cleared";
            // Beyond what the caller uses the kept lines are left alone (nothing reads them).
            if (c.Kept && cleared < 1000) {
                EXPECT_EQ(line[cleared], 1.0f) << "line " << i;
            }
        }
    }
}

TEST(XEffectLines, SpecsFollowTheSampleRate) {
    EXPECT_EQ(ChorusLineSpec(44100.0).Count, 8);
    EXPECT_EQ(ChorusLineSpec(44100.0).Length, 44100);
    EXPECT_EQ(DelayLineSpec(48000.0).Length, 480000);
    EXPECT_EQ(ReverbPrimeLineSpec(44100.0).Length, 44101); // the next prime
    EXPECT_TRUE(ReverbPrimeLineSpec(44100.0).High);
    EXPECT_EQ(ReverbPrimeLineSpec(44100.0).Count, 192);
    EXPECT_EQ(ReverbLineSpec(44100.0).Count, 16);
}

} // namespace
} // namespace mv
