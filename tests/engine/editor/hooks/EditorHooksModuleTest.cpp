// The module switches under the oscillators, clicked in the editor window: the cycling buttons'
// captions and down states over whole cycles both ways, the voice kernel the FilterH button and
// its letter keys choose (in the slot, in the part's voice plan and in the sound), filter B's
// flavours, and the voice state a switch clears in every bound voice.
#include "engine/dsp/prepare/RoutineSelection.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/patch/PatchInit.h"
#include "gui/EditorSettings.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XSection.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include "platform/ui/Keys.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;

mv::XParamButton* ModuleButton(mv::TEditorForm& f, const std::string& name) {
    for (const auto& m : f.PageControls[size_t(mv::OscPage)])
        if (auto* b = dynamic_cast<mv::XParamButton*>(m.View);
            b && (b->Name.ends_with(name) || b->Caption == name))
            return b;
    return nullptr;
}

// Shows the Osc/Main view that holds the button, then clicks it with the mouse button.
void ClickModule(EditorEnv& env, mv::XParamButton& b, ui::MouseButton mb = ui::MouseButton::Left) {
    if (env.shownContainer() != mv::OscPage) env.clickButton(mv::OscPage);
    for (int i = 0; i < 3 && !b.visible(); ++i) env.clickButton(mv::OscPage);
    ASSERT_TRUE(b.visible()) << b.Name;
    env.backend->click(*env.form, b.toForm({4, 4}), mb);
    env.pump();
    env.advance(600); // the next click is no double click
}

struct CycleCase {
    const char* Name;
    int32_t mv::XPatch::*Field;
    int32_t Start;
    bool Right;
    std::vector<int32_t> Values;       // after each click
    std::vector<const char*> Captions; // after each click
};

TEST(EditorHooksModule, CyclingButtonsStepTheirModesBothWaysWithCaptionsAndDownStates) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    const CycleCase cases[] = {
        {"Vector",
         &mv::XPatch::VectorMode,
         0,
         false,
         {1, 2, 3, 0},
         {"Vector", "Vector/Mix", "Vector+Mix", "Vector"}},
        {"Vector",
         &mv::XPatch::VectorMode,
         0,
         true,
         {3, 2, 1, 0},
         {"Vector+Mix", "Vector/Mix", "Vector", "Vector"}},
        // The comb drops its input flags first.
        {"Comb", &mv::XPatch::CombMode, 0xC1, false, {2, 3, 0, 1}, {"Comb/2", "Comb/3", "Comb", "Comb/1"}},
        {"Comb", &mv::XPatch::CombMode, 0x40, true, {3, 2, 1, 0}, {"Comb/3", "Comb/2", "Comb/1", "Comb"}},
        {"Morph", &mv::XPatch::MorphFilterMode, 0, false, {1, 2, 0}, {"Morph/Pre", "Morph/Post", "Morph"}},
        {"Morph", &mv::XPatch::MorphFilterMode, 0, true, {2, 1, 0}, {"Morph/Post", "Morph/Pre", "Morph"}},
        {"Shaper", &mv::XPatch::ShaperMode, 0, false, {1, 2, 0}, {"Shaper/1", "Shaper/2", "Shaper"}},
        {"Shaper", &mv::XPatch::ShaperMode, 0, true, {2, 1, 0}, {"Shaper/2", "Shaper/1", "Shaper"}},
        {"Comp", &mv::XPatch::CompressorMode, 0, false, {1, 2, 0}, {"Comp", "Limiter", "Comp"}},
        {"Comp", &mv::XPatch::CompressorMode, 0, true, {2, 1, 0}, {"Limiter", "Comp", "Comp"}},
        // A value no ring holds starts the ring again.
        {"Shaper", &mv::XPatch::ShaperMode, 7, false, {0, 1}, {"Shaper", "Shaper/1"}},
    };
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.Right ? " right" : " left") + " from " +
                     std::to_string(c.Start));
        mv::XParamButton* b = ModuleButton(f, c.Name);
        ASSERT_NE(b, nullptr);
        p.*c.Field = c.Start;
        f.RefreshPages(false, &p, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
        for (size_t i = 0; i < c.Values.size(); ++i) {
            ClickModule(env, *b, c.Right ? ui::MouseButton::Right : ui::MouseButton::Left);
            EXPECT_EQ(p.*c.Field, c.Values[i]) << "click " << i + 1;
            EXPECT_EQ(b->Caption, c.Captions[i]) << "click " << i + 1;
            EXPECT_EQ(b->Down, c.Values[i] != 0) << "click " << i + 1;
        }
        // A refresh shows the same.
        f.RefreshPages(false, &p, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
        EXPECT_EQ(b->Caption, c.Captions.back());
        EXPECT_EQ(b->Down, c.Values.back() != 0);
    }
}

