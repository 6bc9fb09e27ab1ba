#pragma once
// The audio-device layer the host plays through, in place of an ASIO host component: an open driver
// with its channels, rate, block length and latencies, and a buffer switch on the driver's thread
// with non-interleaved float buffers.
//
// Channel maps select the driver channels that reach the buffer switch: entry c of a map holds the
// buffer position of driver channel c, or -1. The switch's arrays hold the mapped channels in
// position order; a position no channel maps to gets a cleared scratch channel.
#include <array>
#include <cstdint>
#include <string>

namespace audio {

constexpr int32_t kMaxChannels = 256;
using ChannelMap = std::array<int16_t, kMaxChannels>;

ChannelMap emptyChannelMap();
// Buffer positions a map uses: the highest position plus one.
int32_t mappedCount(const ChannelMap& map);

// What the driver calls. BufferSwitch runs on the driver's thread; the other events run on whatever
// thread noticed the change and must only hand it on.
class IAudioClient {
public:
    virtual ~IAudioClient() = default;
    virtual void BufferSwitch(const float* const* inputs, float* const* outputs, int32_t frames) = 0;
    virtual void DriverReset() {}       // the block length may have changed
    virtual void SampleRateChanged() {} // the rate changed
    virtual void LatencyChanged() {}
    // The device went away (why: the system's words); no more switches come.
    virtual void DriverDestroyed(const char* /*why*/) {}
};

class AudioDriver {
public:
    virtual ~AudioDriver() = default;

    virtual int32_t InputCount() const = 0;
    virtual int32_t OutputCount() const = 0;
    virtual std::string InputName(int32_t channel) const = 0;
    virtual std::string OutputName(int32_t channel) const = 0;
    virtual double SampleRate() const = 0;
    // Only while stopped; false when the device refuses the rate.
    virtual bool SetSampleRate(double rate) = 0;
    virtual int32_t BufferSize() const = 0;
    virtual int32_t InputLatency() const = 0;
    virtual int32_t OutputLatency() const = 0;

    // Starts the switches with the mapped channels; false and a reason when the device cannot run.
    virtual bool Start(IAudioClient* client, const ChannelMap& inputs, const ChannelMap& outputs,
                       std::string& error) = 0;
    // Returns after the last switch has ended.
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    // What the last successful start could not do as asked (ports left unconnected); empty when
    // everything went as asked.
    virtual std::string StartNotice() const { return {}; }
    // The next switch is due at a time: a late block is a gap in the sound. An offline driver
    // that runs as fast as the client renders has none and waits for every block.
    virtual bool HasDeadline() const { return true; }
};

} // namespace audio
