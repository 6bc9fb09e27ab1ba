/*
 * Connects a client's buffer positions to a device's channels. Prepare inverts the channel maps
 * into tables indexed by position and allocates the spare buffers. Route then only sets pointers
 * and clears unused outputs, so it needs Prepare first and no more frames than the maxFrames given
 * there.
 */
#include "platform/audio/ChannelRouting.h"

#include <algorithm>

namespace audio {

void ChannelRouting::Prepare(const ChannelMap& inputs, const ChannelMap& outputs, int32_t deviceInputs,
                             int32_t deviceOutputs, int32_t maxFrames) {
    inputChannel_.fill(-1);
    outputChannel_.fill(-1);
    outputUsed_.fill(false);
    inputCount_ = mappedCount(inputs);
    outputCount_ = mappedCount(outputs);
    deviceOutputs_ = std::clamp(deviceOutputs, 0, kMaxChannels);
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        // A map is indexed by device channel and holds a position: outputs[2] == 0 makes position
        // 0 write to channel 2.
        if (inputs[c] >= 0 && c < deviceInputs) inputChannel_[inputs[c]] = static_cast<int16_t>(c);
        if (outputs[c] >= 0 && c < deviceOutputs) {
            outputChannel_[outputs[c]] = static_cast<int16_t>(c);
            outputUsed_[c] = true;
        }
    }
    const size_t frames = static_cast<size_t>(std::max(maxFrames, 1));
    silentInput_.assign(frames, 0.0f);
    discardOutputs_.assign(frames * static_cast<size_t>(std::max(outputCount_, 1)), 0.0f);
}

void ChannelRouting::Route(const float* const* deviceInputs, float* const* deviceOutputs, int32_t frames) {
    for (int32_t p = 0; p < inputCount_; ++p)
        inputs_[p] = inputChannel_[p] >= 0 ? deviceInputs[inputChannel_[p]] : silentInput_.data();
    // silentInput_ is one block long, so its size is the stride: with 256 frames, position 2
    // without a channel writes from sample 512.
    for (int32_t p = 0; p < outputCount_; ++p)
        outputs_[p] = outputChannel_[p] >= 0
                          ? deviceOutputs[outputChannel_[p]]
                          : discardOutputs_.data() + static_cast<size_t>(p) * silentInput_.size();
    for (int32_t c = 0; c < deviceOutputs_; ++c)
        if (!outputUsed_[c]) std::fill(deviceOutputs[c], deviceOutputs[c] + frames, 0.0f);
}

} // namespace audio
