// The value fields outside a slider row: keystroke and paste filters, the clipboard keys, commits
// of plain numeric fields, the range edits of the randomizer rows, the edit binding and the
// control-less bindings.
#include "common/CommonUnit.h"
#include "gui/XEdit.h"
#include "gui/XParamEdit.h"
#include "gui/XRandomEdit.h"
#include "tests/gui/GuiTestKit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets one window and a column of fields, and the two helpers set the bounds and the
// mode that decide what a field accepts. Keys go to whichever field has the focus, so the order of
// creation and clicking matters in the tests below.
class EditTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so env already exists when the settings are
    // replaced, but no field has been made yet.
    EditTest() { guitest::UseSettings(); }
    // Returns the field focused and with its bounds set, ready for env.type() and env.key().
    // Making a second field moves the focus to it, so finish with the first one before calling
    // this again. The 600 step keeps a later click in a test apart from the one made here.
    mv::XEdit& edit(mv::TParamKind mode, double lo, double hi) {
        auto* e = new mv::XEdit(env.page, 10, nextTop);
        nextTop += 20;
        e->EntryMode = mode;
        e->EntryMin = lo;
        e->EntryMax = hi;
        env.pump();
        env.click(*e, 3, 3);
        env.advance(600);
        return *e;
    }
    // Unlike edit(), this does not click, so a test must focus the field itself or call DoExit()
    // directly.
    mv::XRandomEdit& range(bool hex, double lower, double upper, double defMin, double defMax) {
        auto* e = new mv::XRandomEdit(env.page, 10, nextTop);
        nextTop += 20;
        e->HexMode = hex;
        e->EntryMode = hex ? mv::TParamKind::IntegerInteger : mv::TParamKind::SingleSingle;
        e->LowerBound = lower;
        e->UpperBound = upper;
        e->DefaultMin = defMin;
        e->DefaultMax = defMax;
        e->FocusForm = env.form;
        e->OwnerForm = env.form;
        env.pump();
        return *e;
    }
    guitest::GuiEnv env{400, 400};
    // Each new field goes 20 below the last, so that a click at (3, 3) in one cannot land on
    // another.
    int nextTop = 10;
};

TEST_F(EditTest, KeystrokeFiltersByEntryMode) {
    mv::XEdit& i = edit(mv::TParamKind::IntegerInteger, 0, 100);
    i.setText("");
    // Step by step: "1", the point dropped, "15", then "$" goes to the front as "$15", the minus
    // is dropped, "a" goes in at the caret as "$a15", and "#" is dropped.
    env.type("1.5$-a#");
    EXPECT_EQ(i.text(),
              "$a15"); // no ".", no sign (the minimum is 0), no note key; "$" leaves the caret after it
    mv::XEdit& f = edit(mv::TParamKind::SingleSingle, -10, 10);
    f.setText("");
    env.type("1.2.3a$");
    EXPECT_EQ(f.text(), "1.23");
    // The caret is at the end, yet the sign lands in front. It is accepted because the minimum is
    // -10.
    env.type("-");
    EXPECT_EQ(f.text(), "-1.23");
}

TEST_F(EditTest, PasteFiltersAndClipboardKeys) {
    mv::XEdit& f = edit(mv::TParamKind::SingleSingle, -10, 10);
    // Pasting drops the spaces and "#", "*" and "/", but leaves the rest in place: the trailing
    // minus stays at the end, where a typed one would move to the front.
    env.app->setClipboardText(" 12#3*4/5.6- ");
    f.setText("");
    env.key('V', ui::shift::Ctrl);
    EXPECT_EQ(f.text(), "12345.6-");
    EXPECT_EQ(f.selLength(), f.text().size()); // Ctrl+V selects everything afterwards
    mv::XEdit& i = edit(mv::TParamKind::IntegerInteger, 0, 100);
    env.app->setClipboardText("$1.5");
    i.setText("");
    env.key('V', ui::shift::Ctrl);
    EXPECT_EQ(i.text(), "$15");
    // A text field keeps everything and still has the clipboard keys.
    mv::XEdit& t = edit(mv::TParamKind::SingleSingle, 0, 0);
    // With this off, neither the character filter nor the numeric commit on Return may touch the
    // text. A numeric field would be emptied by such text, as "abc" is in the next test.
    t.NumericEntry = false;
    t.setText("Saw #2");
    t.setCaret(0);
    env.key('A', ui::shift::Ctrl);
    EXPECT_EQ(t.selLength(), 6u);
    env.key('C', ui::shift::Ctrl);
    EXPECT_EQ(env.app->clipboardText(), "Saw #2");
    // Cleared first, so that the text can only have come back from the clipboard.
    t.setText("");
    env.key('V', ui::shift::Ctrl);
    EXPECT_EQ(t.text(), "Saw #2");
    env.key(ui::vk::Return);
    EXPECT_EQ(t.text(), "Saw #2");
}

TEST_F(EditTest, PlainNumericFieldsCommit) {
    mv::XEdit& e = edit(mv::TParamKind::SingleSingle, 1, 5);
    e.setText("");
    env.key(ui::vk::Return);
    EXPECT_EQ(e.text(), "1"); // empty reads 0, clamped into the bounds
    e.setText("9");
    env.key(ui::vk::Return);
    EXPECT_EQ(e.text(), "5");
    // setText() goes round the keystroke filter, which is how letters get into a decimal field.
    e.setText("abc");
    env.key(ui::vk::Return);
    EXPECT_EQ(e.text(), ""); // emptied, no error reported
    EXPECT_TRUE(env.exceptions.empty());
    mv::XEdit& h = edit(mv::TParamKind::IntegerInteger, -100, 100);
    h.HexMode = true;
    h.setText("10");
    // "10" is read as hexadecimal 16, lies within the bounds and is written back in hexadecimal,
    // so the text stays the same.
    env.key(ui::vk::Return);
    EXPECT_FLOAT_EQ(h.ParseValue(false), 16.0f);
    EXPECT_EQ(h.text(), "10");
    // The sign stands before the hexadecimal digits: -(1 * 16 + 15) = -31.
    h.setText("-1F");
    EXPECT_FLOAT_EQ(h.ParseValue(false), -31.0f);
}

