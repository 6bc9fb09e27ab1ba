#pragma once
// Records the first two driver outputs into one buffer that is allocated when recording starts; the
// WAV file is written in one go when it stops (a file of the same name stays until the new one is
// complete). Formats by WaveIndex: 1 16-bit PCM, 2 24-bit PCM, 3 32-bit PCM, 4 32-bit float.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace dv {

class WavRecorder {
public:
    static constexpr int64_t kSamplesPerSecond = 96000;
    static constexpr size_t kHeaderSize = 44;

    // [Engine] Recording: seconds; the buffer holds Seconds x 96000 x 8 bytes of samples.
    int32_t RecordingSeconds = 480;
    std::string LastWaveFile;
    int32_t WaveIndex = 1;

    int64_t RecordLimit() const { return int64_t(RecordingSeconds) * kSamplesPerSecond; }
    bool Recording() const { return recording_.load(); }

    // Command thread: allocates the buffer and starts. False when recording, when the limit is 0 or
    // less, or when the buffer cannot be had. frames > 0: the take ends after that many frames
    // (a render of a given length), whatever the driver plays meanwhile.
    bool StartRecording(const std::string& fileName, int32_t waveIndex, int64_t frames = 0);
    // Driver thread: appends one block; a full buffer silently stops growing.
    void WriteRecording(const float* left, const float* right, int32_t frames);
    // Command thread: ends recording, waits with quiesce for the switch to leave, and writes the
    // file with the driver's rate. False with "Cannot create WAV file!" when it cannot be written,
    // and false without a file, saying so, when not one frame was recorded.
    bool StopRecording(const std::function<bool()>& quiesce, double sampleRate, std::string& error);
    void FreeRecordingBuffer();

    int64_t RecordedFrames() const { return frames_.load(); }
    int16_t FormatTag() const { return formatTag_; }
    int16_t Bits() const { return bits_; }
    int16_t BlockAlign() const { return blockAlign_; }

private:
    std::atomic<bool> recording_{false};
    std::unique_ptr<uint8_t[]> buffer_; // header, samples, 8 spare bytes
    size_t write_ = 0;                  // next free byte
    size_t end_ = 0;                    // end of the sample space
    std::atomic<int64_t> frames_{0};
    int32_t format_ = 1; // the WaveIndex of the running recording
    int16_t formatTag_ = 1;
    int16_t bits_ = 16;
    int16_t blockAlign_ = 4;
};

} // namespace dv
