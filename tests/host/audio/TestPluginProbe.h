#pragma once
// The test plug-in's shared records: how the next instance is built (set before loading) and what
// an instance saw. The test finds both through the plug-in library's two extra exports.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dvtest {

// The calling thread's nice value, from /proc (0 where there is none): plain file reading, so the
// plug-in needs no library.
inline int CurrentThreadNice() {
    std::FILE* f = std::fopen("/proc/thread-self/stat", "r");
    if (f == nullptr) return 0;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    text[n] = 0;
    const char* p = std::strrchr(text, ')'); // the name may hold spaces and brackets
    if (p == nullptr) return 0;
    // After the name: state is field 3, nice field 19.
    for (int field = 2; field < 19 && p != nullptr; ++field) p = std::strchr(p + 1, ' ');
    return p != nullptr ? std::atoi(p + 1) : 0;
}

constexpr int32_t kLogCapacity = 4096;

struct TestPluginControl {
    int32_t numInputs = 2;
    int32_t numOutputs = 2;
    int32_t numParams = 3;
    int32_t uniqueId = 0x54737431; // 'Tst1'
    bool chunks = false;
    bool replacing = true;           // false: only the accumulating process
    bool badMagic = false;           // the entry gives a record that is not a VST 2 effect
    bool askEngineQuestions = false; // the entry asks "Mervalunda" and opcode 50 before the record is linked
    std::atomic<int32_t> throwInProcess{0}; // > 0: processReplacing throws (counts down)
    std::atomic<int32_t> throwInEvents{0};
    std::atomic<bool> hold{false};              // processReplacing spins while set (a plug-in that hangs)
    std::atomic<const void*> holdOnly{nullptr}; // set: only the instance with this log spins
    std::atomic<bool> holding{false};           // a processReplacing is spinning now
};

struct LoggedEvent {
    int64_t position; // samples processed before the block plus deltaFrames
    int32_t delta;
    uint8_t bytes[4];
};

struct TestPluginLog {
    std::atomic<int32_t> events{0};
    LoggedEvent event[kLogCapacity];
    std::atomic<int32_t> blocks{0};
    int32_t blockLength[kLogCapacity];
    std::atomic<int64_t> processed{0};   // samples processed
    std::atomic<int32_t> overlaps{0};    // processEvents or a set-up call while processReplacing ran
    std::atomic<int32_t> liveChanges{0}; // rate or block size set while switched on
    std::atomic<int32_t> rateCalls{0};
    std::atomic<int32_t> blockCalls{0};
    std::atomic<double> sampleRate{0.0};
    std::atomic<int32_t> blockSize{0};
    std::atomic<bool> resumed{false};
    std::atomic<bool> inProcess{false};
    std::atomic<int32_t> processLevel{-1}; // the host's answer to the process level in the last block
    intptr_t engineAnswer = 0;             // the host's answer to "Mervalunda" during the entry
    intptr_t partNames = 0;                // the host's answer to opcode 50 during the entry
    float params[16]{};
    char programName[32]{};
    uint8_t chunk[64]{};
    int32_t chunkSize = 0;
};

using ControlProc = TestPluginControl* (*)();
using LogProc = TestPluginLog* (*)(void* effect);

} // namespace dvtest
