// The calculator: key sequences on its core (precedence, parentheses, unary keys, memory,
// decimals, the display form, errors), and the window opened over each kind of field, driven by a
// script through its keys, its mouse keys and its clipboard keys.
#include "common/CommonUnit.h"
#include "gui/CalculatorCore.h"
#include "gui/TCalculator.h"
#include "gui/XEdit.h"
#include "gui/XRandomEdit.h"
#include "gui/XText.h"
#include "tests/gui/GuiTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Drives the calculator at two levels. The core tests feed key characters straight into a core
// wrapped with a recorded close result, and read back the display, status, X and memory. The
// window tests queue script steps first and then call ShowCalculator, which returns when the
// window has closed, so the steps play the user inside that call. The memory registers are shared
// by the whole process, so both fixtures zero them before each use.
struct Keys {
    mv::XCalculatorCore core;
    int closed = -1;
    explicit Keys(bool hash = false) {
        core.HashKey = hash;
        core.Close = [this](int r) { closed = r; };
        std::fill(std::begin(mv::CalculatorMemory), std::end(mv::CalculatorMemory), 0.0);
        core.Clear();
    }
    Keys& press(const std::string& k) {
        // Each character is one key press, so a command and its argument are simply neighbours in
        // the string: in "F2" the 2 is taken by F and is not typed as a digit.
        for (char c : k) core.KeyPress(char32_t(c));
        return *this;
    }
};

TEST(CalculatorCore, KeySequences) {
    struct Case {
        // Keys pressed in order on a fresh calculator. "F21/3=" sets two decimals with F2 and then
        // divides 1 by 3, which shows 0.33.
        const char* keys;
        const char* display;
    } cases[] = {
        {"2+3*4=", "14."},
        {"2*(3+4)=", "14."},
        {"[1+2]*{3}=", "9."},
        {"10-2-3=", "5."},
        {"8/2/2=", "2."},
        {"9K", "3."},
        {"2PK", "Invalid argument"},
        {"50%", "0.5"},
        {"4X", "0.25"},
        {"0X", "Division by zero"},
        {"5/0=", "Division by zero"},
        {"F21/3=", "0.33"},
        {"007", "7."},
        {"0.5.5", "0.55"},
        {".5", "0.5"},
        {"12\b", "1."},
        {"2+3=\b", "0."},
        {"5P", "-5."},
        {"5PP", "5."},
        {"3+", "3. +"},
        {"3*(", "3. ("},
        {"F+", "0."}, // a pending command takes the next key, whatever it is
        {"1234567890123456789", "1234567890123456."},
        {"2+(3", "3. ("},
        {"2+(3=", "5."}, // "=" drops an unclosed parenthesis
    };
    for (const Case& c : cases) {
        // A new core for each row, so a pending operator, an error or a decimals setting cannot
        // leak into the next one.
        Keys r;
        r.press(c.keys);
        EXPECT_EQ(r.core.DisplayText, c.display) << c.keys;
    }
}

TEST(CalculatorCore, SecondEqualsCloses) {
    Keys r;
    r.press("2+3*4=");
    // Still -1, the starting value: the first "=" only evaluates, and the window would stay open.
    EXPECT_EQ(r.closed, -1);
    r.press("=");
    EXPECT_EQ(r.closed, ui::modal::Ok);
    EXPECT_DOUBLE_EQ(r.core.RoundedResult(), 14.0);
    Keys d;
    // F2 limits the result to two decimals, so 1/3 is handed over as 0.33 and not as the full
    // quotient.
    d.press("F21/3==");
    EXPECT_DOUBLE_EQ(d.core.RoundedResult(), 0.33);
}

TEST(CalculatorCore, NoteKeyOnlyWhenShown) {
    Keys shown(true), hidden(false);
    // With the key shown, "#" turns note 69 into its frequency, 440. With it hidden the same
    // character is ignored and X stays 69.
    shown.press("69#");
    EXPECT_NEAR(shown.core.X(), 440.0, 1e-3);
    hidden.press("69#");
    EXPECT_DOUBLE_EQ(hidden.core.X(), 69.0);
}

TEST(CalculatorCore, MemoryRegisters) {
    Keys r;
    // S takes 5 as the register number, 7 is then typed as a value and M stores it there.
    r.press("S57M");
    EXPECT_DOUBLE_EQ(mv::CalculatorMemory[5], 7.0);
    EXPECT_EQ(r.core.StatusText, "M");
    r.press("CR");
    EXPECT_DOUBLE_EQ(r.core.X(), 7.0);
    // D adds X to the selected register, 7 + 3 = 10; O below subtracts, 10 - 1 = 9. Register 5
    // stays selected throughout.
    r.press("C3D");
    EXPECT_DOUBLE_EQ(mv::CalculatorMemory[5], 10.0);
    r.press("C1O");
    EXPECT_DOUBLE_EQ(mv::CalculatorMemory[5], 9.0);
    // The registers belong to the process: the next calculator sees them.
    mv::XCalculatorCore next;
    next.UpdateDisplay();
    EXPECT_EQ(next.StatusText, "M");
    r.press("B");
    EXPECT_DOUBLE_EQ(mv::CalculatorMemory[5], 0.0);
    // S without its digit leaves a command pending, which the status shows as "?".
    r.press("S");
    EXPECT_EQ(r.core.StatusText, "?");
    // The pending S swallows this key, so no parenthesis opens and the status goes blank. The next
    // "(" is the one that counts.
    r.press("(");
    EXPECT_EQ(r.core.StatusText, "");
    r.press("(");
    EXPECT_EQ(r.core.StatusText, "(");
}