TEST_F(EditTest, TouchScreenClickOpensTheCalculator) {
    guitest::UseSettings("TouchScreen=1\r\n");
    mv::XEdit& e = edit(mv::TParamKind::SingleSingle, 0, 100);
    // Attached after the click inside edit(), so the click further down is the first that can open
    // the calculator.
    e.AttachCalculator();
    e.setText("3");
    int depth = 0;
    // Both steps are queued before the click, because the click does not return until the modal
    // window closes. The first records the depth while it is open and the second closes it with
    // Escape.
    env.backend->script([&] { depth = env.app->modalDepth(); });
    env.backend->script([&] { env.backend->typeKey(ui::vk::Escape); });
    env.click(e, 3, 3);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(e.text(), "3");
    EXPECT_EQ(env.backend->scriptLeft(), 0u);
}

TEST_F(EditTest, RangeEdits) {
    mv::XRandomEdit& hex = range(true, 0, 15, 0, 7);
    // 1F is 31, above the upper bound of 15, so leaving the field writes the bound back as "F".
    hex.setText("1F");
    hex.DoExit();
    EXPECT_EQ(hex.text(), "F");
    hex.setText("");
    hex.DoExit();
    EXPECT_EQ(hex.text(), ""); // an empty end stays the row's default
    hex.setText("#3");
    // Unlike the plain fields above, a range edit reports unreadable text by throwing, and it has
    // emptied itself by the time the caller sees the exception.
    EXPECT_THROW(hex.DoExit(), mv::EConvertError);
    EXPECT_EQ(hex.text(), "");

    mv::XRandomEdit& lo = range(false, -5, 5, -1, 1);
    lo.IsMax = false;
    mv::XRandomEdit& hi = range(false, -5, 5, -1, 1);
    // IsMax picks which default an end falls back to: -1 for lo, 1 for hi.
    hi.IsMax = true;
    env.click(lo, 3, 3);
    lo.setText("");
    env.type("-.5.");
    EXPECT_EQ(lo.text(), "-.5");
    // A value outside the bounds shows that the default replaces it: clamping would give 5, not
    // -1.
    lo.setText("9");
    env.key(ui::vk::Return, ui::shift::Ctrl); // the row's default for this end, and on to the next field
    EXPECT_EQ(lo.text(), "-1");
    EXPECT_TRUE(hi.focused());
    // With this flag set, a plain Tab acts as Ctrl+Return did above and puts in the default, so 3
    // becomes 1 although it is within the bounds.
    env.form->controllerShift = true;
    hi.setText("3");
    env.key(ui::vk::Tab);
    EXPECT_EQ(hi.text(), "1");
    EXPECT_TRUE(hi.focused()); // the controller's shift keeps the focus
    env.form->controllerShift = false;
    hi.setText("3.25");
    env.key(ui::vk::Return);
    EXPECT_EQ(hi.text(), "3.25");
}

TEST_F(EditTest, EditBindingAndValueBindings) {
    guitest::StubEngine engine;
    int partObject = 0;
    mv::XParamEdit b(env.page, "Name", 10, 200);
    b.Synthesizer = &engine;
    b.Patch = &partObject;
    b.Edit->NumericEntry = false;
    int changes = 0;
    // The handler changes the text itself, but inside Read() that does not count as a user's
    // change, so the counter is still 0 afterwards.
    b.OnRead = [](mv::XParamEdit& e) { e.Edit->setText("from the record"); };
    b.OnChange = [&](mv::XParamEdit&) { ++changes; };
    b.Read();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(b.Edit->text(), "from the record");
    env.pump();
    env.click(*b.Edit, 3, 3);
    // Outside Read(), even a change made from code counts and is reported to the engine.
    b.Edit->setText("");
    env.type("ab");
    EXPECT_EQ(changes, 3); // the clearing and two keys
    EXPECT_EQ(engine.partsModified.size(), 3u);
    // Double click and Ctrl + right click on the caption change nothing.
    env.advance(600);
    env.click(*b.Label, 3, 3, ui::MouseButton::Right, ui::shift::Ctrl);
    env.click(*b.Label, 3, 3);
    env.click(*b.Label, 3, 3);
    EXPECT_EQ(b.Edit->text(), "ab");
    // The second argument overrides the first: the edit disappears although the first asks for it
    // to be shown.
    b.SetVisible(true, true);
    EXPECT_FALSE(b.Edit->visible());
    EXPECT_EQ(b.GetMarks(), 0);

    mv::XParamInteger n;
    int calls = 0;
    n.OnChange = [&](mv::XParamInteger&) { ++calls; };
    n.SetValue(3);
    // Setting the same value again still calls OnChange, as the binding does not compare old and
    // new.
    n.SetValue(3);
    EXPECT_EQ(n.Value, 3);
    EXPECT_EQ(calls, 2);
    // There is no control to show, so it reports itself as not visible, yet as open.
    EXPECT_FALSE(n.GetVisible());
    EXPECT_TRUE(n.GetOpen());
}

} // namespace
