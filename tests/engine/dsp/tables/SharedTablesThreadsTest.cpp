// Two engines opening on two threads reach the process's table set at once, and both prepare a
// patch that plays the same built-in table nobody built yet, while a renderer of a third engine
// already bound to it reads silence until the table is in. The table is built once and published
// whole: the readers see zeros or the finished table, never a half.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/tables/SharedTables.h"
#include "engine/dsp/tables/XDspTables.h"

namespace mv {
namespace {

TEST(SharedTablesThreads, TwoPreparationsBuildATableOnceWhileARendererWaitsForIt) {
    // What a single thread builds: the reference.
    XGlobalMemory pool(ProcessAddressSpace(), 256 * XGlobalMemory::kMiB);
    XPoolWaveMemory memory(pool);
    XDspTables reference(memory, XDspTableSettings{}, "");
    reference.BuildBuiltIn(XDspTables::Frames300);
    const XWaveTable& want = reference.BuiltInTable(XDspTables::Frames300);
    const std::int64_t floats = reference.BuiltInFloats(XDspTables::Frames300);

    std::atomic<bool> go{false};
    std::atomic<XDspTables*> shared{nullptr};
    auto engine = [&] {
        while (!go.load()) std::this_thread::yield();
        XDspTables& t = SharedTables(XDspTableSettings{}, "");
        shared.store(&t);
        t.LoadWaveTable(48); // a patch playing the 300-frame set is prepared
    };
    std::vector<float> seen;
    bool zerosOnly = true;
    auto renderer = [&] {
        while (!go.load()) std::this_thread::yield();
        XDspTables* t = nullptr;
        while ((t = shared.load()) == nullptr) std::this_thread::yield();
        const float* data = t->BuiltInTable(XDspTables::Frames300).Data;
        // A voice bound before the build reads its stand-in: zeros of the table's shape.
        for (;;) {
            const float* read = t->ReadyData(data);
            if (read == data) break;
            for (std::int64_t i = 0; i < floats; i += 97) zerosOnly = zerosOnly && read[i] == 0.0f;
            std::this_thread::yield();
        }
        seen.assign(data, data + floats);
    };
    std::thread a(engine), b(engine), c(renderer);
    go.store(true);
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(zerosOnly) << "the stand-in of a table being built is silence";
    ASSERT_EQ(seen.size(), std::size_t(floats));
    EXPECT_EQ(std::memcmp(seen.data(), want.Data, std::size_t(floats) * sizeof(float)), 0)
        << "the renderer saw the finished table";
    XDspTables& t = SharedTables(XDspTableSettings{}, "");
    EXPECT_TRUE(t.BuiltInReady(XDspTables::Frames300));
    EXPECT_FALSE(t.BuiltInReady(XDspTables::Frames256)) << "only what was asked for is built";
}

} // namespace
} // namespace mv
