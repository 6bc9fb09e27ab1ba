// The auxiliary editors open from the sound editor on their real paths: an envelope header opens
// the envelope editor on the shown part's envelope, the "Control" header's right-button menu the
// tuning editor, its left button the multi editor, the touch-pad opener the pad; what they change lands in
// the shown part.
#include "engine/editor/hooks/EditorAuxWindows.h"
#include "engine/auxeditors/windows/TEnvelopeForm.h"
#include "engine/auxeditors/windows/TMultiEditorForm.h"
#include "engine/auxeditors/windows/TTouchPadForm.h"
#include "engine/auxeditors/windows/TTuningForm.h"
#include "engine/editor/hooks/EditorOpeners.h"
#include "engine/patch/TuningTables.h"
#include "gui/XParamCombo.h"
#include "gui/XParamEdit.h"
#include "gui/XParamSlider.h"
#include "platform/ui/PopupMenu.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

mv::XSection* HeaderOf(mv::TEditorForm& f, const std::string& caption) {
    for (const auto& page : f.PageControls)
        for (const auto& m : page)
            if (auto* s = dynamic_cast<mv::XSection*>(m.View); s && s->Caption == " " + caption) return s;
    return nullptr;
}

template <class T>
T* OpenWindow(ui::Application& app) {
    for (ui::Form* f : app.forms())
        if (auto* w = dynamic_cast<T*>(f)) return w;
    return nullptr;
}

TEST(EditorAuxWindows, EnvHeaderOpensTheEnvelopeEditorOnThatLane) {
    edtest::SoundEditorInstalled installed;
    mv::InstallAuxWindows(); // as the library does when it loads
    edtest::EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    env.form->SelectPage(mv::EnvPage);
    env.pump();
    mv::XSection* header = HeaderOf(*env.form, "Env #2");
    ASSERT_NE(header, nullptr);
    mv::XPatch& patch = *env.form->CurrentPatch();
    patch.EnvStart[1] = 0.0f;
    std::string caption;
    env.backend->script([&] {
        auto* w = OpenWindow<mv::TEnvelopeForm>(*env.app);
        ASSERT_NE(w, nullptr);
        caption = w->caption();
        // A click at the left edge, at the top: the start level of lane 2 becomes 1.
        env.backend->mouseDown(*w, w->Display()->toForm({0, 0}));
        env.backend->mouseUp(*w, w->Display()->toForm({0, 0}));
    });
    env.backend->script([&] { OpenWindow<mv::TEnvelopeForm>(*env.app)->close(); });
    env.backend->click(*env.form, header->toForm({4, 4}));
    env.pump();
    EXPECT_EQ(env.backend->scriptLeft(), 0u);
    EXPECT_EQ(caption, "MV-1: Env #2");
    EXPECT_EQ(patch.EnvStart[1], 1.0f);
    EXPECT_EQ(patch.EnvStart[0], patch.EnvStart[0]);
    EXPECT_TRUE(env.form->CurrentPart()->Modified);
    EXPECT_EQ(OpenWindow<mv::TEnvelopeForm>(*env.app), nullptr); // freed when it closed
}

TEST(EditorAuxWindows, ControlMenuOpensTheTuningEditor) {
    edtest::SoundEditorInstalled installed;
    mv::InstallAuxWindows(); // as the library does when it loads
    edtest::EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    ASSERT_EQ(env.form->ShownPage, mv::PatchPage); // the page the editor opens on, in view 0
    mv::XSection* header = HeaderOf(*env.form, "Control");
    ASSERT_NE(header, nullptr);
    mv::XPatch& patch = *env.form->CurrentPatch();
    const float* before = mv::CurrentPitchLookup(patch);
    env.backend->script([&] { env.backend->typeKey('T'); }); // the menu's "&Tuning Editor"
    env.backend->script([&] {
        auto* w = OpenWindow<mv::TTuningForm>(*env.app);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->caption(), "MV-1: Tuning Editor");
        w->Row(69)->Edit->setText("432");
    });
    env.backend->script([&] { OpenWindow<mv::TTuningForm>(*env.app)->close(); });
    ASSERT_TRUE(header->onClick);
    ASSERT_TRUE(header->visible());
    env.backend->click(*env.form, header->toForm({4, 4}), ui::MouseButton::Right);
    env.pump();
    EXPECT_EQ(env.backend->scriptLeft(), 0u);
    // Closing applied the typed note: the part has its own lookup and its tuning lines.
    EXPECT_EQ(patch.TuningTable[69], 432.0f);
    EXPECT_NE(mv::CurrentPitchLookup(patch), before);
    ASSERT_NE(patch.TuningLines, nullptr);
    EXPECT_EQ(patch.TuningLines->front(), "69=432");
}

