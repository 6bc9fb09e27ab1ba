// The event ring on one thread: what it refuses, where it is full, and what a drain dispatches.
#include "gui/GuiEventRing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using mv::GuiEventRing;
using mv::TGuiEvent;
using mv::TGuiEventKind;

// Posts and drains on a single thread, so each outcome can be stated exactly. Posting is judged by
// its result and by Pending, draining by what the callback receives. This helper empties a ring
// and returns the values in dispatch order. Each case builds a fresh ring, so no event is left
// over from another.
std::vector<int32_t> drainValues(GuiEventRing& ring) {
    std::vector<int32_t> values;
    ring.Drain([&](const TGuiEvent& e) { values.push_back(e.Value); });
    return values;
}

TEST(GuiEventRing, RefusesPayloadsItCannotHold) {
    // Longer than the 65 bytes of the refused case, so every positive length used with it stays
    // inside the array.
    const uint8_t bytes[80] = {1, 2, 3};
    struct Case {
        const char* what;
        const void* payload;
        int32_t length;
        bool accepted;
    };
    const Case cases[] = {
        {"no payload", nullptr, 0, true},
        {"64 bytes", bytes, 64, true},
        {"65 bytes", bytes, 65, false},
        {"negative length", bytes, -1, false},
        {"a length without payload", nullptr, 4, false},
    };
    for (const Case& c : cases) {
        GuiEventRing ring;
        EXPECT_EQ(ring.Post(TGuiEventKind::ParameterMessage, 7, c.payload, c.length, nullptr), c.accepted)
            << c.what;
        // A refused post must also leave nothing waiting.
        EXPECT_EQ(ring.Pending(), c.accepted ? 1u : 0u) << c.what;
    }
}

TEST(GuiEventRing, CopiesKindValueSenderAndPayload) {
    GuiEventRing ring;
    const uint8_t payload[3] = {0xF0, 0x41, 0x10};
    int sender = 0;
    ASSERT_TRUE(ring.Post(TGuiEventKind::ParameterMessage, 5, payload, 3, &sender));
    TGuiEvent seen;
    // Copies the event out, so it can be checked after the drain has ended.
    ring.Drain([&](const TGuiEvent& e) { seen = e; });
    EXPECT_EQ(seen.Kind, TGuiEventKind::ParameterMessage);
    EXPECT_EQ(seen.Value, 5);
    EXPECT_EQ(seen.Sender, &sender);
    ASSERT_EQ(seen.Length, 3);
    EXPECT_EQ(std::vector<uint8_t>(seen.Payload, seen.Payload + 3),
              std::vector<uint8_t>(payload, payload + 3));
}

// Three rounds pass 765 events through one ring, so order and capacity must also hold once its
// slots are reused.
TEST(GuiEventRing, HoldsAtMost255AndAcceptsAgainAfterADrain) {
    GuiEventRing ring;
    for (int round = 0; round < 3; ++round) {
        for (int32_t i = 0; i < 255; ++i)
            ASSERT_TRUE(ring.Post(TGuiEventKind::ControllerMessage, i, nullptr, 0, nullptr))
                << round << " " << i;
        // The refused 999 must not show up in the drain, which still returns exactly 0 to 254.
        EXPECT_FALSE(ring.Post(TGuiEventKind::ControllerMessage, 999, nullptr, 0, nullptr)) << round;
        const std::vector<int32_t> values = drainValues(ring);
        ASSERT_EQ(values.size(), 255u) << round;
        for (int32_t i = 0; i < 255; ++i) EXPECT_EQ(values[size_t(i)], i);
    }
}

TEST(GuiEventRing, ADrainHandlesWhatItsDispatchesPostAndSkipsOnlyAThrowingEntry) {
    GuiEventRing ring;
    for (int32_t v : {1, 2, 3}) ring.Post(TGuiEventKind::ControllerMessage, v, nullptr, 0, nullptr);
    std::vector<int32_t> values;
    int errors = 0;
    ring.Drain(
        [&](const TGuiEvent& e) {
            // Recorded before the throw, so 2 appears in the list although its dispatch fails.
            values.push_back(e.Value);
            if (e.Value == 1) ring.Post(TGuiEventKind::SelectPage, 10, nullptr, 0, nullptr);
            if (e.Value == 2) throw std::runtime_error("dispatch failed");
        },
        [&] { ++errors; });
    // Handling 1 posts 10 behind the waiting 2 and 3. The failure at 2 is counted once, and the
    // same drain goes on to 3 and 10.
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 10}));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(ring.Pending(), 0u);
    EXPECT_TRUE(drainValues(ring).empty()); // nothing is dispatched twice
}

} // namespace
