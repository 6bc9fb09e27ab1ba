// The player on the render thread while the command thread changes it: tempo changes (as the MIDI
// clock follower makes them), measure keys, pause and resume, the status text, and the stop that
// frees the song. Nothing may be left sounding, and the stop never waits past its limit.
#include "host/sequence/Sequencer.h"
#include "tests/host/sequence/PlayerTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace dv {
namespace {

using namespace dv::test;

TEST(SequencerThreads, TempoKeysAndPausesWhileTheSongPlays) {
    OneTrackSong song("ARP UPDOWN X\nREPEAT 1 64\nC3 Q 100|E3|G3\n$CC E VOL 0 127 16\nHIT\nEND\n",
                      "[Devices]\nCount=1\n[Device1]\nName=MV\nClock=1\n");
    ASSERT_EQ(song.seq.SongState(), kSongLoaded);
    song.seq.RunSong();
    ASSERT_EQ(song.seq.SongState(), kSongRunning);

    std::atomic<bool> done{false};
    std::atomic<int64_t> frames{0};
    std::thread render([&] {
        while (!done.load()) {
            song.seq.SequencerTick(64);
            song.host.FrameBase += 64;
            frames.fetch_add(1);
        }
    });
    auto waitFrames = [&](int64_t n) {
        const int64_t until = frames.load() + n;
        while (frames.load() < until && !done.load()) std::this_thread::yield();
    };
    std::string status;
    for (int32_t k = 0; k < 40; ++k) {
        song.seq.SetSongTempo(k % 2 == 0 ? 97.5 : 151.25);
        waitFrames(5);
        if (k % 5 == 0) song.seq.MeasureJumpForward();
        if (k % 7 == 0) song.seq.MeasureJumpBack();
        if (k % 9 == 0) {
            song.seq.RunSong(); // pause
            waitFrames(2);
            song.seq.RunSong(); // resume
        }
        status = song.seq.SequencerStatusText();
        EXPECT_FALSE(status.empty());
    }
    const auto before = std::chrono::steady_clock::now();
    song.seq.StopSong();
    // Its limit is a second; the rest is room for a busy machine. A stop that waited for the tick to
    // let go would wait here for ever: the render thread takes the song again at once.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    done.store(true);
    render.join();
    EXPECT_EQ(song.seq.SongState(), kSongNone);
    EXPECT_GT(frames.load(), 200);

    // Every note that went on went off again (pauses, jumps and the stop end what sounds).
    std::map<uint32_t, int> open;
    for (const Sent& s : song.host.Midi) {
        const uint32_t kind = s.Message & 0xF0;
        if (kind == 0x90 && (s.Message >> 16 & 0x7F) > 0) ++open[s.Message & 0x7F0F];
        if (kind == 0x80 || (kind == 0x90 && (s.Message >> 16 & 0x7F) == 0)) --open[s.Message & 0x7F0F];
    }
    for (const auto& [key, count] : open) EXPECT_LE(count, 0) << "note " << (key >> 8);
    EXPECT_FALSE(withStatus(song.host.Midi, 0xF8).empty());
}

} // namespace
} // namespace dv
