// The audio-device layer without a device: channel maps turned into buffer positions, the Offline
// driver stepped by the test, and the host component's driver list and activation.
#include "platform/audio/OfflineDriver.h"
#include "platform/audio/AudioHost.h"
#include "platform/audio/ChannelRouting.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using audio::ChannelMap;
using audio::ChannelRouting;

// Runs the audio layer in memory and checks which samples end up where. Device supplies buffers
// whose values name their channel, so ChannelRouting can be checked by pointer and by value. For
// the driver tests, stepped() builds settings whose source writes known samples and whose sink
// stores the block heard; a Copier between them moves input positions to output positions. The
// order matters throughout: maps are prepared before routing, a driver is started before it is
// stepped, and the host needs a driver and a client before it becomes active.
constexpr int32_t kFrames = 8;

// Device channels filled with their own number (inputs c, outputs 100 + c), so a position shows
// which channel it points at.
struct Device {
    // The pointer lists refer to the samples in these vectors, so a copied Device would still
    // point into the one it was copied from.
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPtrs;
    std::vector<float*> outPtrs;
    Device(int32_t inputs, int32_t outputs) {
        for (int32_t c = 0; c < inputs; ++c) in.emplace_back(kFrames, float(c));
        for (int32_t c = 0; c < outputs; ++c) out.emplace_back(kFrames, float(100 + c));
        for (auto& c : in) inPtrs.push_back(c.data());
        for (auto& c : out) outPtrs.push_back(c.data());
    }
};

// Pairs read channel first, position second; if a channel is listed twice, the later pair wins. An
// empty list yields the empty map.
ChannelMap mapOf(std::vector<std::pair<int, int>> channelToPosition) {
    ChannelMap map = audio::emptyChannelMap();
    for (auto [channel, position] : channelToPosition) map[channel] = static_cast<int16_t>(position);
    return map;
}

// Each row: the maps and device sizes, and per position the device channel it reaches (-1: none).
TEST(ChannelRouting, PositionsReachTheMappedChannelsOfTheDevice) {
    // The expected lists run the other way from the maps, from position to channel. Their length
    // is the highest mapped position plus one: {1, 2} alone gives three positions, of which 0 and
    // 1 have no channel.
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> inputs, outputs;
        int32_t deviceInputs, deviceOutputs;
        std::vector<int> inputChannel, outputChannel;
    } rows[] = {
        {"in channel order", {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}, 2, 2, {0, 1}, {0, 1}},
        {"crossed", {{0, 1}, {2, 0}}, {{3, 0}, {1, 1}}, 4, 4, {2, 0}, {3, 1}},
        {"a gap before the last position", {{1, 2}}, {{0, 2}}, 2, 2, {-1, -1, 1}, {-1, -1, 0}},
        {"channels the device lacks", {{5, 0}, {0, 1}}, {{7, 0}, {1, 1}}, 4, 4, {-1, 0}, {-1, 1}},
        {"nothing mapped", {}, {}, 4, 4, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Device device(row.deviceInputs, row.deviceOutputs);
        ChannelRouting routing;
        routing.Prepare(mapOf(row.inputs), mapOf(row.outputs), row.deviceInputs, row.deviceOutputs, kFrames);
        routing.Route(device.inPtrs.data(), device.outPtrs.data(), kFrames);
        // The counts must match before going on, because the loops below index the routing's
        // pointers by the expected sizes.
        ASSERT_EQ(routing.InputPositions(), int32_t(row.inputChannel.size()));
        ASSERT_EQ(routing.OutputPositions(), int32_t(row.outputChannel.size()));
        for (size_t p = 0; p < row.inputChannel.size(); ++p) {
            const int c = row.inputChannel[p];
            if (c >= 0) {
                // Comparing addresses, not samples, shows that the position is the device's own
                // buffer and not a copy.
                EXPECT_EQ(routing.Inputs()[p], device.inPtrs[c]) << "input position " << p;
            } else {
                for (int32_t i = 0; i < kFrames; ++i)
                    EXPECT_EQ(routing.Inputs()[p][i], 0.0f) << "input " << p;
            }
        }
        for (size_t p = 0; p < row.outputChannel.size(); ++p) {
            const int c = row.outputChannel[p];
            if (c >= 0) {
                EXPECT_EQ(routing.Outputs()[p], device.outPtrs[c]) << "output position " << p;
            } else {
                // A position without a channel writes where no device channel and no other position is.
                for (float* channel : device.outPtrs) EXPECT_NE(routing.Outputs()[p], channel) << p;
                for (size_t q = 0; q < p; ++q) EXPECT_NE(routing.Outputs()[p], routing.Outputs()[q]) << p;
                // Writing the last frame needs a buffer that is a whole block long, even for a
                // position that leads nowhere.
                routing.Outputs()[p][kFrames - 1] = 1.0f;
            }
        }
        // Device outputs no position reaches are cleared; reached ones are left to the client.
        for (int32_t c = 0; c < row.deviceOutputs; ++c) {
            // In the crossed row outputs 3 and 1 are reached and keep 103 and 101, while 0 and 2
            // must read zero. An expected -1 equals no channel, so it marks nothing as reached.
            bool reached = false;
            for (int used : row.outputChannel) reached = reached || used == c;
            EXPECT_EQ(device.out[c][0], reached ? float(100 + c) : 0.0f) << "device output " << c;
        }
    }
}

