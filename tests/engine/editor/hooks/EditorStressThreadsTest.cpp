// The editor, the host and the audio thread all at once, as a user with a DAW has them: the GUI
// thread clicks, drags, turns and types into the controls of every page through the window's own
// hit testing and now and then closes and reopens the window; a host thread automates random
// parameters with random values through the plug-in's entry and reads them back; the audio thread
// plays chords. Patches drift into every oscillator, filter and effect mode the controls and the
// automation reach. Under ThreadSanitizer nothing may race; everywhere the output stays finite.
// MV_STRESS_SECONDS sets the length of the whole run (both modes together); 3 s by default.
// MV_STRESS_SEED (0 by default) picks other clicks, notes and parameters, so that runs one after
// another cover more than the same sequence in another interleaving. MV_STRESS_SWEEP=1 has the host
// automate every parameter in turn instead of at random, so that a long run reaches each one.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "gui/XCombo.h"
#include "gui/XEdit.h"
#include "gui/XListBox.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XSection.h"
#include "gui/XSlider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using edtest::EditorEnv;
using Clock = std::chrono::steady_clock;

double StressSeconds() {
    const char* text = std::getenv("MV_STRESS_SECONDS");
    const double s = text ? std::atof(text) : 0.0;
    return s > 0.0 ? s : 3.0;
}

bool StressSweep() {
    const char* text = std::getenv("MV_STRESS_SWEEP");
    return text && std::atoi(text) != 0;
}

uint32_t StressSeed() {
    const char* text = std::getenv("MV_STRESS_SEED");
    return text ? uint32_t(std::strtoul(text, nullptr, 10)) : 0u;
}

// The controls the registry binds (what a host automates), by the parts a mouse reaches.
struct BoundControls {
    std::unordered_set<const void*> controls;
    explicit BoundControls(mv::XEditor& editor) {
        for (const mv::ParamItem e : editor.Registry.Entries()) {
            if (e.Binding.Slider) controls.insert(e.Binding.Slider);
            if (e.Binding.Combo) controls.insert(e.Binding.Combo);
            if (e.Binding.Button) controls.insert(e.Binding.Button);
        }
    }
    bool has(const void* c) const { return c != nullptr && controls.count(c) > 0; }
    // Whether a mouse or a key works a bound control through c.
    bool takes(ui::Control& c) const {
        if (auto* s = dynamic_cast<mv::XSlider*>(&c)) return has(s->Owner);
        if (auto* combo = dynamic_cast<mv::XCombo*>(&c)) return has(combo->Owner);
        if (auto* edit = dynamic_cast<mv::XEdit*>(&c)) return has(edit->SliderOwner);
        if (auto* b = dynamic_cast<mv::XParamButton*>(&c)) return has(b);
        return false;
    }
};

// The shown, enabled controls in the window's tree that work a bound control.
void Targets(ui::Control& c, const BoundControls& bound, std::vector<ui::Control*>& out) {
    for (ui::Control* child : c.children())
        if (child->visible() && child->enabledInTree()) Targets(*child, bound, out);
    if (c.width() > 0 && c.height() > 0 && bound.takes(c)) out.push_back(&c);
}

class EditorStressThreads : public testing::TestWithParam<std::string> {};

