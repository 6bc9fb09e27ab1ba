// Base of a plug-in's editor object: the dispatcher forwards the editor opcodes to it.
#pragma once

#include "platform/vst2/VstTypes.h"

#include <cstdint>

namespace vst {

class AudioEffect;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect) : effect_(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // Hands the host the editor's size; the rectangle stays owned by the editor.
    virtual bool getRect(ERect** rect) {
        if (rect) *rect = nullptr;
        return false;
    }
    // parent: the host's window (an X11 window id on Linux, a window handle on Windows).
    virtual bool open(void* parent) {
        systemWindow_ = parent;
        open_ = true;
        return true;
    }
    virtual void close() {
        open_ = false;
        systemWindow_ = nullptr;
    }
    virtual void idle() {}
    virtual bool onKeyDown(int32_t /*character*/, int32_t /*virtualKey*/, float /*modifiers*/) {
        return false;
    }
    virtual bool onKeyUp(int32_t /*character*/, int32_t /*virtualKey*/, float /*modifiers*/) { return false; }
    virtual bool setKnobMode(int32_t /*mode*/) { return false; }

    bool isOpen() const { return open_; }
    AudioEffect* getEffect() const { return effect_; }
    void* getSystemWindow() const { return systemWindow_; }

protected:
    AudioEffect* effect_;
    void* systemWindow_ = nullptr;
    bool open_ = false;
};

} // namespace vst
