// Two producer threads post into an editor window's event ring while the GUI thread drains it and,
// from inside its dispatches, posts events of its own: every accepted event is dispatched once,
// whole, and in the order its producer posted it; events are dropped only when 255 are waiting.
#include "gui/GuiEventRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using mv::GuiEventRing;
using mv::TGuiEvent;
using mv::TGuiEventKind;

constexpr int kProducers = 2;
constexpr int kGuiSource = kProducers; // the source number of the GUI thread's own posts

// Value: source in the top byte, the source's sequence number below; the payload repeats the
// value so that a torn copy shows.
int32_t valueOf(int source, int32_t sequence) {
    return (source << 24) | sequence;
}

bool post(GuiEventRing& ring, TGuiEventKind kind, int source, int32_t sequence) {
    const int32_t value = valueOf(source, sequence);
    int32_t payload[16];
    for (int32_t& p : payload) p = value;
    return ring.Post(kind, value, payload, int32_t(sizeof(payload)), nullptr);
}

struct Received {
    std::vector<std::vector<int32_t>> bySource = std::vector<std::vector<int32_t>>(kProducers + 1);
    int torn = 0;

    void take(const TGuiEvent& e) {
        int32_t payload[16];
        std::memcpy(payload, e.Payload, sizeof(payload));
        for (int32_t p : payload)
            if (p != e.Value) ++torn;
        bySource[size_t(e.Value >> 24)].push_back(e.Value & 0xFFFFFF);
    }
};

TEST(GuiEventRingThreads, ProducersAndGuiPostsWhileTheGuiDrains) {
    GuiEventRing ring;
    Received got;
    std::vector<std::vector<int32_t>> accepted(kProducers + 1);
    std::atomic<int> running{kProducers};
    int32_t guiSequence = 0;

    std::vector<std::thread> producers;
    for (int source = 0; source < kProducers; ++source)
        producers.emplace_back([&, source] {
            for (int32_t n = 0; n < 20000; ++n)
                if (post(ring, TGuiEventKind::ControllerMessage, source, n))
                    accepted[size_t(source)].push_back(n);
            running.fetch_sub(1);
        });

    const auto dispatch = [&](const TGuiEvent& e) {
        got.take(e);
        // The multi editor's controller handling posts into the ring it is being drained from.
        if (e.Kind == TGuiEventKind::ControllerMessage && (e.Value & 15) == 0) {
            if (post(ring, TGuiEventKind::SelectPage, kGuiSource, guiSequence))
                accepted[kGuiSource].push_back(guiSequence);
            ++guiSequence;
        }
    };
    while (running.load() > 0) ring.Drain(dispatch);
    for (std::thread& t : producers) t.join();
    ring.Drain(dispatch);

    EXPECT_EQ(got.torn, 0);
    EXPECT_EQ(ring.Pending(), 0u);
    for (int source = 0; source <= kProducers; ++source)
        EXPECT_EQ(got.bySource[size_t(source)], accepted[size_t(source)]) << "source " << source;
}

TEST(GuiEventRingThreads, ProducersFillAStoppedRingToExactlyItsCapacity) {
    GuiEventRing ring;
    std::atomic<int> acceptedCount{0};
    std::vector<std::thread> producers;
    for (int source = 0; source < kProducers; ++source)
        producers.emplace_back([&, source] {
            // Until this producer sees a drop; the other producer's posts may fill the ring first.
            for (int32_t n = 0; post(ring, TGuiEventKind::ControllerMessage, source, n); ++n)
                acceptedCount.fetch_add(1);
        });
    for (std::thread& t : producers) t.join();
    EXPECT_EQ(acceptedCount.load(), int(GuiEventRing::kMaxPending));

    Received got;
    ring.Drain([&](const TGuiEvent& e) { got.take(e); });
    EXPECT_EQ(got.torn, 0);
    EXPECT_EQ(int(got.bySource[0].size() + got.bySource[1].size()), int(GuiEventRing::kMaxPending));
    for (int source = 0; source < kProducers; ++source)
        for (size_t i = 0; i < got.bySource[size_t(source)].size(); ++i)
            EXPECT_EQ(got.bySource[size_t(source)][i], int32_t(i));
}

} // namespace