// A client that copies each input position to the output position of the same number plus a
// marker, and counts resets.
class Copier final : public audio::IAudioClient {
public:
    // The test sets positions itself, and it must not exceed the mapped positions on either side.
    // At its default of 0 nothing is copied and only the length is noted.
    void BufferSwitch(const float* const* inputs, float* const* outputs, int32_t frames) override {
        lastFrames = frames;
        for (int32_t p = 0; p < positions; ++p)
            for (int32_t i = 0; i < frames; ++i) outputs[p][i] = inputs[p][i] + 0.5f;
    }
    void DriverReset() override { ++resets; }
    int32_t positions = 0;
    int32_t lastFrames = 0;
    int resets = 0;
};

// The sink keeps a reference to heard, so heard has to outlive the driver built from these
// settings.
audio::OfflineSettings stepped(std::vector<std::vector<float>>& heard) {
    audio::OfflineSettings s;
    s.inputs = 3;
    s.outputs = 4;
    s.bufferSize = kFrames;
    s.mode = audio::OfflineMode::Stepped;
    // Blocks of 8 frames keep the channels' values apart: channel 2 carries 20 to 27, channel 0
    // carries 0 to 7.
    s.source = [](float* const* inputs, int32_t channels, int32_t frames) {
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < frames; ++i) inputs[c][i] = float(10 * c + i);
    };
    // Each switch replaces what was heard before, so only the latest block can be checked.
    s.sink = [&heard](const float* const* outputs, int32_t channels, int32_t frames) {
        heard.assign(channels, {});
        for (int32_t c = 0; c < channels; ++c) heard[c].assign(outputs[c], outputs[c] + frames);
    };
    return s;
}

TEST(OfflineDriver, SteppedSwitchesCarryTheSourceThroughTheMapsToTheSink) {
    std::vector<std::vector<float>> heard;
    audio::OfflineDriver driver(stepped(heard));
    EXPECT_EQ(driver.InputName(0), "In 1");
    EXPECT_EQ(driver.OutputName(3), "Out 4");
    EXPECT_FALSE(driver.Step()) << "a switch before the start";

    Copier client;
    client.positions = 2;
    std::string error;
    // Input 2 plays at position 0 and input 0 at position 1; they come out on outputs 3 and 1.
    ASSERT_TRUE(driver.Start(&client, mapOf({{2, 0}, {0, 1}}), mapOf({{3, 0}, {1, 1}}), error)) << error;
    EXPECT_FALSE(driver.HasDeadline());
    // The refused second start passes empty maps; the samples checked below show that the first
    // start's maps stay in force.
    EXPECT_FALSE(driver.Start(&client, mapOf({}), mapOf({}), error)) << "started twice";
    ASSERT_TRUE(driver.Step());
    ASSERT_TRUE(driver.Step());
    EXPECT_EQ(driver.Switches(), 2);
    ASSERT_EQ(heard.size(), 4u);
    for (int32_t i = 0; i < kFrames; ++i) {
        // Frame 3 of input 2 is 23, reaches position 0, gains the marker and leaves on output 3 as
        // 23.5. Input 0 gives 3.5 on output 1 in the same way.
        EXPECT_EQ(heard[3][i], float(20 + i) + 0.5f) << i;
        EXPECT_EQ(heard[1][i], float(i) + 0.5f) << i;
        // The client never writes outputs 0 and 2, as no position maps to them, yet the sink must
        // receive silence there.
        EXPECT_EQ(heard[0][i], 0.0f) << i;
        EXPECT_EQ(heard[2][i], 0.0f) << i;
    }
    driver.Stop();
    EXPECT_FALSE(driver.Running());
    EXPECT_FALSE(driver.Step()) << "a switch after the stop";
}

