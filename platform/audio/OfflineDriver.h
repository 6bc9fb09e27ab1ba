#pragma once
// A driver without a device: switches come from a thread paced by the clock (real time), from a
// thread that runs as fast as the client renders, or one at a time from Step() (tests).
#include "platform/audio/AudioDriver.h"
#include "platform/audio/ChannelRouting.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

enum class OfflineMode { Clocked, Fast, Stepped };

struct OfflineSettings {
    int32_t inputs = 8;
    int32_t outputs = 10;
    double sampleRate = 48000.0;
    int32_t bufferSize = 256;
    OfflineMode mode = OfflineMode::Clocked;
    // Fills the device inputs before each switch (all channels); zeros when unset.
    std::function<void(float* const* inputs, int32_t channels, int32_t frames)> source;
    // Receives every device output channel after each switch.
    std::function<void(const float* const* outputs, int32_t channels, int32_t frames)> sink;
};

class OfflineDriver final : public AudioDriver {
public:
    explicit OfflineDriver(OfflineSettings settings);
    ~OfflineDriver() override;

    int32_t InputCount() const override { return settings_.inputs; }
    int32_t OutputCount() const override { return settings_.outputs; }
    std::string InputName(int32_t channel) const override;
    std::string OutputName(int32_t channel) const override;
    double SampleRate() const override { return settings_.sampleRate; }
    bool SetSampleRate(double rate) override;
    int32_t BufferSize() const override { return bufferSize_.load(); }
    int32_t InputLatency() const override { return 0; }
    int32_t OutputLatency() const override { return BufferSize(); }

    bool Start(IAudioClient* client, const ChannelMap& inputs, const ChannelMap& outputs,
               std::string& error) override;
    void Stop() override;
    bool Running() const override { return running_.load(); }
    bool HasDeadline() const override { return settings_.mode == OfflineMode::Clocked; }

    // Stepped mode: one switch on the caller's thread; false when not running.
    bool Step();
    // Switches done since the start.
    int64_t Switches() const { return switches_.load(); }
    // A new block length, as a driver reports it: the client hears DriverReset. While running the
    // next switch uses it; at most the length the driver was started with.
    void ChangeBufferSize(int32_t frames);

private:
    void runSwitch();
    void threadBody();

    OfflineSettings settings_;
    std::atomic<int32_t> bufferSize_;
    int32_t maxFrames_ = 0;
    IAudioClient* client_ = nullptr;
    ChannelRouting routing_;
    std::vector<std::vector<float>> inputData_, outputData_;
    std::vector<float*> inputPtrs_, outputPtrs_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> switches_{0};
    std::mutex stepLock_; // Step() against Stop() in tests; the thread modes never take it
    std::thread thread_;
};

} // namespace audio
