// The host program without windows: start-up with the engine as own host, slots and their
// refusals, projects, FastLoad, trusted folders, configuration homes, captions, tempo and meters.
#include "host/audio/SlotPreset.h"
#include "platform/os/Files.h"
#include "tests/host/app/DolvanePeers.h"
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/audio/HostTestKit.h"
#include "tests/support/BuiltPaths.h"
#include "tests/support/PrivateFolders.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The initialiser runs before main, so the private folders are registered before the first test.
// GoogleTest takes ownership of the environment, sets it up ahead of the tests and tears it down
// after them; the pointer is kept just to have something to initialise and must not be deleted.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new mvtest::PrivateFolders);

using dvtest::DolvaneFixture;

using dvtest::readText;

TEST(DolvaneHost, StartsWithTheEngineAsItsOwnHost) {
    DolvaneFixture f;
    dv::DolvaneHost& host = f.start();
    dv::TVstPlugin& synth = host.Core().Vst.VstPlugins(0);
    EXPECT_EQ(synth.DLLFileName(), DolvaneFixture::engineFolder() + "Mervalunda.so");
    ASSERT_TRUE(synth.Active()) << f.errors();
    EXPECT_TRUE(synth.IsEngine.load()) << "the engine recognised its own host";
    EXPECT_EQ(synth.numOutputs(), 10) << "the multi mode of the own host";
    EXPECT_TRUE(host.Core().Path.EngineRunning.load());
    // rfind with position 0 can match at the very start alone, so a result of 0 means "begins
    // with". The caption tests in this file use the same form.
    EXPECT_EQ(host.Main.Window.Caption.rfind("Dolvane32: Synthesizer [", 0), 0u) << host.Main.Window.Caption;
    EXPECT_NE(host.Main.Window.Caption.find("Ostrobelkin"), std::string::npos) << host.Main.Window.Caption;
    EXPECT_EQ(host.Main.ApplicationTitle, "Dolvane32");
    EXPECT_TRUE(host.Main.EditorPanelVisible);
    f.step(20);
    EXPECT_TRUE(host.Core().Path.EngineRunning.load());
    EXPECT_TRUE(f.dialogs.Errors.empty()) << f.errors();

    // The registry text is read after FormClose, so what is checked is what the host leaves behind
    // when it shuts down, not a state in between.
    host.FormClose();
    const std::string registry = readText(f.registryPath());
    EXPECT_NE(registry.find("[Dolvane]"), std::string::npos) << registry;
    EXPECT_NE(registry.find("VST.Directory="), std::string::npos) << registry;
    EXPECT_NE(registry.find("Last.Project="), std::string::npos) << registry;
    EXPECT_EQ(registry.find("ASIO.Driver"), std::string::npos)
        << "a command-line configuration is not stored";
}

// The number in use need not be the one on the command line: /Instance7 comes out as instance 2.
// From there ".2" is appended to the section names and "[2] " is put before the captions.
// FastLoad=0 stands under [Configuration.2], so reading it back as false shows that the suffixed
// section was used.
TEST(DolvaneHost, NumberedInstanceHasItsOwnSectionsKeyAndCaption) {
    DolvaneFixture f;
    f.writeSettings("[Engine]\nThreadCPU.2=0\n[Configuration.2]\nFastLoad=0\n");
    dv::DolvaneHost& host = f.start({"/Instance7"});
    EXPECT_EQ(host.Instance(), 2);
    EXPECT_EQ(host.InstanceSuffix(), ".2");
    EXPECT_FALSE(host.Settings().FastLoad);
    EXPECT_EQ(host.Main.ApplicationTitle, "[2] Dolvane32");
    EXPECT_EQ(host.Main.Window.Caption.rfind("[2] Dolvane32: Synthesizer [", 0), 0u);
    EXPECT_EQ(host.Core().Vst.InstanceNumber, 2);
    host.FormClose();
    EXPECT_NE(readText(f.registryPath()).find("[Dolvane.2]"), std::string::npos);
}

// A bare name such as Other.ini is looked up in the Dolvane folder below the data folder, not in
// the current directory. The ordinary settings file exists too but is empty, so Bottom=0 can come
// from the named file alone.
TEST(DolvaneHost, SettingsFileWithoutFolderIsTheSettingsFolders) {
    DolvaneFixture f;
    f.writeSettings("");
    f.dir.write("data/Dolvane/Other.ini", "[Editor]\nBottom=0\n");
    dv::DolvaneHost& host = f.start({"Other.ini"});
    EXPECT_EQ(host.SettingsFileName(), f.dataFolder() + "/Dolvane/Other.ini");
    EXPECT_FALSE(host.Settings().Bottom);
}

