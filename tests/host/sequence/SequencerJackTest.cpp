// A song's outside device on JACK MIDI (a server of the test's own, dummy driver): another JACK
// client receives the song's notes, clock and start through the player's sender thread.
#include "host/sequence/Sequencer.h"
#include "platform/jackprobe/JackProbe.h"
#include "platform/midi/RtMidiSystem.h"
#include "platform/os/Files.h"
#include "tests/host/sequence/PlayerTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace dv {
namespace {

class Received final : public midi::IMidiInputSink {
public:
    void ShortMessage(uint32_t packed) override {
        std::lock_guard hold(lock_);
        messages_.push_back(packed);
    }
    void SysEx(const uint8_t*, size_t) override {}
    std::vector<uint32_t> Messages() {
        std::lock_guard hold(lock_);
        return messages_;
    }

private:
    std::mutex lock_;
    std::vector<uint32_t> messages_;
};

TEST(SequencerJack, ASongReachesAJackMidiClientOnAnOutsideDevice) {
    ASSERT_TRUE(audio::JackServer::Available()) << "jackd is not installed";
    audio::JackServer server;
    std::string error;
    ASSERT_TRUE(server.Start("dv-song", 48000, 256, 2, 2, error)) << error;
    // The probe only gives the receiver a port to open its input on.
    audio::JackProbe probe;
    ASSERT_TRUE(probe.Open("probe", 0, 48000, error)) << error;

    auto receiverSystem = midi::createRtMidiSystem(midi::RtMidiApi::Jack, "Receiver");
    const std::vector<std::string> sources = receiverSystem->InputNames();
    const auto source = std::find(sources.begin(), sources.end(), probe.MidiPortName());
    ASSERT_TRUE(source != sources.end()) << "the probe's MIDI port is not listed";
    Received received;
    auto input = receiverSystem->CreateInput();
    ASSERT_TRUE(input->Open(static_cast<int32_t>(source - sources.begin()), &received, error)) << error;

    auto songSystem = midi::createRtMidiSystem(midi::RtMidiApi::Jack, "Dolvane");
    const std::vector<std::string> targets = songSystem->OutputNames();
    const auto target = std::find_if(targets.begin(), targets.end(),
                                     [](const std::string& n) { return n.rfind("Receiver:", 0) == 0; });
    ASSERT_TRUE(target != targets.end()) << "the receiver's port is not listed";

    const std::string dir = ::testing::TempDir() + "/seqjack/";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(os::writeFileAtomic(dir + "Out.seq", "[T]\nFile=T.trk\nDevice=EX\nChannel=3\n"));
    ASSERT_TRUE(os::writeFileAtomic(dir + "Out.Ini",
                                    "[Devices]\nCount=2\n[Device1]\nName=MV\n[Device2]\nDevice=" + *target +
                                        "\nName=EX\n"));
    ASSERT_TRUE(os::writeFileAtomic(dir + "T.trk", "C3 Q 100\nE3 Q 90\n"));
    test::RecordingHost host;
    host.Outputs = songSystem.get();
    Sequencer seq(host);
    seq.LoadSong(dir + "Out.seq", 48000);
    ASSERT_TRUE(host.Errors.empty()) << host.Errors.front();
    seq.RunSong();
    // The song played in real time, one JACK period at a time.
    const int32_t total = seq.StartDelay() + 2 * 24 * seq.SamplesPerClock() + 4800;
    for (int32_t done = 0; done < total; done += 256) {
        seq.SequencerTick(256);
        // A period's worth of wall time, as a driver would give: faster ticks overrun the sender's
        // ring on a loaded machine, and a real driver never ticks faster than its periods.
        std::this_thread::sleep_for(std::chrono::microseconds(256 * 1000000 / 48000));
    }
    // What the song sent is delivered a JACK cycle or more later; on a loaded machine later still
    // (the bound is against a hang only).
    const auto waitFor = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done(received.Messages()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    waitFor([](const std::vector<uint32_t>& m) {
        return std::count(m.begin(), m.end(), 0xF8u) >= 48 &&
               std::find(m.begin(), m.end(), 0x92u | (64u << 8) | (90u << 16)) != m.end();
    });
    seq.StopSong();
    waitFor([](const std::vector<uint32_t>& m) { return !m.empty() && m.back() == 0xFCu; });
    input->Close();
    probe.Close();

    const std::vector<uint32_t> m = received.Messages();
    // One ordered stream: the first clock and Start after it come before the song's first note.
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0], 0xF8u);
    EXPECT_EQ(m[1], 0xFAu);
    EXPECT_EQ(m[2], 0x92u | (60u << 8) | (100u << 16)) << "the first note";
    const auto note = [&](uint8_t key, uint8_t velocity) {
        return std::find(m.begin(), m.end(), 0x92u | (uint32_t(key) << 8) | (uint32_t(velocity) << 16)) !=
               m.end();
    };
    EXPECT_TRUE(note(60, 100));
    EXPECT_TRUE(note(64, 90));
    EXPECT_GE(std::count(m.begin(), m.end(), 0xF8u), 48);
    EXPECT_EQ(m.back(), 0xFCu) << "Stop ends the song";
}

} // namespace
} // namespace dv
