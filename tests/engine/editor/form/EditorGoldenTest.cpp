// Golden pictures of the editor window's frame: the page bar over the shown page, in the
// multi mode (part selectors, a page in its alternate view) and in the single-engine mode
// (wavetable buttons); and of the pages built from tables in their three views, compared pixel
// for pixel (renders are deterministic: a moved thumb or a wrong caption is a few pixels).
// MV_UPDATE_GOLDEN=1 rewrites them.
#include "engine/core/PartPatchFiles.h"
#include "engine/editor/form/EditorPageBuilder.h"
#include "gui/XLabel.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;

// The pictures are of pages built as the window first shows them (the program's every window).
const bool kPagesWhenShown = (EditorEnv::BuildPagesWhenShown = true);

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

// The labels under `c` whose caption ends with `tail`.
void LabelsEndingWith(ui::Control* c, const std::string& tail, std::vector<mv::XLabel*>& found) {
    if (auto* l = dynamic_cast<mv::XLabel*>(c);
        l && l->Caption.size() >= tail.size() &&
        l->Caption.compare(l->Caption.size() - tail.size(), tail.size(), tail) == 0)
        found.push_back(l);
    for (ui::Control* child : c->children()) LabelsEndingWith(child, tail, found);
}

// The window's picture as the 64-bit build draws it. The stored pictures come from that build; of
// the pages only the label naming the build's width differs by design, so a 32-bit build shows
// "[32-bit]" there (checked) and draws the picture with the stored build's label: every other
// pixel must come out as on 64 bits.
ui::Bitmap Picture(EditorEnv& env) {
    const std::string own = mv::BuildWidthLabel(), stored = "[64-bit]";
    EXPECT_EQ(own, "[" + std::to_string(sizeof(void*) * 8) + "-bit]");
    std::vector<mv::XLabel*> labels;
    LabelsEndingWith(env.form, own, labels);
    for (mv::XLabel* l : labels) {
        EXPECT_EQ(l->Caption, "Advanced Virtual Software Synthesizer " + own);
        l->Caption.replace(l->Caption.size() - own.size(), own.size(), stored);
        l->invalidate();
    }
    env.pump();
    ui::Bitmap shown = env.form->picture();
    for (mv::XLabel* l : labels) {
        l->Caption.replace(l->Caption.size() - stored.size(), stored.size(), own);
        l->invalidate();
    }
    env.pump();
    return shown;
}

// On a display of 144 and 192 ppi (DPIScaling, on in a foreign host) the metrics grow by the same
// factor as the fonts: the frame and a page are the 96 ppi pictures at 1.5 and 2 times, with no
// caption cut and no empty band.
TEST(EditorGolden, FrameAndPageAtHigherDensities) {
    for (const int ppi : {144, 192}) {
        SCOPED_TRACE(ppi);
        const std::string suffix = "_" + std::to_string(ppi) + "ppi.png";
        EditorEnv env(kMulti, "Scale=100\r\n", nullptr, ppi);
        ASSERT_EQ(env.form->ppi(), ppi);
        vst::ERect* rect = nullptr;
        env.editor->getRect(&rect);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->right - rect->left, env.form->picture().width());
        EXPECT_EQ(rect->bottom - rect->top, env.form->picture().height());
        ExpectExactly(Picture(env), "editor_frame_multi" + suffix);
        env.clickButton(mv::OscPage);
        ExpectExactly(Picture(env), "osc_main_view0" + suffix);
    }
}

// A density the screen cannot hold (192 ppi on a screen 1280 pixels wide: the editor would be twice
// as wide as it) is held to the one at which the editor fits, fonts and all: here the frame and a
// page are the 96 ppi pictures to the pixel.
TEST(EditorGolden, ADensityTheScreenCannotHoldIsHeldToIt) {
    std::vector<ui::Bitmap> at96;
    for (const int ppi : {96, 192}) {
        SCOPED_TRACE(ppi);
        EditorEnv env(kMulti, "Scale=100\r\n", nullptr, ppi, {}, 1280);
        EXPECT_EQ(env.form->ppi(), 96);
        std::vector<ui::Bitmap> shots{env.form->picture()};
        env.clickButton(mv::OscPage);
        shots.push_back(env.form->picture());
        if (ppi == 96) {
            at96 = shots;
            continue;
        }
        for (size_t i = 0; i < shots.size(); ++i) {
            ASSERT_EQ(shots[i].width(), at96[i].width());
            ASSERT_EQ(shots[i].height(), at96[i].height());
            EXPECT_TRUE(shots[i].pixels() == at96[i].pixels()) << "picture " << i << " differs";
        }
    }
}