TEST(DolvaneHost, SlotsRefusePluginsWhoseChannelsDoNotFit) {
    struct Case {
        int32_t slot, inputs, outputs;
        const char* message;
    };
    // Each row breaks one rule, so the message tells which check answered. The counts over a limit
    // are even (10 and 12) to keep the odd-number checks out of it, and zero outputs get the same
    // message as an odd count.
    const Case cases[] = {
        {0, 10, 2, "Max. 8 synthesizer inputs supported!"},
        {0, 2, 12, "Max. 10 synthesizer outputs supported!"},
        {1, 2, 1, "Zero/Odd number of outputs are not supported!"},
        {2, 2, 3, "Zero/Odd number of outputs are not supported!"},
        {1, 3, 2, "Odd number of inputs are not supported!"},
        {1, 10, 2, "Max. 8 effect inputs supported!"},
        {2, 2, 12, "Max. 10 effect outputs supported!"},
        {1, 2, 0, "Zero/Odd number of outputs are not supported!"},
    };
    DolvaneFixture f;
    dv::DolvaneHost& host = f.start();
    for (const Case& c : cases) {
        // The control block is shared with the test plug-in and tells it which channel counts to
        // report, so it has to be filled in before the slot is loaded and opened.
        dvtest::TestPluginControl& control = dvtest::resetControl();
        control.numInputs = c.inputs;
        control.numOutputs = c.outputs;
        // The dialogs collect errors over the whole test. Emptied here, the list must hold exactly
        // one entry after the load and the open together, so a refusal is reported once and not by
        // both steps.
        f.dialogs.Errors.clear();
        host.LoadSlotPlugin(c.slot, mvtest::FromProgram(DV_TEST_PLUGIN), false);
        EXPECT_FALSE(host.OpenSlot(c.slot)) << c.message;
        ASSERT_EQ(f.dialogs.Errors.size(), 1u) << c.message;
        EXPECT_EQ(f.dialogs.Errors[0], c.message);
        EXPECT_FALSE(host.Core().Vst.VstPlugins(c.slot).ProcessEnabled.load());
        EXPECT_FALSE(host.Core().Vst.VstPlugins(c.slot).Active()) << "closed, its library still loaded";
    }
    // The control block outlives this test. Without the reset the next user of the plug-in would
    // start with the last row's zero outputs.
    dvtest::resetControl();
}

