/*
 * Answers processor questions through cpuid and reaches the x87 control word and the pause hint;
 * on other processors the features read as absent and the rest does nothing.
 */
#include "platform/os/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

namespace os {

#if defined(__x86_64__) || defined(__i386__)
namespace {
unsigned cpuidEcx1() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    return c;
}
} // namespace

// The target attribute allows SSE3 in this function alone, so call it only after the cpuid check.
// The volatile input keeps the sum from being folded at compile time; the lowest lane is 1 + 2 =
// 3.
__attribute__((target("sse3"))) static bool probeHorizontalAdd() {
    // One real SSE3 instruction: if the flag lied, we would fault here rather than in a voice.
    volatile float in[4] = {1, 2, 3, 4};
    __m128 v = _mm_set_ps(in[3], in[2], in[1], in[0]);
    __m128 h = _mm_hadd_ps(v, v);
    return _mm_cvtss_f32(h) == 3.0f;
}

bool cpuHasSse3() {
    return (cpuidEcx1() & 1u) && probeHorizontalAdd();
}
bool cpuHasSsse3() {
    return (cpuidEcx1() & (1u << 9)) != 0;
}
uint16_t getX87ControlWord() {
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
void setX87ControlWord(uint16_t value) {
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(value));
}
void cpuPause() {
    _mm_pause();
}
#else
bool cpuHasSse3() {
    return false;
}
bool cpuHasSsse3() {
    return false;
}
uint16_t getX87ControlWord() {
    return 0;
}
void setX87ControlWord(uint16_t) {}
void cpuPause() {}
#endif

} // namespace os
