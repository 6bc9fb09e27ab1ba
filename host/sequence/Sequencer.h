#pragma once
// The song player the host owns: loads a song file with its device list and tracks, and plays it
// sample by sample from the render path's tick into the host's internal ports.
//
// The tick and the operations that change or free the song exclude each other through songLock_:
// the tick only tries it (a frame it cannot take plays nothing); the others wait at most 1000 ms.

#include "common/IniFiles.h"
#include "host/audio/SequencerInterface.h"
#include "host/sequence/CueDisplay.h"
#include "host/sequence/SeqSong.h"
#include "host/sequence/SongMidiOut.h"
#include "host/sequence/TrackCompiler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dv {

class Sequencer final : public ISequencer {
public:
    // The track table's size; a song with more track sections is refused.
    static constexpr int32_t kMaxTracks = 512;
    static constexpr int32_t kMaxDevices = 16;
    static constexpr int32_t kPartNames = 48;
    // Track and song files above this size are refused before they are read.
    static constexpr size_t kMaxFileBytes = size_t(4) << 20;

    explicit Sequencer(ISequencerHost& host, CompileOptions compile = {});
    ~Sequencer() override;

    // ISongPlayer
    bool SongLoaded() const override { return state_.load(std::memory_order_acquire) != kSongNone; }
    void SequencerTick(int32_t count) override;
    int64_t SongSampleCounter() const override { return sampleCounter_.load(std::memory_order_relaxed); }
    void SetSongTempo(double tempo) override;
    void SetSongSampleRate(double rate) override;

    // ISequencer
    void LoadSong(const std::string& fileName, double sampleRate) override;
    void StartSong() override;
    void StopSong() override;
    void RunSong() override;
    void SongMoved(const std::string& fileName) override;
    int32_t SongState() const override { return state_.load(std::memory_order_acquire); }
    bool HoldsSong() const override { return holdsSong_; }
    uint32_t StopTick() const override { return stopTick_.load(std::memory_order_relaxed); }
    void SetStopTick(uint32_t tick) override { stopTick_.store(tick, std::memory_order_relaxed); }
    void SetSyncStop() override {}
    void ResetStartTick() override;
    void MeasureJumpForward() override;
    void MeasureJumpBack() override;
    // The position, the song length, the key, kick and hit cues and the time since the start.
    std::string SequencerStatusText() override;
    std::vector<DisplaySegment> DisplayLine() override;

    // The arpeggiator's orders (an ARP statement's mode).
    enum ArpMode : uint8_t {
        ArpOff,
        ArpUp,
        ArpDown,
        ArpUpDown,
        ArpUpDown2,
        ArpDownUp,
        ArpDownUp2,
        ArpRandom
    };
    static constexpr int32_t kMaxHeld = 32;
    // A jump that lands on itself would play forever inside one sample: later jumps of that sample
    // are passed over.
    static constexpr int32_t kMaxJumpsPerSample = 64;

    // The display's cue mode (0..2, 1 at start); the colours follow at once.
    void SetCueMode(int32_t mode) override;
    int32_t CueMode() const override { return cueMode_.load(std::memory_order_relaxed); }
    const CueDisplay& Cues() const { return cues_; }
    // The song line while a song is loaded: the length when it has finished, else the position of
    // the last quarter and a pending section jump.
    std::string PositionText() const;

    // For the display and tests.
    const SongValues& Song() const { return song_; }
    int32_t TrackCount() const { return static_cast<int32_t>(tracks_.size()); }
    const std::vector<TTrack>& Tracks() const { return tracks_; }
    int32_t SongPosition() const { return songPosition_; }
    int32_t StartDelay() const { return startDelay_; }
    int32_t SectionIndex() const { return sectionIndex_; }
    int32_t LastBeatPosition() const { return lastBeatPosition_; }
    int32_t SamplesPerClock() const { return song_.SamplesPerClock; }

private:
    struct DeviceState {
        bool Clock = false;
        bool StartPending = false;
        int32_t OutSlot = -1;                     // the opened outside output, -1 none
        std::array<int32_t, 16 * 128> Sounding{}; // [channel][note]
    };
    struct HeldNote {
        int32_t Remaining = 0; // samples the note still sounds
        int32_t Message = 0;   // its note-on
    };
    struct TrackState {
        size_t Current = 0;
        int32_t LastChannelMessage = 0;
        // The running procedures (not owning); room for every procedure of the track is reserved
        // at load, so the tick never allocates.
        std::vector<TProcedure*> Procedures;
        uint8_t ArpMode = ArpOff;
        int32_t ArpPeriod = 0;
        int32_t ArpPosition = 0; // 0..HeldCount, counted from 1
        int32_t ArpDirection = 1;
        int32_t HeldCount = 0;
        std::array<HeldNote, kMaxHeld> Held{};
    };