// Four hosts run one after another on the same fixture. The first builds and saves a project, the
// second loads it and saves a copy, the third loads that copy and saves it again, and the last two
// files must be equal byte for byte. The engine starts are counted on the first host with FastLoad
// and on the fourth without it.
TEST(DolvaneHost, ProjectRoundTripIsStableAndFastLoadKeepsTheEngine) {
    DolvaneFixture f;
    dvtest::TestPluginControl& control = dvtest::resetControl();
    dv::DolvaneHost& first = f.start();
    int32_t engineStarts = 0;
    // The engine asks its host about "Dolvane" when it starts, so each such question counts as one
    // start. The observer is attached after the first start, which therefore does not count, and
    // it refers to the local counter, which has to outlive its use.
    first.Core().Vst.CanDoObserver = [&](std::string_view q) { engineStarts += q == "Dolvane"; };
    first.LoadSlotPlugin(1, mvtest::FromProgram(DV_TEST_PLUGIN), false);
    ASSERT_TRUE(first.OpenSlot(1));
    // Switched between the two loads on purpose: slot 1 is opened without chunks and is saved by
    // its parameters, slot 2 is opened with them and is saved as a chunk. One project then covers
    // both ways of storing state.
    control.chunks = true;
    first.LoadSlotPlugin(2, mvtest::FromProgram(DV_TEST_PLUGIN), false);
    ASSERT_TRUE(first.OpenSlot(2));
    first.Core().Vst.VstPlugins(1).SetParameter(1, 0.75f);
    first.Core().Path.OutputLevels[2].store(0.25f);
    first.TempoEditExit("120.5");
    EXPECT_EQ(first.Main.TempoText, "120.5");
    EXPECT_TRUE(first.ProjectModified());
    EXPECT_EQ(first.Main.Window.Caption.rfind("*Dolvane32: ", 0), 0u);
    // Makes slot 2 the active one, so the later checks of ActiveSlot compare against something
    // other than the first slot.
    first.SlotMenuClick(2);
    const std::string one = f.dir.path("one.dvp"), two = f.dir.path("two.dvp"),
                      three = f.dir.path("three.dvp");
    first.SetProjectFileName(one);
    ASSERT_TRUE(first.SaveProject());
    EXPECT_FALSE(first.ProjectModified());
    EXPECT_EQ(first.Main.Window.Caption.rfind("one: Synthesizer [", 0), 0u) << first.Main.Window.Caption;

    // FastLoad: loading a project with the same synthesizer file keeps the engine.
    first.SetProjectFileName(one);
    first.LoadProject(true, true);
    EXPECT_EQ(engineStarts, 0) << "no new engine";
    EXPECT_TRUE(first.Core().Vst.VstPlugins(0).Active());
    EXPECT_EQ(first.ActiveSlot, 2);
    first.FormClose();

    // The flag is off again before the second host loads the file, yet slot 2 must still be handed
    // its stored chunk and slot 1 its parameter value of 0.75.
    control.chunks = false;
    dv::DolvaneHost& second = f.start({one});
    EXPECT_EQ(second.ProjectFileName(), one);
    EXPECT_TRUE(f.dialogs.Errors.empty()) << f.errors();
    // The log is what the plug-in itself received, so this proves that the value reached it and
    // was not merely read from the file.
    EXPECT_FLOAT_EQ(dvtest::logOf(second.Core().Vst.VstPlugins(1)).params[1], 0.75f);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(dvtest::logOf(second.Core().Vst.VstPlugins(2)).chunk), 9),
        "TESTCHUNK");
    EXPECT_FLOAT_EQ(second.Core().Path.OutputLevels[2].load(), 0.25f);
    EXPECT_DOUBLE_EQ(second.Core().Vst.Tempo(), 120.5);
    EXPECT_EQ(second.ActiveSlot, 2);
    second.SetProjectFileName(two);
    ASSERT_TRUE(second.SaveProject());
    second.FormClose();

    dv::DolvaneHost& third = f.start({two});
    third.SetProjectFileName(three);
    ASSERT_TRUE(third.SaveProject());
    // Loading and saving must change nothing: whatever is lost, rounded differently or reordered
    // on the way through a host would make the two files differ.
    EXPECT_EQ(readText(two), readText(three));
    EXPECT_NE(readText(two).find("[FX1]\r\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                                 "\r\nData1=5A515A51"),
              std::string::npos)
        << readText(two);

    // Without FastLoad the engine is loaded again.
    third.FormClose();
    // Written before the next start, because a host takes its settings from the file when it
    // starts.
    f.writeSettings("[Configuration]\nFastLoad=NO\n");
    dv::DolvaneHost& fourth = f.start({two});
    engineStarts = 0;
    // The observer belongs to a host's core, so the new host needs its own. It is set after the
    // start, which has already loaded the engine once; the count of 1 therefore comes from
    // LoadProject alone.
    fourth.Core().Vst.CanDoObserver = [&](std::string_view q) { engineStarts += q == "Dolvane"; };
    fourth.LoadProject(true, true);
    EXPECT_EQ(engineStarts, 1);
}

// A slot window the project keeps hidden stays hidden through the host's save and the next load;
// a shown one stays shown.
TEST(DolvaneHost, ASlotWindowKeepsItsHiddenStateThroughSaveAndLoad) {
    DolvaneFixture f;
    dvtest::resetControl();
    const std::string plugin = mvtest::FromProgram(DV_TEST_PLUGIN);
    // Count=0 and Size=0 say that no state is stored, so the slots open with the plug-in's own
    // values and the test is about the windows alone. The two slots differ in Visible, which
    // catches a value applied to both.
    const std::string project =
        f.dir.write("hidden.dvp", "[FX1]\nPlugin=" + plugin +
                                      "\nCount=0\nSize=0\nLeft=30\nTop=40\nVisible=0\n"
                                      "[FX2]\nPlugin=" +
                                      plugin + "\nCount=0\nSize=0\nLeft=50\nTop=60\nVisible=1\n");
    // The same checks run after the first load and after the reload. The trace adds the phase to a
    // failure message, as the line number would be the same for both.
    const auto expectWindows = [](dv::DolvaneHost& host, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(host.SlotForms[1].Exists);
        EXPECT_FALSE(host.SlotForms[1].Visible);
        EXPECT_EQ(host.SlotForms[1].Left, 30);
        EXPECT_TRUE(host.SlotForms[2].Exists);
        EXPECT_TRUE(host.SlotForms[2].Visible);
    };
    dv::DolvaneHost& first = f.start({project});
    ASSERT_TRUE(f.dialogs.Errors.empty()) << f.errors();
    expectWindows(first, "as loaded");
    const std::string saved = f.dir.path("saved.dvp");
    first.SetProjectFileName(saved);
    ASSERT_TRUE(first.SaveProject());
    first.FormClose();
    // The input used plain line feeds, while the host writes CR LF. The search text spans three
    // lines, so it also fixes their order.
    EXPECT_NE(readText(saved).find("Left=30\r\nTop=40\r\nVisible=0\r\n"), std::string::npos)
        << readText(saved);

    dv::DolvaneHost& second = f.start({saved});
    ASSERT_TRUE(f.dialogs.Errors.empty()) << f.errors();
    expectWindows(second, "after the save and a new load");
}

