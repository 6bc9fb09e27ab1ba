// One plug-in instance as the validation battery drives it: every set-up call on its own, so a check
// can call them in any order, and blocks rendered into buffers that show what the plug-in left unwritten.
// Several instances may live at once and on different threads.
#pragma once

#include "platform/os/Library.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/VstTypes.h"
#include "tools/vsthost/validate/OutputScan.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vsthost::validate {

class TestHost {
public:
    TestHost() = default;
    ~TestHost(); // closes the instance, as a host does when it lets go
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Loads the library and creates an instance through "VSTPluginMain", else "main". No open.
    bool create(const std::string& path, std::string& error);
    vst::AEffect* effect() const { return effect_; }
    const std::string& entryName() const { return entry_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    // The usual host sequence: open, rate, block size, resume. False when nothing was created.
    bool start(double rate, int32_t block);
    void open() { dispatch(vst::effOpen); }
    void setRate(double rate);
    void setBlockSize(int32_t block);
    void resume();
    void suspend();
    // Suspends when resumed, then effClose; the instance is gone afterwards.
    void close();

    int32_t blockSize() const { return block_; }
    double rate() const { return rate_; }
    int numOutputs() const { return effect_ != nullptr ? std::max(effect_->numOutputs, 0) : 0; }
    int numInputs() const { return effect_ != nullptr ? std::max(effect_->numInputs, 0) : 0; }

    // Hands the events to effProcessEvents (nothing for an empty list).
    void sendEvents(const std::vector<vst::VstMidiEvent>& events);
    // What the inputs carry, block by block: the source fills `frames` samples of one input channel
    // from `frame` on. Without one the inputs are silent.
    using InputSource = std::function<void(int channel, int64_t frame, float* samples, int32_t frames)>;
    void setInputs(InputSource source) { inputSource_ = std::move(source); }

    // Renders one block of `frames` (at most the block size given) into outputs filled with the
    // unwritten marker first, inputs from the source (silent without one); the scan of the outputs
    // is added to `scan`.
    void process(int32_t frames, OutputScan& scan);
    // Renders `seconds` in blocks of the block size, sending each event in the block of its frame.
    struct TimedEvent {
        int64_t frame;
        vst::VstMidiEvent event;
    };
    void render(double seconds, std::vector<TimedEvent> events, OutputScan& scan);
    int64_t framesRendered() const { return position_; }

    // Text answer of an opcode that fills a buffer, read within `capacity` bytes.
    std::string text(int32_t opcode, int32_t index = 0, size_t capacity = 256);

    // The host callback counts a plug-in's automation notices (for the state checks).
    int automationNotices() const { return automations_.load(); }
    // Allocations counted inside this instance's process calls (see AllocationProbe) and where the first was.
    struct Allocations {
        long inProcess = 0;
        long inEvents = 0;
        int64_t firstFrame = -1;
        const char* firstCall = nullptr;
    };
    const Allocations& allocations() const { return allocations_; }

    // And its audioMasterIOChanged notices (a plug-in that changes its counts must send one).
    int ioChanges() const { return ioChanges_.load(); }

private:
    static intptr_t VST_CALL callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                      void* ptr, float opt);
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    os::Library library_;
    vst::AEffect* effect_ = nullptr;
    std::string entry_;
    double rate_ = 44100.0;
    int32_t block_ = 512;
    bool resumed_ = false;
    int64_t position_ = 0;
    vst::VstTimeInfo time_{};
    std::atomic<int> automations_{0};
    std::atomic<int> ioChanges_{0};
    Allocations allocations_;
    void noteAllocations(long before, const char* call, long& sum);
    InputSource inputSource_;
    std::vector<std::vector<float>> inputs_, outputs_;
    std::vector<float*> inputPtrs_, outputPtrs_;
};

// A MIDI event of up to three bytes.
vst::VstMidiEvent midiEvent(int status, int data1 = 0, int data2 = 0, int32_t deltaFrames = 0);

} // namespace vsthost::validate
