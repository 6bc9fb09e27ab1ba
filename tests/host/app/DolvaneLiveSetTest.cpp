// The live set in the host: loading an entry (question, fade on the injected clock, the wait, the
// levels given back on every way out), done flags, the wave of the entry left, the next and
// previous entry, and what AutoLive does with a project's song.
#include "platform/os/Files.h"
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/app/WaveImage.h"
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/BuiltPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

using dvtest::DolvaneFixture;

std::string waveOfConstant(float value, int32_t frames) {
    std::vector<uint8_t> data(static_cast<size_t>(frames) * 8);
    for (size_t at = 0; at < data.size(); at += 4) std::memcpy(data.data() + at, &value, 4);
    const std::vector<uint8_t> image = dvtest::waveImage(3, 2, 32, data, -1, 48000);
    return std::string(image.begin(), image.end());
}

struct LiveFixture : DolvaneFixture {
    explicit LiveFixture(const std::string& configuration = "FadeOut=1\nLiveSave=1\n") {
        writeSettings("[Configuration]\n" + configuration +
                      "[LiveSet]\nA=a.dvp\nB=b.dvp\nC=c.dvp\n[WaveSet]\nA=leaving.wav\n");
        dir.write("data/Dolvane/a.dvp", "[Global]\nTempo=100\n");
        dir.write("data/Dolvane/b.dvp", "[Global]\nTempo=110\nSong=Demo\n");
        dir.write("data/Dolvane/c.dvp", "[Global]\nTempo=120\nSong=Demo\nAutoStart=1\n");
        dir.write("data/Dolvane/leaving.wav", waveOfConstant(0.25f, 48000));
    }
    std::string project(const char* name) const { return dataFolder() + "/Dolvane/" + name; }
};

TEST(DolvaneLiveSet, LoadingAnEntryFadesWaitsAndGivesTheLevelsBack) {
    LiveFixture f;
    std::vector<float> first;
    bool capture = false;
    f.make(true);
    f.host->Core().Audio.Offline().sink = [&](const float* const* out, int32_t, int32_t frames) {
        if (capture && first.empty()) first.assign(out[0], out[0] + frames);
    };
    f.host->Start({}, DolvaneFixture::offline());
    dv::DolvaneHost& host = *f.host;
    ASSERT_EQ(host.Live.Count(), 3);
    EXPECT_TRUE(host.Main.LiveBoxVisible);
    host.Core().Path.OutputLevels[1].store(0.75f);

    // The song has not stopped long ago: a question first; Cancel changes nothing.
    host.LoadLiveEntry(0);
    ASSERT_EQ(f.dialogs.Questions.size(), 1u);
    EXPECT_EQ(f.dialogs.Questions[0], "LOAD ... A ?");
    EXPECT_EQ(host.Live.LiveIndex, -1);
    EXPECT_EQ(f.sleeps, 0);

    f.dialogs.Answers = {{"LOAD ... ", dv::DialogAnswer::Ok}};
    host.LoadLiveEntry(0);
    EXPECT_EQ(f.sleeps, 1000 + 1) << "1000 steps of 1 ms and the wait";
    EXPECT_EQ(f.slept, 1000 + 4 * 48000 / 256);
    EXPECT_EQ(host.Live.LiveIndex, 0);
    EXPECT_EQ(host.Live.Entries[0].Button.Colour, dv::kCurrentColour);
    EXPECT_EQ(host.ProjectFileName(), f.project("a.dvp"));
    EXPECT_DOUBLE_EQ(host.Core().Vst.Tempo(), 100.0);
    EXPECT_FLOAT_EQ(host.Core().Path.OutputLevels[1].load(), 0.75f);
    EXPECT_TRUE(host.Core().Path.EngineRunning.load()) << f.errors();
    EXPECT_FALSE(host.LiveLoadBusy.load());

    // Stopped 3 s ago: no question, half the steps; the entry left is done and its wave plays.
    f.song->stopTick = f.clock - 3000;
    f.sleeps = 0;
    const size_t asked = f.dialogs.Questions.size();
    host.LoadLiveEntry(1);
    EXPECT_EQ(f.dialogs.Questions.size(), asked);
    EXPECT_EQ(f.sleeps, 500 + 1);
    EXPECT_EQ(host.Live.Entries[0].Button.Colour, dv::kDoneColour);
    EXPECT_EQ(host.Live.LiveIndex, 1);
    std::string settings;
    os::readFile(f.settingsFile(), settings);
    EXPECT_NE(settings.find("[LiveDone" + host.ComputerSuffix() + "]\r\nA=1"), std::string::npos) << settings;
    // The next block carries the wave of the entry left, on the first output.
    capture = true;
    f.step(1);
    ASSERT_FALSE(first.empty());
    EXPECT_NEAR(first[10], 0.25f, 1e-6f);

    // Next on the last entry and previous without one do nothing.
    host.NextLiveEntry(false);
    EXPECT_EQ(host.Live.LiveIndex, 2);
    const int32_t sleepsBefore = f.sleeps;
    host.NextLiveEntry(false);
    EXPECT_EQ(f.sleeps, sleepsBefore);
    host.PreviousLiveEntry();
    EXPECT_EQ(host.Live.LiveIndex, 1);
    host.FormClose();
    os::readFile(f.settingsFile(), settings);
    EXPECT_NE(settings.find("B=1"), std::string::npos) << "the current entry is finished at shutdown";
}

