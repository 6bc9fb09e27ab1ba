#pragma once
// Drivers of the sound systems RtAudio reaches: JACK, ALSA and PulseAudio. One driver is one device
// of one of them ("JACK: system").
#include "platform/audio/AudioDriver.h"

#include <memory>
#include <string>
#include <vector>

namespace audio {

struct RtAudioDevice {
    std::string name;   // "<system>: <device>"
    std::string system; // "JACK", "ALSA", "PulseAudio"
    int api = 0;        // RtAudio's number for the system
    unsigned int device = 0;
    bool isDefault = false;
};

// The devices of every system this build can reach; a system without a running server lists none.
std::vector<RtAudioDevice> listRtAudioDevices();

// Opens one device. clientName names the JACK client; blockSize is the block length asked of
// systems that let the program choose it (JACK uses the server's).
std::unique_ptr<AudioDriver> openRtAudioDriver(const RtAudioDevice& device, const std::string& clientName,
                                               int32_t blockSize, std::string& error);

} // namespace audio
