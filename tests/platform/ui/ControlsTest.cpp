// The controls' own behaviour: text editing, masks, lists, button groups, layout and native hosts.
#include "platform/ui/Buttons.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/NativeHost.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/StdControls.h"
#include "tests/platform/ui/UiTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace ui;

// The application is a member before the form, so it is built first and destroyed last, and the
// form never outlives the application it was given. The form is shown at once, without a pump, so
// painting and queued input wait for the test's own pump().
struct Fixture {
    uitest::OffscreenApp env;
    Form form{env.app.get()};
    Fixture() {
        form.setBounds(0, 0, 300, 200);
        form.showForm();
    }
    void pump() { env.app->pump(); }
};

TEST(Edit, TypingSelectingAndClipboard) {
    Fixture f;
    auto& e = f.form.add<Edit>();
    int changes = 0;
    e.onChange = [&] { ++changes; };
    e.setFocus();
    f.env.backend->typeText("gain 12");
    f.pump();
    EXPECT_EQ(e.text(), "gain 12");
    // One change for each typed character, the space included.
    EXPECT_EQ(changes, 7);
    // Back removes the 2 and leaves "gain 1" with the caret at the end, so two steps left with
    // Shift select the last two characters, " 1".
    f.env.backend->typeKey(vk::Back);
    f.env.backend->typeKey(vk::Left, shift::Shift);
    f.env.backend->typeKey(vk::Left, shift::Shift);
    f.pump();
    EXPECT_EQ(e.selText(), " 1");
    f.env.backend->typeKey('C', shift::Ctrl); // the character 3: copy
    // End drops the selection before the paste. Without it the clipboard's " 1" would replace the
    // selected " 1" and the text would not grow to "gain 1 1".
    f.env.backend->typeKey(vk::End);
    f.env.backend->typeKey('V', shift::Ctrl);
    f.pump();
    EXPECT_EQ(f.env.app->clipboardText(), " 1");
    EXPECT_EQ(e.text(), "gain 1 1");
    // With everything selected, the next typed character replaces the whole text. It is one
    // character of two bytes.
    f.env.backend->typeKey('A', shift::Ctrl);
    f.env.backend->typeText("\xC3\xA9");
    f.pump();
    EXPECT_EQ(e.text(), "\xC3\xA9");
    f.env.backend->typeKey(vk::Left);
    f.env.backend->typeKey(vk::Delete);
    f.pump();
    EXPECT_EQ(e.text(), ""); // the two bytes of one character go together
}

TEST(Edit, FocusSelectsAllAndMaxLengthLimits) {
    Fixture f;
    auto& other = f.form.add<Button>("x");
    auto& e = f.form.add<Edit>();
    e.setText("440");
    e.maxLength = 5;
    // The other control takes the focus first, so that the next call is a real change of focus and
    // the selection comes from entering the edit.
    other.setFocus();
    e.setFocus();
    EXPECT_EQ(e.selText(), "440");
    // The first digit replaces the selected "440", so the limit applies to the new text alone: 1
    // to 5 fit, 6 and 7 are dropped.
    f.env.backend->typeText("1234567");
    f.pump();
    EXPECT_EQ(e.text(), "12345");
}

TEST(Edit, MaskAcceptsOnlyWhatItAllows) {
    Fixture f;
    auto& m = f.form.add<MaskEdit>();
    m.setEditMask("9999;1;_");
    m.setFocus();
    // The letter and the dash are skipped without using up a place. The digits 1, 2, 3 and 4 fill
    // the four places and the 5 finds none left.
    f.env.backend->typeText("1a2-345");
    f.pump();
    EXPECT_EQ(m.text(), "1234");
}

TEST(Memo, LinesAndReturns) {
    Fixture f;
    auto& m = f.form.add<Memo>();
    m.setLines({"[Engine]", "Rate=44100"});
    m.setFocus();
    // The caret starts in the first line. End and Return open a new line after "[Engine]", which
    // takes "X=1". Home goes to its first column, so Down lands in front of "Rate=44100" and the
    // "!" goes there.
    f.env.backend->typeKey(vk::End);
    f.env.backend->typeKey(vk::Return);
    f.env.backend->typeText("X=1");
    f.env.backend->typeKey(vk::Home);
    f.env.backend->typeKey(vk::Down);
    f.env.backend->typeText("!");
    f.pump();
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"[Engine]", "X=1", "!Rate=44100"}));
}

