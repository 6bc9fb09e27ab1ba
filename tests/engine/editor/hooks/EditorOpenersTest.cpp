// The auxiliary editor openers: the headers that carry them, the request each window gets, the
// message while a window is not installed, the LFO phase reset under the lock and the
// settings-file command.
#include "engine/editor/hooks/EditorOpeners.h"
#include "engine/core/PartNumbers.h"
#include "engine/core/PluginPaths.h"
#include "engine/dsp/voice/XVoice.h"
#include "gui/XSection.h"

#include "tests/engine/editor/support/EditorTestKit.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace mv;

// What the installed test windows were asked to show.
struct Opened {
    XAuxEditor window;
    int32_t part, generator, envelope;
    std::string caption;
    // The patch's EditedContour at the moment of the request, or -1 when the request carries no
    // patch.
    int32_t editedContour;
};
// Shared by every test here: record() appends to it and the tests read it. It outlives a test, so
// each one clears it before relying on its size.
std::vector<Opened> opened;

// The window comes from the template argument, so each installed window needs its own
// instantiation for the tests to tell which opener ran.
template <XAuxEditor W>
void record(XOpenRequest& r) {
    opened.push_back({W, r.Part, r.Generator, r.Envelope, r.Caption, r.Patch ? r.Patch->EditedContour : -1});
}

// Installs the test windows for one test, and takes them out again.
struct TestWindows {
    TestWindows() {
        opened.clear();
        InstallAuxEditor(XAuxEditor::Contours, &record<XAuxEditor::Contours>);
        InstallAuxEditor(XAuxEditor::Envelope, &record<XAuxEditor::Envelope>);
        InstallAuxEditor(XAuxEditor::Multi, &record<XAuxEditor::Multi>);
        InstallAuxEditor(XAuxEditor::Tuning, &record<XAuxEditor::Tuning>);
    }
    ~TestWindows() {
        // Walks the whole enum, not just the four windows installed above, so the test that
        // expects the "not available" messages finds no window left over from an earlier one.
        for (int w = 0; w < int(XAuxEditor::Count); ++w) InstallAuxEditor(XAuxEditor(w), nullptr);
    }
};

// Finds a section by its exact caption, which the pages store with a leading space. "LFO #2"
// therefore does not match "AuxLFO #2". The section may be either the member's control or its
// view, so both are tried; the result is null when no page has it.
XSection* header(TEditorForm& f, const std::string& caption) {
    for (const auto& page : f.PageControls)
        for (const TInterfaceForm::ViewMember& m : page)
            for (XSection* s : {dynamic_cast<XSection*>(m.Control), dynamic_cast<XSection*>(m.View)})
                if (s && s->Caption == " " + caption) return s;
    return nullptr;
}