TEST(DolvaneHost, DamagedBlobsAreShownAndTheSlotKeepsItsOwnState) {
    DolvaneFixture f;
    dvtest::resetControl();
    // The two blobs fail at different stages. "5A515A5G" has the announced 8 characters, but G is
    // no hexadecimal digit, so the project text is refused. "00" is valid and has its 2
    // characters, but it is no preset, so the refusal comes from the preset reader. The [Global]
    // values are out of range except for Output3Level.
    const std::string project =
        f.dir.write("bad.dvp", "[FX1]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                                   "\nData1=5A515A5G\nCount=1\nSize=8\n"
                                   "[FX2]\nPlugin=" +
                                   std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                                   "\nData1=00\nCount=1\nSize=2\n"
                                   "[Global]\nActiveSlot=9\nTempo=0\nOutput2Level=1e9\nOutput3Level=0.125\n");
    dv::DolvaneHost& host = f.start({project});
    ASSERT_EQ(f.dialogs.Errors.size(), 2u) << f.errors();
    EXPECT_EQ(f.dialogs.Errors[0], "Invalid project: " + project);
    EXPECT_EQ(f.dialogs.Errors[1], "Invalid Preset file!");
    EXPECT_TRUE(host.ErrorShown());
    for (int32_t s : {1, 2}) EXPECT_TRUE(host.Core().Vst.VstPlugins(s).ProcessEnabled.load()) << s;
    // ActiveSlot=9 names no slot and falls back to 0, and Tempo=0 means following the MIDI clock,
    // with 125 as the tempo in use.
    EXPECT_EQ(host.ActiveSlot, 0);
    EXPECT_TRUE(host.ClockFollow);
    EXPECT_EQ(host.Main.TempoText, "MIDI");
    EXPECT_DOUBLE_EQ(host.Core().Vst.Tempo(), 125.0);
    // The keys count outputs from 1 and the array from 0: Output2Level=1e9 is out of range and
    // leaves 0.5 at index 1, while the valid Output3Level arrives unchanged at index 2. One bad
    // value does not spoil its neighbour.
    EXPECT_FLOAT_EQ(host.Core().Path.OutputLevels[1].load(), 0.5f);
    EXPECT_FLOAT_EQ(host.Core().Path.OutputLevels[2].load(), 0.125f);
    // After an error a plain Save asks for a file instead of overwriting.
    host.SaveClick(true);
    EXPECT_EQ(f.dialogs.FileRequests.size(), 1u);
    EXPECT_EQ(f.dialogs.FileRequests[0].Title, "Save Project");
}

// A blob whose Count is out of range was dropped without a word, and a plain Save then wrote over the
// intact lines; a file that is not a project was opened as an empty one and replaced by the next
// Save. Now both are said, and no Save (the button, the question at Exit) writes over them.
TEST(DolvaneHost, NoSaveWritesOverAFileThatWasNotReadWhole) {
    DolvaneFixture f;
    dvtest::resetControl();
    // 2147483647 is the largest 32-bit signed value, so multiplying or adding to such a count
    // would overflow; it has to be refused before it is used for a size.
    const std::string text = "[Synthesizer]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                             "\nData1=00112233\nCount=2147483647\nSize=8\n[Global]\nTempo=140\n";
    const std::string project = f.dir.write("p.dvp", text);
    dv::DolvaneHost& host = f.start({project});
    ASSERT_EQ(f.dialogs.Errors.size(), 1u) << f.errors();
    EXPECT_EQ(f.dialogs.Errors[0], "Invalid project: " + project);
    host.SaveClick(true);
    ASSERT_EQ(f.dialogs.FileRequests.size(), 1u);
    EXPECT_EQ(f.dialogs.FileRequests[0].Title, "Save Project");
    // The question at Exit is asked for a modified project, so the mark is needed to reach the
    // second way of saving.
    host.MarkProjectModified();
    f.dialogs.Answers = {{"Do you want to save project", dv::DialogAnswer::Yes}};
    EXPECT_TRUE(host.ExitClick());
    EXPECT_EQ(f.dialogs.FileRequests.size(), 2u) << "Yes asks for a name";
    // Both ways of saving have been tried by now, and the damaged file must still hold its
    // original bytes.
    EXPECT_EQ(dvtest::readText(project), text);

    // Loaded with the Load button: refused; the open project stays, and Save still asks for a name
    // (that project was not read whole).
    std::string wave = std::string("RIFF\x24\x10\0\0WAVEfmt ", 16) + std::string(3000, '\x01');
    // The header text above is given an explicit length of 16 because it contains zero bytes, at
    // which a plain C string would end.
    const std::string take = f.dir.write("take.wav", wave);
    f.dialogs.Answers.clear();
    dv::DolvaneHost& second = f.start({project});
    // Starting with the damaged project has reported its error again. Both lists are emptied so
    // that the counts below belong to the Load and Save clicks.
    f.dialogs.Errors.clear();
    f.dialogs.FileRequests.clear();
    f.dialogs.Files = {take};
    second.LoadClick(false, false);
    ASSERT_EQ(f.dialogs.Errors.size(), 1u) << f.errors();
    EXPECT_EQ(f.dialogs.Errors[0], "Not a Dolvane project: " + take);
    EXPECT_EQ(second.ProjectFileName(), project);
    second.SaveClick(true);
    EXPECT_EQ(f.dialogs.FileRequests.size(), 2u) << "the Load dialog, then the Save dialog";
    // Chosen in the Save dialog, it is still refused, and the name is not taken.
    f.dialogs.Files = {take};
    second.SaveClick(true);
    // The refusal by the Load button is still in the list, so the newest entry is the one to look
    // at.
    EXPECT_EQ(f.dialogs.Errors.back(),
              "Not saved: " + take + " is not a Dolvane project, so it is left as it is.");
    EXPECT_EQ(second.ProjectFileName(), project);
    EXPECT_EQ(dvtest::readText(take), wave);
}