TEST(DolvaneLiveSet, AutoLiveDecidesWhatTheSongDoes) {
    struct Case {
        int32_t autoLive;
        bool run; // F8 rather than Ctrl+F8
        int32_t entry;
        int32_t runs;
        bool asked;
    };
    const Case cases[] = {
        {0, true, 1, 1, false},  // F8 starts a song without AutoStart
        {0, false, 1, 0, false}, // Ctrl+F8 only loads it
        {0, false, 2, 1, false}, // AutoStart=1 starts it
        {1, false, 1, 1, false}, {2, false, 1, 0, true}, {3, false, 2, 0, false},
    };
    for (const Case& c : cases) {
        LiveFixture f("FadeOut=0\nAutoLive=" + std::to_string(c.autoLive) + "\n");
        dv::DolvaneHost& host = f.start({}, true);
        f.song->stopTick = 1; // stopped long ago: no LOAD question
        host.Live.LiveIndex = c.entry - 1;
        host.NextLiveEntry(c.run);
        EXPECT_EQ(host.Live.LiveIndex, c.entry) << c.autoLive;
        EXPECT_EQ(f.song->runs, c.runs) << c.autoLive << " " << c.run << " " << c.entry;
        EXPECT_EQ(f.song->lastFile, f.project("Demo.seq"));
        EXPECT_EQ(!f.dialogs.Questions.empty() && f.dialogs.Questions.back().rfind("RUN ... ", 0) == 0,
                  c.asked);
        EXPECT_EQ(host.Settings().AutoLive, c.autoLive) << "F8's AutoLive lasts for its load only";
        if (c.runs > 0) {
            EXPECT_EQ(host.PendingSyncFlags.load() & 1u, 1u);
            host.IdleTimerTick();
            EXPECT_EQ(host.Main.RunCaption, "STOP");
        }
    }
}

// Dialogs whose error box itself fails: an error that escapes the load.
struct FailingDialogs : dv::HeadlessDialogs {
    FailingDialogs() : HeadlessDialogs(nullptr) {}
    bool failing = false;
    void ShowError(const std::string& text) override {
        HeadlessDialogs::ShowError(text);
        if (failing) throw std::runtime_error(text);
    }
};

TEST(DolvaneLiveSet, LevelsComeBackOnEveryWayOut) {
    LiveFixture f("FadeOut=0\n");
    dvtest::resetControl();
    f.dir.write("data/Dolvane/a.dvp", "[FX1]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                                          "\nData1=XX\nCount=1\nSize=2\n");
    FailingDialogs failing;
    failing.Answers = {{"LOAD ... ", dv::DialogAnswer::Ok}};
    f.service = &failing;
    dv::DolvaneHost& host = f.start({}, true);
    host.Core().Path.OutputLevels[0].store(0.3f);

    // A damaged project is shown and the load goes on.
    host.LoadLiveEntry(0);
    ASSERT_FALSE(failing.Errors.empty());
    EXPECT_EQ(failing.Errors.back(), "Invalid project: " + f.project("a.dvp"));
    EXPECT_FLOAT_EQ(host.Core().Path.OutputLevels[0].load(), 0.3f);

    // An error that escapes the load still gives the levels back and opens the window again.
    failing.failing = true;
    host.Live.LiveIndex = -1;
    EXPECT_THROW(host.LoadLiveEntry(0), std::runtime_error);
    EXPECT_FLOAT_EQ(host.Core().Path.OutputLevels[0].load(), 0.3f);
    EXPECT_FALSE(host.LiveLoadBusy.load());
    EXPECT_TRUE(host.Main.ButtonBarEnabled);
    failing.failing = false;
}

} // namespace