// Choosing an FM algorithm on Osc/Main marks the operators it uses: their headers on both QFM
// pages are drawn in the auxiliary colour, the others in the section colour.
TEST(EditorHooksModule, TheAlgorithmMarksTheOperatorsItUsesOnBothQfmPages) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    mv::XParamCombo* algorithm = nullptr;
    for (const auto& m : f.PageControls[size_t(mv::OscPage)])
        if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View);
            c && c->Offset == int32_t(offsetof(mv::XPatch, OperatorAlgorithm)))
            algorithm = c;
    ASSERT_NE(algorithm, nullptr);
    std::vector<mv::XSection*> headers[2][9];
    for (int page : {0, 1})
        for (const auto& m : f.PageControls[size_t(page == 0 ? mv::OperatorPage1 : mv::OperatorPage2)])
            if (auto* h = dynamic_cast<mv::XSection*>(m.View))
                for (int n = 1; n <= 8; ++n)
                    if (h->Caption == " OP #" + std::to_string(n)) headers[page][n].push_back(h);
    const ui::Color aux = ui::Color(mv::EditorSettings().AuxColor1),
                    plain = mv::EditorSettings().SectionColor;
    ASSERT_NE(aux, plain);
    const struct {
        int32_t Algorithm;
        const char* Marked; // operators 1..8
    } cases[] = {{32, "11111100"}, {5, "10101000"}, {19, "10011000"}, {0, "00000000"}, {40, "11110000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Algorithm);
        if (env.shownContainer() != mv::OscPage) env.clickButton(mv::OscPage);
        int item = -1;
        for (size_t i = 0; i < algorithm->Combo->Items.size(); ++i)
            if (algorithm->Combo->Items[i].Value == c.Algorithm) item = int(i);
        ASSERT_GE(item, 0);
        algorithm->SetIndex(item);
        env.pump();
        EXPECT_EQ(p.OperatorAlgorithm, c.Algorithm);
        for (int page : {0, 1}) {
            // The pages as the user swaps to them (Shift on the oscillator buttons), drawn.
            env.clickButton(page == 0 ? mv::OscPage : mv::AuxOscPage, ui::MouseButton::Left,
                            ui::shift::Shift);
            ASSERT_EQ(env.shownContainer(), page == 0 ? mv::OperatorPage1 : mv::OperatorPage2);
            const ui::Bitmap shot = f.picture();
            for (int n = 1; n <= 8; ++n) {
                ASSERT_FALSE(headers[page][n].empty()) << n;
                for (mv::XSection* h : headers[page][n]) {
                    if (!h->visible()) continue;
                    const ui::Color want = c.Marked[n - 1] == '1' ? aux : plain;
                    EXPECT_EQ(h->color(), want) << "page " << page << " operator " << n;
                    const ui::Point at = h->toForm({1, 1});
                    EXPECT_EQ(shot.pixel(at.x, at.y) & 0xFFFFFF, want & 0xFFFFFF)
                        << "drawn: page " << page << " operator " << n;
                }
            }
            env.clickButton(page == 0 ? mv::OscPage : mv::AuxOscPage, ui::MouseButton::Left,
                            ui::shift::Shift);
        }
    }
}