// A project that is refused at the start loads nothing: the engine (the synthesizer of a new
// project) starts only when no project was asked for, not in place of a missing or foreign file.
TEST(DolvaneHost, ARefusedProjectStartsNoPlugin) {
    DolvaneFixture f;
    const std::string take =
        f.dir.write("take.wav", std::string("RIFF\x24\x10\0\0WAVEfmt ", 16) + std::string(3000, '\x01'));
    const struct {
        std::string file, error;
    } cases[] = {
        {f.dir.path("gone.dvp"), "Project not found: " + f.dir.path("gone.dvp")},
        {take, "Not a Dolvane project: " + take},
    };
    // The dialogs belong to the fixture and live on from host to host, hence the clearing at the
    // top and the close at the end of each round. The slot loop includes slot 0, where the engine
    // would be.
    for (const auto& c : cases) {
        f.dialogs.Errors.clear();
        dv::DolvaneHost& host = f.start({c.file});
        ASSERT_EQ(f.dialogs.Errors.size(), 1u) << c.file << "\n" << f.errors();
        EXPECT_EQ(f.dialogs.Errors[0], c.error);
        for (int32_t s = 0; s < dv::DolvaneHost::kSlots; ++s)
            EXPECT_FALSE(host.Core().Vst.VstPlugins(s).Loaded()) << c.file << " slot " << s;
        EXPECT_EQ(host.ProjectFileName(), "") << c.file;
        host.FormClose();
    }
}

// TempoScale is the tempo to play at, not a factor: with Tempo=120 and TempoScale=90 the host runs
// at 90 and the engine is told 120 / 90, about 1.333. The loaded tempo thus differs from the
// stored one, and the project counts as modified straight after loading.
TEST(DolvaneHost, TempoScaleMarksTheProjectAndSpeedsTheEngine) {
    DolvaneFixture f;
    const std::string project = f.dir.write("scaled.dvp", "[Global]\nTempo=120\nTempoScale=90\n");
    dv::DolvaneHost& host = f.start({project});
    EXPECT_TRUE(host.ProjectModified());
    EXPECT_DOUBLE_EQ(host.Core().Vst.Tempo(), 90.0);
    EXPECT_NEAR(host.Core().Vst.VstTimeInfo.TempoScale(), 120.0 / 90.0, 1e-9);
    EXPECT_DOUBLE_EQ(host.HostTempo(), 90.0);
    EXPECT_EQ(host.Main.TempoText, "90");
    EXPECT_EQ(host.Main.Window.Caption.rfind("*scaled: ", 0), 0u);
}

TEST(DolvaneHost, PluginsOutsideTrustedFoldersNeedAYes) {
    DolvaneFixture f;
    const std::string marker = f.dir.path("canary-ran");
    // Set before the host starts, since the library looks for the variable in its constructor, at
    // the moment it is loaded. The marker file then exists exactly when that code has run.
    setenv("DV_CANARY_MARKER", marker.c_str(), 1);
    const std::string canary = f.dir.path("downloads/canary.so");
    std::filesystem::create_directories(f.dir.path("downloads"));
    std::filesystem::copy_file(mvtest::FromProgram(DV_CANARY_PLUGIN), canary);
    const std::string project = f.dir.write("p.dvp", "[FX1]\nPlugin=" + canary + "\n");

    // No answer is prepared for the question, and without a yes the plug-in is not loaded and the
    // slot loses its file name.
    dv::DolvaneHost& host = f.start({project});
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the canary's code ran";
    ASSERT_EQ(f.dialogs.Questions.size(), 1u);
    EXPECT_NE(f.dialogs.Questions[0].find(canary), std::string::npos);
    EXPECT_TRUE(host.Core().Vst.VstPlugins(1).DLLFileName().empty());
    host.FormClose();

    // A yes, or a file the user chose, loads it.
    f.dialogs.Answers = {{"The plug-in ", dv::DialogAnswer::Yes}};
    f.start({project});
    EXPECT_TRUE(std::filesystem::exists(marker));
    // The environment belongs to the whole process, so the variable is removed to keep it out of
    // later tests.
    unsetenv("DV_CANARY_MARKER");
}

