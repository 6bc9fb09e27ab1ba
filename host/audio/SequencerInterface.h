#pragma once
// The song player as the host drives it: the sequencer fills ISequencer; the host gives the
// sequencer ISequencerHost. Until a sequencer is given, NoSequencer stands in and no song loads.
#include "host/audio/HostInterfaces.h"

#include <cstdint>
#include <string>
#include <vector>

namespace midi {
class MidiSystem;
}

namespace dv {

// SongState
enum : int32_t {
    kSongNone = 0,
    kSongLoaded = 1,
    kSongStarted = 2,
    kSongRunning = 3,
    kSongPaused = 4,
    kSongFinished = 5,
};

// One run of the song line the main window's display draws, left to right; colours 0x00BBGGRR.
struct DisplaySegment {
    std::string Text;
    uint32_t Colour = 0;
    int32_t CountIn = 0; // above 0: this number is drawn large before the text (the bar before a cue)
};

class ISequencer : public ISongPlayer {
public:
    // Command thread. LoadSong reports its failures itself (ISequencerHost::ShowSongError) and leaves
    // state 0 (nothing loaded) after one.
    virtual void LoadSong(const std::string& fileName, double sampleRate) = 0;
    virtual void StartSong() = 0;
    virtual void StopSong() = 0;
    // The RUN command: load, start, run, pause or resume.
    virtual void RunSong() = 0;
    // The song's files were copied to fileName's place (a project saved elsewhere): RUN loads the
    // song from there from now on; what is loaded plays on unchanged.
    virtual void SongMoved(const std::string& fileName) { (void)fileName; }
    virtual int32_t SongState() const = 0;
    // The sequencer holds a song (from LoadSong, also a failed one, until StopSong).
    virtual bool HoldsSong() const = 0;
    // Milliseconds (system tick count) when the devices were last stopped; 0 after a start.
    virtual uint32_t StopTick() const = 0;
    virtual void SetStopTick(uint32_t tick) = 0;
    // The song-sync receiver's stop: the next stop sends no sync message of its own.
    virtual void SetSyncStop() = 0;
    // The live set's start entry: the elapsed time counts from now.
    virtual void ResetStartTick() = 0;
    virtual void MeasureJumpForward() = 0;
    virtual void MeasureJumpBack() = 0;
    // The line drawn over the meter while a song is loaded ("" none).
    virtual std::string SequencerStatusText() = 0;
    // The same information as coloured runs for the display (empty while no song is loaded).
    virtual std::vector<DisplaySegment> DisplayLine() { return {}; }
    // How the cue slots count in (0..2); setting it recolours the slots.
    virtual int32_t CueMode() const = 0;
    virtual void SetCueMode(int32_t mode) = 0;
};

// What the sequencer asks of the host.
class ISequencerHost {
public:
    virtual ~ISequencerHost() = default;
    // Render path: an internal port's messages, and the sequencer's parameter automation.
    virtual void QueueSequencerMidi(uint32_t message, uint8_t portByte, int32_t deltaFrames) = 0;
    virtual void QueueSequencerSysEx(int32_t length, const uint8_t* body, uint8_t portByte) = 0;
    virtual void SetSynthParameter(int32_t index, float value) = 0;
    // Song sync with the other instances.
    virtual void SendSyncStart() = 0;
    virtual void SendSyncCommand(int32_t type) = 0;
    // Render path: the song played to its end.
    virtual void ResetRunCaption() = 0;
    virtual int32_t HostInstance() const = 0;
    virtual int32_t FastForwardFactor() const = 0;
    // HostTempo: the song's tempo (0: follow the MIDI clock).
    virtual double HostTempo() const = 0;
    virtual void SetHostTempo(double tempo) = 0;
    // The per-part name table the engine reads (48 entries, counted from 0).
    virtual void SetPartName(int32_t index, const char* text) = 0;
    // Command thread: a load error in the error box.
    virtual void ShowSongError(const std::string& text) = 0;
    // The MIDI outputs a song's device list may name (none: every such device is unknown).
    virtual midi::MidiSystem* MidiOutputs() { return nullptr; }
};

// The stand-in until the sequencer exists: nothing loads, nothing plays.
class NoSequencer final : public ISequencer {
public:
    explicit NoSequencer(ISequencerHost& host) : host_(host) {}
    bool SongLoaded() const override { return false; }
    void SequencerTick(int32_t) override {}
    int64_t SongSampleCounter() const override { return 0; }
    void SetSongTempo(double) override {}
    void SetSongSampleRate(double) override {}
    void LoadSong(const std::string& fileName, double) override {
        host_.ShowSongError("Songs cannot be played yet: " + fileName);
    }
    void StartSong() override {}
    void StopSong() override {}
    void RunSong() override {}
    int32_t SongState() const override { return kSongNone; }
    bool HoldsSong() const override { return false; }
    uint32_t StopTick() const override { return stopTick_; }
    void SetStopTick(uint32_t tick) override { stopTick_ = tick; }
    void SetSyncStop() override {}
    void ResetStartTick() override {}
    void MeasureJumpForward() override {}
    void MeasureJumpBack() override {}
    std::string SequencerStatusText() override { return std::string(); }
    int32_t CueMode() const override { return cueMode_; }
    void SetCueMode(int32_t mode) override { cueMode_ = mode; }

private:
    ISequencerHost& host_;
    uint32_t stopTick_ = 0;
    int32_t cueMode_ = 1;
};

} // namespace dv