TEST_P(EditorStressThreads, ClicksAutomationAndChordsTogether) {
    const double seconds = StressSeconds() / 2.0; // the run's half: each mode has one
    const uint32_t seed = StressSeed();
    EditorEnv env(GetParam() + "[Boot]\r\nTimer=0\r\n", "Scale=100\r\nAutomation=1\r\n");
    ASSERT_NE(env.editor, nullptr);
    ASSERT_NE(env.form, nullptr);
    mvtest::EngineKit& kit = env.kit();
    vst::AEffect* effect = kit.effect;
    const int32_t count = kit.synth->ParameterCount;
    ASSERT_GT(count, mv::XSynthCore::kBaseParameters) << "the editor's parameters are declared";
    const BoundControls bound(*env.editor);
    ASSERT_GT(bound.controls.size(), 1000u);

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0}, bad{0}, sets{0};
    // The host's audio thread: chords of two to four notes on the first two channels, a new one
    // in one block of three, the last one released first. Blocks come at the host's pace (256
    // frames at 44.1 kHz), and when rendering takes longer, with a short gap between them.
    std::thread audio([&] {
        std::mt19937 rng(11 + seed * 3);
        int keys[4] = {}, held = 0, channel = 0;
        const auto period = std::chrono::microseconds(5805), gap = std::chrono::microseconds(500);
        while (!stop.load()) {
            const auto began = Clock::now();
            if (rng() % 3 == 0) {
                const auto at = int32_t(rng() % 200);
                for (int k = 0; k < held; ++k) kit.send(uint8_t(0x80 | channel), uint8_t(keys[k]), 0, at);
                channel = int(rng() % 2);
                held = 2 + int(rng() % 3);
                const int root = 30 + int(rng() % 60);
                for (int k = 0; k < held; ++k) {
                    keys[k] = root + k * (3 + int(rng() % 3));
                    kit.note(channel, keys[k], 40 + int(rng() % 88), at);
                }
            }
            kit.render();
            for (int c = 0; c < 2; ++c)
                for (float x : kit.out(c))
                    if (!std::isfinite(x)) ++bad;
            ++blocks;
            std::this_thread::sleep_until(std::max(began + period, Clock::now() + gap));
        }
        for (int k = 0; k < held; ++k) kit.send(uint8_t(0x80 | channel), uint8_t(keys[k]), 0, 0);
        kit.render();
    });
    // The host's automation, as a DAW's lanes send it: four random parameters to random values
    // before each block, one of them read back and shown.
    std::thread host([&] {
        std::mt19937 rng(23 + seed * 3);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        int64_t seen = 0;
        const bool sweep = StressSweep();
        uint32_t next = seed;
        while (!stop.load()) {
            if (blocks.load() == seen) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            seen = blocks.load();
            for (int k = 0; k < 4; ++k) {
                const uint32_t pick = sweep ? next++ : uint32_t(rng());
                const auto index = int32_t(1 + pick % uint32_t(count - 1));
                effect->setParameter(effect, index, value(rng));
                if (k == 0) {
                    (void)effect->getParameter(effect, index);
                    char text[64] = {};
                    effect->dispatcher(effect, vst::effGetParamDisplay, index, 0, text, 0.0f);
                }
                ++sets;
            }
        }
    });

    // The GUI thread: the user's hand, and the host's idle calls.
    std::mt19937 rng(5 + seed * 3);
    mv::TEditorForm* form = env.form;
    int64_t actions = 0, worked = 0, reopened = 0;
    std::vector<ui::Control*> targets;
    bool stale = true;
    const auto start = Clock::now();
    const auto until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto limit = start + std::chrono::seconds(600);
    // The window closes three times a run, at most 5 s apart.
    const auto closeEvery = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(seconds / 3.0, 5.0)));
    auto nextClose = start + closeEvery;
    auto idle = [&](uint32_t ms) {
        kit.dispatch(vst::effEditIdle);
        env.advance(ms);
    };
    // A loaded machine may spend the whole run in a few slow edits: it goes on until the window
    // has been reopened once.
    while ((Clock::now() < until || blocks.load() < 20 || worked < 20 || reopened == 0) &&
           Clock::now() < limit) {
        ++actions;
        if (Clock::now() >= nextClose) {
            nextClose += closeEvery;
            // The window closed for a while (automation then goes through the cells), and opened again.
            kit.dispatch(vst::effEditClose);
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 200));
            kit.dispatch(vst::effEditOpen);
            env.pump();
            // A closed window is freed: the reopened one is another form, for the kit's helpers too.
            form = env.form = env.editor->EditorForm();
            ASSERT_NE(form, nullptr);
            ++reopened;
            stale = true;
        }
        if (actions % 25 == 1) {
            // Another page or view: its button, left (next view) or right (the extra view); in the
            // multi mode now and then the "Osc" header, which turns the part buttons into the
            // wavetable pages' and back.
            if (!kit.synth->SingleEngine() && rng() % 8 == 0) {
                form->SelectPage(mv::OscPage);
                env.pump();
                for (ui::Control* c : form->PageContainers[mv::OscPage]->children())
                    if (auto* s = dynamic_cast<mv::XSection*>(c); s && s->Caption == "Osc" && s->visible()) {
                        env.backend->click(*form, s->toForm({5, 3}));
                        env.pump();
                        break;
                    }
            } else {
                std::vector<int> buttons;
                for (int b = 0; b < int(form->PageButtons.size()); ++b)
                    if (form->PageButtons[size_t(b)] && form->PageButtons[size_t(b)]->visible())
                        buttons.push_back(b);
                ASSERT_FALSE(buttons.empty());
                env.clickButton(buttons[rng() % buttons.size()],
                                rng() % 4 == 0 ? ui::MouseButton::Right : ui::MouseButton::Left);
            }
            stale = true;
        }
        if (stale) {
            targets.clear();
            Targets(*form, bound, targets);
            stale = false;
        }
        if (targets.empty()) {
            idle(5);
            continue;
        }
        ui::Control& c = *targets[rng() % targets.size()];
        const ui::Point mid = c.toForm({c.width() / 2, c.height() / 2});
        if (mid.x < 0 || mid.y < 0 || mid.x >= form->width() || mid.y >= form->height()) continue;
        ++worked;
        // A combo's pick or a button may rebuild the page's controls, c among them.
        const bool slider = dynamic_cast<mv::XSlider*>(&c) != nullptr;
        const unsigned how = rng() % 8;
        if (how == 0) {
            env.backend->wheel(*form, mid, rng() % 2 ? 1 : -1);
        } else if (slider) {
            // A drag along the bar.
            env.backend->mouseDown(*form, {c.toForm({0, 0}).x + int(rng() % uint32_t(c.width())), mid.y});
            env.pump();
            for (int k = 0; k < 3; ++k) {
                env.backend->mouseMove(*form, {c.toForm({0, 0}).x + int(rng() % uint32_t(c.width())), mid.y});
                env.pump();
            }
            env.backend->mouseUp(*form, {c.toForm({0, 0}).x + int(rng() % uint32_t(c.width())), mid.y});
        } else if (auto* combo = dynamic_cast<mv::XCombo*>(&c)) {
            // Its list dropped, and a row of it picked.
            env.backend->click(*form, mid);
            env.pump();
            if (combo->ListBox && combo->ListBox->visible()) {
                mv::XListBox& list = *combo->ListBox;
                env.backend->click(*form, list.toForm({list.width() / 2,
                                                       int(rng() % uint32_t(std::max(1, list.height())))}));
            }
        } else if (auto* edit = dynamic_cast<mv::XEdit*>(&c)) {
            // A value typed into the field.
            env.backend->click(*form, mid);
            env.pump();
            edit->setText(std::to_string(int(rng() % 200) - 50));
            env.backend->typeKey(ui::vk::Return);
        } else {
            env.backend->click(*form, mid, rng() % 6 == 0 ? ui::MouseButton::Right : ui::MouseButton::Left);
        }
        env.pump();
        stale = rng() % 4 == 0 || !slider;
        // Longer than a double click takes: the next click is a click of its own.
        idle(600 + rng() % 200);
    }
    const double ran = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    host.join();
    audio.join();
    std::printf("[ stress   ] seed %u, %.1f s: %lld blocks, %lld parameters set, %lld controls worked, %lld "
                "reopenings\n",
                unsigned(seed), ran, static_cast<long long>(blocks.load()),
                static_cast<long long>(sets.load()), static_cast<long long>(worked),
                static_cast<long long>(reopened));
    env.form = env.editor->EditorForm();
    EXPECT_GE(blocks.load(), 20) << "after " << worked << " controls worked";
    EXPECT_GE(worked, 20);
    EXPECT_GT(sets.load(), 100);
    EXPECT_GT(reopened, 0) << "the window was never closed";
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(env.exceptions.empty()) << env.exceptions.front();
}

INSTANTIATE_TEST_SUITE_P(Threading, EditorStressThreads, testing::Values(std::string(), edtest::kMultiEngine),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("SingleEngine") : std::string("Multi");
                         });

} // namespace