TEST(DolvaneHost, MissingPluginAsksForTheFileAndCancelLeavesTheSlotEmpty) {
    DolvaneFixture f;
    dvtest::resetControl();
    const std::string project = f.dir.write("p.dvp", "[FX2]\nPlugin=/nowhere/gone.so\n");
    // No file is prepared for the dialog, which amounts to Cancel. The dialog must still open with
    // the missing path filled in, so that the user can see what is wanted.
    dv::DolvaneHost& host = f.start({project});
    ASSERT_EQ(f.dialogs.FileRequests.size(), 1u);
    EXPECT_EQ(f.dialogs.FileRequests[0].Title, "Load Slot");
    EXPECT_EQ(f.dialogs.FileRequests[0].FileName, "/nowhere/gone.so");
    EXPECT_TRUE(host.Core().Vst.VstPlugins(2).DLLFileName().empty());
    host.FormClose();
    // The dialog's choice is loaded, opened and shown.
    f.dialogs.Files = {mvtest::FromProgram(DV_TEST_PLUGIN)};
    // The first host closed without saving, so the project still names the missing file and the
    // dialog comes up again, this time with a choice.
    dv::DolvaneHost& again = f.start({project});
    EXPECT_TRUE(again.Core().Vst.VstPlugins(2).ProcessEnabled.load()) << f.errors();
    EXPECT_TRUE(again.SlotForms[2].Exists);
    EXPECT_EQ(again.SlotForms[2].Caption, "p: FX #2 [Test vendor]");
}

TEST(DolvaneHost, ConfigurationInTheSettingsFileIsNeverWritten) {
    DolvaneFixture f;
    f.writeSettings("[Configuration]\nASIO.Driver=offline\nASIO.Output0=Output3+4\nASIO.Output1=Output5\n"
                    "Routing.Output1=0\nRouting.Output3=7\nMIDI.Control=5\nMIDI.Input1=Keys [9]\n");
    f.midi.AddPort("Pads"); // the MIDI devices are listed when the host is made
    f.midi.AddPort("Keys [1]");
    // make and Start are separate here because the number of device outputs must be set in
    // between: Start builds the menus and resolves the stored output names from it.
    f.make();
    f.host->Core().Audio.Offline().outputs = 5;
    dv::StartupOverrides o;
    o.RenderInSwitch = true;
    f.host->Start({}, o);
    dv::DolvaneHost& h = *f.host;
    EXPECT_TRUE(h.Settings().IniHasConfiguration);
    ASSERT_EQ(h.OutputMenus[0].Count(), 4);
    EXPECT_EQ(h.OutputMenus[0].Items[1].Caption, "Output 1 + 2 [Out 1 + Out 2]");
    EXPECT_EQ(h.OutputMenus[0].Items[3].Caption, "Output 5 [Out 5]");
    // Five outputs give two pairs and a single one, after "None" at index 0. The stored names are
    // turned into positions in this list: Output3+4 becomes 2 and Output5 becomes 3.
    EXPECT_EQ(h.Lists.OutputNames, (std::vector<std::string>{"None", "Output1+2", "Output3+4", "Output5"}));
    EXPECT_EQ(h.Core().Path.OutputSelection[0], 2);
    EXPECT_EQ(h.Core().Path.OutputSelection[1], 3);
    EXPECT_TRUE(h.OutputMenus[0].Items[2].Checked);
    EXPECT_EQ(h.Core().Path.OutputRouting[1].load(), 0);
    // Routing.Output3=7 names no output, so the output keeps its own index 3, whereas the valid 0
    // for output 1 is taken over.
    EXPECT_EQ(h.Core().Path.OutputRouting[3].load(), 3);
    EXPECT_EQ(h.ControlRoutingMenu.CheckedIndex(), 0) << "MIDI.Control=5 selects the first";
    // "Keys [9]" is not among the ports, but the name without its bracketed number matches "Keys
    // [1]", the second port added, so the selection is 2.
    EXPECT_EQ(h.Selection.MidiInput[1], 2) << "the bracket rule";
    EXPECT_TRUE(h.Core().Inputs[1]->IsOpen());
    EXPECT_TRUE(h.Core().Path.EngineRunning.load()) << f.errors();
    h.AsioOutputClick(1); // a menu choice changes nothing stored
    h.FormClose();
    EXPECT_EQ(readText(f.registryPath()).find("ASIO."), std::string::npos);
    // The click chose Output1+2, a text the settings file never held, so finding it there would
    // mean that the choice had been written back.
    EXPECT_EQ(readText(f.settingsFile()).find("Output1+2"), std::string::npos);
}

