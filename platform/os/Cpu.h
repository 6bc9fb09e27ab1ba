#pragma once
#include <cstdint>

namespace os {

bool cpuHasSse3();
bool cpuHasSsse3();

uint32_t getMxcsr();
void setMxcsr(uint32_t value);

// The x87 control word. Setting it first clears pending x87 exceptions, so a plug-in that left one
// raised cannot make the next x87 instruction trap.
uint16_t getX87ControlWord();
void setX87ControlWord(uint16_t value);
// The spin-wait hint: a loop that looks at a flag tells the processor so between looks.
void cpuPause();

// Sets MXCSR for a scope and restores the caller's value on exit.
class MxcsrGuard {
public:
    explicit MxcsrGuard(uint32_t value) : saved_(getMxcsr()) { setMxcsr(value); }
    ~MxcsrGuard() { setMxcsr(saved_); }
    MxcsrGuard(const MxcsrGuard&) = delete;
    MxcsrGuard& operator=(const MxcsrGuard&) = delete;

private:
    uint32_t saved_;
};

} // namespace os