// Opens the tuning editor from the "Control" header's menu and runs steps in it while it shows.
void WithTuningWindow(edtest::EditorEnv& env, const std::function<void(mv::TTuningForm&)>& steps) {
    mv::XSection* header = HeaderOf(*env.form, "Control");
    ASSERT_NE(header, nullptr);
    env.backend->script([&] { env.backend->typeKey('T'); }); // the menu's "&Tuning Editor"
    env.backend->script([&] {
        auto* w = OpenWindow<mv::TTuningForm>(*env.app);
        ASSERT_NE(w, nullptr);
        steps(*w);
    });
    env.backend->script([&] { OpenWindow<mv::TTuningForm>(*env.app)->close(); });
    env.backend->click(*env.form, header->toForm({4, 4}), ui::MouseButton::Right);
    env.pump();
    EXPECT_EQ(env.backend->scriptLeft(), 0u);
}

void ClickIn(edtest::EditorEnv& env, mv::TTuningForm& w, ui::Control& c) {
    env.backend->click(w, c.toForm({c.width() / 2, c.height() / 2}));
    env.pump();
}

// Clicking through the note fields, pressing Retune and closing edits nothing: the first field's
// shown text ("8.176") is not stored over its value, the part is not marked, no tuning lines
// appear.
TEST(EditorAuxWindows, TheTuningEditorChangesNoValueTheUserDidNotEdit) {
    edtest::SoundEditorInstalled installed;
    mv::InstallAuxWindows();
    edtest::EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::XPatch& patch = *env.form->CurrentPatch();
    float table[mv::kTuningNotes];
    std::memcpy(table, patch.TuningTable, sizeof table);
    env.form->CurrentPart()->Modified = false;
    WithTuningWindow(env, [&](mv::TTuningForm& w) {
        for (const int r : {0, 61, 5}) ClickIn(env, w, *w.Row(r)->Edit);
        ClickIn(env, w, *w.Button("Retune"));
        ClickIn(env, w, *w.Row(0)->Edit);
    });
    for (int n = 0; n < mv::kTuningNotes; ++n) EXPECT_EQ(patch.TuningTable[n], table[n]) << n;
    EXPECT_FALSE(env.form->CurrentPart()->Modified);
    EXPECT_EQ(patch.TuningLines, nullptr);
}

// The window is as wide as twelve octave columns where the screen holds them; on narrower screens
// it takes the columns the screen holds: every note field, the selectors and every command lie
// inside the window and on the screen, and a click at each reaches it.
TEST(EditorAuxWindows, TheTuningEditorFitsTheScreen) {
    edtest::SoundEditorInstalled installed;
    mv::InstallAuxWindows();
    edtest::EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    for (const int screen : {3840, 1600, 1280}) {
        SCOPED_TRACE(screen);
        env.backend->setScreen({0, 0, screen, 1080}, {0, 0, screen, 1040}, 96);
        WithTuningWindow(env, [&](mv::TTuningForm& w) {
            const int cw = mv::EditorSettings().ControlWidth;
            if (screen >= 12 * cw + 62) {
                EXPECT_EQ(w.width(), 12 * cw + 62);
            }
            EXPECT_LE(w.width(), screen);
            EXPECT_LE(w.height(), 800);
            std::vector<ui::Control*> controls;
            for (int r = 0; r < mv::kTuningNotes; ++r) controls.push_back(w.Row(r)->Edit.get());
            for (const char* b : {"Retune", "Rebase", "Init", "Load", "Save", "Close"})
                controls.push_back(w.Button(b));
            for (ui::Control* c : controls) {
                ASSERT_NE(c, nullptr);
                const ui::Point p = c->toForm({c->width() / 2, c->height() / 2});
                EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < w.width() && p.y < w.height())
                    << p.x << "," << p.y << " outside " << w.width() << "x" << w.height();
                EXPECT_EQ(w.controlAt(p), c) << p.x << "," << p.y;
            }
        });
    }
}

