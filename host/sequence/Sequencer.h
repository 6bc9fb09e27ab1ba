#pragma once
// The song player the host owns: loads a song file with its device list and tracks, and plays it
// sample by sample from the render path's tick into the host's internal ports.
//
// The tick and the operations that change or free the song exclude each other through songLock_:
// the tick only tries it (a frame it cannot take plays nothing); the others wait at most 1000 ms.

#include "common/IniFiles.h"
#include "host/app/SequencerInterface.h"
#include "host/sequence/SeqSong.h"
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
    int32_t SongState() const override { return state_.load(std::memory_order_acquire); }
    bool HoldsSong() const override { return holdsSong_; }
    uint32_t StopTick() const override { return stopTick_.load(std::memory_order_relaxed); }
    void SetStopTick(uint32_t tick) override { stopTick_.store(tick, std::memory_order_relaxed); }
    void SetSyncStop() override {}
    void ResetStartTick() override {}
    void MeasureJumpForward() override;
    void MeasureJumpBack() override;
    std::string SequencerStatusText() override { return std::string(); }

    // For the display and tests.
    const SongValues& Song() const { return song_; }
    int32_t TrackCount() const { return static_cast<int32_t>(tracks_.size()); }
    const std::vector<TTrack>& Tracks() const { return tracks_; }
    int32_t SongPosition() const { return songPosition_; }
    int32_t StartDelay() const { return startDelay_; }
    int32_t SectionIndex() const { return sectionIndex_; }

private:
    struct DeviceState {
        bool Clock = false;
        bool StartPending = false;
        std::array<int32_t, 16 * 128> Sounding{}; // [channel][note]
    };
    struct TrackState {
        size_t Current = 0;
        int32_t LastChannelMessage = 0;
    };

    // A load step that fails ends the load with this text.
    void loadOrThrow(const std::string& fileName);
    void readDevices(const mv::XIniFile& list);
    void stopLocked();
    void freeSong();
    void resetTransport();

    bool playSample(bool fast);
    void playEvent(int32_t track, const TEvent& e, bool fast);
    void takeJump();
    size_t chaseTrack(int32_t track, size_t from, int32_t position, bool release);
    void silenceDevices();
    void deviceSend(int32_t device, int32_t message);
    void deviceSendSysEx(int32_t device, const std::vector<uint8_t>& bytes);
    void rescale(double factor);

    ISequencerHost& host_;
    CompileOptions compile_;
    std::timed_mutex songLock_;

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
};

} // namespace dv
