// Golden pictures of the editor window's frame: the page bar over the shown (empty) page, in the
// multi mode (part selectors, a page in its alternate view) and in the single-engine mode
// (wavetable buttons); and of the pages built from tables in their three views, compared pixel
// for pixel (renders are deterministic: a moved thumb or a wrong caption is a few pixels).
// MV_UPDATE_GOLDEN=1 rewrites them.
#include "tests/engine/editor/EditorTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using edtest::EditorEnv;

// The pictures show the pages: the welcome banner (EditorCommandsTest) stays away.
const std::string kNoBanner = "[Boot]\r\nTimer=0\r\n";
const std::string kMulti = edtest::kMultiEngine + kNoBanner;

TEST(EditorGolden, MultiModeFrame) {
    EditorEnv env(kMulti, "Scale=100\r\n");
    env.clickButton(mv::LfoPage);
    env.clickButton(mv::LfoPage); // the alternate view marks the bar
    env.clickButton(mv::Part2Page);
    env.button(mv::Part4Page).Lit = true;
    env.button(mv::Part4Page).LitColor = 0x0000FF;
    env.button(mv::Part4Page).invalidate();
    env.pump();
    uitest::expectMatchesGolden(env.form->picture(), "editor_frame_multi.png", "editor");
}

TEST(EditorGolden, SingleEngineFrame) {
    EditorEnv env(kNoBanner, "Scale=100\r\n");
    env.clickButton(mv::Part2Page);
    uitest::expectMatchesGolden(env.form->picture(), "editor_frame_single.png", "editor");
}

void ExpectExactly(const ui::Bitmap& actual, const std::string& name) {
    const char* root = std::getenv("MV_TEST_DATA");
    const std::string path = std::string(root ? root : "tests/data") + "/editor/" + name;
    if (std::getenv("MV_UPDATE_GOLDEN")) {
        ASSERT_TRUE(actual.savePng(path));
        return;
    }
    ui::Bitmap golden;
    ASSERT_TRUE(golden.loadPng(path)) << path;
    ASSERT_EQ(golden.width(), actual.width());
    ASSERT_EQ(golden.height(), actual.height());
    size_t off = 0;
    for (size_t i = 0; i < golden.pixels().size(); ++i)
        if ((golden.pixels()[i] & 0xFFFFFF) != (actual.pixels()[i] & 0xFFFFFF)) ++off;
    EXPECT_EQ(off, 0u) << name << ": pixels differ";
    if (off) actual.savePng(testing::TempDir() + "/" + name);
}

// A page at Scale 100 in views 0, 1 (a second click) and 2 (a right click from view 0). The
// operator pages are reached through the oscillator buttons after a Shift-click swaps them.
TEST(EditorGolden, PagesInTheirThreeViews) {
    const struct {
        int Button;
        bool Swap;
        const char* Name;
    } pages[] = {{mv::OscPage, false, "osc_main"},
                 {mv::AuxOscPage, false, "osc_aux"},
                 {mv::OscPage, true, "qfm_1"},
                 {mv::AuxOscPage, true, "qfm_2"}};
    for (const auto& p : pages) {
        EditorEnv env(kMulti, "Scale=100\r\n");
        const std::string n = p.Name;
        if (p.Swap)
            env.clickButton(p.Button, ui::MouseButton::Left, ui::shift::Shift);
        else
            env.clickButton(p.Button);
        ExpectExactly(env.form->picture(), n + "_view0.png");
        env.clickButton(p.Button);
        ASSERT_EQ(env.form->PageView, 1);
        ExpectExactly(env.form->picture(), n + "_view1.png");
        env.clickButton(p.Button);
        env.clickButton(p.Button, ui::MouseButton::Right);
        ASSERT_EQ(env.form->PageView, 2);
        ExpectExactly(env.form->picture(), n + "_view2.png");
    }
}

} // namespace
