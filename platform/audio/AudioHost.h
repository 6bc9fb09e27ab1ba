#pragma once
// The host's audio component: the list of drivers, the open one, its channel maps and whether it
// runs. The first driver is always "Offline"; the devices RtAudio finds follow.
#include "platform/audio/AudioDriver.h"
#include "platform/audio/OfflineDriver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class AudioHost {
public:
    // listDevices false keeps the list to "Offline" (tests that need no sound system).
    explicit AudioHost(bool listDevices = true);
    ~AudioHost();
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;

    const std::vector<std::string>& DriverNames() const { return names_; }
    // Index into DriverNames whose name starts with prefix ("JACK", "ALSA"), preferring the system's
    // default device; -1 when none.
    int32_t FindDriver(const std::string& prefix) const;

    // Settings the Offline driver is opened with; change them before opening it.
    OfflineSettings& Offline() { return offline_; }
    // The JACK client name and the block length asked of systems that let the program choose.
    void SetClientName(std::string name) { clientName_ = std::move(name); }
    void SetPreferredBlockSize(int32_t frames) { preferredBlock_ = frames; }

    int32_t DriverIndex() const { return index_; }
    // Closes the open driver and opens another (-1 opens none). False with a reason when it cannot
    // be opened; no driver is open then.
    bool SetDriverIndex(int32_t index, std::string& error);
    AudioDriver* Driver() const { return driver_.get(); }
    // The open driver's thread does not come back from the client (it is stuck in a plug-in):
    // the driver is left running as it is, never stopped or freed, and no driver is open after.
    void AbandonDriver();

    // Only while inactive; read when the driver is made active.
    ChannelMap InputMap = emptyChannelMap();
    ChannelMap OutputMap = emptyChannelMap();

    void SetClient(IAudioClient* client) { client_ = client; }
    bool Active() const { return driver_ && driver_->Running(); }
    bool SetActive(bool active, std::string& error);
    // The open driver's word on its last start (AudioDriver::StartNotice); empty without one.
    std::string StartNotice() const { return driver_ ? driver_->StartNotice() : std::string(); }

    // The open driver's values; 0 without one.
    int32_t InputChannelCount() const;
    int32_t OutputChannelCount() const;
    double SampleRate() const;
    int32_t BufferSize() const;

private:
    std::vector<std::string> names_;
    std::vector<std::function<std::unique_ptr<AudioDriver>(std::string&)>> openers_;
    OfflineSettings offline_;
    std::string clientName_ = "Dolvane";
    int32_t preferredBlock_ = 256;
    std::vector<bool> defaults_;
    int32_t index_ = -1;
    std::unique_ptr<AudioDriver> driver_;
    IAudioClient* client_ = nullptr;
};

} // namespace audio