TEST(CalculatorCore, ExponentDisplay) {
    Keys r;
    r.core.SetX(1.5e20);
    r.core.UpdateDisplay();
    // Mantissa and exponent are set apart by blanks. A negative exponent puts its sign in the
    // place of the second blank, as "1. -5" below shows.
    EXPECT_EQ(r.core.DisplayText, "1.5  20");
    r.core.SetX(1e-5);
    r.core.Digits = 9;
    r.core.UpdateDisplay();
    EXPECT_EQ(r.core.DisplayText, "1. -5");
}

TEST(CalculatorCore, OverflowIsAnErrorNotAValue) {
    Keys r;
    r.core.PasteValue("1e300");
    r.press("*");
    r.core.PasteValue("1e300");
    r.press("=");
    EXPECT_EQ(r.core.DisplayText, "Overflow");
    EXPECT_DOUBLE_EQ(r.core.X(), 0.0);
    // An error drops the pending operators too, so the next value starts a new expression.
    EXPECT_TRUE(r.core.Operators.empty());
    // The sum, 2e308, is above the largest double, about 1.8e308, although each operand fits.
    r.core.PasteValue("1e308");
    r.press("+");
    r.core.PasteValue("1e308");
    r.press("=");
    EXPECT_EQ(r.core.DisplayText, "Overflow");
    // A subnormal value is still accepted as input, but its reciprocal, 1e320, does not fit a
    // double.
    r.core.PasteValue("1e-320");
    r.press("X");
    EXPECT_EQ(r.core.DisplayText, "Overflow");
    r.core.PasteValue("not a number");
    EXPECT_DOUBLE_EQ(r.core.X(), 0.0);
    // Rounding a value too large for the decimals gives it unrounded.
    r.core.SetX(1e300);
    EXPECT_DOUBLE_EQ(r.core.RoundedResult(), 1e300);
}

TEST(CalculatorCore, DeepExpressionsKeepEveryOperand) {
    // 1 + (2 * (1 + (2 * (... )))) nested 20 deep: more pending operands than the old stack held.
    std::string keys, closing;
    for (int i = 0; i < 20; ++i) {
        keys += i % 2 ? "2*(" : "1+(";
        closing += ")";
    }
    Keys r;
    r.press(keys + "1" + closing + "=");
    double expected = 1;
    // Works from the innermost 1 outwards, in the reverse order of the keys: 1, 2, 3, 6, 7 and so
    // on up to 2047.
    for (int i = 19; i >= 0; --i) expected = i % 2 ? 2 * expected : 1 + expected;
    EXPECT_DOUBLE_EQ(r.core.X(), expected);
}

class CalculatorWindowTest : public ::testing::Test {
protected:
    CalculatorWindowTest() {
        guitest::UseSettings();
        std::fill(std::begin(mv::CalculatorMemory), std::end(mv::CalculatorMemory), 0.0);
    }
    // Null when the window that receives keys is not a calculator, for example after it has
    // closed.
    mv::TCalculator* calculator() { return dynamic_cast<mv::TCalculator*>(env.app->keyTarget()); }
    // Clicks a key of the open calculator by its caption.
    void clickKey(const std::string& caption) {
        mv::TCalculator* c = calculator();
        // A failed assertion leaves only this helper; the script step that called it goes on.
        ASSERT_NE(c, nullptr);
        mv::TCalcKey* k = c->FindKey(caption);
        ASSERT_NE(k, nullptr) << caption;
        // The click is given in the coordinates of the window, so the point inside the key is
        // converted first.
        env.backend->click(*c, k->toForm({3, 3}));
    }
    guitest::GuiEnv env;
};

TEST_F(CalculatorWindowTest, MouseKeysAndPlacement) {
    auto* e = new mv::XEdit(env.page, 50, 20);
    e->EntryMin = -1000;
    e->EntryMax = 1000;
    e->setText("7");
    std::string shown;
    ui::Rect at;
    env.backend->script([&] {
        at = calculator()->bounds();
        clickKey("+");
        clickKey("8");
    });
    // Reads the display in a step of its own, between the clicks and OK, because the window is
    // gone once ShowCalculator returns.
    env.backend->script([&] { shown = calculator()->DisplayLabel->Caption; });
    env.backend->script([&] { clickKey("OK"); });
    mv::ShowCalculator(*e);
    EXPECT_EQ(shown, "8. +");
    // OK also finishes the pending addition: the field's 7 plus the typed 8.
    EXPECT_EQ(e->text(), "15");
    EXPECT_TRUE(e->focused());
    // Both characters of "15" are selected, so typing would replace the result.
    EXPECT_EQ(e->selLength(), 2u);
    // The window's top left corner belongs at the field's top right one, one pixel above it.
    const ui::Point corner = e->toScreen({e->width() - 1, -1});
    EXPECT_EQ(at.left, corner.x);
    EXPECT_EQ(at.top, corner.y);
    EXPECT_EQ(at.width(), 205);
    EXPECT_EQ(at.height(), 265);
}

