/*
 * Holds the installed window-system provider in an atomic pointer and falls back to a headless one
 * while it is null.
 */
#include "platform/os/Desktop.h"

#include <atomic>

namespace os {
namespace {

class HeadlessDesktop final : public DesktopProvider {
public:
    int16_t keyState(int) override { return 0; }
    int16_t asyncKeyState(int) override { return 0; }
    ScreenRect primaryWorkArea() override { return {0, 0, 1920, 1080}; }
    DesktopMetrics metrics() override { return {}; }
};

HeadlessDesktop headless;
std::atomic<DesktopProvider*> current{nullptr};

} // namespace

void setDesktopProvider(DesktopProvider* provider) {
    current.store(provider);
}

DesktopProvider& desktop() {
    // Loaded once, so a provider removed between the test and the return cannot yield a null
    // reference.
    DesktopProvider* p = current.load();
    return p ? *p : headless;
}

} // namespace os
