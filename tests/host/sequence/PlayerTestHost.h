#pragma once
// The host a song player test gives the player: it records every message with the sample it lands
// on, the parameter changes and sync commands, and answers tempo, instance and part names.

#include "host/audio/SequencerInterface.h"
#include "host/sequence/Sequencer.h"
#include "platform/midi/MidiPorts.h"
#include "platform/os/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace dv::test {

struct Sent {
    int64_t Sample;
    uint32_t Message;
    int32_t Port;
    bool operator==(const Sent&) const = default;
};

class RecordingHost final : public ISequencerHost {
public:
    std::atomic<int64_t> FrameBase{0}; // the render thread moves it; a stop may send meanwhile
    std::vector<Sent> Midi;
    std::vector<std::pair<int32_t, float>> Parameters;
    std::vector<int32_t> SyncCommands;
    std::vector<std::string> Errors;
    std::vector<std::string> PartNames = std::vector<std::string>(48);
    double Tempo = 125;
    midi::MidiSystem* Outputs = nullptr;
    int32_t Instance = 0;
    int32_t Finished = 0;

    void QueueSequencerMidi(uint32_t message, uint8_t portByte, int32_t deltaFrames) override {
        Midi.push_back({FrameBase + deltaFrames, message, portByte >> 4});
    }
    void QueueSequencerSysEx(int32_t, const uint8_t*, uint8_t) override {}
    void SetSynthParameter(int32_t index, float value) override { Parameters.emplace_back(index, value); }
    void SendSyncStart() override {}
    void SendSyncCommand(int32_t type) override { SyncCommands.push_back(type); }
    void ResetRunCaption() override { ++Finished; }
    int32_t HostInstance() const override { return Instance; }
    int32_t FastForwardFactor() const override { return 1; }
    double HostTempo() const override { return Tempo; }
    void SetHostTempo(double tempo) override { Tempo = tempo; }
    void SetPartName(int32_t index, const char* text) override {
        PartNames.at(static_cast<size_t>(index)) = text;
    }
    void ShowSongError(const std::string& text) override { Errors.push_back(text); }
    midi::MidiSystem* MidiOutputs() override { return Outputs; }
};

inline std::vector<Sent> withStatus(const std::vector<Sent>& midi, uint32_t status) {
    std::vector<Sent> out;
    for (const Sent& s : midi)
        if ((s.Message & 0xFF) == status) out.push_back(s);
    return out;
}

// Ticks in frames of the given length until the song finishes (or a limit).
inline void playToEnd(Sequencer& seq, RecordingHost& host, int32_t frame, int64_t limit = 1000000) {
    for (int64_t guard = 0; seq.SongState() == kSongRunning && guard < limit; ++guard) {
        seq.SequencerTick(frame);
        host.FrameBase += frame;
    }
}

// A song of one track (the device list's defaults: the track on the first internal port) in a
// folder of the test's own, loaded at 44100 Hz and 125 BPM (882 samples a clock).
struct OneTrackSong {
    RecordingHost host;
    Sequencer seq{host};
    explicit OneTrackSong(const std::string& track, const std::string& deviceList = "",
                          const std::string& songSection = "") {
        const std::string dir = ::testing::TempDir() + "/seqone_" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(os::writeFileAtomic(dir + "One.seq", songSection + "[T]\nFile=T.trk\n"));
        std::filesystem::remove(dir + "One.Ini");
        if (!deviceList.empty()) {
            EXPECT_TRUE(os::writeFileAtomic(dir + "One.Ini", deviceList));
        }
        EXPECT_TRUE(os::writeFileAtomic(dir + "T.trk", track));
        seq.LoadSong(dir + "One.seq", 44100);
        EXPECT_TRUE(host.Errors.empty()) << (host.Errors.empty() ? "" : host.Errors.front());
    }
    // Runs from the start to the end in frames of 64; sample 0 is the song's first sample.
    void run() {
        seq.RunSong();
        host.FrameBase = -seq.StartDelay();
        playToEnd(seq, host, 64);
    }
};

} // namespace dv::test