    // A load step that fails ends the load with this text.
    void loadOrThrow(const std::string& fileName);
    void readDevices(const mv::XIniFile& list);
    static bool waitForSong(std::unique_lock<std::mutex>& lock);
    void stopLocked();
    void freeSong();
    void resetTransport();

    bool playSample(bool fast);
    // False when a jump moved the song: the tracks are gone through again from the first.
    bool playEvent(int32_t track, TEvent& e, bool fast);
    void takeJump();
    size_t chaseTrack(int32_t track, size_t from, int32_t position, bool release);
    // Every track to position: forward with the notes released on the way, backward from the start
    // after every sounding note has ended.
    void moveSong(int32_t position, bool forward);
    void endSoundingNotes();

    // Procedures and the arpeggiator (SequencerProcedures.cpp).
    bool procedureTick(int32_t track, TProcedure& p);
    void procedureExecute(int32_t track, TProcedure& p);
    static void procedureReset(TProcedure& p);
    static void procedureStretch(TProcedure& p, int32_t mask, double factor);
    bool cueTick(TProcedure& p);
    int32_t procedureChannel(int32_t track) const;
    void trackOutput(int32_t track, int32_t message);
    bool arpOn(int32_t track) const { return trackStates_[static_cast<size_t>(track)].ArpMode != ArpOff; }
    void arpNoteOn(int32_t track, int32_t message);
    void arpNoteOff(int32_t track, int32_t message);
    void arpRemove(int32_t track, int32_t k);
    void arpRemoveAt(TrackState& ts, int32_t k);
    void arpTick(int32_t track);
    int32_t& sounding(int32_t device, int32_t message);
    void silenceDevices();
    void deviceSend(int32_t device, int32_t message);
    void deviceSendSysEx(int32_t device, const std::vector<uint8_t>& bytes);
    void rescale(double factor);

    ISequencerHost& host_;
    CompileOptions compile_;
    std::mutex songLock_;

    std::atomic<int32_t> state_{kSongNone};
    std::atomic<int64_t> sampleCounter_{0};
    std::atomic<uint32_t> stopTick_{0};
    bool holdsSong_ = false;
    std::string songPath_;
    std::string songFolder_;
    bool chase_ = false;
    double songSampleRate_ = 44100;
    SongValues song_;
    std::vector<TTrack> tracks_;
    std::vector<TrackState> trackStates_;
    std::vector<DeviceState> deviceStates_;

    int32_t songPosition_ = 0;
    int32_t clockCountdown_ = 0;
    int32_t barCountdown_ = 0;
    int32_t lastBeatPosition_ = 0;
    int32_t startDelay_ = 0;
    int32_t sectionIndex_ = 0;
    int32_t sectionCount_ = 0;
    std::vector<int32_t> jumpTable_;
    int32_t frameOffset_ = 0;
    int32_t jumpsThisSample_ = 0;
    uint32_t arpRandom_ = 0x9E3779B9u;

    // What the display reads while the tick runs: published by the tick and the measure keys.
    void publishPosition();
    std::atomic<int32_t> shownBeat_{0};
    std::atomic<int32_t> shownSection_{0};
    std::atomic<int32_t> shownJump_{0};

    SongMidiOut midiOut_;
    CueDisplay cues_;
    std::atomic<int32_t> cueMode_{1};
    std::atomic<uint32_t> startTick_{0};
    std::string songLengthText_;
};

} // namespace dv
