/*
 * Keeps a table of drivers and holds at most one of them open. The constructor fills three
 * parallel vectors, so one index gives a driver's name, its default flag and the function that
 * opens it. SetDriverIndex calls that function, SetActive starts or stops the driver it returned,
 * and the getters at the end answer from that driver.
 */
#include "platform/audio/AudioHost.h"

#include "platform/audio/RtAudioDriver.h"

#include <mutex>
#include <vector>

namespace audio {

AudioHost::AudioHost(bool listDevices) {
    names_.push_back("Offline");
    defaults_.push_back(true);
    // offline_ is read when the opener runs, so settings changed after construction still count.
    openers_.push_back([this](std::string&) { return std::make_unique<OfflineDriver>(offline_); });
    if (!listDevices) return;
    for (const RtAudioDevice& device : listRtAudioDevices()) {
        names_.push_back(device.name);
        defaults_.push_back(device.isDefault);
        openers_.push_back([this, device](std::string& error) {
            return openRtAudioDriver(device, clientName_, preferredBlock_, error);
        });
    }
}

AudioHost::~AudioHost() {
    std::string ignored;
    SetDriverIndex(-1, ignored);
}

int32_t AudioHost::FindDriver(const std::string& prefix) const {
    int32_t found = -1;
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i].compare(0, prefix.size(), prefix) != 0) continue;
        // The first match stands until a default one turns up: with matches at 2 and 4, and only 4
        // a default, the result is 4.
        if (found < 0 || (defaults_[i] && !defaults_[found])) found = static_cast<int32_t>(i);
    }
    return found;
}

bool AudioHost::SetDriverIndex(int32_t index, std::string& error) {
    // The old driver goes before the new one is opened, so a failed open leaves no driver and
    // index_ at -1.
    if (driver_) driver_->Stop();
    driver_.reset();
    index_ = -1;
    if (index < 0) return true;
    if (index >= static_cast<int32_t>(openers_.size())) {
        error = "no such driver";
        return false;
    }
    driver_ = openers_[index](error);
    if (!driver_) return false;
    index_ = index;
    return true;
}

void AudioHost::AbandonDriver() {
    static std::mutex lock;
    // Allocated and never freed, so no destructor reaches an abandoned driver at program exit,
    // when its thread may still be running.
    static auto* kept = new std::vector<std::unique_ptr<AudioDriver>>;
    const std::lock_guard<std::mutex> hold(lock);
    if (driver_) kept->push_back(std::move(driver_));
    index_ = -1;
}

bool AudioHost::SetActive(bool active, std::string& error) {
    if (!driver_) {
        if (!active) return true;
        error = "no driver is open";
        return false;
    }
    if (!active) {
        driver_->Stop();
        return true;
    }
    if (driver_->Running()) return true;
    if (client_ == nullptr) {
        error = "nothing to play";
        return false;
    }
    return driver_->Start(client_, InputMap, OutputMap, error);
}

int32_t AudioHost::InputChannelCount() const {
    return driver_ ? driver_->InputCount() : 0;
}
int32_t AudioHost::OutputChannelCount() const {
    return driver_ ? driver_->OutputCount() : 0;
}
double AudioHost::SampleRate() const {
    return driver_ ? driver_->SampleRate() : 0.0;
}
int32_t AudioHost::BufferSize() const {
    return driver_ ? driver_->BufferSize() : 0;
}

} // namespace audio