TEST_F(CalculatorWindowTest, KeyboardEscapeAndClipboard) {
    auto* e = new mv::XEdit(env.page, 50, 20);
    e->EntryMin = -1000;
    e->EntryMax = 1000;
    e->setText("2");
    std::string copied;
    env.backend->script([&] { env.backend->typeText("+3"); });
    env.backend->script([&] { env.backend->typeKey(ui::vk::Escape); }); // clears
    env.backend->script([&] {
        env.backend->typeText("12");
        env.backend->typeKey('C', ui::shift::Ctrl);
    });
    env.backend->script([&] {
        copied = env.app->clipboardText();
        env.app->setClipboardText("4.5");
        env.backend->typeKey('V', ui::shift::Ctrl);
    });
    // Alt+X accepts the value and closes, so the pasted 4.5 reaches the field.
    env.backend->script([&] { env.backend->typeKey('X', ui::shift::Alt); });
    mv::ShowCalculator(*e);
    // The copy is the display text, with its trailing point.
    EXPECT_EQ(copied, "12.");
    EXPECT_EQ(e->text(), "4.5");
    // Escape on a clear calculator cancels: the field keeps its text.
    env.backend->script([&] { env.backend->typeText("99"); });
    // The first Escape clears the typed 99, and the second then finds a clear calculator.
    env.backend->script([&] { env.backend->typeKey(ui::vk::Escape); });
    env.backend->script([&] { env.backend->typeKey(ui::vk::Escape); });
    mv::ShowCalculator(*e);
    EXPECT_EQ(e->text(), "4.5");
    // No step is left over, so each window stayed open long enough to use up its script.
    EXPECT_EQ(env.backend->scriptLeft(), 0u);
}

TEST_F(CalculatorWindowTest, HexFieldsRangeEditsAndValueLabels) {
    auto* hex = new mv::XEdit(env.page, 50, 20);
    hex->HexMode = true;
    hex->EntryMode = mv::TParamKind::IntegerInteger;
    hex->EntryMin = 0;
    hex->EntryMax = 255;
    hex->setText("1F");
    double seed = 0;
    env.backend->script([&] {
        seed = calculator()->Core.X();
        env.backend->typeText("+1");
        // The first Return works like "=", giving 31 + 1 = 32; the second closes, and the field
        // shows 32 as hexadecimal 20.
        env.backend->typeKey(ui::vk::Return);
    });
    env.backend->script([&] { env.backend->typeKey(ui::vk::Return); });
    mv::ShowCalculator(*hex);
    EXPECT_DOUBLE_EQ(seed, 31.0);
    EXPECT_EQ(hex->text(), "20");
    // A hexadecimal field whose text is none: the calculator does not open.
    hex->setText("XY");
    EXPECT_THROW(mv::ShowCalculator(*hex), mv::EConvertError);
    // The exception comes before a modal window is entered, so none is left behind.
    EXPECT_EQ(env.app->modalDepth(), 0);

    auto* range = new mv::XRandomEdit(env.page, 50, 60);
    range->LowerBound = 0;
    range->UpperBound = 15;
    range->setText("3");
    // 3 * 9 is 27, which is limited to the field's upper bound of 15.
    env.backend->script([&] { env.backend->typeText("*9=="); });
    mv::ShowCalculator(*range);
    EXPECT_EQ(range->text(), "15");

    auto* label = new mv::XText(env.page, 50, 100);
    label->EntryMin = -10;
    label->EntryMax = 10;
    label->SetValue(2);
    // P negates the label's 2, the first "=" evaluates and the second closes.
    env.backend->script([&] { env.backend->typeText("P=="); });
    mv::ShowCalculator(*label);
    EXPECT_FLOAT_EQ(label->Value, -2.0f);
    EXPECT_EQ(label->ValueString, "-2");
}

TEST_F(CalculatorWindowTest, DisplayStripDragsTheWindow) {
    // Built without being shown: the drag areas and the key positions exist as soon as the window
    // is constructed.
    mv::TCalculator c(env.app.get());
    ASSERT_TRUE(c.isDragArea);
    EXPECT_TRUE(c.isDragArea({20, 15}));
    EXPECT_TRUE(c.isDragArea({3, 3}));
    EXPECT_FALSE(c.isDragArea(c.FindKey("7")->toForm({3, 3})));
    EXPECT_FALSE(c.HashButton->visible());
}

} // namespace
