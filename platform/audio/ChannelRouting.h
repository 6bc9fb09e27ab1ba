#pragma once
// Turns a device's channels into the buffer-position arrays a client's buffer switch receives, as the
// channel maps select them. Prepared before the device starts; routing a switch allocates nothing.
#include "platform/audio/AudioDriver.h"

#include <array>
#include <cstdint>
#include <vector>

namespace audio {

class ChannelRouting {
public:
    // Map entries for channels the device does not have are ignored.
    void Prepare(const ChannelMap& inputs, const ChannelMap& outputs, int32_t deviceInputs,
                 int32_t deviceOutputs, int32_t maxFrames);
    // Points the position arrays at the device's channels for one switch and clears the device
    // outputs that no position uses.
    void Route(const float* const* deviceInputs, float* const* deviceOutputs, int32_t frames);

    const float* const* Inputs() const { return inputs_.data(); }
    float* const* Outputs() { return outputs_.data(); }
    int32_t InputPositions() const { return inputCount_; }
    int32_t OutputPositions() const { return outputCount_; }

private:
    std::array<int16_t, kMaxChannels> inputChannel_{};  // position -> device channel, -1 none
    std::array<int16_t, kMaxChannels> outputChannel_{}; // position -> device channel, -1 none
    std::array<bool, kMaxChannels> outputUsed_{};       // device output reached by a position
    std::array<const float*, kMaxChannels> inputs_{};
    std::array<float*, kMaxChannels> outputs_{};
    int32_t inputCount_ = 0;
    int32_t outputCount_ = 0;
    int32_t deviceOutputs_ = 0;
    std::vector<float> silentInput_;    // unmapped input positions read zeros
    std::vector<float> discardOutputs_; // unmapped output positions write here, one channel each
};

} // namespace audio
