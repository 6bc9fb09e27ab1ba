// Save As of a project whose sound was edited: the original's files stay as they were and sound as
// before; the new project has its own copies beside it, names them relative to itself, and plays
// the edited sound from wherever its folder is copied.
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/app/SaveAsKit.h"
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/BuiltPaths.h"

#include "platform/os/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using dvtest::DolvaneFixture;
using dvtest::filesBelow;
using dvtest::levelDb;
namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
    std::string text;
    os::readFile(path, text);
    return text;
}

// The names of the files that differ between two listings (changed, added or gone).
std::vector<std::string> changed(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) names.push_back(name);
    return names;
}

// The recording of the demo song's first bars as a project plays them.
std::string render(DolvaneFixture& f, const std::string& project, const std::string& wave) {
    f.realSequencer = true;
    dv::StartupOverrides overrides = DolvaneFixture::offline();
    overrides.RecordingSeconds = 6;
    dv::DolvaneHost& host = f.start({project}, false, overrides);
    EXPECT_EQ(f.errors(), "") << project;
    EXPECT_EQ(host.Sequencer().SongState(), dv::kSongLoaded) << project;
    EXPECT_TRUE(host.BeginRecording(wave, host.Core().Recorder.WaveIndex));
    host.SekvoClick(true);
    f.step(4 * 48000 / 256);
    host.StopRecording();
    f.host.reset();
    const std::string bytes = readAll(wave);
    return bytes.size() > 44 ? bytes.substr(44) : std::string();
}

void expectSameSound(const std::string& a, const std::string& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    ASSERT_GT(a.size(), 4u * 48000u * 2u) << what;
    EXPECT_NEAR(levelDb(b), levelDb(a), 0.2) << what;
}

// The bytes a project's slot blob holds (its Data lines decoded).
std::string slotBlob(const std::string& projectText, const std::string& section) {
    std::string blob, hex;
    const size_t at = projectText.find("[" + section + "]");
    if (at == std::string::npos) return blob;
    for (size_t p = projectText.find("Data", at);
         p != std::string::npos && p < projectText.find("Count=", at); p = projectText.find("Data", p + 1)) {
        const size_t eq = projectText.find('=', p), end = projectText.find_first_of("\r\n", eq);
        hex += projectText.substr(eq + 1, end - eq - 1);
    }
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        blob += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return blob;
}

// The demo project in "demo", playing at another tempo (TempoScale), and an empty "other".
void copyEditedDemo(DolvaneFixture& f) {
    dvtest::copyDemoProject(mvtest::FromProgram(DV_DEMO_FOLDER), f.dir.path("demo"));
    fs::create_directories(f.dir.path("other"));
    std::string text = readAll(f.dir.path("demo/Demo.dvp"));
    text.replace(text.find("Tempo=125"), 9, "Tempo=125\r\nTempoScale=110");
    f.dir.write("demo/Demo.dvp", text);
}

// The demo project plays at another tempo (TempoScale): the engine then counts its parts' patches
// as edited, as an edit in its window does, and saves them whenever the host stores its state.
// Save As into another folder leaves every file of the first project as it was, and its sound; the
// new project holds its own copies of the patches and the song, names them relative to itself, and
// plays the same from a copy of its folder anywhere.
TEST(DolvaneSaveAs, IntoAnotherFolderTakesTheProjectsFilesAlongAndLeavesTheOriginal) {
    DolvaneFixture f;
    copyEditedDemo(f);
    const auto original = filesBelow(f.dir.path("demo"));
    const std::string before = render(f, f.dir.path("demo/Demo.dvp"), f.dir.path("before.wav"));
    ASSERT_EQ(changed(original, filesBelow(f.dir.path("demo"))), std::vector<std::string>{})
        << "a load and a play write nothing";

    dv::DolvaneHost& host = f.start({f.dir.path("demo/Demo.dvp")});
    ASSERT_EQ(f.errors(), "");
    f.dialogs.Files = {f.dir.path("other/Moved.dvp")};
    host.SaveClick(false);
    EXPECT_EQ(host.ProjectFileName(), f.dir.path("other/Moved.dvp"));
    EXPECT_EQ(f.errors(), "");
    f.host.reset();

    EXPECT_EQ(changed(original, filesBelow(f.dir.path("demo"))), std::vector<std::string>{})
        << "files of the first project were written";
    const auto moved = filesBelow(f.dir.path("other"));
    for (const char* name :
         {"Moved.dvp", "Demo.seq", "Bass.trk", "Chords.trk", "Demo Pad.zq", "Demo Bass.zq"})
        EXPECT_EQ(moved.count(name), 1u) << name << " is not beside the new project";
    const std::string movedText = readAll(f.dir.path("other/Moved.dvp"));
    EXPECT_NE(movedText.find("\r\nSong=Demo\r\n"), std::string::npos) << movedText;
    const std::string blob = slotBlob(movedText, "Synthesizer");
    ASSERT_FALSE(blob.empty());
    EXPECT_NE(blob.find("Demo Pad.zq"), std::string::npos);
    EXPECT_EQ(blob.find(f.dir.path("")), std::string::npos)
        << "the engine's state names a file by its whole path";

    expectSameSound(before, render(f, f.dir.path("demo/Demo.dvp"), f.dir.path("again.wav")),
                    "the first project");
    // The new project's folder copied elsewhere, the first project gone.
    fs::create_directories(f.dir.path("far"));
    fs::copy(f.dir.path("other"), f.dir.path("far/away"), fs::copy_options::recursive);
    fs::rename(f.dir.path("demo"), f.dir.path("gone"));
    fs::remove_all(f.dir.path("other"));
    expectSameSound(before, render(f, f.dir.path("far/away/Moved.dvp"), f.dir.path("moved.wav")),
                    "the moved project");
}

