// vsthost's real-time mode: the host's own audio path with up to three slots, an audio driver,
// MIDI input and the WAV recorder, until the program Dolvane drives the same path.
#pragma once

#include "tools/vsthost/NoteList.h"

#include <string>
#include <vector>

namespace vsthost {

struct RealTimeOptions {
    std::string plugin, fx1, fx2;
    std::string audio;     // offline, jack, alsa, pulse
    bool fast = false;     // offline: as fast as the path renders
    std::string midiIn;    // part of a MIDI input's name
    int frame = -1;        // [Engine] Frame
    double rate = 48000.0; // offline
    int block = 256;
    double seconds = 10.0;
    std::string record;
    int waveIndex = 1; // 1 pcm16, 2 pcm24, 3 pcm32, 4 float
    std::vector<Note> notes;
};

// Runs the path; 0 on success, else prints the reason and returns non-zero.
int runRealTime(const RealTimeOptions& options);
// Prints the audio drivers and the MIDI ports of JACK and ALSA.
void listDevices();

} // namespace vsthost
