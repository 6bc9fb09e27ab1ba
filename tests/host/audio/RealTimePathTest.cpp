// The real-time path on the stepped Offline driver with the test plug-in: frames, event positions,
// oversampling, failures and the hand-over rules.
#include "host/audio/Decimator.h"
#include "host/audio/VstHostError.h"
#include "platform/os/Files.h"
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <thread>

namespace {

using namespace dvtest;

const auto* const pathFolders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

struct FrameCase {
    int32_t frame;
    int32_t shift;
    std::vector<int32_t> lengths; // the plug-in's blocks within one driver block of 256
};

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

// Sequencer events land at their frame's start plus their delta; MIDI input lands at the start of
// the first frame rendered after it arrives.
TEST_P(FrameTable, EventsLandOnExactSamples) {
    const FrameCase& fc = GetParam();
    resetControl();
    SteppedHost host;
    ScriptedSong song;
    host.core->SetSongPlayer(&song);
    host.core->Path.Settings.Frame = fc.frame;
    std::vector<int64_t> expected;
    int64_t frameStart = 0;
    song.script = [&](int32_t, int32_t count) {
        host.core->Midi.QueueSequencerMidi(0x403C90, 0x10, count - 1); // last sample of the frame
        host.core->Midi.QueueSequencerMidi(0x003C80, 0x10, 0);
        expected.push_back(frameStart + count - 1);
        expected.push_back(frameStart);
        frameStart += count;
    };
    ASSERT_NO_THROW(host.core->LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    std::string error;
    ASSERT_TRUE(host.core->Path.SetOversampling(fc.shift == 1, error)) << error;
    ASSERT_TRUE(host.start());
    host.step(1); // the silent bank plays first
    TestPluginLog& log = logOf(host.core->Vst.VstPlugins(0));
    ASSERT_EQ(log.blocks.load(), 0);

    host.core->Midi.HostMidiIn(0x7F4090, 0x00, 0); // MIDI input before the next block
    host.step(3);
    const int32_t perBlock = static_cast<int32_t>(fc.lengths.size());
    ASSERT_EQ(log.blocks.load(), 3 * perBlock);
    for (int32_t b = 0; b < log.blocks.load(); ++b)
        EXPECT_EQ(log.blockLength[b], fc.lengths[static_cast<size_t>(b % perBlock)]) << "block " << b;
    const int32_t frame = fc.frame == 0 ? 256 : fc.frame < 0 ? 256 / -fc.frame : fc.frame;
    EXPECT_EQ(host.core->Vst.BlockSize(), frame << fc.shift);

    // The input's note: first event of the first frame, at position 0 with delta 0.
    ASSERT_GE(log.events.load(), 1);
    EXPECT_EQ(log.event[0].bytes[0], 0x90);
    EXPECT_EQ(log.event[0].bytes[1], 0x40);
    EXPECT_EQ(log.event[0].position, 0);
    // Then the sequencer's pairs, in each frame at the frame's last sample and its first.
    ASSERT_EQ(log.events.load(), 1 + static_cast<int32_t>(expected.size()));
    std::vector<int64_t> landed;
    for (int32_t i = 1; i < log.events.load(); ++i) {
        const LoggedEvent& e = log.event[i];
        landed.push_back(e.position);
        EXPECT_EQ(e.bytes[3], 0x10) << "the port byte travels with the message";
    }
    // Order within a frame: the queue keeps the order of writing.
    EXPECT_EQ(landed, expected);
    int64_t total = 0;
    for (int32_t b = 0; b < log.blocks.load(); ++b) total += log.blockLength[b];
    EXPECT_EQ(total, 3 * (256 << fc.shift));
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameTable,
                         ::testing::Values(FrameCase{0, 0, {256}}, FrameCase{-1, 0, {256}},
                                           FrameCase{-2, 0, {128, 128}}, FrameCase{-3, 0, {85, 85, 85, 1}},
                                           FrameCase{512, 0, {256}}, FrameCase{100, 0, {100, 100, 56}},
                                           FrameCase{0, 1, {512}}, FrameCase{-2, 1, {256, 256}},
                                           FrameCase{-3, 1, {170, 170, 170, 2}}));

// A divisor above the block length gave frames of 0 samples (an endless loop): frames hold one.
TEST(RealTimePath, FramesHoldOneSampleAtTheLeast) {
    resetControl();
    SteppedHost host(8);
    host.core->Path.Settings.Frame = -300;
    ASSERT_NO_THROW(host.core->LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    ASSERT_TRUE(host.start());
    EXPECT_EQ(host.core->Path.MidiFrameSize(), 1);
    EXPECT_EQ(host.core->Vst.BlockSize(), 1);
    host.step(2);
    TestPluginLog& log = logOf(host.core->Vst.VstPlugins(0));
    EXPECT_EQ(log.blocks.load(), 8);
    for (int32_t b = 0; b < log.blocks.load(); ++b) EXPECT_EQ(log.blockLength[b], 1);
}

TEST(RealTimePath, OversamplingRefusesBlocksThatOverrunTheBanks) {
    SteppedHost host(6000);
    ASSERT_TRUE(host.start());
    std::string error;
    EXPECT_FALSE(host.core->Path.SetOversampling(true, error));
    EXPECT_EQ(error, "Max. buffer size 4096 exceeded!");
    EXPECT_EQ(host.core->Path.OversampleShift(), 0);

    SteppedHost odd(255);
    std::string startError;
    EXPECT_FALSE(odd.core->StartDriver(0, startError));
    EXPECT_EQ(startError, "Odd buffer size is not supported!");
    EXPECT_FALSE(odd.core->Path.AudioEnabled.load());
}

// Oversampled: plug-ins run at twice the rate with twice the blocks; the output is decimated.
TEST(RealTimePath, OversamplingDoublesRateAndBlockAndDecimates) {
    resetControl();
    SteppedHost host;
    std::vector<float> out;
    host.core->Audio.Offline().sink = [&](const float* const* o, int32_t, int32_t frames) {
        out.insert(out.end(), o[0], o[0] + frames);
    };
    ASSERT_NO_THROW(host.core->LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    std::string error;
    ASSERT_TRUE(host.core->Path.SetOversampling(true, error));
    ASSERT_TRUE(host.start());
    TestPluginLog& log = logOf(host.core->Vst.VstPlugins(0));
    EXPECT_DOUBLE_EQ(log.sampleRate.load(), 96000.0);
    EXPECT_EQ(log.blockSize.load(), 512);
    EXPECT_EQ(log.liveChanges.load(), 0) << "rate and block size reach the plug-in switched off";
    host.core->Midi.HostMidiIn(0x7F4590, 0, 0);
    host.step(21);
    ASSERT_EQ(out.size(), 21u * 256);
    // A 1 kHz tone at 0.25 x the output gain 0.5 comes through the decimator at about that level.
    float peak = 0.0f;
    for (size_t i = out.size() / 2; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 0.125f, 0.01f);
}

TEST(Decimator, PassesTheLowBandAndStopsTheHighBand) {
    auto gain = [](double frequency) {
        dv::DecimatorState state;
        dv::InitDecimator(state);
        constexpr int32_t kFrames = 4096;
        std::vector<float> l(2 * kFrames), r(2 * kFrames), ol(kFrames), orr(kFrames);
        for (int32_t i = 0; i < 2 * kFrames; ++i)
            l[i] = r[i] = static_cast<float>(std::sin(2 * M_PI * frequency * i / 96000.0));
        dv::Decimate2to1(state, l.data(), r.data(), ol.data(), orr.data(), kFrames);
        float peak = 0.0f;
        for (int32_t i = kFrames / 2; i < kFrames; ++i) peak = std::max(peak, std::fabs(ol[i]));
        EXPECT_FLOAT_EQ(ol[kFrames - 1], orr[kFrames - 1]);
        return 20.0 * std::log10(std::max(peak, 1e-9f));
    };
    EXPECT_NEAR(gain(1000.0), 0.0, 0.1);
    EXPECT_NEAR(gain(15000.0), 0.0, 0.2);
    EXPECT_LT(gain(30000.0), -60.0);
    EXPECT_LT(gain(40000.0), -60.0);
}

// The decimator against a scalar model of its two all-pass chains, bit for bit: blocks of uneven
// length (the history carries over), in-place output, denormals, huge values and zeros of both
// signs, then a NaN and an infinity in the left channel only, which must not reach the right
// (comparing only NaN-ness where the model gives NaN).
TEST(Decimator, MatchesTheScalarAllPassChainsBitForBit) {
    struct Chain {
        float a[6], x1[6] = {}, x2[6] = {}, y1[6] = {}, y2[6] = {};
        float step(float v) {
            for (int k = 0; k < 6; ++k) {
                const float y = a[k] * (v - y2[k]) + x2[k];
                x2[k] = x1[k];
                x1[k] = v;
                y2[k] = y1[k];
                y1[k] = y;
                v = y;
            }
            return v;
        }
    };
    dv::DecimatorState state;
    dv::InitDecimator(state);
    Chain chains[2][2]; // [channel][branch A, B]
    for (auto& channel : chains)
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 6; ++k) channel[b].a[k] = state.coef[k][b];

    std::mt19937 random(20240611u);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto sample = [&]() {
        switch (random() % 16) {
        case 0:
            return unit(random) * 1e-39f; // denormal
        case 1:
            return unit(random) * 1e30f;
        case 2:
            return 0.0f;
        case 3:
            return -0.0f;
        default:
            return unit(random);
        }
    };
    auto same = [](float got, float want) {
        return (std::isnan(got) && std::isnan(want)) ||
               std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want);
    };
    int32_t checked = 0;
    auto block = [&](int32_t frames, bool inPlace, int32_t nanAt, int32_t infAt) {
        std::vector<float> l(2 * frames), r(2 * frames), ol(frames), orr(frames);
        for (int32_t i = 0; i < 2 * frames; ++i) {
            l[i] = sample();
            r[i] = sample();
        }
        if (nanAt >= 0) l[nanAt] = std::numeric_limits<float>::quiet_NaN();
        if (infAt >= 0) l[infAt] = std::numeric_limits<float>::infinity();
        std::vector<float> want[2];
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& in = c == 0 ? l : r;
            for (int32_t j = 0; j < frames; ++j) {
                const float bEven = chains[c][1].step(in[2 * j]);
                chains[c][0].step(in[2 * j]);
                chains[c][1].step(in[2 * j + 1]);
                const float aOdd = chains[c][0].step(in[2 * j + 1]);
                want[c].push_back((bEven + aOdd) * 0.5f);
            }
        }
        float* outL = inPlace ? l.data() : ol.data();
        float* outR = inPlace ? r.data() : orr.data();
        dv::Decimate2to1(state, l.data(), r.data(), outL, outR, frames);
        for (int32_t j = 0; j < frames; ++j) {
            ASSERT_TRUE(same(outL[j], want[0][j]))
                << "left " << checked + j << ": " << outL[j] << " " << want[0][j];
            ASSERT_TRUE(same(outR[j], want[1][j]))
                << "right " << checked + j << ": " << outR[j] << " " << want[1][j];
        }
        checked += frames;
    };
    for (int32_t frames : {1, 7, 64, 3, 200, 513}) block(frames, frames % 2 == 0, -1, -1);
    block(100, false, 41, 150);
    block(50, true, -1, -1);
    float right[2] = {0.25f, 0.25f}, left[2] = {0.25f, 0.25f}, ol = 0, orr = 0;
    dv::Decimate2to1(state, left, right, &ol, &orr, 1);
    EXPECT_TRUE(std::isnan(ol));
    EXPECT_TRUE(std::isfinite(orr)) << "the left channel's NaN reached the right";
}

// A single last driver channel makes a pair without its right half: nothing is written past it.
TEST(RealTimePath, SingleLastChannelIsALeftOnlyPair) {
    resetControl();
    SteppedHost host(256, 5);
    host.core->Path.OutputSelection[0] = 3; // "Output 5"
    host.core->Path.OutputSelection[1] = 1;
    host.core->Path.OutputRouting[1].store(0); // plays the synthesizer's first pair too
    std::vector<std::vector<float>> seen(5);
    host.core->Audio.Offline().sink = [&](const float* const* o, int32_t channels, int32_t frames) {
        for (int32_t c = 0; c < channels; ++c) seen[c].insert(seen[c].end(), o[c], o[c] + frames);
    };
    ASSERT_NO_THROW(host.core->LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    ASSERT_TRUE(host.start());
    EXPECT_EQ(host.core->Path.AsioOutputIndex(0), 2);
    EXPECT_EQ(host.core->Path.AsioOutputIndex(1), 0);
    host.core->Midi.HostMidiIn(0x7F4590, 0, 0);
    host.step(8);
    auto peak = [&](int32_t c) {
        float p = 0.0f;
        for (float v : seen[c]) p = std::max(p, std::fabs(v));
        return p;
    };
    EXPECT_GT(peak(4), 0.1f);
    EXPECT_GT(peak(0), 0.1f);
    EXPECT_GT(peak(1), 0.1f);
    EXPECT_EQ(peak(2), 0.0f);
    EXPECT_EQ(peak(3), 0.0f);
}

// A plug-in that throws stops the engine; the command thread logs it and shows it.
TEST(RealTimePath, PluginExceptionIsLoggedAndShownByTheCommandThread) {
    resetControl();
    SteppedHost host;
    host.core->LogFolder = mvtest::PrivateFolders::dir->path("");
    ASSERT_NO_THROW(host.core->LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    ASSERT_TRUE(host.start());
    control().throwInProcess.store(1);
    host.step(3);
    EXPECT_FALSE(host.core->Path.EngineRunning.load());
    EXPECT_TRUE(host.shown.errors.empty()) << "nothing is shown from the render path";
    EXPECT_EQ(host.core->ProcessCommands(), 1);
    ASSERT_EQ(host.shown.errors.size(), 1u);
    EXPECT_EQ(host.shown.errors[0], "VstProcess: render trouble");
    std::string text;
    ASSERT_TRUE(os::readFile(mvtest::PrivateFolders::dir->path("Dolvane.log"), text));
    EXPECT_NE(text.find(std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                        "[0]\r\nVstProcess: render trouble [dvtest::PluginTrouble @ "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    const int32_t blocks = logOf(host.core->Vst.VstPlugins(0)).blocks.load();
    host.step(4);
    EXPECT_EQ(logOf(host.core->Vst.VstPlugins(0)).blocks.load(), blocks)
        << "silence until audio starts again";

    control().throwInEvents.store(1);
    std::string error;
    ASSERT_TRUE(host.core->Path.StartAudio(error)) << error;
    host.core->Midi.HostMidiIn(0x7F4590, 0, 0);
    host.step(3);
    host.core->ProcessCommands();
    ASSERT_EQ(host.shown.errors.size(), 2u);
    EXPECT_EQ(host.shown.errors[1], "MidiProcessor: event trouble");
}

// A plug-in without processReplacing accumulates onto outputs cleared first.
TEST(RealTimePath, AccumulatingPluginStartsFromClearedOutputs) {
    resetControl().replacing = false;
    SteppedHost host;
    std::vector<float> out;
    host.core->Audio.Offline().sink = [&](const float* const* o, int32_t, int32_t frames) {
        out.insert(out.end(), o[0], o[0] + frames);
    };
    ASSERT_NO_THROW(host.core->LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    ASSERT_NO_THROW(host.core->LoadSlot(
        1, mvtest::FromProgram(DV_TEST_PLUGIN))); // in series: 0.5 from slot 0, + 0.5 from slot 1
    ASSERT_TRUE(host.start());
    host.step(4);
    ASSERT_EQ(out.size(), 4u * 256);
    EXPECT_FLOAT_EQ(out.back(), 0.5f) << "(0.5 + 0.5) x the output gain 0.5, not more";
}

// Every slot hears that an unpaced driver renders offline, so a plug-in may take its time over a
// block; a paced one keeps the real-time answer.
TEST(RealTimePath, UnpacedDriversReportTheOfflineProcessLevelToEverySlot) {
    const struct {
        audio::OfflineMode mode;
        int32_t level;
    } cases[] = {
        {audio::OfflineMode::Stepped, vst::kVstProcessLevelOffline},
        {audio::OfflineMode::Fast, vst::kVstProcessLevelOffline},
        {audio::OfflineMode::Clocked, vst::kVstProcessLevelUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        resetControl();
        SteppedHost host;
        host.core->Audio.Offline().mode = c.mode;
        for (int32_t slot = 0; slot < 3; ++slot)
            ASSERT_NO_THROW(host.core->LoadSlot(slot, mvtest::FromProgram(DV_TEST_PLUGIN)));
        ASSERT_TRUE(host.start());
        if (c.mode == audio::OfflineMode::Stepped) host.step(4);
        for (int32_t slot = 0; slot < 3; ++slot) {
            TestPluginLog& log = logOf(host.core->Vst.VstPlugins(slot));
            for (int waited = 0; waited < 5000 && log.blocks.load() < 2; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_GE(log.blocks.load(), 2) << slot;
            EXPECT_EQ(log.processLevel.load(), c.level) << slot;
        }
        host.core->Shutdown();
    }
}

// A device that goes away stops the path at once and says why through the command thread.
TEST(RealTimePath, ADeviceThatGoesAwayStopsThePathAndSaysWhy) {
    resetControl();
    SteppedHost host;
    ASSERT_NO_THROW(host.core->LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    ASSERT_TRUE(host.start());
    host.step(2);
    static_cast<audio::IAudioClient&>(host.core->Path).DriverDestroyed("the server is gone");
    EXPECT_FALSE(host.core->Path.EngineRunning.load());
    EXPECT_EQ(host.core->ProcessCommands(), 1);
    ASSERT_EQ(host.shown.errors.size(), 1u);
    EXPECT_EQ(host.shown.errors[0], "The audio device stopped: the server is gone");
}

// A plug-in that hangs: the quiesce reports it and the slot is not unloaded under it.
TEST(RealTimePath, QuiesceTimeOutKeepsThePluginLoaded) {
    resetControl();
    midi::VirtualMidi midi;
    dv::HostCore core(midi, false);
    core.Audio.Offline().mode = audio::OfflineMode::Fast;
    core.Audio.Offline().bufferSize = 64;
    core.Path.Settings.Threading = 1;
    core.Path.OutputSelection[0] = 1;
    ASSERT_NO_THROW(core.LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    std::string error;
    ASSERT_TRUE(core.StartDriver(0, error)) << error;
    TestPluginLog& log = logOf(core.Vst.VstPlugins(0));
    while (log.blocks.load() < 4) std::this_thread::yield();
    control().hold.store(true);
    while (!control().holding.load()) std::this_thread::yield();
    core.Vst.VstPlugins(0).ProcessEnabled.store(false);
    EXPECT_FALSE(core.Path.QuiesceRealTime(20));
    EXPECT_FALSE(core.UnloadSlot(0));
    EXPECT_TRUE(core.Vst.VstPlugins(0).Loaded());
    control().hold.store(false);
    EXPECT_TRUE(core.UnloadSlot(0));
    EXPECT_FALSE(core.Vst.VstPlugins(0).Loaded());
}

// A driver's change that comes while a plug-in hangs in its processing cannot reach the path: the
// user is told so (before, it was skipped without a word), and the same change later, with the
// plug-in back, is taken.
TEST(RealTimePath, ADriverChangeThePathCannotTakeIsSaid) {
    struct Case {
        const char* name;
        std::function<void(dv::HostCore&)> change;
        std::function<bool(dv::HostCore&)> taken;
    };
    const Case cases[] = {
        {"a new block length",
         [](dv::HostCore& core) {
             dynamic_cast<audio::OfflineDriver&>(*core.Audio.Driver()).ChangeBufferSize(32);
         },
         [](dv::HostCore& core) { return core.Path.BlockLength() == 32; }},
        {"a new sample rate",
         [](dv::HostCore& core) { static_cast<audio::IAudioClient&>(core.Path).SampleRateChanged(); },
         [](dv::HostCore& core) { return logOf(core.Vst.VstPlugins(0)).rateCalls.load() > 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetControl();
        midi::VirtualMidi midi;
        dv::HostCore core(midi, false);
        ShownErrors shown;
        core.Services = &shown;
        core.Audio.Offline().mode = audio::OfflineMode::Fast;
        core.Audio.Offline().bufferSize = 64;
        core.Path.Settings.Threading = 1;
        core.Path.OutputSelection[0] = 1;
        ASSERT_NO_THROW(core.LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
        std::string error;
        ASSERT_TRUE(core.StartDriver(0, error)) << error;
        TestPluginLog& log = logOf(core.Vst.VstPlugins(0));
        while (log.blocks.load() < 4) std::this_thread::yield();
        log.rateCalls.store(0);
        control().hold.store(true);
        while (!control().holding.load()) std::this_thread::yield();
        c.change(core);
        EXPECT_EQ(core.ProcessCommands(), 1);
        ASSERT_EQ(shown.errors.size(), 1u);
        EXPECT_EQ(shown.errors[0], "The audio path does not stop.");
        EXPECT_FALSE(c.taken(core));
        control().hold.store(false);
        while (control().holding.load()) std::this_thread::yield();
        c.change(core);
        EXPECT_EQ(core.ProcessCommands(), 1);
        EXPECT_EQ(shown.errors.size(), 1u) << shown.errors.back();
        EXPECT_TRUE(c.taken(core));
        core.Shutdown();
    }
}

// Rate and block-size changes reach an open plug-in only switched off and with the path quiet.
TEST(RealTimePath, RateAndBlockChangesReachPluginsSwitchedOff) {
    resetControl();
    SteppedHost host;
    ASSERT_NO_THROW(host.core->LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    ASSERT_TRUE(host.start());
    host.step(2);
    host.driver().ChangeBufferSize(128);
    host.core->ProcessCommands();
    EXPECT_EQ(host.core->Path.BlockLength(), 128);
    std::string error;
    ASSERT_TRUE(host.core->Path.SetOversampling(true, error)) << error;
    host.step(3);
    TestPluginLog& log = logOf(host.core->Vst.VstPlugins(0));
    EXPECT_EQ(log.blockSize.load(), 256);
    EXPECT_DOUBLE_EQ(log.sampleRate.load(), 96000.0);
    EXPECT_GT(log.rateCalls.load(), 1);
    EXPECT_EQ(log.liveChanges.load(), 0);
    EXPECT_EQ(log.overlaps.load(), 0);
    EXPECT_EQ(log.blockLength[log.blocks.load() - 1], 256);
}

TEST(RealTimePath, OutputRoutingGainsClipAndMeters) {
    resetControl();
    SteppedHost host;
    host.core->Path.OutputSelection[1] = 1; // output 2 on the same driver pair as output 1
    host.core->Path.OutputRouting[1].store(0);
    host.core->Path.OutputLevels[0].store(4.0f);
    host.core->Path.OutputLevels[1].store(1.0f);
    std::vector<float> out;
    host.core->Audio.Offline().sink = [&](const float* const* o, int32_t, int32_t frames) {
        out.insert(out.end(), o[0], o[0] + frames);
    };
    ASSERT_NO_THROW(host.core->LoadSlot(0, mvtest::FromProgram(DV_TEST_PLUGIN)));
    ASSERT_TRUE(host.start());
    host.core->Midi.HostMidiIn(0x7F4590, 0, 0);
    host.step(10);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    // Each output limited to 1 before they add: 1.0 (0.25 x 4) + 0.25.
    EXPECT_NEAR(peak, 1.25f, 0.01f);
    EXPECT_NEAR(host.core->Path.PeakLeft.load(), 1.0f, 0.01f) << "meters follow buffer position 0 only";
}

} // namespace
