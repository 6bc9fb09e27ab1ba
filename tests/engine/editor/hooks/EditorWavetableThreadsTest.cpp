// The wavetable pages' rebuilds on the editor's thread while notes play the tables on the audio
// thread: generator harmonics, the part wavetables' settings, Update and a sample import. A table
// voices read is replaced only under the part lock, a generator is swapped in under it and its old
// block given back after; ThreadSanitizer runs this.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/dsp/control/ControlModules.h"
#include "gui/XButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "tests/engine/dsp/samples/WavFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using edtest::EditorEnv;
using namespace mv;

constexpr int32_t kTables = int32_t(offsetof(XPatch, PartWavetables));

template <class T>
T* Bound(TEditorForm& f, int w, int32_t offset) {
    for (const auto& m : f.PageControls[size_t(WT1Page + w - 1)])
        if (auto* c = dynamic_cast<T*>(m.View); c && c->Offset == offset) return c;
    return nullptr;
}

TEST(EditorWavetableThreads, GeneratorAndWavetableEditsWhileVoicesPlayThem) {
    EditorEnv env(edtest::kMultiEngine);
    ASSERT_NE(env.form, nullptr);
    TEditorForm& f = *env.form;
    XPatch& p = *f.CurrentPatch();
    mvtest::TempDir dir;
    std::vector<int> saw;
    for (int i = 0; i < 2048; ++i) saw.push_back((i % 128) * 400 - 25600);
    const std::string tone = dir.write("saw.wav", mv::test::Mono16(saw));
    // Oscillators 1 and 2 play generator 2, oscillators 3 and 4 part wavetable 3.
    f.ApplyPatchEdit(
        false,
        [&] {
            p.OscMode = 1;
            p.OscWaveform[0] = p.OscWaveform[1] = 253 + 1;
            p.OscWaveform[2] = p.OscWaveform[3] = 512 + 2;
            p.PartWavetables.Source[2] = 1; // "File"
        },
        0, 0);
    mvtest::EngineKit& kit = env.kit();
    kit.preparePart(1, true, false, 8, true);
    InstallControlModules();
    for (const auto& m : f.PageControls[OscPage])
        if (auto* s = dynamic_cast<XSection*>(m.Control); s && s->Name == "Osc") s->onClick();
    ASSERT_TRUE(f.WavetableMode);
    env.clickButton(SelectorSlot(2));
    env.clickButton(SelectorSlot(3));
    std::vector<XParamSlider*> harmonics;
    for (int n = 1; n < 16; ++n)
        if (auto* s =
                Bound<XParamSlider>(f, 2, int32_t(offsetof(XPatch, GeneratorHarmonics)) + (128 + n) * 4))
            harmonics.push_back(s);
    auto* count = Bound<XParamSlider>(f, 3, kTables + int32_t(offsetof(XPartWavetables, Count)) + 8);
    auto* bandlimit = Bound<XParamCombo>(f, 3, kTables + int32_t(offsetof(XPartWavetables, Bandlimit)) + 8);
    auto* size = Bound<XParamCombo>(f, 3, kTables + int32_t(offsetof(XPartWavetables, Bits)) + 8);
    ASSERT_EQ(harmonics.size(), 15u);
    ASSERT_TRUE(count && bandlimit && size);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, bad{0};
    std::thread audio([&] {
        for (int i = 0; !stop.load(); ++i) {
            if (i % 16 == 0) kit.note(0, 40 + (i / 16) % 40, 100, 0);
            if (i % 16 == 12) kit.note(0, 40 + (i / 16) % 40, 0, 0);
            kit.render();
            for (float x : kit.out(0))
                if (!std::isfinite(x)) bad.fetch_add(1);
            blocks.fetch_add(1);
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            if (t.joinable()) t.join();
        }
    } join{stop, audio};

    std::mt19937 rng(40);
    int edits = 0;
    // Until the renderer has gone through enough blocks beside the edits (a minute only against a
    // hang: a loaded machine renders slowly).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((edits < 200 || blocks.load() < 40) && std::chrono::steady_clock::now() < limit) {
        switch (rng() % 6) {
        case 0:
        case 1:
            harmonics[rng() % harmonics.size()]->SetValueWrite(
                false, true, std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng), 0);
            break;
        case 2:
            count->SetValueWrite(false, true, float(1 + rng() % 8), 0);
            break;
        case 3:
            bandlimit->SetValue(int32_t(1 + rng() % 8));
            break;
        case 4:
            size->SetValue(int32_t(6 + rng() % 4));
            break;
        case 5:
            f.SetWavetableSample(3, rng() % 2 ? tone : std::string());
            break;
        }
        if (rng() % 16 == 0) f.RebuildCurrentWavetables(true);
        ++edits;
    }
    stop = true;
    if (audio.joinable()) audio.join();
    EXPECT_GE(edits, 200);
    EXPECT_GE(blocks.load(), 40);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(p.EditLock.load(), 0);
    EXPECT_NE(p.GeneratorWaves[1].Data, nullptr);
}

} // namespace