// Files of the same names in the new folder belong to someone else: none is replaced. The engine
// gives its patch copy a free name; the song, whose tracks would replace another track, stays
// where it is and is named whole, which is said.
TEST(DolvaneSaveAs, FilesAlreadyInTheNewFolderAreNotReplaced) {
    DolvaneFixture f;
    copyEditedDemo(f);
    f.dir.write("other/Demo Pad.zq", "[Engine]\r\nVersion=4.8.H\r\n; another project's pad\r\n");
    f.dir.write("other/Bass.trk", "// another project's bass\nC1 w 100\n");
    const auto original = filesBelow(f.dir.path("demo"));
    const auto there = filesBelow(f.dir.path("other"));

    f.realSequencer = true;
    dv::DolvaneHost& host = f.start({f.dir.path("demo/Demo.dvp")});
    ASSERT_EQ(f.errors(), "");
    f.dialogs.Files = {f.dir.path("other/Moved.dvp")};
    host.SaveClick(false);
    EXPECT_EQ(host.ProjectFileName(), f.dir.path("other/Moved.dvp"));
    EXPECT_NE(f.errors().find("The song stays at " + f.dir.path("demo/Demo.seq") + ": " +
                              f.dir.path("other/Bass.trk") + " is another file"),
              std::string::npos)
        << f.errors();
    f.host.reset();

    EXPECT_EQ(changed(original, filesBelow(f.dir.path("demo"))), std::vector<std::string>{});
    const auto moved = filesBelow(f.dir.path("other"));
    for (const auto& [name, bytes] : there) EXPECT_EQ(moved.at(name), bytes) << name << " was replaced";
    EXPECT_EQ(moved.count("Demo Pad (2).zq"), 1u);
    EXPECT_EQ(moved.count("Demo.seq"), 0u);
    const std::string movedText = moved.at("Moved.dvp");
    EXPECT_NE(movedText.find("\r\nSong=" + f.dir.path("demo/Demo") + "\r\n"), std::string::npos) << movedText;
    EXPECT_NE(slotBlob(movedText, "Synthesizer").find("Demo Pad (2).zq"), std::string::npos);
}

// After Save As the player's song is the copy: a RUN after the song's end loads the new project's
// song, with its edits, even when the first project's folder is gone.
TEST(DolvaneSaveAs, RunAfterSaveAsPlaysTheNewProjectsSong) {
    DolvaneFixture f;
    dvtest::resetControl();
    f.realSequencer = true;
    fs::create_directories(f.dir.path("first"));
    fs::create_directories(f.dir.path("second"));
    f.dir.write("first/s.dvp", "[Synthesizer]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                                   "\n[Global]\nSong=Song\n");
    f.dir.write("first/Song.seq", "[Song]\nBPM=125\n[Lead]\nFile=Lead.trk\n");
    f.dir.write("first/Lead.trk", "C3 q 100\n");
    dv::DolvaneHost& host = f.start({f.dir.path("first/s.dvp")});
    ASSERT_EQ(f.errors(), "");
    ASSERT_EQ(host.Sequencer().SongState(), dv::kSongLoaded);
    f.dialogs.Files = {f.dir.path("second/s.dvp")};
    host.SaveClick(false);
    ASSERT_EQ(host.SongFileName, f.dir.path("second/Song.seq")) << f.errors();
    // The new project's song is edited (a fifth up), the first project moved out of reach.
    f.dir.write("second/Lead.trk", "G3 q 100\n");
    fs::rename(f.dir.path("first"), f.dir.path("gone"));

    const dvtest::TestPluginLog& log = dvtest::logOf(host.Core().Vst.VstPlugins(0));
    // Each RUN plays the song to its end; the notes it started.
    auto run = [&] {
        const int32_t from = log.events.load();
        host.SekvoClick(true);
        for (int32_t block = 0; block < 20000 && host.Sequencer().SongState() != dv::kSongFinished; ++block) {
            f.step(1);
            host.ProcessCommands();
        }
        std::vector<int32_t> notes;
        for (int32_t i = from; i < log.events.load(); ++i) {
            const dvtest::LoggedEvent& e = log.event[i];
            if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0) notes.push_back(e.bytes[1]);
        }
        return notes;
    };
    // The first RUN plays what was loaded before the save; the next loads the song again: the copy.
    const std::vector<int32_t> loaded = run();
    ASSERT_EQ(loaded.size(), 1u) << f.errors();
    const std::vector<int32_t> again = run();
    EXPECT_EQ(again, std::vector<int32_t>{loaded[0] + 7}) << "not the new project's edited song";
    EXPECT_EQ(f.errors(), "");
}

} // namespace
