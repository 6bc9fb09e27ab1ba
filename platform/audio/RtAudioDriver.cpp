#include "platform/audio/RtAudioDriver.h"

#include "platform/audio/ChannelRouting.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace audio {
namespace {

std::string systemName(RtAudio::Api api) {
    switch (api) {
    case RtAudio::UNIX_JACK:
        return "JACK";
    case RtAudio::LINUX_ALSA:
        return "ALSA";
    case RtAudio::LINUX_PULSE:
        return "PulseAudio";
    default:
        return RtAudio::getApiDisplayName(api);
    }
}

class RtAudioDriver;

// RtAudio's error callback carries no user pointer: the running driver is found here.
std::atomic<RtAudioDriver*> runningDriver{nullptr};

class RtAudioDriver final : public AudioDriver {
public:
    RtAudioDriver(const RtAudioDevice& device, std::string clientName, int32_t blockSize)
        : device_(device), clientName_(std::move(clientName)), requestedBlock_(blockSize) {}

    ~RtAudioDriver() override { Stop(); }

    // Learns the device's channels, rate and block length from an RtAudio object of its own: RtAudio's
    // JACK back end keeps "do not connect" for its object's life, and the probe's stream must not
    // decide what the real one does.
    bool Probe(std::string& error) {
        std::unique_ptr<RtAudio> probe;
        try {
            probe = std::make_unique<RtAudio>(static_cast<RtAudio::Api>(device_.api));
            probe->showWarnings(false);
            info_ = probe->getDeviceInfo(device_.device);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        if (!info_.probed || (info_.outputChannels == 0 && info_.inputChannels == 0)) {
            error = device_.name + ": the device cannot be used";
            return false;
        }
        rate_ = info_.preferredSampleRate > 0 ? info_.preferredSampleRate : 48000.0;
        // The block length is the device's: learn it by opening a stream once.
        ChannelMap none = emptyChannelMap();
        ChannelMap first = emptyChannelMap();
        first[0] = 0;
        if (!openStream(*probe, info_.outputChannels > 0 ? none : first,
                        info_.outputChannels > 0 ? first : none, false, error))
            return false;
        try {
            probe->closeStream();
        } catch (const std::exception&) {
            // Closed or gone: the probe is over either way.
        }
        return true;
    }

    int32_t InputCount() const override { return static_cast<int32_t>(std::min(info_.inputChannels, 256u)); }
    int32_t OutputCount() const override {
        return static_cast<int32_t>(std::min(info_.outputChannels, 256u));
    }
    std::string InputName(int32_t channel) const override { return "In " + std::to_string(channel + 1); }
    std::string OutputName(int32_t channel) const override { return "Out " + std::to_string(channel + 1); }
    double SampleRate() const override { return rate_; }
    bool SetSampleRate(double rate) override {
        if (Running()) return false;
        if (device_.system == "JACK") return rate == rate_; // the server's rate
        const auto& rates = info_.sampleRates;
        if (std::find(rates.begin(), rates.end(), static_cast<unsigned int>(rate)) == rates.end())
            return false;
        rate_ = rate;
        return true;
    }
    int32_t BufferSize() const override { return block_; }
    int32_t InputLatency() const override { return inputLatency_; }
    int32_t OutputLatency() const override { return outputLatency_; }

    bool Start(IAudioClient* client, const ChannelMap& inputs, const ChannelMap& outputs,
               std::string& error) override {
        if (Running()) {
            error = "the driver is already running";
            return false;
        }
        client_ = client;
        notice_.clear();
        const int32_t oldBlock = block_;
        // RtAudio reports a failed start through the error callback and leaves the stream stopped
        // but, on JACK, its client active: ports that exist and play nothing. A server busy for
        // seconds answers a start too late, and one that refuses a client's own connections fails
        // it after the activation. Each failed start is closed and tried again with a fresh RtAudio
        // object (a refusal to connect sticks to the object); the last try leaves the ports
        // unconnected and says so.
        std::string connectError;
        for (int32_t attempt = 1;; ++attempt) {
            const bool last = attempt == kStartAttempts;
            const bool connect = !last || device_.system != "JACK";
            startError_.clear();
            starting_.store(true);
            runningDriver.store(this);
            try {
                audio_ = std::make_unique<RtAudio>(static_cast<RtAudio::Api>(device_.api));
                audio_->showWarnings(false);
            } catch (const std::exception& e) {
                audio_.reset();
                starting_.store(false);
                runningDriver.store(nullptr);
                error = e.what();
                return false;
            }
            if (!openStream(*audio_, inputs, outputs, connect, error)) {
                starting_.store(false);
                runningDriver.store(nullptr);
                return false;
            }
            routing_.Prepare(inputs, outputs, inChannels_, outChannels_, block_);
            bool threw = false;
            try {
                audio_->startStream();
            } catch (const std::exception& e) {
                threw = true;
                startError_ = e.what();
            }
            starting_.store(false);
            if (!threw && startError_.empty() && audio_->isStreamRunning()) {
                if (!connect)
                    notice_ = device_.name + ": the ports of " + clientName_ +
                              " are not connected to the device (" +
                              (connectError.empty() ? "the server did not connect them" : connectError) +
                              "); nothing is heard until they are connected.";
                break;
            }
            if (connect && !startError_.empty()) connectError = startError_;
            runningDriver.store(nullptr);
            closeQuietly();
            if (last) {
                error = startError_.empty() ? "the stream does not start" : startError_;
                return false;
            }
        }
        if (block_ != oldBlock && client_ != nullptr) client_->DriverReset();
        running_.store(true);
        return true;
    }

    std::string StartNotice() const override { return notice_; }

    void Stop() override {
        if (!audio_) return;
        closeQuietly();
        RtAudioDriver* self = this;
        runningDriver.compare_exchange_strong(self, nullptr);
        running_.store(false);
    }

    bool Running() const override { return running_.load(); }

private:
    static constexpr int32_t kStartAttempts = 3;

    void closeQuietly() {
        if (!audio_) return;
        try {
            if (audio_->isStreamRunning()) audio_->stopStream();
            if (audio_->isStreamOpen()) audio_->closeStream();
        } catch (const std::exception&) {
            // A stream that is already gone is stopped.
        }
    }

    // Opens channels 0 .. highest mapped channel of each direction; connect: JACK's outputs and
    // inputs are connected to the device's ports at the start.
    bool openStream(RtAudio& audio, const ChannelMap& inputs, const ChannelMap& outputs, bool connect,
                    std::string& error) {
        auto highest = [](const ChannelMap& map, unsigned int available) {
            unsigned int count = 0;
            for (unsigned int c = 0; c < available && c < map.size(); ++c)
                if (map[c] >= 0) count = c + 1;
            return count;
        };
        inChannels_ = static_cast<int32_t>(highest(inputs, info_.inputChannels));
        outChannels_ = static_cast<int32_t>(highest(outputs, info_.outputChannels));
        if (inChannels_ == 0 && outChannels_ == 0) {
            error = "no channel is selected";
            return false;
        }
        RtAudio::StreamParameters in, out;
        in.deviceId = out.deviceId = device_.device;
        in.nChannels = static_cast<unsigned int>(inChannels_);
        out.nChannels = static_cast<unsigned int>(outChannels_);
        RtAudio::StreamOptions options;
        options.flags =
            RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME | (connect ? 0 : RTAUDIO_JACK_DONT_CONNECT);
        options.streamName = clientName_;
        options.priority = 70;
        unsigned int frames = static_cast<unsigned int>(std::max(requestedBlock_, 16));
        try {
            audio.openStream(outChannels_ > 0 ? &out : nullptr, inChannels_ > 0 ? &in : nullptr,
                             RTAUDIO_FLOAT32, static_cast<unsigned int>(rate_), &frames,
                             &RtAudioDriver::callback, this, &options, &RtAudioDriver::errorCallback);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        block_ = static_cast<int32_t>(frames);
        rate_ = audio.getStreamSampleRate();
        const long latency = audio.getStreamLatency();
        inputLatency_ = inChannels_ > 0 ? static_cast<int32_t>(latency) : 0;
        outputLatency_ = static_cast<int32_t>(latency);
        return true;
    }

    static int callback(void* output, void* input, unsigned int frames, double, RtAudioStreamStatus,
                        void* user) {
        auto* self = static_cast<RtAudioDriver*>(user);
        if (self->client_ == nullptr || frames > static_cast<unsigned int>(self->block_)) return 0;
        auto* in = static_cast<float*>(input);
        auto* out = static_cast<float*>(output);
        for (int32_t c = 0; c < self->inChannels_; ++c) self->deviceIn_[c] = in + size_t(c) * frames;
        for (int32_t c = 0; c < self->outChannels_; ++c) self->deviceOut_[c] = out + size_t(c) * frames;
        const auto nframes = static_cast<int32_t>(frames);
        self->routing_.Route(self->deviceIn_.data(), self->deviceOut_.data(), nframes);
        self->client_->BufferSwitch(self->routing_.Inputs(), self->routing_.Outputs(), nframes);
        return 0;
    }

    // A failure during a start belongs to the start (the starting thread runs it); a later one
    // stops the device.
    static void errorCallback(RtAudioError::Type type, const std::string& text) {
        if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
        RtAudioDriver* self = runningDriver.load();
        if (self == nullptr) return;
        if (self->starting_.load()) {
            self->startError_ = text.empty() ? "the stream does not start" : text;
            return;
        }
        if (self->client_ != nullptr) self->client_->DriverDestroyed(text.c_str());
    }

    RtAudioDevice device_;
    std::string clientName_;
    int32_t requestedBlock_;
    std::unique_ptr<RtAudio> audio_;
    RtAudio::DeviceInfo info_;
    double rate_ = 48000.0;
    int32_t block_ = 0;
    int32_t inputLatency_ = 0, outputLatency_ = 0;
    int32_t inChannels_ = 0, outChannels_ = 0;
    IAudioClient* client_ = nullptr;
    ChannelRouting routing_;
    std::array<const float*, kMaxChannels> deviceIn_{};
    std::array<float*, kMaxChannels> deviceOut_{};
    std::atomic<bool> running_{false};
    std::atomic<bool> starting_{false};
    std::string startError_; // the starting thread's
    std::string notice_;     // what the last start could not do
};

} // namespace

std::vector<RtAudioDevice> listRtAudioDevices() {
    std::vector<RtAudioDevice> devices;
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    for (RtAudio::Api api : {RtAudio::UNIX_JACK, RtAudio::LINUX_ALSA, RtAudio::LINUX_PULSE}) {
        if (std::find(apis.begin(), apis.end(), api) == apis.end()) continue;
        try {
            RtAudio audio(api);
            audio.showWarnings(false);
            const unsigned int count = audio.getDeviceCount();
            for (unsigned int d = 0; d < count; ++d) {
                RtAudio::DeviceInfo info = audio.getDeviceInfo(d);
                if (!info.probed || (info.outputChannels == 0 && info.inputChannels == 0)) continue;
                devices.push_back({systemName(api) + ": " + info.name, systemName(api), static_cast<int>(api),
                                   d, info.isDefaultOutput});
            }
        } catch (const std::exception&) {
            // A system whose server does not answer lists no devices.
        }
    }
    return devices;
}

std::unique_ptr<AudioDriver> openRtAudioDriver(const RtAudioDevice& device, const std::string& clientName,
                                               int32_t blockSize, std::string& error) {
    auto driver = std::make_unique<RtAudioDriver>(device, clientName, blockSize);
    if (!driver->Probe(error)) return nullptr;
    return driver;
}

} // namespace audio