TEST(EditorHooksModule, FilterHStepsItsRingAndLetterKeysAndChoosesTheKernel) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    mv::XParamButton* h = ModuleButton(f, "FilterH");
    ASSERT_NE(h, nullptr);
    auto expectKernel = [&](int32_t v) {
        EXPECT_EQ(p.AuxFilterType, v);
        EXPECT_EQ(h->Caption, mv::HyperFilterCaption(v));
        EXPECT_EQ(h->Down, v != 0);
        const mv::XVoiceRoutine k = mv::Routine(mv::KernelChoice(v));
        EXPECT_EQ(p.DspSlots.Kernel, k);
        EXPECT_EQ(p.VoicePlan.Kernel, k) << "the voices call the new kernel";
    };
    const int32_t ring[] = {1, 9, 4, 5, 2, 3, 6, 7, 8, 0};
    for (int32_t v : ring) {
        ClickModule(env, *h);
        expectKernel(v);
    }
    const int32_t back[] = {8, 7, 6, 3, 2, 5, 4, 9, 1, 0};
    for (int32_t v : back) {
        ClickModule(env, *h, ui::MouseButton::Right);
        expectKernel(v);
    }
    // The captions of the table, and a value outside it.
    const std::pair<int32_t, const char*> captions[] = {
        {0, "FilterC"},    {1, "FilterC"},    {2, "FilterX/12"}, {3, "FilterX/24"},
        {4, "FilterQ/12"}, {5, "FilterQ/24"}, {6, "FilterA/12"}, {7, "FilterC/12"},
        {8, "FilterH/12"}, {9, "FilterH"},    {12, "FilterC"},   {-1, "FilterC"}};
    for (auto [v, text] : captions) EXPECT_STREQ(mv::HyperFilterCaption(v), text) << v;
    // Letter keys held at the click toggle within their pair.
    const std::pair<int, std::vector<int32_t>> keys[] = {
        {'Q', {4, 5, 4}}, {'A', {0, 6, 0}}, {'C', {1, 7, 1}}, {'H', {9, 8, 9}}, {'X', {2, 3, 2}}};
    for (const auto& [key, values] : keys) {
        SCOPED_TRACE(char(key));
        env.backend->setAsyncKey(key, true);
        for (int32_t v : values) {
            ClickModule(env, *h);
            expectKernel(v);
        }
        env.backend->setAsyncKey(key, false);
    }
    // Outside the ring: one step as an unsigned number, either way.
    EXPECT_EQ(mv::NextHyperFilter(12, false, 0), 3);
    EXPECT_EQ(mv::NextHyperFilter(12, true, 0), 1);
    EXPECT_EQ(mv::NextHyperFilter(-1, false, 0), int32_t((0xFFFFFFFFu + 1u) % 10u));
    EXPECT_EQ(mv::NextHyperFilter(-1, true, 0), int32_t(0xFFFFFFFEu % 10u));
}

// The voices' random start (phases, drift, noise) from a fixed sequence: through a resonant
// filter, free draws let two renders of one patch drift apart by a few per cent.
uint32_t fixedDraw = 0;
uint32_t FixedDraw(uint32_t range) {
    fixedDraw = fixedDraw * 1664525u + 1013904223u;
    return range ? (fixedDraw >> 8) % range : 0;
}
struct FixedDraws {
    FixedDraws() {
        fixedDraw = 1;
        mv::SetPatchRandom(FixedDraw);
    }
    ~FixedDraws() { mv::SetPatchRandom(nullptr); }
};

// The sound of one note through filter A, low and resonant, after `clicks` left clicks on FilterH.
std::vector<float> NoteThroughKernel(int clicks) {
    FixedDraws draws;
    EditorEnv env;
    mv::TEditorForm& f = *env.form;
    mvtest::EngineKit& kit = env.kit();
    mv::XParamButton* h = ModuleButton(f, "FilterH");
    mv::XParamButton* a = ModuleButton(f, "FilterA");
    if (!h || !a) return {};
    mv::XPatch& p = *f.CurrentPatch();
    for (int l = 0; l < 4; ++l) {
        p.AuxFilterCutoff[l] = 600.0f;
        p.AuxFilterReso12[l] = p.AuxFilterReso24[l] = 0.6f;
        p.FilterAuxInput[l] = 1.0f; // filter B hears filter A
    }
    p.FilterMode = 1;
    f.ApplyPatchEdit(false, {}, 0, 0);
    if (!a->Down) ClickModule(env, *a);
    for (int i = 0; i < clicks; ++i) ClickModule(env, *h);
    kit.preparePart(1, true, false, 4, true);
    kit.note(0, 48, 100, 0);
    std::vector<float> out;
    for (int i = 0; i < 8; ++i) {
        kit.render();
        out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
    }
    return out;
}

TEST(EditorHooksModule, TheKernelChoiceChangesTheSound) {
    const std::vector<float> a = NoteThroughKernel(0), again = NoteThroughKernel(0);
    const std::vector<float> h = NoteThroughKernel(2); // FilterH
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), again.size());
    ASSERT_EQ(a.size(), h.size());
    double energy = 0, noise = 0, diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_TRUE(std::isfinite(h[i]));
        energy += double(a[i]) * a[i];
        noise += double(a[i] - again[i]) * (a[i] - again[i]);
        diff += double(a[i] - h[i]) * (a[i] - h[i]);
    }
    EXPECT_GT(energy, 1e-6);
    // With the same draws two renders of one patch agree (worker threads may round apart).
    EXPECT_LT(noise, 1e-9 * energy);
    EXPECT_GT(diff, 1e-3 * energy) << "kernel H sounds other than kernel A";
    EXPECT_GT(diff, 100 * noise);
}

