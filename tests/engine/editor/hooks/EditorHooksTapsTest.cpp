// The reverb tap sliders and the quantize read hook, driven through the controls the pages build.
#include "tests/engine/editor/support/SoundingEditor.h"

#include "engine/dsp/effects/XChorus.h"
#include "engine/dsp/effects/XDelay.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
#include "engine/dsp/effects/XReverb.h"
#include "gui/XParamSlider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using namespace mv;

// A moved tap is a new line length: the network is built again under the part lock and the
// reverb renders on from it. An output level is read as the reverb runs, and a tap past the
// lines built sets no length: nothing is rebuilt.
TEST(EditorHooksTaps, TapPositionsRebuildTheNetworkAndLevelsDoNot) {
    edtest::SoundingEditor fx;
    XPatch& p = fx.p;
    ASSERT_NE(p.Reverb, nullptr);
    ReverbState& s = p.Reverb->State();
    fx.set("Reverb12.EarlyLines", 4); // a fresh patch has no early lines
    ASSERT_GT(s.Early[1].Length[0], 0);
    const struct {
        const char* Name;
        float Value;
        float* Cell;
        std::function<int32_t()> Length; // the line length the tap sets, or none for a level
    } cases[] = {
        {"Reverb1.EarlyTap2", 0.9f, &p.ReverbEarlyCombTap[1], [&] { return s.Early[1].Length[0]; }},
        {"Reverb2.EarlyTap2", 0.2f, &p.AuxReverbEarlyCombTap[1], [&] { return s.Early[1].Length[2]; }},
        {"Reverb1.DelayTap2", 0.9f, &p.ReverbCombTap[1], [&] { return s.Comb[1].Length[0]; }},
        {"Reverb2.DelayTap2", 0.2f, &p.AuxReverbCombTap[1], [&] { return s.Comb[1].Length[2]; }},
        {"Reverb1.FilterTap2", 0.9f, &p.ReverbAllPassTap[1], [&] { return s.AllPass[1].Length[0]; }},
        {"Reverb2.FilterTap2", 0.2f, &p.AuxReverbAllPassTap[1], [&] { return s.AllPass[1].Length[2]; }},
        {"Reverb1.EarlyOut2", 3.0f, &p.ReverbEarlyCombOut[1], nullptr},
        {"Reverb2.DelayOut2", -2.0f, &p.AuxReverbCombOut[1], nullptr},
        {"Reverb1.FilterOut2", 0.25f, &p.ReverbAllPassOut[1], nullptr},
        {"Reverb2.FilterTapOut2", 0.75f, &p.AuxReverbAllPassTapOut[1], nullptr},
        // Taps past the lines built: nothing to rebuild.
        {"Reverb1.EarlyTap16", 0.9f, &p.ReverbEarlyCombTap[15], nullptr},
        {"Reverb2.DelayTap16", 0.9f, &p.AuxReverbCombTap[15], nullptr},
    };
    for (const auto& c : cases) {
        const int32_t before = c.Length ? c.Length() : 0;
        const void* network = p.Reverb->NetworkBlock();
        fx.locks = 0;
        fx.set(c.Name, c.Value);
        EXPECT_FLOAT_EQ(*c.Cell, c.Value) << c.Name;
        if (c.Length) {
            EXPECT_EQ(fx.locks, 1) << c.Name;
            EXPECT_NE(c.Length(), before) << c.Name << ": the line kept the old tap's length";
        } else {
            EXPECT_EQ(fx.locks, 0) << c.Name;
            EXPECT_EQ(p.Reverb->NetworkBlock(), network) << c.Name;
        }
        fx.env.kit().render(); // the part renders on from the network it has
    }
}