// With DPIScaling off neither the metrics nor the fonts follow the display: at 144 ppi the frame
// and a page are drawn exactly as at 96 ppi.
TEST(EditorGolden, WithoutDpiScalingTheDisplaysDensityChangesNothing) {
    std::vector<ui::Bitmap> at96;
    for (const int ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        EditorEnv env(kMulti, "Scale=100\r\nDPIScaling=0\r\n", nullptr, ppi);
        EXPECT_EQ(env.form->ppi(), 96);
        std::vector<ui::Bitmap> shots{env.form->picture()};
        env.clickButton(mv::OscPage);
        shots.push_back(env.form->picture());
        if (ppi == 96) {
            at96 = shots;
            continue;
        }
        for (size_t i = 0; i < shots.size(); ++i) {
            ASSERT_EQ(shots[i].width(), at96[i].width());
            ASSERT_EQ(shots[i].height(), at96[i].height());
            EXPECT_TRUE(shots[i].pixels() == at96[i].pixels()) << "picture " << i << " differs";
        }
    }
}

// From view 2 of the page behind `button` back to how the first open showed the window: view 0,
// the button's pair unswapped, Patch/FX shown. One editor then shows every page as a fresh one
// would (the pictures are the proof), without an engine and a window made for each.
void BackToTheFirstView(EditorEnv& env, int button, bool swapped) {
    env.clickButton(button); // view 2 -> 0
    if (swapped) env.clickButton(button, ui::MouseButton::Left, ui::shift::Shift);
    if (env.form->ShownPage != mv::PatchPage) env.clickButton(mv::PatchPage);
    ASSERT_EQ(env.shownContainer(), mv::PatchPage);
    ASSERT_EQ(env.form->PageView, 0);
    ASSERT_FALSE(env.form->OscillatorSwap);
}

// A page at Scale 100 in views 0, 1 (a second click) and 2 (a right click from view 0). The
// operator pages are reached through the oscillator buttons after a Shift-click swaps them.
TEST(EditorGolden, PagesInTheirThreeViews) {
    const struct {
        int Button;
        bool Swap;
        const char* Name;
    } pages[] = {
        {mv::OscPage, false, "osc_main"},      //
        {mv::AuxOscPage, false, "osc_aux"},    //
        {mv::OscPage, true, "qfm_1"},          //
        {mv::AuxOscPage, true, "qfm_2"},       //
        {mv::MixerPage, false, "mixer_fm"},    //
        {mv::MixerPage, true, "filter_morph"}, //
        {mv::FilterPage, false, "filter_amp"}, //
        {mv::LfoPage, false, "lfo_comb"},      //
        {mv::EnvPage, false, "env_main"},      //
        {mv::AuxEnvPage, false, "env_aux"},    //
        {mv::AuxEnvPage, true, "env_mod"},     //
        {mv::NoteModPage, true, "step_seq"},   //
        {mv::SpecModPage, true, "chorus_fx"},  //
        {mv::PatchPage, false, "patch_fx"},    //
        {mv::PatchPage, true, "reverb_fx"},    //
        {mv::MidiModPage, true, "edit_mod"},   //
    };
    EditorEnv env(kMulti, "Scale=100\r\n");
    for (const auto& p : pages) {
        const std::string n = p.Name;
        SCOPED_TRACE(n);
        // The editor opens on Patch/FX: a click on its button would switch its view.
        if (p.Button == mv::PatchPage) env.clickButton(mv::OscPage);
        if (p.Swap)
            env.clickButton(p.Button, ui::MouseButton::Left, ui::shift::Shift);
        else
            env.clickButton(p.Button);
        ExpectExactly(Picture(env), n + "_view0.png");
        env.clickButton(p.Button);
        ASSERT_EQ(env.form->PageView, 1);
        ExpectExactly(Picture(env), n + "_view1.png");
        env.clickButton(p.Button);
        env.clickButton(p.Button, ui::MouseButton::Right);
        ASSERT_EQ(env.form->PageView, 2);
        ExpectExactly(Picture(env), n + "_view2.png");
        BackToTheFirstView(env, p.Button, p.Swap);
    }
}

