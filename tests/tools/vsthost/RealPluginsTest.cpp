// The test host against real plug-ins from Debian packages.
#include "tools/vsthost/PluginHost.h"

#include "tests/support/PluginTestSupport.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

using mvtest::TempDir;

// Registered before main runs; expectSoundFrom also writes its WAV files into this environment's
// folder, which is removed when the program's tests end.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

// Eight keys without times: each starts at 0 and has no end, so the chord is held for the whole
// render.
const char* const kHeldChord = "48 52 55 60 64 67 72 76";

// Ten seconds of eight held notes from a real plug-in, written to a WAV file and read back.
void expectSoundFrom(const std::string& plugin) {
#if !defined(__linux__) || !defined(__x86_64__)
    // The skip returns from this function only, which ends the test because its callers do nothing
    // afterwards.
    GTEST_SKIP() << plugin << " is a 64-bit Linux plug-in; this build cannot load it";
#endif
    // A plug-in that isn't installed skips the test instead of failing it.
    if (!std::filesystem::exists(plugin)) GTEST_SKIP() << plugin << " is not installed";
    vsthost::PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(plugin, error)) << error;
    vsthost::PluginInfo info = host.info();
    EXPECT_EQ(info.category, vst::kPlugCategSynth);
    EXPECT_GE(info.numOutputs, 2);
    host.setup(44100.0, 512, vsthost::SetupOrder::OpenFirst);

    std::vector<vsthost::Note> notes;
    ASSERT_TRUE(vsthost::parseNoteList(kHeldChord, notes, error)) << error;
    vsthost::WavData audio;
    vsthost::RenderStats stats;
    ASSERT_TRUE(host.render(notes, 10.0, 2, audio, stats, error)) << error;
    EXPECT_EQ(stats.frames, 441000);
    EXPECT_GT(stats.elapsedSeconds, 0.0);

    // Named after the plug-in's file, so amsynth_vst.so gives amsynth_vst.wav and the tests don't
    // overwrite each other's output.
    const std::string wav =
        mvtest::PrivateFolders::dir->path(std::filesystem::path(plugin).stem().string() + ".wav");
    // Float keeps samples above 1.0, which the peak limit below relies on; 16-bit output would
    // clip them first.
    ASSERT_TRUE(vsthost::writeWav(wav, audio, vsthost::WavFormat::Float32));
    vsthost::WavData back;
    ASSERT_TRUE(vsthost::readWav(wav, back));
    ASSERT_EQ(back.channels, 2);
    ASSERT_EQ(back.samples.size(), 2u * 441000);
    for (int c = 0; c < 2; ++c) {
        double sum = 0.0;
        float peak = 0.0f;
        // Samples are interleaved, so channel c sits at c, c + 2, c + 4 and so on, 441000 values
        // in all.
        for (size_t i = c; i < back.samples.size(); i += 2) {
            // Needed before the peak is taken: std::max(peak, NaN) returns peak, so a NaN would go
            // unnoticed there.
            ASSERT_TRUE(std::isfinite(back.samples[i]));
            peak = std::max(peak, std::fabs(back.samples[i]));
            sum += double(back.samples[i]) * back.samples[i];
        }
        const double rms = std::sqrt(sum / 441000);
        EXPECT_GT(peak, 0.01f) << plugin << " channel " << c;
        EXPECT_GT(rms, 0.001) << plugin << " channel " << c;
        // Up to four times full scale (about 12 dB over) is accepted, as eight notes add up; more
        // counts as runaway output.
        EXPECT_LE(peak, 4.0f) << plugin << " channel " << c;
        // Still sounding at the end: the notes are held.
        float lastSecond = 0.0f;
        // Starts at 882000 - 88200 + c = 793800 + c, nine seconds in. The offset is even, so the
        // loop stays on channel c.
        for (size_t i = back.samples.size() - 2 * 44100 + c; i < back.samples.size(); i += 2)
            lastSecond = std::max(lastSecond, std::fabs(back.samples[i]));
        EXPECT_GT(lastSecond, 0.001f) << plugin << " channel " << c;
    }
    host.shutdown();
}

TEST(PluginHost, RendersAmsynth) {
    expectSoundFrom("/usr/lib/vst/amsynth_vst.so");
}

TEST(PluginHost, RendersZynAddSubFx) {
    expectSoundFrom("/usr/lib/vst/ZynAddSubFX.so");
}

} // namespace