TEST(ListBox, KeysMouseAndWheel) {
    Fixture f;
    auto& l = f.form.add<ListBox>();
    l.setBounds(10, 10, 100, 62);
    for (int i = 0; i < 20; ++i) l.addItem("item " + std::to_string(i), i * 10);
    int changes = 0;
    l.onSelectionChange = [&] { ++changes; };
    l.setFocus();
    f.env.backend->typeKey(vk::Down);
    f.env.backend->typeKey(vk::Down);
    f.env.backend->typeKey(vk::End);
    f.pump();
    EXPECT_EQ(l.itemIndex(), 19);
    // End scrolls just far enough to make item 19 the last visible row.
    EXPECT_EQ(l.topIndex(), 20 - l.visibleRows());
    EXPECT_EQ(changes, 3);
    // Home scrolls back to the top, which both later checks rely on: the click takes the second
    // row for item 1, and the wheel counts from row 0.
    f.env.backend->typeKey(vk::Home);
    f.env.backend->click(f.form, {15, 10 + 1 + l.itemHeight() + 2});
    f.pump();
    EXPECT_EQ(l.itemIndex(), 1);
    EXPECT_EQ(l.items()[1].value, 10);
    // One notch down, -120, scrolls three rows, from 0 to 3.
    f.env.backend->wheel(f.form, {20, 20}, -120);
    f.pump();
    EXPECT_EQ(l.topIndex(), 3);
}

TEST(SpeedButton, GroupsKeepOneDown) {
    Fixture f;
    auto& a = f.form.add<SpeedButton>("A");
    auto& b = f.form.add<SpeedButton>("B");
    a.setBounds(0, 0, 30, 20);
    b.setBounds(30, 0, 30, 20);
    // Sharing a group index other than 0 is what makes pressing one button release the other.
    a.groupIndex = b.groupIndex = 1;
    f.env.backend->click(f.form, {5, 5});
    f.pump();
    EXPECT_TRUE(a.down());
    f.env.backend->click(f.form, {35, 5});
    f.pump();
    EXPECT_FALSE(a.down());
    EXPECT_TRUE(b.down());
    f.env.backend->click(f.form, {35, 5});
    f.pump();
    EXPECT_TRUE(b.down()); // without allowAllUp one stays down
}

TEST(Layout, AlignedAndAnchoredChildren) {
    Fixture f;
    auto& top = f.form.add<Panel>();
    top.setHeight(22);
    top.setAlign(Align::Top);
    auto& status = f.form.add<StatusBar>();
    auto& left = f.form.add<Panel>();
    left.setWidth(96);
    left.setAlign(Align::Left);
    auto& client = f.form.add<Panel>();
    client.setAlign(Align::Client);
    auto& corner = f.form.add<Button>("Exit");
    corner.setBounds(240, 170, 50, 20);
    // The button's right and bottom edges, 290 and 190, are each 10 from the form's edges.
    // Anchored there it keeps those distances: at 400 x 250 they become 390 and 240, so it moves
    // to (340, 220) and keeps its size.
    corner.anchors = anchor::Right | anchor::Bottom;
    EXPECT_EQ(top.bounds(), Rect::ofSize(0, 0, 300, 22));
    EXPECT_EQ(status.bounds(), Rect::ofSize(0, 180, 300, 20));
    EXPECT_EQ(left.bounds(), (Rect{0, 22, 96, 180}));
    // The client panel gets what the others leave: below 22, above 200 - 20 = 180 and right of 96.
    // The button has no alignment and takes no room from it.
    EXPECT_EQ(client.bounds(), (Rect{96, 22, 300, 180}));
    f.form.setBounds(0, 0, 400, 250);
    EXPECT_EQ(client.bounds(), (Rect{96, 22, 400, 230}));
    EXPECT_EQ(corner.bounds(), Rect::ofSize(340, 220, 50, 20));
}