TEST(DolvaneHost, ConfigurationLivesInTheRegistryOrTheProject) {
    DolvaneFixture f;
    f.make();
    f.host->Core().Audio.Offline().outputs = 4;
    dv::StartupOverrides o;
    o.RenderInSwitch = true;
    f.host->Start({}, o);
    dv::DolvaneHost& host = *f.host;
    EXPECT_FALSE(host.Core().Path.EngineRunning.load()) << "no driver yet";
    host.AsioDriverClick(1);
    // The low byte is the menu entry and the next byte the output it is for: entry 2 is Output3+4,
    // for output 0. With a driver and an output chosen the engine can run.
    host.AsioOutputClick(2 | (0 << 8));
    EXPECT_TRUE(host.Core().Path.EngineRunning.load()) << f.errors();
    // The menu item is ticked by hand first because the handler works from the ticks it finds in
    // the menu.
    host.OutputMenus[2].Items.back().Checked = true; // the user checks "Output #1 Routing" of output 3
    host.OutputRoutingClick(2);
    EXPECT_EQ(host.Core().Path.OutputRouting[2].load(), 0);
    host.FormClose();
    const std::string registry = readText(f.registryPath());
    EXPECT_NE(registry.find("ASIO.Driver=Offline"), std::string::npos) << registry;
    EXPECT_NE(registry.find("ASIO.Output0=Output3+4"), std::string::npos) << registry;
    EXPECT_NE(registry.find("Routing.Output2=0"), std::string::npos) << registry;
    EXPECT_NE(registry.find("Audio.Oversample=0"), std::string::npos) << registry;

    // The next start reads it back; switching to the project's configuration stores it there.
    f.make();
    // A new host comes with a new offline device, so its outputs have to be set again before Start
    // or the stored Output3+4 could not be matched.
    f.host->Core().Audio.Offline().outputs = 4;
    f.host->Start({}, o);
    dv::DolvaneHost& again = *f.host;
    EXPECT_EQ(again.Core().Path.OutputSelection[0], 2);
    EXPECT_EQ(again.Core().Path.OutputRouting[2].load(), 0);
    EXPECT_TRUE(again.Core().Path.EngineRunning.load());
    again.SetProjectFileName(f.dir.path("c.dvp"));
    // Choice 1 keeps the configuration in the project. That changes what the project file has to
    // contain, so the project becomes modified. There the keys stand in a [Configuration] section,
    // and Audio.Oversample of the registry is plain Oversample.
    again.ConfigurationChange(1);
    EXPECT_TRUE(again.ProjectModified());
    ASSERT_TRUE(again.SaveProject());
    const std::string text = readText(f.dir.path("c.dvp"));
    EXPECT_NE(text.find("Configuration=1\r\n[Configuration]\r\nOversample=0\r\nASIO.Driver=Offline\r\n"
                        "ASIO.Output0=Output3+4\r\n"),
              std::string::npos)
        << text;
}

