#pragma once
// The render buffers of the real-time path: two banks (a double buffer) of 8 input and 10 output
// channels of 8192 samples, and for every bank and start position a ready array of channel
// pointers, so a frame at any offset reaches a plug-in without building one. FxScratch: 8 channels
// from which the effect slots read their inputs (channels 2..7 stay silent).
#include <cstdint>
#include <memory>

namespace dv {

class SampleBanks {
public:
    static constexpr int32_t kLength = 8192;
    static constexpr int32_t kInputs = 8;
    static constexpr int32_t kOutputs = 10;
    static constexpr int32_t kFxChannels = 8;

    SampleBanks();

    float* Input(int32_t bank, int32_t channel) { return channel_(bank * kInputs + channel); }
    float* Output(int32_t bank, int32_t channel) { return channel_(2 * kInputs + bank * kOutputs + channel); }
    float* Fx(int32_t channel) { return channel_(2 * kInputs + 2 * kOutputs + channel); }

    float** InputPointers(int32_t bank, int32_t position) {
        return inputPointers_.get() + (static_cast<size_t>(bank) * kLength + position) * kInputs;
    }
    float** OutputPointers(int32_t bank, int32_t position) {
        return outputPointers_.get() + (static_cast<size_t>(bank) * kLength + position) * kOutputs;
    }
    float** FxPointers() { return fxPointers_; }

    // Zeroes both banks of inputs and outputs (not the scratch channels).
    void Clear();

private:
    float* channel_(int32_t index) { return storage_.get() + static_cast<size_t>(index) * kLength; }

    std::unique_ptr<float[]> storage_;
    std::unique_ptr<float*[]> inputPointers_;
    std::unique_ptr<float*[]> outputPointers_;
    float* fxPointers_[kFxChannels];
};

} // namespace dv
