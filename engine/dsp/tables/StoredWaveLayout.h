#pragma once
// Layout of the generated wave data (tools/wavegen writes it, the engine embeds it): a 16-byte
// header ("MVWD", version, float count, 0) followed by little-endian floats in this order.
#include <cstdint>

namespace mv::stored_waves {

constexpr std::uint32_t kMagic = 0x4457564D; // "MVWD"
constexpr std::uint32_t kVersion = 1;
constexpr int kHeaderFloats = 4;

constexpr int kAnalogSawPoints = 8815;
constexpr int kAnalogSawFloats = kAnalogSawPoints + 5; // 5 samples repeat the start
constexpr int kFramePoints = 128;
constexpr int kFrameSet33Frames = 33;
constexpr int kFrameSet300Frames = 300;
constexpr int kFrameSet256Frames = 256;
constexpr int kFrameSet256Points = 256;
constexpr int kFrameSet95Frames = 95;
constexpr int kBankFrames = 61;
constexpr int kBankSetFloats = kBankFrames * kFramePoints;
constexpr int kBankSetsLow = 40; // wavetable ids 6..45
constexpr int kBankSets800 = 24; // ids 800..823
constexpr int kBankSets824 = 64; // ids 824..887
constexpr int kBankSets = kBankSetsLow + kBankSets800 + kBankSets824;

constexpr int kAnalogSawOffset = 0;
constexpr int kFrameSet46Offset = kAnalogSawOffset + kAnalogSawFloats;
constexpr int kFrameSet47Offset = kFrameSet46Offset + kFrameSet33Frames * kFramePoints;
constexpr int kFrameSet300Offset = kFrameSet47Offset + kFrameSet33Frames * kFramePoints;
constexpr int kFrameSet256Offset = kFrameSet300Offset + kFrameSet300Frames * kFramePoints;
constexpr int kFrameSet95Offset = kFrameSet256Offset + kFrameSet256Frames * kFrameSet256Points;
constexpr int kBankOffset = kFrameSet95Offset + kFrameSet95Frames * kFramePoints;
constexpr int kTotalFloats = kBankOffset + kBankSets * kBankSetFloats;

// Bank set number (0..127) of a wavetable id, or -1.
constexpr int BankSetOfId(int id) {
    if (id >= 6 && id <= 45) return id - 6;
    if (id >= 800 && id <= 887) return kBankSetsLow + id - 800;
    return -1;
}

} // namespace mv::stored_waves
