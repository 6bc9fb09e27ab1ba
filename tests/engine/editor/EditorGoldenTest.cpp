// Golden pictures of the editor window's frame: the page bar over the shown (empty) page, in the
// multi mode (part selectors, a page in its alternate view) and in the single-engine mode
// (wavetable buttons). MV_UPDATE_GOLDEN=1 rewrites them.
#include "tests/engine/editor/EditorTestKit.h"

#include <gtest/gtest.h>

namespace {

using edtest::EditorEnv;

TEST(EditorGolden, MultiModeFrame) {
    EditorEnv env(edtest::kMultiEngine, "Scale=100\r\n");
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
    EditorEnv env({}, "Scale=100\r\n");
    env.clickButton(mv::Part2Page);
    uitest::expectMatchesGolden(env.form->picture(), "editor_frame_single.png", "editor");
}

} // namespace
