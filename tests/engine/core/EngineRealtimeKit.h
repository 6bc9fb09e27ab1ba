#pragma once
// What the files of the engine's real-time tests share: the engine modes they open, which checks
// a sanitizer build leaves out, the first sound of a signal, rendering blocks, the patch's draw
// sequences that make renders repeatable, and reading a file whole.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/Sanitizers.h"
#include "tests/support/EngineTestKit.h"

namespace enginert {

using mvtest::EngineKit;
using mvtest::PartLevel;

// Timings mean something only in a build without sanitizers.
inline constexpr bool kTimed = !(MV_ADDRESS_SANITIZER || MV_THREAD_SANITIZER);
// ThreadSanitizer maps the shadow of memory as the program first touches it: those page faults land
// on the first blocks of a fresh process too, and are the checker's, not the engine's.
inline constexpr bool kFaultsCounted = !MV_THREAD_SANITIZER;

inline const char* const kSingle = "";
inline const char* const kMulti = "[Engine]\nDAWThreading=1\nQueue=64\nLatency=-1\n";

inline int onset(const std::vector<float>& signal, size_t from = 0) {
    for (size_t i = from; i < signal.size(); ++i)
        if (std::fabs(signal[i]) > 1e-6f) return int(i);
    return -1;
}

// Renders `blocks` blocks and returns channel c of all of them.
inline std::vector<float> renderBlocks(EngineKit& kit, int blocks, int c = 0) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        kit.render();
        out.insert(out.end(), kit.out(c).begin(), kit.out(c).end());
    }
    return out;
}

// The voices' start phases, drift and noise seeds from one sequence, so every run (and a replay
// in another process) plays the same performance.
inline uint32_t drawState = 1;
inline uint32_t SequenceDraw(uint32_t range) {
    drawState = drawState * 1664525u + 1013904223u;
    return range ? (drawState >> 8) % range : 0;
}

// A draw sequence of its own for each render: the voices' start (phases, drifts) the same in both.
inline uint32_t restDraw = 1;
inline uint32_t RestDraw(uint32_t range) {
    restDraw = restDraw * 1664525u + 1013904223u;
    return range ? (restDraw >> 8) % range : 0;
}

// The whole text of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace enginert
