// Posted calls from other threads run once each, in the order each thread posted them.
#include "tests/platform/ui/UiTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Four workers post numbered closures to one application while the test thread pumps, filling one
// list per worker; each list must then read 0 to 499, with order between workers left unchecked.
TEST(Threads, PostsFromFourThreadsRunOnceEachInOrder) {
    uitest::OffscreenApp env;
    constexpr int kThreads = 4, kPosts = 500;
    std::vector<std::vector<int>> seen(kThreads); // touched on the GUI thread only
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Workers spin until all four have started, so their posts overlap.
            ++started;
            while (started < kThreads) std::this_thread::yield();
            // t and i are copied because the closure may run after the loop has moved on.
            for (int i = 0; i < kPosts; ++i) env.app->post([&seen, t, i] { seen[size_t(t)].push_back(i); });
        });
    // Bounds the pumping, so a lost post ends in a failed size check, not an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto total = [&] {
        size_t n = 0;
        for (auto& s : seen) n += s.size();
        return n;
    };
    while (total() < size_t(kThreads * kPosts) && std::chrono::steady_clock::now() < deadline) {
        if (!env.app->pump()) std::this_thread::yield();
    }
    for (auto& th : threads) th.join();
    // With every poster joined, a late or duplicate call can still show up in the counts.
    env.app->pump();
    for (int t = 0; t < kThreads; ++t) {
        // Checked first so the indexing below stays in range.
        ASSERT_EQ(seen[size_t(t)].size(), size_t(kPosts)) << "thread " << t;
        for (int i = 0; i < kPosts; ++i) ASSERT_EQ(seen[size_t(t)][size_t(i)], i) << "thread " << t;
    }
}

} // namespace
