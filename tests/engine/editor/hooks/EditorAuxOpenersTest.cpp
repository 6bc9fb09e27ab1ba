// The auxiliary editors opened from the sound editor on their real path: the Contours button
// beside the AuxOsc header opens the contour window modally on the shown part, and what is drawn
// there is what the part's oscillator plays afterwards.
#include "engine/editor/hooks/EditorAuxOpeners.h"
#include "engine/auxeditors/windows/TContoursForm.h"
#include "engine/core/PartNumbers.h"
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/editor/hooks/EditorOpeners.h"
#include "engine/patch/ContourStore.h"
#include "gui/XButton.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using edtest::EditorEnv;

// The library installs the contour window's opener while it loads; this program does it here.
const bool installed = [] {
    mv::InstallAuxEditor(mv::XAuxEditor::Contours, &mv::ShowContoursWindow);
    return true;
}();

// A note of part 1 with the patch's own modules, as the page tests render one.
std::vector<float> Note(EditorEnv& env) {
    mvtest::EngineKit& kit = env.kit();
    mv::XPatch& p = *env.synth().Parts[0]->Patch;
    kit.synth->LockEngine();
    p.Oversample = 0;
    for (int l = 0; l < 4; ++l) {
        p.PreFilterMix[l] = 1.0f;
        p.OscDrift[l] = p.AuxOscDrift[l] = p.FilterDrift[l] = 0.0f;
    }
    mv::PreparePatch(p);
    kit.synth->UnlockEngine();
    kit.preparePart(1, true, false, 4, true);
    mv::InstallControlModules();
    kit.note(0, 69, 100, 0);
    std::vector<float> out;
    for (int b = 0; b < 16; ++b) {
        kit.render();
        if (b >= 4) out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
    }
    kit.send(0x80, 69, 0, 0);
    for (int b = 0; b < 64 && kit.sounding(1) > 0; ++b) kit.render();
    return out;
}

double RmsOfDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double e = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) e += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return a.empty() ? 0.0 : std::sqrt(e / double(a.size()));
}

mv::XButton* ContoursButton(mv::TEditorForm& form) {
    for (const auto& m : form.PageControls[mv::OscPage])
        if (auto* b = dynamic_cast<mv::XButton*>(m.Control); b && b->Caption == "Contours") return b;
    return nullptr;
}

TEST(EditorAuxOpeners, TheContoursButtonOpensTheWindowAndWhatIsDrawnIsPlayed) {
    EditorEnv env({}, "Scale=100\r\n");
    ASSERT_NE(env.form, nullptr);
    mv::XPatch& p = *env.synth().Parts[0]->Patch;
    env.synth().LockEngine();
    p.EditedContour = 5;
    p.Contours.Bits[5] = 7;
    p.OscMode = 1;              // the oscillators on
    p.OscWaveform[0] = 151 + 5; // oscillator 1 plays contour 5, which is silent so far
    env.synth().UnlockEngine();
    Note(env); // the first note after the open settles the part
    const std::vector<float> before = Note(env);

    env.clickButton(mv::OscPage);
    mv::XButton* button = ContoursButton(*env.form);
    ASSERT_NE(button, nullptr);
    mv::TContoursForm* seen = nullptr;
    int shownContour = -1;
    std::string caption;
    env.backend->script([&] {
        seen = dynamic_cast<mv::TContoursForm*>(env.app->keyTarget());
        ASSERT_NE(seen, nullptr);
        shownContour = seen->Model.Contour();
        caption = seen->caption();
        // A stroke over the display's left half at the top: a square wave's upper half.
        const int W = seen->Display->width() - 1;
        env.backend->mouseDown(*seen, seen->Display->toForm({0, 0}));
        env.backend->mouseMove(*seen, seen->Display->toForm({W / 2 - 1, 0}), ui::shift::Left);
        env.backend->mouseUp(*seen, seen->Display->toForm({W / 2 - 1, 0}));
    });
    env.backend->script([&] {
        ASSERT_NE(seen, nullptr);
        seen->Model.SetViewSettings(mv::PointView, 0, 0, mv::DrawSteps);
        seen->RefreshHeader();
        seen->flush();
        uitest::expectMatchesGolden(seen->picture(), "contours_opened_from_editor.png", "auxeditors");
        seen->close();
    });
    env.backend->click(*env.form, button->toForm({4, 4}));
    env.pump();
    env.advance(150);
    EXPECT_EQ(env.backend->scriptLeft(), 0u) << "the window was not shown modally";
    EXPECT_EQ(shownContour, 5);
    EXPECT_EQ(caption, mv::PartLabel(1) + ": Contour Generators");
    const float* points = mv::ContourPoints(p, 5);
    EXPECT_FLOAT_EQ(points[0], 1.0f);
    EXPECT_FLOAT_EQ(points[63], 1.0f);
    EXPECT_EQ(points[64], 0.0f);
    EXPECT_EQ(p.EditedContour, 5);
    EXPECT_TRUE(env.synth().Parts[0]->Modified);

    const std::vector<float> after = Note(env);
    EXPECT_GT(RmsOfDifference(after, before), 1e-3)
        << "the drawn contour is not heard; before "
        << RmsOfDifference(before, std::vector<float>(before.size())) << " after "
        << RmsOfDifference(after, std::vector<float>(after.size()));
}

} // namespace

