// The spots the X11 test clicks to open the auxiliary windows land on their openers in the
// editor's window (multi mode, Scale 100).
#include "tests/engine/auxeditors/AuxOpenerSpots.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/editor/pages/EditorPages.h"
#include "gui/XButton.h"
#include "gui/XSection.h"
#include "tests/engine/editor/support/EditorTestKit.h"

namespace {

std::string CaptionAt(edtest::EditorEnv& env, auxspots::Spot s) {
    for (ui::Control* c = env.form->controlAt({s.X, s.Y}); c != nullptr; c = c->parent()) {
        if (auto* h = dynamic_cast<mv::XSection*>(c)) return h->Caption;
        if (auto* b = dynamic_cast<mv::XButton*>(c)) return b->Caption;
    }
    return "(nothing)";
}

TEST(AuxOpenerSpots, EachSpotLandsOnItsOpener) {
    edtest::EditorEnv env(edtest::kMultiEngine, "Scale=100\r\n");
    ASSERT_NE(env.form, nullptr);
    EXPECT_EQ(auxspots::kOscPage, int(mv::OscPage));
    EXPECT_EQ(auxspots::kEnvPage, int(mv::EnvPage));
    for (int page : {int(mv::OscPage), int(mv::EnvPage), int(mv::PatchPage)}) {
        const auxspots::Spot s = auxspots::PageButton(page);
        EXPECT_EQ(env.form->controlAt({s.X, s.Y}), &env.button(page)) << page;
    }
    EXPECT_EQ(env.shownContainer(), mv::PatchPage); // the first open shows Patch/FX
    EXPECT_EQ(CaptionAt(env, auxspots::kControlHeader), " Control");
    EXPECT_EQ(CaptionAt(env, auxspots::kBrowserCommand), "Browser");
    env.clickButton(mv::OscPage);
    EXPECT_EQ(CaptionAt(env, auxspots::kContoursCommand), "Contours");
    env.clickButton(mv::EnvPage);
    EXPECT_EQ(CaptionAt(env, auxspots::kEnv1Header), " Env #1");
}

} // namespace