TEST(DolvaneHost, TempoFieldAndMeters) {
    DolvaneFixture f;
    dv::DolvaneHost& host = f.start();
    // Automation from a plug-in marks the project at the next tick.
    host.Core().AutomationPending.store(true);
    EXPECT_FALSE(host.ProjectModified());
    host.IdleTimerTick();
    EXPECT_TRUE(host.ProjectModified());

    // The word typed does not decide the outcome by itself: "midi" ends as 125 here, while "abc",
    // entered after a tempo of 120.5, ends as MIDI with the clock followed. Blanks around a number
    // are ignored.
    host.TempoEditExit("midi");
    EXPECT_EQ(host.Main.TempoText, "125");
    host.TempoEditExit(" 120.5 ");
    EXPECT_DOUBLE_EQ(host.Core().Vst.Tempo(), 120.5);
    EXPECT_EQ(host.Main.TempoText, "120.5");
    host.TempoEditExit("abc");
    EXPECT_EQ(host.Main.TempoText, "MIDI");
    EXPECT_TRUE(host.Core().Midi.ClockFollow.load());

    dv::RealTimePath& path = host.Core().Path;
    // At zero the next tick may read the peaks; while the countdown is above zero they are left
    // alone.
    path.RenderCountdown.store(0);
    path.PeakLeft.store(0.5f);
    path.PeakRight.store(1.2f);
    host.IdleTimerTick();
    // The scale is logarithmic: 9.5428 is the peak of 0.5 times e^3 - 1, about 19.0855, so a peak
    // of 1 fills exactly 240. The 1.2 on the right would give about 254 and is cut to 240.
    EXPECT_EQ(host.Main.Meters.LeftLength, 188); // ln(1 + 9.5428) / 3 of 240
    EXPECT_EQ(host.Main.Meters.LeftColour, 0x00FF00);
    EXPECT_EQ(host.Main.Meters.RightLength, 240);
    EXPECT_EQ(host.Main.Meters.RightColour, 0x0000FF);
    // A peak above 1 holds the display for 100, the 0.9 further down for 25, so an overload stays
    // readable for longer. The peaks read are set back to zero to collect the next maximum.
    EXPECT_EQ(path.RenderCountdown.load(), 100);
    EXPECT_EQ(path.PeakLeft.load(), 0.0f);
    path.PeakLeft.store(0.9f);
    host.IdleTimerTick();
    EXPECT_EQ(path.PeakLeft.load(), 0.9f) << "the meters are frozen while the countdown runs";
    path.RenderCountdown.store(0);
    host.IdleTimerTick();
    EXPECT_EQ(host.Main.Meters.LeftColour, 0x00FFFF);
    EXPECT_EQ(path.RenderCountdown.load(), 25);
}

TEST(DolvaneHost, SongSyncBetweenInstances) {
    DolvaneFixture f;
    dvtest::resetControl();
    const std::string project = f.dir.write(
        "s.dvp", "[Synthesizer]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) + "\n");
    dv::DolvaneHost& host = f.start({"/Instance1", project}, true);
    host.LoadSongCommand(f.dir.path("Demo.seq"));
    EXPECT_EQ(f.song->state, dv::kSongStarted);
    EXPECT_TRUE(host.Main.RunVisible);
    host.HostSyncCommand(0x10, 2); // another port: not a sync command
    EXPECT_EQ(f.song->runs, 0);
    host.HostSyncCommand(0, 2);
    EXPECT_EQ(f.song->runs, 1);
    // The commands change the song at once, but the caption and title are brought up to date by
    // the timer tick, so each caption check needs a tick first.
    host.IdleTimerTick();
    EXPECT_EQ(host.Main.RunCaption, "STOP");
    EXPECT_EQ(host.Main.ApplicationTitle, ">[1] s");
    host.HostSyncCommand(0, 3); // pause the running song
    host.IdleTimerTick();
    EXPECT_EQ(host.Main.RunCaption, "CONT");
    host.HostSyncCommand(0, 0x15); // "start" from this very instance: ignored
    EXPECT_EQ(f.song->runs, 2);
    host.HostSyncCommand(0, 4);
    EXPECT_EQ(f.song->state, dv::kSongNone);

    // A numbered instance tells the others: 0xF1 with the command and its number reach the slots.
    host.SendSyncStart();
    // The message reaches the plug-in with the processing, not inside the call, so the fixture is
    // stepped before the log is read. The loop searches the whole log because other events may
    // stand before it.
    f.step(2);
    const dvtest::TestPluginLog& log = dvtest::logOf(host.Core().Vst.VstPlugins(0));
    bool seen = false;
    for (int32_t i = 0; i < log.events.load(); ++i)
        seen |= log.event[i].bytes[0] == 0xF1 && log.event[i].bytes[1] == 0x11;
    EXPECT_TRUE(seen);
    host.ResetRunCaption();
    // The caption is checked after the waiting commands have been processed, which is where the
    // reset takes effect.
    host.ProcessCommands();
    EXPECT_EQ(host.Main.RunCaption, "RUN");
}

TEST(DolvaneHost, CloseQueryAsksToSaveAModifiedProject) {
    DolvaneFixture f;
    const std::string project = f.dir.write("q.dvp", "[Global]\nTempo=100\n");
    dv::DolvaneHost& host = f.start({project});
    host.TempoEditExit("101");
    // Cancel has to keep the program open, so ExitClick returns false and the change is still
    // unsaved for the second try. With Yes the project was read without errors and has a name, so
    // it is written to its own file.
    f.dialogs.Answers = {{"Do you want to save project q.dvp?", dv::DialogAnswer::Cancel}};
    EXPECT_FALSE(host.ExitClick());
    f.dialogs.Answers = {{"Do you want to save project q.dvp?", dv::DialogAnswer::Yes}};
    EXPECT_TRUE(host.ExitClick());
    EXPECT_NE(readText(project).find("Tempo=101"), std::string::npos);
}

} // namespace
