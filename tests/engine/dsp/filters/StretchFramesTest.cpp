// The stretch loop of the runs that record their last step apart: every frame runs once in order
// and the last one run, however the stretch ends, is the one that records.
#include <gtest/gtest.h>

#include <vector>

#include "engine/dsp/filters/StretchFrames.h"

namespace mv::test {
namespace {

TEST(StretchFrames, TheLastFrameRunRecordsWhetherTheCountOrABindingEndsTheStretch) {
    struct Case {
        const char* What;
        int32_t Count;
        int PendingAt; // the answer to this ask of pending() (from 1) is yes; 0: never
        int32_t Frames;
    };
    const Case cases[] = {
        {"no frames", 0, 0, 0},
        {"one frame", 1, 0, 1},
        {"the count ends it", 5, 0, 5},
        {"a binding before the first frame", 5, 1, 0},
        {"a binding before the third frame", 5, 3, 2},
        {"a binding before the last frame", 5, 5, 4},
        {"the count ends it before the binding", 3, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        int asked = 0;
        std::vector<int32_t> frames;
        std::vector<bool> kept;
        const int32_t done = StretchFrames(
            c.Count, [&] { return ++asked == c.PendingAt; },
            [&](int32_t frame, auto keep) {
                frames.push_back(frame);
                kept.push_back(decltype(keep)::value);
            });
        EXPECT_EQ(done, c.Frames);
        std::vector<int32_t> inOrder;
        std::vector<bool> lastKept;
        for (int32_t k = 0; k < c.Frames; ++k) {
            inOrder.push_back(k);
            lastKept.push_back(k + 1 == c.Frames);
        }
        EXPECT_EQ(frames, inOrder);
        EXPECT_EQ(kept, lastKept);
    }
}

} // namespace
} // namespace mv::test