// The matrix pages and Spec/Mod at Scale 100 in views 0, 1 and 2.
TEST(EditorGolden, MatrixAndSpecModPagesInTheirThreeViews) {
    const struct {
        int Button;
        const char* Name;
    } pages[] = {{mv::ModPage1, "matrix_16"},
                 {mv::ModPage2, "matrix_32"},
                 {mv::MidiModPage, "midi_mod"},
                 {mv::NoteModPage, "note_mod"},
                 {mv::SpecModPage, "modifiers"}};
    EditorEnv env(kMulti, "Scale=100\r\n");
    for (const auto& p : pages) {
        const std::string n = p.Name;
        SCOPED_TRACE(n);
        env.clickButton(p.Button);
        ASSERT_EQ(env.shownContainer(), p.Button);
        ASSERT_EQ(env.form->PageView, 0);
        ExpectExactly(Picture(env), n + "_view0.png");
        env.clickButton(p.Button);
        ASSERT_EQ(env.form->PageView, 1);
        ExpectExactly(Picture(env), n + "_view1.png");
        env.clickButton(p.Button);
        env.clickButton(p.Button, ui::MouseButton::Right);
        ASSERT_EQ(env.form->PageView, 2);
        ExpectExactly(Picture(env), n + "_view2.png");
        BackToTheFirstView(env, p.Button, false);
    }
}

// Pages in a host's window (the editor at its own size, as a DAW opens it) after clicks on their
// buttons, part 1 playing the default patch the library loads at its start: the X11 test compares
// the same pages shown by the library in a real X window with these.
TEST(EditorGolden, PagesInAHostWindow) {
    const struct {
        int Button;
        bool Swap;
        const char* Name;
    } pages[] = {{mv::OscPage, false, "osc_main_hosted.png"},
                 {mv::OscPage, true, "qfm_1_hosted.png"},
                 {mv::ModPage1, false, "matrix_16_hosted.png"}};
    int hostWindow = 0;
    EditorEnv env(kMulti, "Scale=100\r\n", &hostWindow);
    ASSERT_NE(env.form, nullptr);
    std::string error;
    env.synth().LockEngine();
    const bool loaded = mv::LoadBuiltInDefaultPatch(env.synth(), 1, "Mervalunda.zq", error);
    env.synth().UnlockEngine();
    ASSERT_TRUE(loaded) << error;
    env.form->RefreshPages(true, env.form->CurrentPatch(), mv::TEditorForm::kAllPages,
                           mv::TEditorForm::kAllPages);
    env.pump();
    for (const auto& p : pages) {
        env.clickButton(p.Button, ui::MouseButton::Left, p.Swap ? ui::shift::Shift : ui::ShiftState(0));
        ExpectExactly(Picture(env), p.Name);
    }
}

// A sample custom page: linked copies of controls of the effect and patch pages, some of them in
// one view only, in two knob rows.
const char* const kSampleCustomPage = "!1\r\n"
                                      "2,4,Voice.AmpVolume*Volume\r\n"
                                      "34,4,Voice.Chorus\r\n"
                                      "66,4,Chorus.Wet*Chorus Wet\r\n"
                                      "2,160,[Phaser1.Wet\r\n"
                                      "2,160,]Phaser1.Dry\r\n"
                                      "34,160,(Delay1.Wet\r\n"
                                      "34,160,)FXDevice1.Overdrive\r\n"
                                      "!2\r\n"
                                      "2,316,StepSeq1.Clock\r\n"
                                      "34,316,Vocoder.Bands*Bands\r\n"
                                      "66,316,Reverb2.AuxOutputL2\r\n";