TEST(EditorOpeners, HeadersOpenTheirWindowOnTheShownPart) {
    TestWindows windows;
    edtest::EditorEnv env(edtest::kMultiEngine);
    TEditorForm& f = *env.form;
    env.clickButton(Part2Page);
    ASSERT_EQ(f.ShownPart, 2);
    XPatch& p = *f.CurrentPatch();
    const struct {
        const char* header;
        int32_t lfoShape; // for the LFO headers: the shape of the header's LFO
        bool opens;
        XAuxEditor window;
        // The envelope number runs 1 to 4 for Env, goes on from 5 for AuxEnv (AuxEnv #2 is 4 + 2 =
        // 6) and is negative for operators (OP #6 is -6). The expected contour is the shape minus
        // 744, so 750 gives 6 and 843 gives 99; 743 and 844 lie just outside and open nothing. A
        // contour of -2 means it is not checked.
        int32_t envelope, editedContour;
    } cases[] = {
        {"LFO #2", 750, true, XAuxEditor::Contours, 0, 6},
        {"LFO #2", 843, true, XAuxEditor::Contours, 0, 99},
        {"LFO #2", 844, false, XAuxEditor::Contours, 0, 0},
        {"LFO #2", 743, false, XAuxEditor::Contours, 0, 0},
        {"AuxLFO #3", 744, true, XAuxEditor::Contours, 0, 0},
        {"Env #1", 0, true, XAuxEditor::Envelope, 1, -2},
        {"Env #4 Amp", 0, true, XAuxEditor::Envelope, 4, -2},
        {"AuxEnv #2", 0, true, XAuxEditor::Envelope, 6, -2},
        {"OP #6", 0, true, XAuxEditor::Envelope, -6, -2},
        {"Control", 0, true, XAuxEditor::Multi, 0, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " " + std::to_string(c.lfoShape));
        XSection* h = header(f, c.header);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(h->onClick) << "the header carries its opener";
        // Index 1 is LFO #2 and index 2 is AuxLFO #3. Both get the shape, so one table serves
        // either header; the other headers ignore it.
        p.LfoShape[1] = c.lfoShape;
        p.AuxLfoShape[2] = c.lfoShape;
        p.EditedContour = 0;
        opened.clear();
        h->onClick();
        ASSERT_EQ(opened.size(), c.opens ? 1u : 0u);
        // Nothing was recorded for these cases, so opened[0] below would not exist.
        if (!c.opens) continue;
        EXPECT_EQ(opened[0].window, c.window);
        EXPECT_EQ(opened[0].part, 2);
        EXPECT_EQ(opened[0].envelope, c.envelope);
        if (c.window == XAuxEditor::Envelope) {
            EXPECT_EQ(opened[0].caption, c.header);
        }
        if (c.editedContour >= 0) {
            EXPECT_EQ(opened[0].editedContour, c.editedContour);
            EXPECT_EQ(opened[0].generator, 0);
        }
    }
}

TEST(EditorOpeners, AWindowNotInstalledSaysSoAndTheSingleModeHasNoMultiEditor) {
    opened.clear();
    for (const bool multi : {false, true}) {
        // Empty settings give the single mode, the other run the multi mode.
        edtest::EditorEnv env(multi ? edtest::kMultiEngine : "");
        TEditorForm& f = *env.form;
        std::vector<std::string> errors;
        f.Commands.Ui.ShowError = [&](const std::string& t) { errors.push_back(t); };
        TuningClick(f);
        OpenEnvelopeEditor(f, 3, "Env #3");
        OpenContourEditor(f, 2);
        OpenTouchPad(f);
        OpenMultiEditor(f);
        // In the order of the calls above. The multi editor comes last, so the four errors of the
        // single mode still line up with the first four names.
        const std::vector<std::string> names = {"tuning editor", "envelope editor", "contour editor",
                                                "touch pad", "multi editor"};
        ASSERT_EQ(errors.size(), multi ? 5u : 4u) << "the single mode has no multi editor to open";
        for (size_t i = 0; i < errors.size(); ++i) {
            EXPECT_NE(errors[i].find(names[i]), std::string::npos) << errors[i];
            EXPECT_NE(errors[i].find("not available"), std::string::npos) << errors[i];
        }
        EXPECT_TRUE(opened.empty());
    }
}

// A clock that moves 100 ms at every reading, so the lock gives up after a few rounds.
struct OpenerClock {
    int64_t now = 0;
    PartLockWait wait() {
        PartLockWait w;
        // The lambda keeps a pointer to this clock, so the clock must stay in place for as long as
        // the form may use the returned wait. Pause does nothing: only the readings move time, and
        // the test never sleeps.
        w.NowNs = [this] { return now += 100'000'000; };
        w.Pause = [](int64_t) {};
        return w;
    }
};