TEST(ScrollBox, ScrollingMovesChildren) {
    Fixture f;
    auto& box = f.form.add<ScrollBox>();
    box.setBounds(0, 0, 100, 100);
    box.autoScroll = true;
    auto& far = box.add<Control>();
    // The child ends at 150 + 50 = 200 in a box 100 high, so only the vertical bar is needed and
    // the offset can reach 200 - 100 = 100. Scrolled that far, the child's top is at 150 - 100 =
    // 50, and the point (10, 60) hits it.
    far.setBounds(0, 150, 50, 50);
    EXPECT_TRUE(box.vertScrollBarVisible());
    EXPECT_FALSE(box.horzScrollBarVisible());
    box.setScrollPos({0, 120});
    EXPECT_EQ(box.scrollOffset(), (Point{0, 100})); // clamped to the content
    EXPECT_EQ(far.toForm({0, 0}), (Point{0, 50}));
    EXPECT_EQ(box.controlAt({10, 60}), &far);
}

TEST(NativeHost, ChildWindowFollowsTheControl) {
    Fixture f;
    auto& host = f.form.add<NativeHost>();
    host.setBounds(10, 20, 100, 50);
    const NativeHandle h = host.nativeHandle();
    ASSERT_NE(h, 0u);
    const auto* w = f.env.backend->window(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parent, f.form.nativeHandle());
    EXPECT_EQ(w->bounds, Rect::ofSize(10, 20, 100, 50));
    EXPECT_TRUE(w->visible);
    host.setBounds(0, 0, 120, 60);
    // The window is looked up again by the same handle, which shows that new bounds move the
    // existing window and do not replace it. Once it is destroyed the lookup gives null, so w must
    // not be used after that.
    EXPECT_EQ(f.env.backend->window(h)->bounds, Rect::ofSize(0, 0, 120, 60));
    host.hide();
    EXPECT_FALSE(f.env.backend->window(h)->visible);
    host.destroyNativeWindow();
    EXPECT_EQ(f.env.backend->window(h), nullptr);
}

TEST(Label, AutoSizeFollowsTheText) {
    Fixture f;
    auto& l = f.form.add<Label>();
    l.autoSize = true;
    l.setCaption("&Short");
    // The width is kept before the caption changes, because the label resizes within setCaption,
    // with no pump between.
    const int w1 = l.width();
    l.setCaption("A much longer caption");
    EXPECT_GT(l.width(), w1);
    EXPECT_EQ(l.height(), 14); // Arial 9 at 96 ppi
}

} // namespace

namespace {

// The standard controls drawn by a form, against a golden picture pixel for pixel
// (MV_UPDATE_GOLDEN=1 rewrites it).
TEST(Controls, FormPictureMatchesGolden) {
    uitest::OffscreenApp env;
    Form f(env.app.get());
    f.setBounds(0, 0, 320, 200);
    auto& bar = f.add<Panel>();
    bar.setHeight(22);
    bar.setAlign(Align::Top);
    auto& load = bar.add<SpeedButton>("Load");
    load.setBounds(0, 0, 48, 22);
    auto& slot = bar.add<SpeedButton>("Slot");
    slot.setBounds(48, 0, 48, 22);
    slot.groupIndex = 1;
    slot.setDown(true);
    auto& status = f.add<StatusBar>();
    status.setSimpleText(" Dolvane Mervalunda Synthesizer. ");
    auto& label = f.add<Label>("&Name");
    label.setBounds(8, 30, 60, 16);
    auto& edit = f.add<Edit>();
    edit.setBounds(70, 28, 120, 22);
    edit.setText("Init Patch");
    auto& list = f.add<ListBox>();
    list.setBounds(8, 56, 120, 70);
    for (const char* c : {"Bass", "Lead", "Pad", "Keys", "Bell", "FX"}) list.addItem(c);
    list.setItemIndex(2);
    auto& memo = f.add<Memo>();
    memo.setBounds(136, 56, 176, 70);
    memo.setLines({"[Engine]", "DAWThreading=1"});
    auto& ok = f.add<Button>("&OK");
    ok.setBounds(200, 28, 75, 22);
    ok.setDefault(true);
    auto& shape = f.add<Shape>(Shape::Kind::Ellipse);
    shape.setBounds(8, 134, 40, 30);
    shape.brush.color = colors::Red;
    f.showForm();
    // Taking the focus selects the edit's text, so the picture depends on this call coming after
    // setText.
    edit.setFocus();
    // Painting waits for the loop, so the picture is complete only after this pump.
    env.app->pump();

    uitest::expectMatchesGolden(f.picture(), "controls_form.png");
}

} // namespace