// The slider shows 8191 minus the low 13 bits, the bits the renderer masks its index with, for
// words a file or another editor left with higher bits set; typing stores the inverted form with
// bit 13 as it was.
TEST(EditorHooksTaps, QuantizeShowsTheLowBitsTheRendererUses) {
    edtest::SoundingEditor ed;
    XPatch& p = ed.p;
    TEditorForm& f = *ed.env.form;
    const struct {
        const char* Name;
        int32_t* Cell;
        int32_t Stored;
        float Shown;
    } cases[] = {
        {"LFO2.Quantize", &p.LfoQuantize[1], 0x2000 + 8191, 0.0f},
        {"AuxLFO4.Quantize", &p.AuxLfoQuantize[3], int32_t(0xFFFFC000u) | 100, 8091.0f},
        {"Env3.Quantize", &p.EnvQuantize[2], 0x4000 | 0x2000 | 8000, 191.0f},
        {"AuxEnv1.Quantize", &p.AuxEnvQuantize[0], -1, 0.0f},
    };
    for (const auto& c : cases) {
        const ParamBinding& b = ed.binding(c.Name);
        ASSERT_NE(b.Slider, nullptr) << c.Name;
        *c.Cell = c.Stored;
        f.RefreshPages(false, &p, TEditorForm::kAllPages, TEditorForm::kAllPages);
        EXPECT_EQ(b.Slider->Value, c.Shown) << c.Name;
        ed.set(c.Name, 100);
        EXPECT_EQ(*c.Cell, (c.Stored & 0x2000) | 8091) << c.Name;
        f.RefreshPages(false, &p, TEditorForm::kAllPages, TEditorForm::kAllPages);
        EXPECT_EQ(b.Slider->Value, 100.0f) << c.Name;
    }
}

} // namespace

namespace {

using namespace mv;

// The cell index of a control's field inside a patch array.
template <class T>
int32_t CellIndex(const edtest::SoundingEditor& ed, const ParamBinding& b, const T& field) {
    const auto begin = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&ed.p);
    return int32_t((b.Slider->Offset - begin) / int32_t(sizeof(float)));
}

// A start phase typed while the part sounds moves the running LFO to it, under the part lock; each
// typed phase differs from where the LFO stands, so a phase left alone shows.
TEST(EditorHooksTaps, StartPhasesMoveTheRunningLfos) {
    edtest::SoundingEditor fx;
    XPatch& p = fx.p;
    ASSERT_NE(p.Chorus, nullptr);
    ASSERT_NE(p.Phaser, nullptr);
    for (int i = 0; i < 8; ++i) fx.env.kit().render();
    ChorusState& chorus = p.Chorus->State();
    const struct {
        const char* Name;
        float Value;
        std::function<float(int32_t)> Running; // the running phase of the control's cell
        const void* Field;
    } cases[] = {
        {"Chorus1A.StartPhase1", 0.3f, [&](int32_t i) { return chorus.Group[i / 4].Phase1[i % 4]; },
         &p.ChorusStartPhase1},
        {"Chorus3B.StartPhase2", 0.7f, [&](int32_t i) { return chorus.Group[i / 4].Phase2[i % 4]; },
         &p.ChorusStartPhase2},
        {"Phaser1.StartPhaseL", 0.15f, [&](int32_t i) { return p.Render.PhaserLfoPhase[i]; },
         &p.PhaserStartPhase},
        {"Phaser2.StartPhaseR", 0.85f, [&](int32_t i) { return p.Render.PhaserLfoPhase[i]; },
         &p.PhaserStartPhase},
    };
    for (const auto& c : cases) {
        const ParamBinding& b = fx.binding(c.Name);
        ASSERT_NE(b.Slider, nullptr) << c.Name;
        const int32_t i = CellIndex(fx, b, *static_cast<const float(*)[4]>(c.Field));
        ASSERT_GE(i, 0) << c.Name;
        fx.locks = 0;
        fx.set(c.Name, c.Value);
        EXPECT_EQ(fx.locks, 1) << c.Name;
        EXPECT_FLOAT_EQ(c.Running(i), c.Value) << c.Name;
        fx.env.kit().render();
    }
}

} // namespace