TEST(OfflineDriver, BlockLengthAndRateChangesFollowTheDriversRules) {
    std::vector<std::vector<float>> heard;
    audio::OfflineDriver driver(stepped(heard));
    EXPECT_FALSE(driver.SetSampleRate(999.0));
    EXPECT_FALSE(driver.SetSampleRate(800000.0));
    EXPECT_TRUE(driver.SetSampleRate(96000.0));
    EXPECT_EQ(driver.SampleRate(), 96000.0);

    Copier client;
    std::string error;
    ASSERT_TRUE(driver.Start(&client, mapOf({}), mapOf({}), error)) << error;
    EXPECT_FALSE(driver.SetSampleRate(44100.0)) << "changed while running";
    EXPECT_EQ(driver.OutputLatency(), kFrames);
    // Shorter blocks are heard at the next switch; longer ones stop at the length started with.
    driver.ChangeBufferSize(kFrames / 2);
    // The reset arrives during the change itself, before any further switch; the new length shows
    // only once Step has run.
    EXPECT_EQ(client.resets, 1);
    ASSERT_TRUE(driver.Step());
    EXPECT_EQ(client.lastFrames, kFrames / 2);
    EXPECT_EQ(heard[0].size(), size_t(kFrames / 2));
    driver.ChangeBufferSize(4 * kFrames);
    // A request for 32 frames ends at 8. Going from 4 back to 8 is still a change, which accounts
    // for the second reset counted below.
    EXPECT_EQ(driver.BufferSize(), kFrames);
    ASSERT_TRUE(driver.Step());
    EXPECT_EQ(client.lastFrames, kFrames);
    driver.ChangeBufferSize(0);
    EXPECT_EQ(client.resets, 2) << "a length of 0 is no change";
}

TEST(AudioHost, WithoutDevicesOnlyTheOfflineDriverIsListedAndOpens) {
    audio::AudioHost host(false);
    ASSERT_EQ(host.DriverNames(), std::vector<std::string>{"Offline"});
    // Part of a name is enough to find a driver; a name without a match gives -1.
    EXPECT_EQ(host.FindDriver("Off"), 0);
    EXPECT_EQ(host.FindDriver("JACK"), -1);
    std::string error;
    EXPECT_FALSE(host.SetDriverIndex(1, error));
    EXPECT_EQ(host.Driver(), nullptr);
    EXPECT_FALSE(host.SetActive(true, error)) << "active without a driver";

    // These settings are written before the driver is chosen, and the count of 6 shows that
    // choosing it picks them up.
    host.Offline().mode = audio::OfflineMode::Stepped;
    host.Offline().outputs = 6;
    ASSERT_TRUE(host.SetDriverIndex(0, error)) << error;
    EXPECT_EQ(host.OutputChannelCount(), 6);
    EXPECT_FALSE(host.SetActive(true, error)) << "active without a client";
    Copier client;
    host.SetClient(&client);
    ASSERT_TRUE(host.SetActive(true, error)) << error;
    EXPECT_TRUE(host.Active());
    // The client is declared after the host and so is destroyed first; by then the host is
    // inactive and has given up its driver.
    ASSERT_TRUE(host.SetActive(false, error));
    EXPECT_FALSE(host.Active());
    ASSERT_TRUE(host.SetDriverIndex(-1, error));
    EXPECT_EQ(host.OutputChannelCount(), 0);
}

} // namespace
