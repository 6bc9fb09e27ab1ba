#pragma once
// What the engine asks of the window system outside its own windows: key state and the screen's
// work area. The window layer installs a provider; without one no key is down and the work area
// is a plain 1920 x 1080 screen.
#include <cstdint>

namespace os {

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct DesktopMetrics {
    int captionHeight = 23; // height of a window caption
    int frameWidth = 4;     // sizing frame
    int frameHeight = 4;
};

class DesktopProvider {
public:
    virtual ~DesktopProvider() = default;
    // Windows key-state convention: negative (high bit set) while the key is down.
    virtual int16_t keyState(int virtualKey) = 0;
    virtual int16_t asyncKeyState(int virtualKey) = 0;
    virtual ScreenRect primaryWorkArea() = 0;
    virtual DesktopMetrics metrics() = 0;
};

// The provider must outlive its use; nullptr restores the default.
void setDesktopProvider(DesktopProvider* provider);
DesktopProvider& desktop();

} // namespace os
