// The patch commands on real files in a temporary folder, without a window: what a load, a save
// and the save question keep when they fail.
#include "engine/editor/form/EditorPatchCommands.h"
#include "gui/XButton.h"

#include "tests/engine/editor/support/EditorTestKit.h"
#include "tests/support/TempDir.h"

#include "platform/os/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace mv;

std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Commands {
    Commands() {
        guitest::UseSettings();
        kit = std::make_unique<mvtest::EngineKit>(edtest::kMultiEngine);
        commands = std::make_unique<XPatchCommands>(*kit->synth);
        commands->Ui.ShowError = [this](const std::string& text) { errors.push_back(text); };
        commands->Ui.SaveDialog = [this](const std::string&, std::string& name) {
            if (answers.empty()) return false;
            name = answers.front();
            answers.erase(answers.begin());
            return !name.empty();
        };
        commands->Ui.AskYesNoCancel = [this](const std::string&) { return reply; };
    }
    XMulti& part(int n) { return *kit->synth->Parts[n - 1]; }
    std::string fileName(int n) { return std::string(part(n).Patch->PatchFileName.View()); }

    edtest::SoundEditorInstalled installed;
    std::unique_ptr<mvtest::EngineKit> kit;
    std::unique_ptr<XPatchCommands> commands;
    std::vector<std::string> errors;
    std::vector<std::string> answers; // the save dialog's choices in turn ("" cancels)
    int reply = -1;
    mvtest::TempDir dir;
};

TEST(EditorCommands, SaveLoadSaveGivesTheSameBytes) {
    Commands c;
    c.part(1).Patch->Volume = 0.625f;
    c.answers = {c.dir.path("a.zq")};
    ASSERT_TRUE(c.commands->SavePatch(1, true, true));
    const std::string first = bytes(c.dir.path("a.zq"));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(c.fileName(1), c.dir.path("a.zq"));
    ASSERT_TRUE(c.commands->LoadPartPatch(2, c.dir.path("a.zq"), true));
    EXPECT_FLOAT_EQ(c.part(2).Patch->Volume, 0.625f);
    EXPECT_FALSE(c.part(2).Modified);
    ASSERT_TRUE(c.commands->SavePatch(2, false, true)) << "a loaded part saves in place";
    EXPECT_EQ(bytes(c.dir.path("a.zq")), first);
    EXPECT_TRUE(c.errors.empty());
}

TEST(EditorCommands, AFailedLoadKeepsPatchNameAndFlagsAndNamesTheFile) {
    Commands c;
    const auto cwd = std::filesystem::current_path();
    const std::string good = c.dir.path("good.zq");
    c.answers = {good};
    ASSERT_TRUE(c.commands->SavePatch(1, true, true));
    std::filesystem::create_directory(c.dir.path("folder.zq"));
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"garbage", c.dir.write("garbage.zq", std::string("\x01\x02\xff\xfe[Osc\r\n=\x00\x00", 12))},
        {"missing", c.dir.path("missing.zq")},
        {"a directory", c.dir.path("folder.zq")},
    };
    for (const bool modified : {false, true})
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (modified ? ", modified" : ""));
            c.part(1).Patch->Volume = 0.375f;
            c.part(1).Modified = modified;
            c.commands->SetEditedAfterInit(1, modified);
            c.errors.clear();
            EXPECT_FALSE(c.commands->LoadPartPatch(1, k.file, true));
            EXPECT_FLOAT_EQ(c.part(1).Patch->Volume, 0.375f);
            EXPECT_EQ(c.fileName(1), good);
            EXPECT_EQ(c.part(1).Modified, modified);
            EXPECT_EQ(c.commands->EditedAfterInit(1), modified);
            ASSERT_EQ(c.errors.size(), 1u);
            EXPECT_NE(c.errors[0].find(k.file.substr(os::folderOf(k.file).size())), std::string::npos)
                << c.errors[0];
        }
    EXPECT_EQ(std::filesystem::current_path(), cwd) << "loads leave the current folder";
}

TEST(EditorCommands, AFailedSaveIsReportedAndKeepsTheOldFileTheNameAndTheFlags) {
    Commands c;
    const std::string good = c.dir.path("good.zq");
    c.answers = {good};
    ASSERT_TRUE(c.commands->SavePatch(1, true, true));
    const std::string before = bytes(good);
    // A folder where the file should go: the save cannot replace it.
    const std::string blocked = c.dir.path("blocked.zq");
    std::filesystem::create_directory(blocked);
    c.dir.write("blocked.zq/keep.txt", "kept");
    c.part(1).Patch->Volume = 0.125f;
    c.part(1).Modified = true;
    c.answers = {blocked};
    EXPECT_FALSE(c.commands->SavePatch(1, true, true));
    EXPECT_EQ(c.errors.size(), 1u);
    EXPECT_EQ(c.fileName(1), good) << "the name stays";
    EXPECT_TRUE(c.part(1).Modified) << "the changes are still unsaved";
    EXPECT_EQ(bytes(c.dir.path("blocked.zq/keep.txt")), "kept");
    EXPECT_EQ(bytes(good), before);
    // The save question answers Cancel when its save fails, and when the dialog is cancelled.
    c.commands->SetEditedAfterInit(1, true); // the next save goes through the dialog
    c.reply = 1;
    c.answers = {blocked};
    EXPECT_FALSE(c.commands->QuerySavePatch(1));
    c.answers = {""};
    EXPECT_FALSE(c.commands->QuerySavePatch(1));
    c.reply = 0;
    EXPECT_TRUE(c.commands->QuerySavePatch(1)) << "No goes on without saving";
    EXPECT_TRUE(c.part(1).Modified);
    c.reply = -1;
    EXPECT_FALSE(c.commands->QuerySavePatch(1));
    c.reply = 1;
    c.answers = {c.dir.path("saved.zq")};
    EXPECT_TRUE(c.commands->QuerySavePatch(1));
    EXPECT_FALSE(c.part(1).Modified);
    EXPECT_EQ(c.fileName(1), c.dir.path("saved.zq"));
}