// The custom page from a sample file, reached through its Matrix/32 button, in its three views.
TEST(EditorGolden, CustomPageInItsThreeViews) {
    EditorEnv env(kMulti, "Scale=100\r\n", nullptr, kSampleCustomPage);
    ASSERT_FALSE(env.form->PageControls[mv::CustomPage].empty());
    env.clickButton(mv::ModPage2, ui::MouseButton::Left, ui::shift::Shift);
    ASSERT_EQ(env.form->ShownPage, mv::CustomPage);
    ExpectExactly(Picture(env), "custom_view0.png");
    env.clickButton(mv::ModPage2);
    ASSERT_EQ(env.form->PageView, 1);
    ExpectExactly(Picture(env), "custom_view1.png");
    env.clickButton(mv::ModPage2);
    env.clickButton(mv::ModPage2, ui::MouseButton::Right);
    ASSERT_EQ(env.form->PageView, 2);
    ExpectExactly(Picture(env), "custom_view2.png");
}

// The Patch/FX page's randomizer companion: a range row per control, and the Randomizator slider.
TEST(EditorGolden, PatchFxRandomizerPage) {
    EditorEnv env(kMulti, "Scale=100\r\n");
    ASSERT_NE(env.form->RandomizatorSlider, nullptr);
    env.form->RandomView = 1;
    env.form->AppliedView[mv::PatchPage] = 0xFF; // the view applied again, now to the range rows
    env.form->ShowContainer(mv::PatchPage);
    env.pump();
    ExpectExactly(Picture(env), "patch_fx_random.png");
}

// The four wavetable pages of the single-engine mode, reached through the buttons that stand for
// the part selectors there: the wave slots with the table's settings row under them (view 0) and
// the generator's harmonics with its row (view 1); and the settings row of WT #1 close up, an
// expression typed into its field.
TEST(EditorGolden, WavetablePagesInBothViewsAndTheSettingsRow) {
    EditorEnv env(kNoBanner, "Scale=100\r\n");
    ASSERT_TRUE(env.form->WavetableMode);
    for (int w = 1; w <= 4; ++w) {
        SCOPED_TRACE(w);
        const int button = mv::Part1Page + w - 1;
        env.clickButton(button);
        ASSERT_EQ(env.shownContainer(), mv::WT1Page + w - 1);
        ASSERT_EQ(env.form->PageView, 0);
        ExpectExactly(Picture(env), "wt_" + std::to_string(w) + "_view0.png");
        env.clickButton(button);
        ASSERT_EQ(env.form->PageView, 1);
        ExpectExactly(Picture(env), "wt_" + std::to_string(w) + "_view1.png");
        env.clickButton(button); // back to view 0 for the next page's first click
    }
    env.clickButton(mv::Part1Page);
    ASSERT_EQ(env.shownContainer(), mv::WT1Page);
    ASSERT_EQ(env.form->PageView, 0);
    const mv::TEditorForm::XWavetableControls& c = env.form->WavetableControls[1];
    ASSERT_NE(c.Expression, nullptr);
    ASSERT_NE(c.MinWindow, nullptr);
    const ui::Point field = c.Expression->toForm({c.Expression->width() / 2, c.Expression->height() / 2});
    env.backend->click(*env.form, field);
    env.backend->typeText("sin(x*6.2831853)");
    env.pump();
    const ui::Point row = c.MinWindow->Label->toForm({0, 0});
    const ui::Bitmap& all = env.form->picture();
    ExpectExactly(all.crop({0, row.y - 2, all.width(), all.height()}), "wt_settings_row.png");
}

// The browser page has no views: its grid of 214 buttons and Load, Prior and Next.
TEST(EditorGolden, BrowserPage) {
    EditorEnv env(kMulti, "Scale=100\r\n");
    env.form->ShowContainer(mv::BrowserPage);
    env.pump();
    ExpectExactly(Picture(env), "browser.png");
}

} // namespace
