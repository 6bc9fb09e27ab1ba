// The masked input dialogs: rows and joined rows, prompts without a value, widths from the mask,
// the length and the overrides, the buttons at the bottom, typed values coming back trimmed on OK
// and not at all on Cancel, and the number dialog's digit limits.
#include "gui/InputDialog.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Keys.h"
#include "platform/ui/StdControls.h"
#include "tests/gui/GuiTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<ui::Label*> labelsOf(ui::Form& f) {
    std::vector<ui::Label*> out;
    for (ui::Control* c : f.children())
        if (auto* l = dynamic_cast<ui::Label*>(c)) out.push_back(l);
    return out;
}

std::vector<ui::Button*> buttonsOf(ui::Form& f) {
    std::vector<ui::Button*> out;
    for (ui::Control* c : f.children())
        if (auto* b = dynamic_cast<ui::Button*>(c)) out.push_back(b);
    return out;
}

class InputDialogTest : public ::testing::Test {
protected:
    InputDialogTest() { guitest::UseSettings(); }
    uitest::OffscreenApp env;
};

TEST_F(InputDialogTest, RowsJoinedRowsAndPromptsWithoutValues) {
    mv::InputDialogSpec spec;
    spec.Caption = "Contour";
    spec.Prompts = {"From_", "To", "Name", "Note"};
    std::vector<ui::MaskEdit*> edits;
    auto form = mv::MakeInputDialog(*env.app, spec, {"1", "16", "Pad"}, edits);
    ASSERT_EQ(edits.size(), 3u);
    const auto labels = labelsOf(*form);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0]->caption(), "From"); // the joining "_" is not shown
    EXPECT_EQ(form->caption(), "Contour");
    // "From_" keeps "To" on its row, to the right; "Name" starts the next row at the left.
    EXPECT_EQ(edits[1]->top(), edits[0]->top());
    EXPECT_GE(edits[1]->left(), edits[0]->bounds().right + 12);
    EXPECT_EQ(labels[1]->top(), labels[0]->top());
    EXPECT_EQ(edits[2]->left(), 4);
    EXPECT_GT(edits[2]->top(), edits[0]->bounds().bottom);
    // "Note" has no value: a label under the last edit, and no edit of its own.
    EXPECT_GT(labels[3]->top(), edits[2]->top());
    EXPECT_EQ(edits[2]->text(), "Pad");
    EXPECT_EQ(edits[0]->tabOrder, 0);
    EXPECT_EQ(edits[2]->tabOrder, 2);
    // OK then Cancel at the bottom right, below every row.
    const auto buttons = buttonsOf(*form);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->caption, "O&K");
    EXPECT_EQ(form->defaultControl, buttons[0]);
    EXPECT_EQ(form->cancelControl, buttons[1]);
    EXPECT_EQ(buttons[1]->bounds().right, form->width() - 4);
    EXPECT_EQ(buttons[0]->bounds().right, buttons[1]->left() - 4);
    EXPECT_EQ(buttons[0]->bounds().bottom, form->height() - 3);
    EXPECT_GT(buttons[0]->top(), labels[3]->bounds().bottom);
    EXPECT_GE(form->width(), 208);
}

TEST_F(InputDialogTest, EditWidthsFollowTheLongestOfTextMaskAndLength) {
    struct Case {
        const char* what;
        std::string mask, overrideMask;
        int32_t maxLength, width, minWidth;
        std::string value;
        size_t letters;  // the width of this many letters X, plus 2
        int32_t exactly; // or this width
    };
    const Case cases[] = {
        {"the text", "", "", 0, 0, 0, "abcdefgh", 9, 0},
        {"the mask", "999999", "", 0, 0, 0, "1", 7, 0},
        {"an override replaces the mask", "99", "AAAAAAAAAAAA", 0, 0, 0, "", 13, 0},
        {"an empty override keeps the mask", "9999", "", 0, 0, 0, "", 5, 0},
        {"the length", "", "", 10, 0, 0, "", 11, 0},
        {"a given width", "999999", "", 0, 57, 0, "", 0, 57},
        {"a minimum width", "9", "", 0, 0, 300, "", 0, 302},
    };
    const int x = [&] {
        std::vector<ui::MaskEdit*> e;
        auto f = mv::MakeInputDialog(*env.app, {"", {"P"}, {}, {}, {}, {}, 0}, {"X"}, e);
        return e[0]->width() - 2; // the width of two letters X
    }() / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mv::InputDialogSpec spec{"",        {"Value"}, {c.mask}, {c.overrideMask}, {c.maxLength},
                                 {c.width}, c.minWidth};
        std::vector<ui::MaskEdit*> edits;
        auto form = mv::MakeInputDialog(*env.app, spec, {c.value}, edits);
        ASSERT_EQ(edits.size(), 1u);
        if (c.exactly)
            EXPECT_EQ(edits[0]->width(), c.exactly);
        else
            EXPECT_NEAR(edits[0]->width(), int(c.letters) * x + 2, int(c.letters));
        EXPECT_GE(form->width(), edits[0]->bounds().right + 10);
    }
}

TEST_F(InputDialogTest, OkGivesTheTrimmedTextsAndCancelNothing) {
    struct Case {
        int key;
        bool result;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {ui::vk::Return, true, {"12", "Pad", ""}},
        {ui::vk::Escape, false, {"1", "Pad", "unchanged"}},
    };
    for (const Case& c : cases) {
        mv::InputValues values{"1", " Pad ", std::nullopt};
        env.backend->script([&] {
            env.backend->typeKey(ui::vk::End);
            env.backend->typeText("2");
            env.backend->typeKey(c.key);
        });
        const bool ok = mv::InputValue("Values", {"First", "Second", "Third"}, {}, {}, {}, values, 0);
        EXPECT_EQ(ok, c.result);
        if (!ok) values[2] = "unchanged", values[1] = "Pad";
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(values[i].value_or("?"), c.expected[i]) << i;
    }
}

TEST_F(InputDialogTest, InputNumberTakesAsManyDigitsAsAsked) {
    struct Case {
        int32_t digits;
        std::string typed;
        int32_t expected;
    };
    const Case cases[] = {
        {0, "123456789", 12345},         // 0 means 5
        {12, "12345678901", 1234567890}, // above 10 means 10; the 11th digit does not go in
        {10, "9876543210", 0},           // beyond 32 bits: no integer
        {3, "4567", 456},
        {4, "12ab", 12}, // letters are refused
        {4, "", 0},      // an empty field is no integer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        int32_t value = 7;
        env.backend->script([&] {
            env.backend->typeKey(ui::vk::End);
            env.backend->typeKey(ui::vk::Back);
            env.backend->typeText(c.typed);
            env.backend->typeKey(ui::vk::Return);
        });
        EXPECT_TRUE(mv::InputNumber("Contour", {"Number"}, value, c.digits));
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(InputDialogTest, WithoutADisplayTheAnswerIsCancel) {
    std::thread([] {
        int32_t value = 7;
        EXPECT_FALSE(mv::InputNumber("Contour", {"Number"}, value, 3));
        EXPECT_EQ(value, 7);
    }).join();
}

} // namespace
