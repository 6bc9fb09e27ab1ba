/*
 * Allocates the channels as one zeroed block and fills the pointer tables once, so later lookups
 * are only arithmetic.
 */
#include "host/audio/SampleBanks.h"

#include <algorithm>

namespace dv {

SampleBanks::SampleBanks()
    : storage_(
          std::make_unique<float[]>(static_cast<size_t>(2 * kInputs + 2 * kOutputs + kFxChannels) * kLength)),
      inputPointers_(std::make_unique<float*[]>(static_cast<size_t>(2) * kLength * kInputs)),
      outputPointers_(std::make_unique<float*[]>(static_cast<size_t>(2) * kLength * kOutputs)) {
    for (int32_t bank = 0; bank < 2; ++bank)
        for (int32_t s = 0; s < kLength; ++s) {
            for (int32_t c = 0; c < kInputs; ++c) InputPointers(bank, s)[c] = Input(bank, c) + s;
            for (int32_t c = 0; c < kOutputs; ++c) OutputPointers(bank, s)[c] = Output(bank, c) + s;
        }
    for (int32_t c = 0; c < kFxChannels; ++c) fxPointers_[c] = Fx(c);
}

void SampleBanks::Clear() {
    // The effect channels lie last in the storage, so filling the first 36 channels (2 x 8 inputs
    // + 2 x 10 outputs) stops just before them.
    std::fill(storage_.get(), storage_.get() + static_cast<size_t>(2 * kInputs + 2 * kOutputs) * kLength,
              0.0f);
}

} // namespace dv