namespace {

mv::XSection* Header(mv::TEditorForm& form, const std::string& caption) {
    for (const auto& m : form.PageControls[mv::LfoPage]) {
        auto* s = dynamic_cast<mv::XSection*>(m.Control);
        if (!s) s = dynamic_cast<mv::XSection*>(m.View);
        if (s && s->Caption == " " + caption && s->visible()) return s;
    }
    return nullptr;
}

// The LFO headers: a contour-shaped LFO opens the window at its contour; other shapes open
// nothing; Ctrl resets the LFO phases of the bound voices whatever the shape.
TEST(EditorAuxOpeners, LfoHeadersOpenTheContourOfAContourShapedLfo) {
    EditorEnv env({}, "Scale=100\r\n");
    ASSERT_NE(env.form, nullptr);
    mv::XPatch& p = *env.synth().Parts[0]->Patch;
    env.clickButton(mv::LfoPage);
    struct Case {
        const char* header;
        int32_t shape;
        int opened; // the contour shown, -1: no window
    } cases[] = {{"LFO #2", 750, 6},
                 {"LFO #2", 843, 99},
                 {"LFO #2", 844, -1},
                 {"LFO #2", 743, -1},
                 {"AuxLFO #3", 744, 0}};
    for (const Case& c : cases) {
        const bool aux = std::string(c.header).rfind("Aux", 0) == 0;
        const int lane = c.header[std::string(c.header).size() - 1] - '1';
        (aux ? p.AuxLfoShape : p.LfoShape)[lane] = c.shape;
        mv::XSection* header = Header(*env.form, c.header);
        ASSERT_NE(header, nullptr) << c.header;
        int shown = -1;
        // Only an expected window gets a step: one that opens unasked starves its loop.
        if (c.opened >= 0)
            env.backend->script([&] {
                if (auto* w = dynamic_cast<mv::TContoursForm*>(env.app->keyTarget())) {
                    shown = w->Model.Contour();
                    w->close();
                }
            });
        p.EditedContour = 42;
        env.backend->click(*env.form, header->toForm({4, 4}));
        env.pump();
        env.advance(150);
        EXPECT_EQ(shown, c.opened) << c.header << " " << c.shape;
        EXPECT_EQ(p.EditedContour, c.opened >= 0 ? c.opened : 42) << c.header << " " << c.shape;
        EXPECT_TRUE(env.exceptions.empty())
            << c.shape << ": " << (env.exceptions.empty() ? "" : env.exceptions[0]);
        env.exceptions.clear();
    }
}

} // namespace
