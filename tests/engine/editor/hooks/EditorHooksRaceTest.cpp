// The effect, engine and sample hooks of the GUI thread against a rendering thread with notes
// sounding (a race test for ThreadSanitizer and the address sanitizer): random values through the real
// controls, the chorus Wet across zero, FXConfig, effect resets and structures, Engine modes,
// sample loads and grain edits. The output stays finite and the part keeps rendering.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/editor/hooks/EditorHooks.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "tests/engine/dsp/samples/WavFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using edtest::EditorEnv;
using namespace mv;

// Plays the editor's GUI thread on the calling thread: 300 edits drawn from a table go through the
// form while a second thread renders blocks. The edits take no lock here, so whatever guarding
// they need must come from the controls and hooks themselves.
void RunHooksWhileRendering(const std::string& engine) {
    EditorEnv env(engine);
    mvtest::TempDir dir;
    const std::string tone = dir.write("tone.wav", mv::test::FloatSine(330.0, 44100, 0.2));
    TEditorForm& form = *env.form;
    env.kit().preparePart(1, true, false);
    // Sends a value through the control bound to the parameter, so its hook runs as it would for a
    // user. Combos truncate the value to an integer and buttons take nonzero as down. An unknown
    // name fails the test but leaves only this lambda, so the remaining edits still run.
    auto set = [&](const std::string& name, double value) {
        const int32_t i = env.editor->GetParamIndex(name);
        ASSERT_GE(i, 0) << name;
        const ParamBinding& b = env.editor->Registry.Entries()[size_t(i)].Binding;
        if (b.Slider)
            b.Slider->SetValueWrite(false, true, float(value), 0);
        else if (b.Combo)
            b.Combo->SetValue(int32_t(value));
        else if (b.Button)
            b.Button->SetState(value != 0);
    };
    // Section captions start with a space, so "Delay #1" finds " Delay #1". The first match with a
    // handler ends the search, and the failure below is reached only when none matches.
    auto click = [&](const std::string& caption) {
        for (const auto& page : form.PageControls)
            for (const auto& m : page)
                if (auto* s = dynamic_cast<XSection*>(m.View);
                    s && s->Caption == " " + caption && s->onClick) {
                    s->onClick();
                    return;
                }
        ADD_FAILURE() << caption;
    };
    // The fixed seed repeats the same edits in each run of a build; only their timing against the
    // audio thread varies. The generator belongs to this thread alone and needs no lock.
    std::mt19937 random(7);
    auto pick = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const std::vector<std::function<void()>> edits = {
        [&] { set("Chorus.Wet", random() % 3 == 0 ? 0.0 : pick(0.1, 1)); },
        [&] { set("Delay1.Wet", random() % 2 ? 0.0 : pick(0.1, 1)); },
        [&] { set("Reverb2.Wet", random() % 2 ? 0.0 : pick(0.1, 1)); },
        [&] { set("Phaser1.Wet", random() % 2 ? 0.0 : pick(0.1, 1)); },
        [&] { set("Phaser1.Flanger1", random() % 2); },
        [&] { set("Delay1.Matrix", random() % 2); },
        [&] { set("FXEngine.FXConfig", int(random() % 24)); },
        [&] { set("FXDevice1.Ratio", pick(0, 2)); },
        [&] { set("Phaser1.FX2CrossFade", pick(0, 1)); },
        [&] { set("Phaser1.ShapeLimit", pick(-1, 1)); },
        [&] { set("Chorus1A.ShapeLimit1", pick(-1, 1)); },
        [&] { set("Reverb12.DelayLines", int(random() % 16)); },
        [&] { set("Delay2.DelayLength", pick(0.1, 2)); },
        [&] { click("Delay #1"); },
        [&] { click("Phaser #2"); },
        [&] { click("Chorus #2 [B]"); },
        [&] { click("Reverb #1"); },
        [&] {
            // The modulus must equal the number of modes listed.
            const int modes[] = {0, 1, 2, 5, 9, 10};
            set("Voice.Engine", modes[random() % 6]);
        },
        [&] { set("Voice.ModRate", int(random() % 32)); },
        [&] { set("FXEngine.FXModRate", int(random() % 64)); },
        [&] { SetPartSample(form, 1, 1 + int(random() % 4), random() % 3 ? tone : std::string()); },
        [&] { set("Osc1.GrainDuration", pick(0.01, 0.2)); },
        [&] { set("Osc1.SampleStart", pick(-1, 1)); },
        [&] { set("Osc1.LoopStart", pick(-1, 1)); },
        [&] { set("Osc1.LoopLength", pick(0, 1)); },
        [&] { set("Voice.ArpMode", int(random() % 3)); },
        [&] { set("Vocoder.Bands", int(random() % 5) * 8); },
        [&] { set("Reverb1.Wet", pick(0.1, 1)); },
        [&] { set("Reverb1.AuxWet", pick(0.1, 1)); },
        [&] { set("Reverb1.AuxFeedback", pick(-0.9, 0.9)); },
        [&] { set("Osc.OscFM", random() % 4 != 0); },
        [&] { set("Osc1FM.FMInput2", 2 + int(random() % 2)); },
        [&] { set("Osc1FM.FMDelay2", pick(-8, 8)); },
    };
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        int k = 0;
        while (!stop.load()) {
            // Starts a note every eighth block, climbing from key 48 to 71: block 0 gives 48,
            // block 8 gives 49, block 184 gives 71 and block 192 is back at 48.
            if (k % 8 == 0) env.kit().note(0, 48 + (k / 8) % 24, 100, 0);
            env.kit().render();
            // One bad sample clears the flag for good, so a brief fault is still seen at the end.
            for (float x : env.kit().out(0))
                if (!std::isfinite(x)) finite.store(false);
            ++k;
            // Published after the block is rendered and checked, so the count covers finished
            // blocks only.
            blocks.store(k);
        }
    });
    for (int i = 0; i < 300; ++i) edits[random() % edits.size()]();
    // Runs while the audio thread is still rendering, and before the count is read, so that the
    // blocks awaited next follow it.
    form.RunDeferredEdits();
    // Four more blocks prove the renderer survived the edits. With 10 finished, block 11 may
    // already be under way, but 12 to 14 start after the last edit.
    const int before = blocks.load();
    while (blocks.load() < before + 4) std::this_thread::yield();
    stop.store(true);
    // The thread uses this function's locals by reference, so it must end before they go; after
    // the join the flag is final.
    audio.join();
    EXPECT_TRUE(finite.load());
}

// Both tests share the seed and the edit table and differ only in the engine string given to the
// environment.
TEST(EditorHooksRace, HooksRaceTheRendererWithDawThreading) {
    RunHooksWhileRendering(edtest::kMultiEngine);
}

TEST(EditorHooksRace, HooksRaceTheRendererWithTheDefaultThreading) {
    RunHooksWhileRendering("");
}

} // namespace
