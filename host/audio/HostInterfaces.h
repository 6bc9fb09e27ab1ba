#pragma once
// What the audio path needs of the parts of the program built around it: the song player that
// ticks once per MIDI frame, and the program's own services (error box, song sync, MIDI monitor).
#include <cstdint>
#include <string>

namespace dv {

// The sequencer as the render path drives it.
class ISongPlayer {
public:
    virtual ~ISongPlayer() = default;
    // Render path: a song is loaded, so every frame starts with a tick.
    virtual bool SongLoaded() const = 0;
    // Render path: play count samples; may queue MIDI for this frame.
    virtual void SequencerTick(int32_t count) = 0;
    // The sequencer's own sample clock (one per played sample); read by the clock follower.
    virtual int64_t SongSampleCounter() const = 0;
    // Command thread.
    virtual void SetSongTempo(double tempo) = 0;
    virtual void SetSongSampleRate(double rate) = 0;
};

// The program's services; every call comes on the command thread.
class IHostServices {
public:
    virtual ~IHostServices() = default;
    // The error box.
    virtual void ShowHostError(const std::string& text) = 0;
    // A song-sync command (status 0xF1) from the input the configuration names.
    virtual void SongSync(int32_t port, int32_t data) { (void)port, (void)data; }
    // A short message for the MIDI monitor while it is shown.
    virtual void MonitorMessage(uint32_t message, uint8_t portByte) { (void)message, (void)portByte; }
};

} // namespace dv