TEST(EditorCommands, InitMarksItsPartOnlyAndTheNextSaveAsksForAName) {
    Commands c;
    const std::string a = c.dir.path("a.zq");
    c.answers = {a};
    ASSERT_TRUE(c.commands->SavePatch(3, true, true));
    const std::string init = os::folderOf(a) + "Init.zq";
    ASSERT_TRUE(c.commands->InitPart(3, init));
    EXPECT_TRUE(c.commands->EditedAfterInit(3));
    EXPECT_FALSE(c.commands->EditedAfterInit(2)) << "the flag is per part";
    EXPECT_TRUE(c.part(3).Modified);
    EXPECT_EQ(c.fileName(3), init);
    // The save goes through the dialog although the part has a name; "Jump" is refused, a name
    // without a folder lands beside the old file.
    c.answers = {" jump.zq", "Jump.mv", "Jumper.zq"};
    ASSERT_TRUE(c.commands->SavePatch(3, false, true));
    EXPECT_EQ(c.errors.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(init)) << "Init.zq is not written silently";
    EXPECT_TRUE(std::filesystem::exists(c.dir.path("Jumper.zq")));
    EXPECT_EQ(c.fileName(3), c.dir.path("Jumper.zq"));
    EXPECT_FALSE(c.commands->EditedAfterInit(3));
    EXPECT_FALSE(c.part(3).Modified);
}

} // namespace

namespace {

// The control surface's Save, Load and Init commands reach the commands through the window, its
// questions and its dialogs.
TEST(EditorCommands, TheSurfacesSaveLoadAndInitRunTheCommandsInTheWindow) {
    // The surface clicks the Patch/FX buttons, which act when their flash ends: the event, the
    // click and the flash each take a timer step.
    auto settle = [](edtest::EditorEnv& env) {
        for (int t = 0; t < 2 * XButton::kFlashMs; t += 10) env.advance(10);
    };
    mvtest::TempDir dir;
    edtest::EditorEnv env(edtest::kMultiEngine);
    XPatch& p = *env.form->CurrentPatch();
    XMulti& part = *env.form->CurrentPart();
    const std::string file = dir.path("surface.zq");
    SetText(p.PatchFileName, file);
    p.Volume = 0.5f;
    part.Modified = true;
    const uint8_t save[4] = {0xBF, 54, 127, 0}, load[4] = {0xBF, 53, 127, 0}, init[4] = {0xBF, 55, 127, 0};
    env.form->PostControllerMessage(save);
    settle(env);
    ASSERT_TRUE(std::filesystem::exists(file)) << "a named part saves in place";
    EXPECT_FALSE(part.Modified);
    p.Volume = 0.25f;
    env.backend->answerDialog({ui::modal::Ok, file});
    env.form->PostControllerMessage(load);
    settle(env);
    EXPECT_FLOAT_EQ(p.Volume, 0.5f) << "the file chosen in the load dialog";
    // Init: the question is answered Yes; the part is not modified, so nothing asks to save.
    env.backend->answerDialog({ui::modal::Yes, {}});
    env.form->PostControllerMessage(init);
    settle(env);
    EXPECT_EQ(std::string(p.PatchFileName.View()), os::folderOf(file) + "Init.zq");
    EXPECT_TRUE(env.form->Commands.EditedAfterInit(env.form->ShownPart));
    EXPECT_EQ(env.backend->answersLeft(), 0u);
}

} // namespace

namespace {

// The welcome banner on the window's injected clock: its text and time from [Boot], hidden by the
// first idle step after the deadline, and a deadline that survives the 32-bit clock's wrap.
TEST(EditorWelcome, TheBannerShowsForItsTimeOnTheInjectedClock) {
    const struct {
        const char* boot;
        const char* text; // nullptr: no banner
        uint32_t time;
    } cases[] = {
        {"", "Welcome to Mervalunda ...", 2560},
        {"[Boot]\r\nMessage=Ready\r\nTimer=500\r\n", "Ready", 500},
        {"[Boot]\r\nTimer=0\r\n", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boot);
        edtest::EditorEnv env(edtest::kMultiEngine + c.boot);
        auto idle = [&] {
            for (int i = 0; i < 12; ++i) env.editor->idle(); // past the idle step's skip count
        };
        if (c.text == nullptr) {
            EXPECT_EQ(env.form->WelcomePanel, nullptr);
            continue;
        }
        ASSERT_NE(env.form->WelcomePanel, nullptr);
        EXPECT_EQ(env.form->WelcomeLabel->Caption, c.text);
        idle();
        env.advance(c.time - 1);
        idle();
        EXPECT_TRUE(env.form->WelcomePanel->visible());
        env.advance(2);
        idle();
        EXPECT_FALSE(env.form->WelcomePanel->visible());
        // Near the 32-bit clock's sign change and its wrap the deadline still lies ahead.
        for (const uint32_t edge : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
            env.advance(uint32_t(edge - env.app->clock() - 100));
            env.form->ShowWelcomeOverlay();
            env.advance(50);
            idle();
            EXPECT_TRUE(env.form->WelcomePanel->visible()) << "clock " << env.app->clock();
            env.advance(c.time);
            idle();
            EXPECT_FALSE(env.form->WelcomePanel->visible()) << "clock " << env.app->clock();
        }
    }
}

} // namespace
