/*
 * Drives the test host inside this process: load a plug-in, read its information, set rate and
 * block size, render notes, shut down. The engine library goes through this path in both setup
 * orders, and a deliberately faulty plug-in shows that renders count as offline. Failed loads must
 * return false with a message that tells the cause.
 */
#include "tools/vsthost/PluginHost.h"
#include "tests/support/BuiltPaths.h"

#include "tests/support/PluginTestSupport.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

// The initializer registers the environment before main runs, so the private folders exist before
// the first test loads a plug-in. GoogleTest owns the object and deletes it.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

TEST(PluginHost, LoadsMervalundaInEitherOrder) {
    // Each order gets a fresh host and a full load, render and shutdown, so nothing carries over
    // from the first pass.
    for (auto order : {vsthost::SetupOrder::OpenFirst, vsthost::SetupOrder::RateFirst}) {
        vsthost::PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load(mvtest::FromProgram(MV_ENGINE_LIBRARY), error)) << error;
        vsthost::PluginInfo info = host.info();
        EXPECT_EQ(info.entry, "main"); // the host tries "main" before "VSTPluginMain"
        EXPECT_EQ(info.uniqueId, vst::fourCC('Z', 'Q', '4', '8'));
        EXPECT_EQ(info.vendor, "Ostrobelkin");
        EXPECT_EQ(info.product, "Mervalunda");
        EXPECT_EQ(info.vendorVersion, 480);
        EXPECT_EQ(info.numParams, 129);
        EXPECT_EQ(info.numInputs, 4);
        EXPECT_EQ(info.numOutputs, 2);
        EXPECT_EQ(host.parameterText(vst::effGetParamName, 17), "AutoMod2-01");
        host.setup(48000.0, 128, order);
        std::vector<vsthost::Note> notes{vsthost::Note{}};
        vsthost::WavData audio;
        vsthost::RenderStats stats;
        ASSERT_TRUE(host.render(notes, 0.5, 2, audio, stats, error)) << error;
        // 0.5 s at 48 kHz is 24000 frames, or 187.5 blocks of 128: the count must be the time
        // asked, not rounded up to whole blocks.
        EXPECT_EQ(stats.frames, 24000);
        // The note sounds through the default patch, well below full scale.
        ASSERT_EQ(stats.peak.size(), 2u);
        for (float peak : stats.peak) {
            EXPECT_GT(peak, 0.01f);
            EXPECT_LT(peak, 1.0f);
        }
        EXPECT_EQ(stats.unwritten, 0) << "every output is written on every call";
        // The engine must have been asked about this string by the host at some point before here.
        const auto questions = host.canDoQuestions();
        EXPECT_NE(std::find(questions.begin(), questions.end(), "Dolvane"), questions.end());
        host.shutdown();
    }
}

// A file render is unpaced: the host says it renders offline, so a plug-in that drops work late for
// a real-time deadline (the test plug-in's "late-worker" drops all of it) still sounds.
TEST(PluginHost, RendersToAFileAsAnOfflineHost) {
    // Set before the load and cleared only after shutdown, so the fault mode holds for the
    // plug-in's whole life and doesn't reach later tests.
    ASSERT_EQ(setenv("MV_FAULT", "late-worker", 1), 0);
    vsthost::PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(mvtest::FromProgram(MV_FAULTY_PLUGIN), error)) << error;
    host.setup(48000.0, 256, vsthost::SetupOrder::OpenFirst);
    vsthost::WavData audio;
    vsthost::RenderStats stats;
    ASSERT_TRUE(host.render({vsthost::Note{}}, 0.3, 2, audio, stats, error)) << error;
    host.shutdown();
    unsetenv("MV_FAULT");
    ASSERT_EQ(stats.peak.size(), 2u);
    EXPECT_GT(stats.peak[0], 0.01f);
    EXPECT_EQ(stats.unwritten, 0);
}

TEST(PluginHost, ReportsWhatCannotBeLoaded) {
    vsthost::PluginHost host;
    std::string error;
    EXPECT_FALSE(host.load("/nonexistent/plugin.so", error));
    // The message must name the file that failed to load.
    EXPECT_NE(error.find("plugin.so"), std::string::npos);
    // A library without a plug-in entry.
    ASSERT_TRUE(std::filesystem::exists(mvtest::FromProgram(MV_LIBRARY_WITHOUT_ENTRY)));
    // The existence check above rules out a missing file, so this failure comes from the absent
    // entry. The same host object is used again after its first failed load.
    EXPECT_FALSE(host.load(mvtest::FromProgram(MV_LIBRARY_WITHOUT_ENTRY), error));
    EXPECT_NE(error.find("no VSTPluginMain or main export"), std::string::npos);
}

} // namespace