TEST(EditorHooksModule, FilterBTakesItsFlavourFromTransistorAndDiode) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    mv::XParamButton* fb = ModuleButton(f, "FilterB");
    mv::XParamButton* tr = ModuleButton(f, "Transistor");
    mv::XParamButton* di = ModuleButton(f, "Diode LPF");
    ASSERT_TRUE(fb && tr && di);
    auto reset = [&] {
        p.FilterMode = 0;
        p.FilterModeFlags[0] = p.FilterModeFlags[1] = 0;
        f.RefreshPages(false, &p, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
    };
    // FilterB on with neither flag: the transistor.
    reset();
    ClickModule(env, *fb);
    EXPECT_EQ(p.FilterMode, 1);
    EXPECT_EQ(p.FilterModeFlags[0], 1);
    EXPECT_TRUE(tr->Down);
    EXPECT_EQ(p.Derived.FilterModeWord & 0x3F, 1);
    // The diode while FilterB is off: mode 2, FilterB down.
    reset();
    ClickModule(env, *di);
    EXPECT_EQ(p.FilterMode, 2);
    EXPECT_TRUE(fb->Down);
    EXPECT_FALSE(tr->Down);
    EXPECT_EQ(p.Derived.FilterModeWord & 0x3F, 2);
    // Both flavours, then the diode off again: the transistor alone.
    ClickModule(env, *tr);
    EXPECT_EQ(p.FilterMode, 3);
    ClickModule(env, *di);
    EXPECT_EQ(p.FilterMode, 1);
    // A refresh reads the flags back into the two buttons.
    f.RefreshPages(false, &p, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
    EXPECT_TRUE(tr->Down);
    EXPECT_FALSE(di->Down);
    // FilterB off keeps the flags; on again takes them.
    ClickModule(env, *fb);
    EXPECT_EQ(p.FilterMode, 0);
    ClickModule(env, *fb);
    EXPECT_EQ(p.FilterMode, 1);
}

struct ClearCase {
    const char* Button;
    float* (*Cell)(mv::XVoice&);
};

TEST(EditorHooksModule, ASwitchedModuleRestartsFromSilenceInEveryBoundVoice) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& p = *f.CurrentPatch();
    env.kit().preparePart(1, true, false, 4, true);
    env.kit().note(0, 60, 100, 0);
    env.kit().note(0, 64, 100, 0);
    env.kit().render();
    ASSERT_GE(p.LastVoice, 1);
    const ClearCase cases[] = {
        {"Mixer", [](mv::XVoice& v) { return &v.Mixer.Dc[1]; }},
        {"Balancer", [](mv::XVoice& v) { return &v.Mixer.Balancer.Lanes[2]; }},
        {"Noise", [](mv::XVoice& v) { return &v.Mixer.Noise.Lanes[0]; }},
        {"RingMod", [](mv::XVoice& v) { return &v.RingMod.Output.Lanes[3]; }},
        {"FilterA", [](mv::XVoice& v) { return &v.AuxFilter.Band12[0]; }},
        {"FilterB", [](mv::XVoice& v) { return &v.MainFilter.S3[1]; }},
        {"Comb", [](mv::XVoice& v) { return &v.Comb.Damp[2]; }},
        {"Morph", [](mv::XVoice& v) { return &v.Morph.W1[3][0]; }},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.Button);
        mv::XParamButton* b = ModuleButton(f, c.Button);
        ASSERT_NE(b, nullptr);
        for (int k = 0; k <= p.LastVoice; ++k)
            if (p.BoundVoices[k]) *c.Cell(*p.BoundVoices[k]) = 0.5f;
        ClickModule(env, *b);
        for (int k = 0; k <= p.LastVoice; ++k)
            if (p.BoundVoices[k]) {
                EXPECT_EQ(*c.Cell(*p.BoundVoices[k]), 0.0f) << "voice " << k;
            }
        EXPECT_EQ(p.EditLock.load(), 0) << "the lock is released";
    }
    // The comb's lines exist in every voice once the comb is on.
    for (int k = 0; k <= p.LastVoice; ++k)
        if (p.BoundVoices[k] && p.CombMode > 0) {
            EXPECT_NE(p.BoundVoices[k]->LaneBuffer[0], nullptr);
        }
}

} // namespace
