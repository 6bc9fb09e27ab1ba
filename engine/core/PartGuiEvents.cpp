/*
 * Forwards part events to an editor window through one atomically swapped, process-wide callback.
 */
#include "engine/core/PartGuiEvents.h"

#include <atomic>

namespace mv {
namespace {

std::atomic<GuiEventPoster> poster{nullptr};

} // namespace

GuiEventPoster SetGuiEventPoster(GuiEventPoster p) {
    return poster.exchange(p);
}

void PostPartGuiEvent(void* window, int32_t kind, int32_t value, const void* payload, int32_t length,
                      void* sender) {
    // Read once, so a swap in between cannot null the pointer after its test.
    GuiEventPoster p = poster.load(std::memory_order_acquire);
    if (p && window) p(window, kind, value, payload, length, sender);
}

} // namespace mv
