/*
 * Keeps one process-wide error handler behind a mutex and passes message texts to it, dropping
 * them while none is set.
 */
#include "engine/dsp/tables/DspMessages.h"

#include <mutex>
#include <utility>

namespace mv {

namespace {

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

DspErrorHandler& handlerSlot() {
    static DspErrorHandler h;
    return h;
}

} // namespace

DspErrorHandler SetDspErrorHandler(DspErrorHandler handler) {
    std::lock_guard lock(handlerMutex());
    return std::exchange(handlerSlot(), std::move(handler));
}

void ShowDspError(const std::string& text) {
    DspErrorHandler h;
    {
        // The handler is copied under the lock and called after it, so it may itself call
        // SetDspErrorHandler without a deadlock.
        std::lock_guard lock(handlerMutex());
        h = handlerSlot();
    }
    if (h) h(text);
}

void ShowInvalidWaveFile(const std::string& name) {
    ShowDspError("Invalid wave file:\r\r" + name);
}

} // namespace mv
