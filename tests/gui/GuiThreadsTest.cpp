// Hosts read parameter values and texts from their own threads, and the audio thread reads the
// bound fields, while the GUI thread drags, wheels and clicks: the readers see only whole values
// of the ranges and texts made from them.
#include "common/Numbers.h"
#include "common/RelaxedCells.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "tests/gui/FormTestKit.h"
#include "tests/gui/GuiTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// The GUI thread drives the controls while the two reader threads only count violations in bad.
// The expectations run on the main thread once both have ended.
TEST(GuiThreads, HostAndAudioThreadsReadWhileTheGuiDrags) {
    guitest::UseSettings();
    guitest::GuiEnv env;
    guitest::TestRecord record;
    guitest::StubEngine engine;
    mv::XParamSlider slider(env.page, "Cutoff", 10, 10, 0, 100);
    slider.Synthesizer = &engine;
    slider.Offset = GUI_OFFSET(Cutoff);
    slider.BindRecord(&record, nullptr);
    slider.ReadFromData();
    mv::XParamCombo combo(env.page, "Wave", 10, 60, "Off#0\rSaw#1\rSquare#2\rSine#3");
    combo.Synthesizer = &engine;
    combo.Offset = GUI_OFFSET(Mode);
    combo.BindRecord(&record, nullptr);
    combo.ReadFromData();
    mv::XParamButton button(env.page, "Sync", 10, 110);
    button.Synthesizer = &engine;
    button.Offset = GUI_OFFSET(Switch);
    button.BindRecord(&record, nullptr);
    button.ReadFromData();
    env.pump();

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread host([&] {
        while (!done.load()) {
            const float v = slider.PublishedValue();
            double shown = 0;
            // The negated range test also catches NaN, which compares false with everything; v < 0
            // || v > 100 would let it through. The text is parsed back to a number, so a
            // half-written one shows up here too.
            if (!(v >= 0 && v <= 100) || !mv::TryParseFloat(slider.PublishedText(), shown) || shown < 0 ||
                shown > 100)
                ++bad;
            const int32_t c = combo.PublishedValue();
            const std::string caption = combo.PublishedText();
            // The item list gives the values 0 to 3, and each has a caption.
            if (c < 0 || c > 3 || caption.empty()) ++bad;
            const std::string state = button.PublishedText();
            if (state != "On" && state != "Off") ++bad;
            ++reads;
        }
    });
    std::thread audio([&] {
        while (!done.load()) {
            // The GUI thread writes this field meanwhile, so a plain read of record.Cutoff would
            // be a data race.
            const float f = mv::LoadCell<float>(&record, GUI_OFFSET(Cutoff));
            const int32_t m = mv::LoadCell<int32_t>(&record, GUI_OFFSET(Mode));
            if (!(f >= 0 && f <= 100) || m < 0 || m > 3) ++bad;
        }
    });

    const int w = slider.Slider->width();
    // Runs at least 20 rounds and goes on until the host has finished 1000 passes, so the reads
    // really overlap the input.
    for (int round = 0; round < 20 || reads.load() < 1000; ++round) {
        env.backend->mouseDown(*env.form, env.at(*slider.Slider, 0, 4));
        for (int x = 0; x < w; x += 7) env.backend->mouseMove(*env.form, env.at(*slider.Slider, x, 4));
        env.backend->mouseUp(*env.form, env.at(*slider.Slider, w - 1, 4));
        env.pump();
        // Even rounds wheel by -1 and odd rounds by 1, so the combo keeps changing instead of
        // resting at one end of its list.
        env.wheel(*combo.Combo, round % 2 ? 1 : -1);
        env.click(button, 3, 3);
        env.advance(600);
        // Bounds the test when the host thread gets little processor time.
        if (round > 2000) break;
    }
    // Both loops end only on this flag, so it must be set before the joins. The joins in turn must
    // come before the controls and the record go out of scope.
    done = true;
    host.join();
    audio.join();
    EXPECT_EQ(bad.load(), 0);
    // Without a single read, bad would be 0 and prove nothing.
    EXPECT_GT(reads.load(), 0);
}

} // namespace

namespace {

// A host thread reads parameter names, values and texts while the GUI thread builds pages and
// publishes the registry after each pass: it sees only published entries, each whole.
TEST(GuiThreads, HostReadsTheRegistryWhileTheGuiBuilds) {
    guitest::UseSettings();
    guitest::FormEnv env;
    env.section("S");
    env.form->MergePendingParams();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread host([&] {
        while (!done.load()) {
            // The count comes from one snapshot while the calls below look the index up again.
            // That holds because entries are only appended here, so an index once published stays
            // valid.
            const int32_t count = int32_t(env.editor.Registry.Snapshot()->size());
            for (int32_t i = 0; i < count; ++i) {
                const std::string name = env.editor.GetParameterName(i);
                // "?" is the name given for an index without an entry.
                ASSERT_NE(name, "?");
                ASSERT_TRUE(name == "Extended" || name[0] == '*' || name.rfind("S.", 0) == 0) << name;
                const float v = env.editor.GetParameter(i);
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << name;
                (void)env.editor.GetParameterDisplay(i);
                (void)env.editor.GetParameterLabel(i);
            }
            reads.fetch_add(1);
        }
    });
    for (int pass = 0; pass < 40; ++pass) {
        env.slider("Level " + std::to_string(pass), pass % 3);
        env.combo("Mode " + std::to_string(pass), "A#0\rB#1\rC#2", pass % 2);
        env.button("On " + std::to_string(pass));
        env.form->MergePendingParams();
        // The last three entries are slider, combo and button, so Count() - 2 is the new combo:
        // index 3 of 5 after the first pass. 0.5 picks its middle item, B.
        env.editor.SetParameter(env.editor.Registry.Count() - 2, 0.5f);
    }
    while (reads.load() < 3) std::this_thread::yield();
    done = true;
    host.join();
    // Extended and the section *S, then three controls for each of the 40 passes: 122 entries.
    EXPECT_EQ(env.editor.Registry.Snapshot()->size(), size_t(2 + 3 * 40));
}

} // namespace