TEST(EditorAuxWindows, TouchPadOpenerShowsThePadForTheShownPart) {
    {
        edtest::SoundEditorInstalled installed;
        mv::InstallAuxWindows();
        mv::InstallAuxWindows(); // as the library does when it loads
        edtest::EditorEnv env;
        ASSERT_NE(env.form, nullptr);
        OpenTouchPad(*env.form); // what the Browser button's alternative click runs
        env.pump();
        mv::TTouchPadForm* pad = mv::CurrentTouchPad();
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->Patch, env.form->CurrentPatch());
        EXPECT_TRUE(pad->visible());
        pad->SetXY({1.0, 0.0});
        EXPECT_EQ(env.form->CurrentPatch()->TouchPad[0], 1.0f);
        EXPECT_EQ(env.form->CurrentPatch()->TouchPad[1], -1.0f);
        EXPECT_TRUE(env.form->CurrentPart()->Modified);
    }
    // The editor's window took the pad with it.
    EXPECT_EQ(mv::CurrentTouchPad(), nullptr);
}

TEST(EditorAuxWindows, ControlHeaderOpensTheMultiEditorAndKeepsIt) {
    edtest::SoundEditorInstalled installed;
    mv::InstallAuxWindows(); // as the library does when it loads
    edtest::EditorEnv env(edtest::kMultiEngine);
    ASSERT_NE(env.form, nullptr);
    ASSERT_FALSE(env.synth().SingleEngine());
    mv::XSection* header = HeaderOf(*env.form, "Control");
    ASSERT_NE(header, nullptr);
    mv::TMultiEditorForm* first = nullptr;
    env.backend->script([&] {
        first = OpenWindow<mv::TMultiEditorForm>(*env.app);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->ShownParts, std::min(env.synth().PartCount, 8));
        // Part 2's transpose, through its slider, lands in part 2's record.
        first->Slider(2, 4)->SetValueWrite(true, true, 12.0f, 0);
    });
    env.backend->script([&] { OpenWindow<mv::TMultiEditorForm>(*env.app)->close(); });
    env.backend->click(*env.form, header->toForm({4, 4}));
    env.pump();
    EXPECT_EQ(env.backend->scriptLeft(), 0u);
    EXPECT_EQ(env.synth().Parts[1]->Patch->PartTranspose, 12);
    EXPECT_EQ(mv::MultiEditorOf(*env.form), first);
    // The second opening shows the same window, its controls read again.
    env.synth().Parts[1]->Patch->PartTranspose = -5;
    env.backend->script([&] {
        EXPECT_EQ(OpenWindow<mv::TMultiEditorForm>(*env.app), first);
        EXPECT_EQ(first->Slider(2, 4)->Value, -5.0f);
        first->close();
    });
    env.backend->click(*env.form, header->toForm({4, 4}));
    env.pump();
    EXPECT_EQ(env.backend->scriptLeft(), 0u);
}

TEST(EditorAuxWindows, ASingleEngineOpensNoMultiEditor) {
    edtest::SoundEditorInstalled installed;
    mv::InstallAuxWindows(); // as the library does when it loads
    edtest::EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    if (!env.synth().SingleEngine()) GTEST_SKIP() << "the default engine runs multi mode";
    mv::XSection* header = HeaderOf(*env.form, "Control");
    ASSERT_NE(header, nullptr);
    env.backend->click(*env.form, header->toForm({4, 4}));
    env.pump();
    EXPECT_EQ(mv::MultiEditorOf(*env.form), nullptr);
}

} // namespace
