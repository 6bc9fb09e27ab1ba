#pragma once
// The frame loop of a run's stretch for the forms that record their last step apart: the signals a
// step only hands on (not the states it moves) need storing once, at the stretch's last frame.
#include <cstdint>
#include <type_traits>

namespace mv {

// Calls frame(done, keep) for the frames 0, 1, ... of a stretch while `count` lasts and
// `pending()` (a binding to take before the next frame) does not end it; `keep` is
// std::true_type on the stretch's last frame alone, std::false_type on the others. So that the
// frame before the end knows it is the last, whether the next frame runs is asked before this one
// renders: a binding that arrives meanwhile ends the stretch a frame later, as if it had come
// then. Returns the frames run.
template <class Pending, class Frame>
[[gnu::always_inline]] inline int32_t StretchFrames(int32_t count, Pending&& pending, Frame&& frame) {
    if (count <= 0 || pending()) return 0;
    for (int32_t done = 0;; ++done) {
        if (done + 1 < count && !pending()) {
            frame(done, std::false_type{});
        } else {
            frame(done, std::true_type{});
            return done + 1;
        }
    }
}

} // namespace mv
