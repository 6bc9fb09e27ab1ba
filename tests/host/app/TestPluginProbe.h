#pragma once
// The test plug-in's shared records: how the next instance is built (set before loading) and what
// an instance saw. The test finds both through the plug-in library's two extra exports.
#include <atomic>
#include <cstdint>

namespace dvtest {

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
    std::atomic<bool> hold{false};    // processReplacing spins while set (a plug-in that hangs)
    std::atomic<bool> holding{false}; // a processReplacing is spinning now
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
    intptr_t engineAnswer = 0; // the host's answer to "Mervalunda" during the entry
    intptr_t partNames = 0;    // the host's answer to opcode 50 during the entry
    float params[16]{};
    char programName[32]{};
    uint8_t chunk[64]{};
    int32_t chunkSize = 0;
};

using ControlProc = TestPluginControl* (*)();
using LogProc = TestPluginLog* (*)(void* effect);

} // namespace dvtest