TEST(EditorOpeners, CtrlOnAnLfoHeaderRestartsEveryBoundVoicesPhasesUnderTheLock) {
    TestWindows windows;
    edtest::EditorEnv env(edtest::kMultiEngine);
    TEditorForm& f = *env.form;
    XPatch& p = *f.CurrentPatch();
    ASSERT_GE(p.LastVoice, 1) << "the part has voices";
    auto setPhases = [&](float v) {
        // LastVoice is an index, so the loop includes it; slots without a bound voice are skipped.
        for (int32_t i = 0; i <= p.LastVoice; ++i)
            if (XVoice* voice = p.BoundVoices[i])
                for (int l = 0; l < 4; ++l) voice->LfoPhase[l] = voice->AuxLfoPhase[l] = v;
    };
    auto allPhases = [&](float v) {
        for (int32_t i = 0; i <= p.LastVoice; ++i)
            if (XVoice* voice = p.BoundVoices[i])
                for (int l = 0; l < 4; ++l)
                    if (voice->LfoPhase[l] != v || voice->AuxLfoPhase[l] != v) return false;
        return true;
    };
    p.AuxLfoShape[0] = 750; // a contour shape: without Ctrl it would open the contour editor
    // Any value but 0 would do, as the reset to 0 must be visible.
    setPhases(0.5f);
    f.FineHeld = true; // the control surface's Ctrl
    OpenerClock clock;
    f.LockWait = clock.wait();
    auto& busy = env.synth().Engine(EngineOfPart(1)).busy;
    // Stands in for a renderer inside a block: the click has to give up on the lock and leave the
    // phases alone.
    busy.store(1);
    header(f, "AuxLFO #1")->onClick();
    EXPECT_TRUE(allPhases(0.5f)) << "no phase is written while the renderer may read it";
    busy.store(0);
    header(f, "AuxLFO #1")->onClick();
    EXPECT_TRUE(allPhases(0.0f)) << "LFO and aux LFO phases of all four lanes";
    // The contour window is installed and the shape is a contour's, so an empty list shows that
    // Ctrl replaced the opening.
    EXPECT_TRUE(opened.empty());
    f.FineHeld = false;
}

TEST(EditorOpeners, TheSettingsFileIsCreatedWithItsFoldersOrTheErrorIsShown) {
    mvtest::TempDir dir;
    const std::string blocker = dir.write("blocker", "a file where a folder should be");
    const struct {
        std::string path;
        bool created;
    } cases[] = {
        {dir.path("a/b/c/Mervalunda.ini"), true},
        {dir.path("Mervalunda.ini"), true},
        {blocker + "/Mervalunda.ini", false},
        {dir.path("a"), false}, // a folder has the name
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // An empty string means success; otherwise it is the error text.
        const std::string error = EnsureSettingsFile(c.path);
        EXPECT_EQ(error.empty(), c.created) << error;
        EXPECT_EQ(std::filesystem::is_regular_file(c.path), c.created);
    }
    // An existing file is left as it is.
    const std::string kept = dir.write("kept.ini", "[Engine]\r\n");
    EXPECT_EQ(EnsureSettingsFile(kept), "");
    // Eight characters of "[Engine]" plus CR and LF: the size shows that nothing was rewritten or
    // appended.
    EXPECT_EQ(std::filesystem::file_size(kept), 10u);

    // The command: an uncreatable file shows the error and no viewer; a missing one is created
    // and shown with the engine's modal flag up.
    edtest::EditorEnv env(edtest::kMultiEngine);
    // The paths are set globally and not per editor, so they are put back after the last click.
    const PluginPaths saved = CurrentPluginPaths();
    std::vector<std::string> errors;
    env.form->Commands.Ui.ShowError = [&](const std::string& t) { errors.push_back(t); };
    PluginPaths paths = saved;
    paths.SettingsFilePath = blocker + "/Mervalunda.ini";
    SetCurrentPluginPaths(paths);
    MervalundaIniClick(*env.form);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(blocker), std::string::npos) << errors[0];
    EXPECT_EQ(env.synth().ModalDialog.load(), 0);

    paths.SettingsFilePath = dir.path("new/Mervalunda.ini");
    SetCurrentPluginPaths(paths);
    // Stays -1 if the script never runs, which the check for 1 below would catch.
    int32_t modalWhileShown = -1;
    // Set up before the click, because the click returns only once the box is closed; the script
    // reads the flag while the box is up and then cancels it.
    env.backend->script([&] {
        modalWhileShown = env.synth().ModalDialog.load();
        if (ui::Form* box = env.app->keyTarget()) box->setModalResult(ui::modal::Cancel);
    });
    MervalundaIniClick(*env.form);
    SetCurrentPluginPaths(saved);
    // Still the one error from the uncreatable path: the second click added none.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path("new/Mervalunda.ini")));
    EXPECT_EQ(modalWhileShown, 1);
    EXPECT_EQ(env.synth().ModalDialog.load(), 0);
}

} // namespace
