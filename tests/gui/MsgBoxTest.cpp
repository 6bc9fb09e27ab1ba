// The modal dialogs: the message box's size for its text and its keys, the text-file window that
// writes only a changed text, and the answers given when there is no display.
#include "gui/EditorSettings.h"
#include "gui/MsgBoxUnit.h"
#include "platform/os/Files.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Keys.h"
#include "platform/ui/StdControls.h"
#include "tests/gui/GuiTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

TEST(MsgBox, TheBoxGrowsToItsText) {
    guitest::UseSettings();
    uitest::OffscreenApp env;
    const std::string longLine(120, 'W');
    struct Case {
        const char* what;
        std::string text;
        bool wider, higher;
    };
    const Case cases[] = {
        {"one line", "Patch saved.", false, false},
        {"three lines", "One\rTwo\rThree", false, false},
        {"ten lines", "1\r2\r3\r4\r5\r6\r7\r8\r9\r10", false, true},
        {"a long line", longLine, true, false},
    };
    for (const Case& c : cases) {
        auto box = mv::MakeMessageBox(*env.app, "Note", c.text);
        EXPECT_EQ(box->width() > mv::ScaleMetric(320), c.wider) << c.what;
        EXPECT_EQ(box->height() > mv::ScaleMetric(128), c.higher) << c.what;
        EXPECT_EQ(box->caption(), "Note");
        // The label holds every line and stays above the OK button, which is centred.
        const ui::Control* ok = box->children().back();
        EXPECT_EQ(ok->left(), (box->width() - ok->width()) / 2) << c.what;
        EXPECT_EQ(ok->top(), box->height() - ok->height() - 6) << c.what;
        EXPECT_LE(box->TextLabel->bounds().bottom, ok->top()) << c.what;
        EXPECT_GE(box->width(), box->TextLabel->width() + 16) << c.what;
    }
}

// A text wider or longer than the screen: the box stays on the screen with its OK button, each
// too wide line cut and ended with "...", the lines beyond what the screen holds left out; the
// head of the text is still there to read.
TEST(MsgBox, AnErrorBoxFitsTheScreenWhateverItsText) {
    guitest::UseSettings();
    uitest::OffscreenApp env;
    env.backend->setScreen({0, 0, 1280, 800}, {0, 0, 1280, 760}, 96);
    std::string expression;
    for (int i = 0; i < 1500; ++i) expression += "sin(x*" + std::to_string(i) + ")+";
    std::string manyLines;
    for (int i = 0; i < 200; ++i) manyLines += "line " + std::to_string(i) + "\r";
    const std::string cases[] = {"Invalid expression: " + expression, manyLines,
                                 "Cannot read file:\r\r" + std::string(3000, 'D') + "\u00e9.wav"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        auto box = mv::MakeMessageBox(*env.app, "Error", text);
        EXPECT_GE(box->left(), 0);
        EXPECT_GE(box->top(), 0);
        EXPECT_LE(box->bounds().right, 1280);
        EXPECT_LE(box->bounds().bottom, 800);
        const ui::Control* ok = box->children().back();
        EXPECT_LE(ok->bounds().bottom, box->height());
        const std::string shown = box->TextLabel->caption();
        EXPECT_EQ(shown.substr(1, 12), text.substr(0, 12));
        EXPECT_NE(shown.find("..."), std::string::npos);
    }
    // A text that fits is shown whole.
    auto fits = mv::MakeMessageBox(*env.app, "Error", "Invalid expression: Y*");
    EXPECT_EQ(fits->TextLabel->caption(), "\rInvalid expression: Y*");
}

// A refusal naming a path far wider than the screen: the box shows the head, the file name and
// the reason, the folders between them cut in their middle.
TEST(MsgBox, AnErrorBoxKeepsTheReasonAfterALongPath) {
    guitest::UseSettings();
    uitest::OffscreenApp env;
    env.backend->setScreen({0, 0, 1280, 800}, {0, 0, 1280, 760}, 96);
    std::string folders;
    for (int i = 0; i < 200; ++i) folders += "folder" + std::to_string(i) + "/";
    const std::string reason = "/Mervalunda.zq: line 1: not a text file";
    auto box = mv::MakeMessageBox(*env.app, "Error",
                                  "Default patch: /home/" + folders + "Mervalunda.zq" + reason.substr(14));
    EXPECT_LE(box->bounds().right, 1280);
    const std::string shown = box->TextLabel->caption();
    EXPECT_EQ(shown.rfind("\rDefault patch: /home/folder0/folder1/", 0), 0u) << shown;
    ASSERT_GE(shown.size(), reason.size());
    EXPECT_EQ(shown.substr(shown.size() - reason.size()), reason) << shown;
    EXPECT_NE(shown.find("...", 30), std::string::npos) << shown;
    EXPECT_LT(shown.size(), folders.size() / 2);
}

TEST(MsgBox, EnterMeansOkAndEscapeCancel) {
    guitest::UseSettings();
    uitest::OffscreenApp env;
    struct Case {
        int key;
        int result;
    };
    for (const Case& c : {Case{ui::vk::Return, ui::modal::Ok}, Case{ui::vk::Escape, ui::modal::Cancel}}) {
        auto box = mv::MakeMessageBox(*env.app, "Note", "Text");
        int key = c.key;
        box->keyDown(key, 0);
        EXPECT_EQ(box->modalResult(), c.result);
        EXPECT_EQ(key, 0);
    }
}

// Runs ShowTextFile; inside its modal loop `edit` may change the lines, then OK is chosen.
void showTextFile(uitest::OffscreenApp& env, const std::string& path,
                  const std::function<void(ui::Memo&)>& edit) {
    env.backend->script([&] {
        ui::Form* box = env.app->keyTarget();
        ASSERT_NE(box, nullptr);
        for (ui::Control* c : box->children())
            if (auto* memo = dynamic_cast<ui::Memo*>(c)) edit(*memo);
        box->setModalResult(ui::modal::Ok);
    });
    mv::ShowTextFile(path);
}

TEST(MsgBox, TheTextFileIsWrittenOnlyWhenChanged) {
    guitest::UseSettings();
    uitest::OffscreenApp env;
    const auto dir = std::filesystem::temp_directory_path() / ("mv_msgbox_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "Mervalunda.ini").string();
    ASSERT_TRUE(os::writeFileAtomic(path, "[Editor]\nFont=Arial\n"));
    const auto written = std::filesystem::last_write_time(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    showTextFile(env, path, [](ui::Memo&) {});
    std::string text;
    ASSERT_TRUE(os::readFile(path, text));
    EXPECT_EQ(text, "[Editor]\nFont=Arial\n");
    EXPECT_EQ(std::filesystem::last_write_time(path), written);

    showTextFile(env, path, [](ui::Memo& m) { m.setLines({"[Editor]", "Font=Verdana"}); });
    ASSERT_TRUE(os::readFile(path, text));
    EXPECT_EQ(text, "[Editor]\r\nFont=Verdana\r\n");
    std::filesystem::remove_all(dir);
}

TEST(MsgBox, WithoutADisplayQuestionsAreAnsweredSafely) {
    // No application on this thread.
    EXPECT_FALSE(mv::Confirm("Save the modified patches?"));
    EXPECT_EQ(mv::ConfirmOrCancel("Replace the modified patch?"), ui::modal::Cancel);
    std::string name = "kick.wav";
    EXPECT_FALSE(mv::SelectWavFile(name, "Sample"));
    EXPECT_EQ(name, "kick.wav");
}

} // namespace
