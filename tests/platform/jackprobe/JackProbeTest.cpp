// The JACK test kit itself: a private server that this process's clients find and that leaves the
// process's server setting as it found it, and a probe client that records from its first cycle up
// to its length and sends MIDI at a cycle's start.
#include "platform/jackprobe/JackProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::optional<std::string> serverSetting() {
    const char* value = std::getenv("JACK_DEFAULT_SERVER");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Each row: the process's server setting before the start; after the stop it is the same again.
TEST(JackServer, PointsThisProcessAtItselfUntilItStops) {
    if (!audio::JackServer::Available()) GTEST_SKIP() << "jackd is not installed";
    for (const std::optional<std::string>& before :
         {std::optional<std::string>(), std::optional<std::string>("x")}) {
        if (before)
            setenv("JACK_DEFAULT_SERVER", before->c_str(), 1);
        else
            unsetenv("JACK_DEFAULT_SERVER");
        audio::JackServer server;
        std::string error;
        ASSERT_TRUE(server.Start("jackprobe-test", 48000, 256, 2, 2, error)) << error;
        EXPECT_EQ(serverSetting(), "jackprobe-test-" + std::to_string(getpid()));
        server.Stop();
        EXPECT_EQ(serverSetting(), before);
    }
    unsetenv("JACK_DEFAULT_SERVER");
}

TEST(JackProbe, RecordsUpToItsLengthAndSendsAtACyclesStart) {
    if (!audio::JackServer::Available()) GTEST_SKIP() << "jackd is not installed";
    constexpr int32_t kPeriod = 256;
    audio::JackServer server;
    std::string error;
    ASSERT_TRUE(server.Start("jackprobe-test", 48000, kPeriod, 2, 2, error)) << error;
    audio::JackProbe probe;
    constexpr int64_t kLength = 5 * kPeriod + 17; // ends inside a cycle
    ASSERT_TRUE(probe.Open("probe", 2, kLength, error)) << error;
    EXPECT_EQ(probe.InputPortName(1), "probe:in1");
    EXPECT_EQ(probe.MidiPortName(), "probe:midi");
    const auto inputs = probe.Ports("probe:in", false);
    EXPECT_EQ(inputs, (std::vector<std::string>{"probe:in0", "probe:in1"}));
    EXPECT_EQ(probe.Ports("probe:midi", true), std::vector<std::string>{"probe:midi"});
    EXPECT_EQ(probe.MidiConnections(), 0);
    ASSERT_TRUE(probe.Connect("system:capture_1", probe.InputPortName(0)));

    ASSERT_TRUE(probe.WaitRecorded(kLength, 60.0));
    EXPECT_GE(probe.FirstFrameTime(), 0);
    ASSERT_EQ(probe.Samples(0).size(), size_t(kLength));
    const int64_t expected = probe.SendAtNextCycle(0x90, 60, 100);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (probe.SentFrame() < 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(probe.SentFrame(), 0) << "the message never left";
    EXPECT_GE(probe.SentFrame(), expected);
    EXPECT_EQ((probe.SentFrame() - probe.FirstFrameTime()) % kPeriod, 0) << "sent inside a cycle";
    // Cycles go on after the length is full; the recording does not.
    EXPECT_EQ(probe.Recorded(), kLength);
    probe.Close();
}

} // namespace
