#pragma once
#include <cstdint>

namespace os {

bool cpuHasSse3();
bool cpuHasSsse3();

// Inline: the audio entry reads MXCSR at every call, and a host's blocks may be one frame.
#if defined(__x86_64__) || defined(__i386__)
inline uint32_t getMxcsr() {
    uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value) : : "memory");
    return value;
}
inline void setMxcsr(uint32_t value) {
    __asm__ volatile("ldmxcsr %0" : : "m"(value) : "memory");
}
#else
inline uint32_t getMxcsr() {
    return 0;
}
inline void setMxcsr(uint32_t) {}
#endif

// The x87 control word. Setting it first clears pending x87 exceptions, so a plug-in that left one
// raised cannot make the next x87 instruction trap.
uint16_t getX87ControlWord();
void setX87ControlWord(uint16_t value);
// The spin-wait hint: a loop that looks at a flag tells the processor so between looks.
void cpuPause();

// Sets MXCSR's control bits for a scope and restores the caller's on exit. The register is
// written only where they differ: a write stalls the processor more than a read, and a host whose
// audio thread runs in the render mode already calls in it at every block. The status flags the
// scope raises stay, as after any call that computes.
class MxcsrGuard {
public:
    explicit MxcsrGuard(uint32_t value) : saved_(getMxcsr()) {
        if ((saved_ ^ value) & kControlBits) setMxcsr(value);
    }
    // Read again: code inside (a host callback) may have changed it.
    ~MxcsrGuard() {
        if ((getMxcsr() ^ saved_) & kControlBits) setMxcsr(saved_);
    }
    MxcsrGuard(const MxcsrGuard&) = delete;
    MxcsrGuard& operator=(const MxcsrGuard&) = delete;
    static constexpr uint32_t kControlBits = 0xFFC0; // masks, rounding, flush-to-zero, denormals-are-zero

private:
    uint32_t saved_;
};

// MxcsrGuard's lean form for a render entry, where a host's blocks may be one frame: the register
// is read once. The exit writes only where the entry did; a change that code inside made while
// the caller's mode stood (the caller's own callback) stays the caller's.
class MxcsrScope {
public:
    explicit MxcsrScope(uint32_t value)
        : saved_(getMxcsr()), wrote_(((saved_ ^ value) & MxcsrGuard::kControlBits) != 0) {
        if (wrote_) setMxcsr(value);
    }
    ~MxcsrScope() {
        if (wrote_) setMxcsr(saved_);
    }
    MxcsrScope(const MxcsrScope&) = delete;
    MxcsrScope& operator=(const MxcsrScope&) = delete;

private:
    uint32_t saved_;
    bool wrote_;
};

} // namespace os
