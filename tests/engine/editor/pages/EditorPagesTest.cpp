// The pages built from row tables on the editor's first open: what the Osc/Main page holds, and
// that its controls write the shown part's patch in their stored form.
#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/editor/form/EditorPageBuilder.h"
#include "gui/EditorSettings.h"
#include "gui/XLabel.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XScrollBox.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include "platform/ui/Keys.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;

template <class B>
B* Named(mv::TEditorForm& f, const std::string& name, int page = mv::OscPage) {
    for (const auto& m : f.PageControls[size_t(page)])
        if (auto* b = dynamic_cast<B*>(m.View); b && b->Name == name) return b;
    return nullptr;
}

// Types text into a slider's value field and commits it with Enter.
void TypeInto(EditorEnv& env, mv::XParamSlider& s, const std::string& text) {
    env.backend->click(*env.form, s.Edit->toForm({4, 4}));
    env.pump();
    s.Edit->setText(text);
    env.backend->typeKey(ui::vk::Return);
    env.pump();
}

// Every control of a page with a registered name: the number of registrations and the distinct names.
std::pair<int, std::set<std::string>> Registered(mv::TEditorForm& f, int page) {
    std::set<std::string> names;
    int registered = 0;
    for (const auto& m : f.PageControls[size_t(page)]) {
        std::string name;
        if (auto* s = dynamic_cast<mv::XParamSlider*>(m.View)) name = s->Name;
        if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View)) name = c->Name;
        if (auto* b = dynamic_cast<mv::XParamButton*>(m.View)) name = b->Name;
        if (auto* h = dynamic_cast<mv::XSection*>(m.View)) name = h->Name;
        if (name.empty()) continue;
        ++registered;
        names.insert(name);
    }
    return {registered, names};
}

// A note of part 1 at the main output, rendered with the patch's own modules (its oscillators,
// mixer and envelopes, the filters passed by through PreFilterMix) after the part is prepared.
std::vector<float> Note(EditorEnv& env, int key = 69) {
    mvtest::EngineKit& kit = env.kit();
    mv::XPatch& p = *env.synth().Parts[0]->Patch;
    kit.synth->LockEngine();
    p.Oversample = 0;
    for (int l = 0; l < 4; ++l) {
        p.PreFilterMix[l] = 1.0f;
        p.OscDrift[l] = p.AuxOscDrift[l] = p.FilterDrift[l] = 0.0f; // notes alike but for the edit
    }
    mv::PreparePatch(p);
    kit.synth->UnlockEngine();
    kit.preparePart(1, true, false, 4, true);
    mv::InstallControlModules();
    kit.note(0, key, 100, 0);
    std::vector<float> out;
    for (int b = 0; b < 16; ++b) {
        kit.render();
        if (b >= 4) out.insert(out.end(), kit.out(0).begin(), kit.out(0).end());
    }
    kit.send(0x80, uint8_t(key), 0, 0);
    for (int b = 0; b < 64 && kit.sounding(1) > 0; ++b) kit.render();
    return out;
}

// The RMS of a, or of a - b.
double Rms(const std::vector<float>& a, const std::vector<float>* b = nullptr) {
    double e = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(std::isfinite(a[i]));
        const double d = double(a[i]) - (b ? double((*b)[i]) : 0.0);
        e += d * d;
    }
    return a.empty() ? 0.0 : std::sqrt(e / double(a.size()));
}

TEST(EditorPages, OscMainIsBuiltAtFirstOpenWithUniqueNames) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    // Per lane the oscillator column (header, 3 header buttons, 36 controls) and the waveform
    // column (header, 3 header buttons, 24 controls, Overtone, Undertone, the Path header,
    // GrainStatic, PathChannel); once the module switches (3 headers, 24 switches and combos) and
    // the Contours button.
    EXPECT_EQ(f.PageControls[mv::OscPage].size(), 4u * 40 + 4u * 33 + 27u + 1u);
    std::set<std::string> names;
    int registered = 0;
    for (const auto& m : f.PageControls[mv::OscPage]) {
        std::string name;
        if (auto* s = dynamic_cast<mv::XParamSlider*>(m.View)) name = s->Name;
        if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View)) name = c->Name;
        if (auto* b = dynamic_cast<mv::XParamButton*>(m.View)) name = b->Name;
        if (name.empty()) continue;
        ++registered;
        EXPECT_TRUE(names.insert(name).second) << name << " registered twice";
        EXPECT_GE(env.editor->GetParamIndex(name), 0) << name;
    }
    EXPECT_EQ(registered, 4 * 39 + 4 * 31 + 24);
    for (const char* n : {"Osc1.Semitone", "Osc2.Detune", "Osc4.SampleFM", "Osc3.GrainFunction",
                          "Osc1.WaveLevel", "Osc2.Mute", "Osc4.PitchExp", "Osc3.Quantize"})
        EXPECT_TRUE(names.count(n)) << n;
    // The mode combos have no caption label: their header stands in for it.
    EXPECT_EQ(Named<mv::XParamCombo>(f, "Osc.OscMode")->Label.get(), nullptr);
    ASSERT_NE(f.ModulesHeader, nullptr);
    EXPECT_EQ(f.ModulesHeader->width(), 2 * mv::EditorSettings().ControlWidth + 4);
    // Overtone takes typed values up to the engine's MaxWindow, its travel ends at 1023.
    mv::XParamSlider* overtone = Named<mv::XParamSlider>(f, "Osc1.Overtone");
    ASSERT_NE(overtone, nullptr);
    TypeInto(env, *overtone, "2000");
    EXPECT_FLOAT_EQ(f.CurrentPatch()->OscOvertone[0], float(std::min(2000, env.synth().Values.MaxWindow)));
    // The lane headers are the window's: the controller's sample commands click them.
    for (int lane = 1; lane <= 4; ++lane) {
        ASSERT_NE(f.OscHeaders[size_t(lane)], nullptr);
        EXPECT_EQ(f.OscHeaders[size_t(lane)]->Caption, " Osc #" + std::to_string(lane));
    }
    // The page shows its main view after a click on its button.
    env.clickButton(mv::OscPage);
    EXPECT_EQ(env.shownContainer(), mv::OscPage);
    EXPECT_TRUE(Named<mv::XParamSlider>(f, "Osc1.Semitone")->Slider->visible());
    EXPECT_FALSE(Named<mv::XParamSlider>(f, "Osc1.Transpose")->Slider->visible());
}

TEST(EditorPages, OscMainControlsWriteTheShownPartInTheirStoredForm) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    env.clickButton(mv::OscPage);
    mv::XPatch& patch = *f.CurrentPatch();

    // A typed value lands in the lane's cell of the shown part.
    mv::XParamSlider* semitone = Named<mv::XParamSlider>(f, "Osc2.Semitone");
    ASSERT_NE(semitone, nullptr);
    TypeInto(env, *semitone, "7");
    EXPECT_FLOAT_EQ(patch.OscSemitone[1], 7.0f);
    EXPECT_FLOAT_EQ(patch.OscSemitone[0], 0.0f) << "lane 1 untouched";

    // Quantize both ways: the word keeps bit 13 and holds 8191 minus the shown value.
    patch.OscQuantize[2] = 0x2000 + 8191;
    f.RefreshPages(false, &patch, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
    mv::XParamSlider* quantize = Named<mv::XParamSlider>(f, "Osc3.Quantize");
    ASSERT_NE(quantize, nullptr);
    EXPECT_EQ(quantize->Value, 0.0f);
    TypeInto(env, *quantize, "100");
    EXPECT_EQ(patch.OscQuantize[2], 0x2000 + 8091);
    patch.OscQuantize[2] = 8191 - 5;
    f.RefreshPages(false, &patch, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
    EXPECT_EQ(quantize->Value, 5.0f);

    // StartPhase: a typed negative number is stored as -1 (free running).
    mv::XParamSlider* phase = Named<mv::XParamSlider>(f, "Osc1.StartPhase");
    ASSERT_NE(phase, nullptr);
    TypeInto(env, *phase, "-0.5");
    EXPECT_EQ(patch.OscStartPhase[0], -1.0f);
    TypeInto(env, *phase, "0.25");
    EXPECT_FLOAT_EQ(patch.OscStartPhase[0], 0.25f);

    // A click on a header button stores its on word: PitchExp a float pair, Mute on 0 / off -1.
    mv::XParamButton* mute = Named<mv::XParamButton>(f, "Osc4.Mute");
    ASSERT_NE(mute, nullptr);
    const int32_t before = patch.OscMute[3];
    env.backend->click(*env.form, mute->toForm({3, 3}));
    env.pump();
    EXPECT_EQ(patch.OscMute[3], before == -1 ? 0 : -1);

    // A combo pick stores the item's code.
    mv::XParamCombo* type = Named<mv::XParamCombo>(f, "Osc1.SuperType");
    ASSERT_NE(type, nullptr);
    ASSERT_GT(type->ItemCount(), 1);
    type->SetIndex(1);
    EXPECT_EQ(patch.SuperOscType[0], type->Combo->Items[1].Value);
    EXPECT_EQ(type->Default, 259);
}

TEST(EditorPages, OscAuxIsBuiltAndWritesTheShownPart) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    // Per lane: the oscillator column (header, 3 buttons, 27 controls), the FM and averager
    // headers with 3 buttons and 8 controls, the waveform column (header, 22 controls).
    EXPECT_EQ(f.PageControls[mv::AuxOscPage].size(), 4u * (31 + 13 + 23));
    std::set<std::string> names;
    for (const auto& m : f.PageControls[mv::AuxOscPage]) {
        std::string name;
        if (auto* s = dynamic_cast<mv::XParamSlider*>(m.View)) name = s->Name;
        if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View)) name = c->Name;
        if (auto* b = dynamic_cast<mv::XParamButton*>(m.View)) name = b->Name;
        // "Morph>PW" sanitises to the name of "MorphPW": the naming rule keeps both, lookups
        // find the first. Every other name is the control's own.
        if (!name.empty() && !names.insert(name).second) {
            EXPECT_NE(name.find("Waveforms.MorphPW"), std::string::npos) << name << " registered twice";
        }
    }
    EXPECT_EQ(names.size(), 4u * (30 + 11 + 22 - 1));
    for (const char* n : {"AuxOsc2.Semitone", "AuxOsc3FM.FMInput1", "AuxAverager1.Source", "AuxOsc1FM.TrueFM",
                          "AuxAverager4.Unipolar", "AuxOsc1Waveforms.Formants", "AuxOsc4Waveforms.MorphPW"})
        EXPECT_TRUE(names.count(n)) << n;
    env.clickButton(mv::AuxOscPage);
    EXPECT_EQ(env.shownContainer(), mv::AuxOscPage);
    mv::XPatch& patch = *f.CurrentPatch();
    mv::XParamSlider* level = Named<mv::XParamSlider>(f, "AuxOsc3.Level", mv::AuxOscPage);
    ASSERT_NE(level, nullptr);
    TypeInto(env, *level, "0.75");
    EXPECT_FLOAT_EQ(patch.AuxOscLevel[2], 0.75f);
    // DCFilter writes its derived rate into the lane's coefficient as well.
    mv::XParamSlider* dc = Named<mv::XParamSlider>(f, "AuxOsc2.DCFilter", mv::AuxOscPage);
    ASSERT_NE(dc, nullptr);
    patch.Derived.AuxOscDCCoefficient[1] = -1.0f;
    TypeInto(env, *dc, "0.0005");
    EXPECT_FLOAT_EQ(patch.AuxOscDCFilter[1], 0.0005f);
    EXPECT_GT(patch.Derived.AuxOscDCCoefficient[1], 0.0f);
    EXPECT_LT(patch.Derived.AuxOscDCCoefficient[1], 1.0f);
}

// Operators 5..8 bind the fields' second group; an envelope step is stored relative to its stage.
TEST(EditorPages, QfmOneBindsBothOperatorGroupsAndStoresStepsRelative) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    // Per operator: header, 3 buttons, 6 pitch controls, 10 times, 10 levels, 10 steps, 2 FM
    // inputs, 3 FM levels and delays, 3 levels.
    EXPECT_EQ(f.PageControls[mv::OperatorPage1].size(), 8u * (4 + 6 + 30 + 2 + 3 + 3));
    // A Shift-click on Osc/Main swaps to the operator pages.
    env.clickButton(mv::OscPage, ui::MouseButton::Left, ui::shift::Shift);
    EXPECT_EQ(env.shownContainer(), mv::OperatorPage1);
    mv::XPatch& patch = *f.CurrentPatch();
    mv::XParamSlider* coarse = Named<mv::XParamSlider>(f, "OP6.Coarse", mv::OperatorPage1);
    ASSERT_NE(coarse, nullptr);
    TypeInto(env, *coarse, "3");
    EXPECT_FLOAT_EQ(patch.OPCoarse[1][1], 3.0f);
    EXPECT_NE(patch.OPCoarse[0][1], 3.0f) << "operator 2 untouched";
    mv::XParamSlider* release = Named<mv::XParamSlider>(f, "OP3.EnvTime8R", mv::OperatorPage1);
    ASSERT_NE(release, nullptr);
    TypeInto(env, *release, "2.5");
    EXPECT_FLOAT_EQ(patch.OPEnvTime[0][8][2], 2.5f);
    // Stage 3 of operator 7 followed by stage 5: (5 - 3) x 16; read back as 5.
    mv::XParamCombo* step = Named<mv::XParamCombo>(f, "OP7.EnvStep3", mv::OperatorPage1);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Default, 4);
    int index = -1;
    for (size_t i = 0; i < step->Combo->Items.size(); ++i)
        if (step->Combo->Items[i].Value == 5) index = int(i);
    ASSERT_GE(index, 0);
    step->SetIndex(index);
    EXPECT_EQ(patch.OPEnvStep[1][3][2], 32);
    patch.OPEnvStep[1][3][2] = 16;
    f.RefreshPages(false, &patch, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
    EXPECT_EQ(step->Value, 4);
}

// QFM/2: "Curve" of operators 5..8 is the second group of the X curve (OPYCurve in files); the
// envelope quantize keeps bit 13 like the oscillators' Quantize.
TEST(EditorPages, QfmTwoBindsTheSecondCurveGroupAndQuantizesEnvelopes) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    // Per operator: header, 3 buttons, 15 wave, pitch and formant controls, 4 depths and bandwidth,
    // 4 sensitivities and rate scaling, 4 routes, 10 curves and 10 curve limits, Curve, Carrier,
    // Gain, CurveLimit.
    EXPECT_EQ(f.PageControls[mv::OperatorPage2].size(), 8u * (4 + 15 + 4 + 4 + 4 + 20 + 4));
    env.clickButton(mv::AuxOscPage, ui::MouseButton::Left, ui::shift::Shift);
    EXPECT_EQ(env.shownContainer(), mv::OperatorPage2);
    mv::XPatch& patch = *f.CurrentPatch();
    mv::XParamCombo* curve = Named<mv::XParamCombo>(f, "OP6.Curve", mv::OperatorPage2);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->Default, 14);
    ASSERT_GT(curve->ItemCount(), 3);
    curve->SetIndex(3);
    EXPECT_EQ(patch.OPXCurve[1][1], curve->Combo->Items[3].Value);
    patch.OPEnvQuantize[0][3] = 0x2000 + 8191;
    f.RefreshPages(false, &patch, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
    mv::XParamSlider* q = Named<mv::XParamSlider>(f, "OP4.EnvQuantize", mv::OperatorPage2);
    ASSERT_NE(q, nullptr);
    env.clickButton(mv::AuxOscPage); // the alternate view shows it
    ASSERT_TRUE(q->Slider->visible());
    EXPECT_EQ(q->Value, 0.0f);
    TypeInto(env, *q, "100");
    EXPECT_EQ(patch.OPEnvQuantize[0][3], 0x2000 + 8091);
}

// Mixer/FM: 99 sections and controls a lane, all registered under their own names; the edge cases
// of the stored forms, the captions that follow the lane and the routers' lane defaults.
TEST(EditorPages, MixerIsBuiltAndWritesTheShownPartInItsStoredForm) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    EXPECT_EQ(f.PageControls[mv::MixerPage].size(), 396u);
    const auto [registered, names] = Registered(f, mv::MixerPage);
    EXPECT_EQ(registered, 396);
    EXPECT_EQ(names.size(), 396u) << "a name registered twice";
    for (const char* n : {"Mixer1.CrossMix3", "Mixer2.CrossMix4", "Mixer3.CrossMix1", "Mixer1.Balance12",
                          "Mixer4.Balance34", "Osc2FM.TrueFM", "Averager3.Multiplier2", "Overdrive1.AmpDrive",
                          "Router4.Amplifier", "Keyboard2.VelocityHigh", "Filter3Init.FilterA24Init2",
                          "Filter1Inputs.SideLevelB", "Filter4.FilterBTune", "Noise2.FilterNoise"})
        EXPECT_TRUE(names.count(n)) << n;
    env.clickButton(mv::MixerPage);
    ASSERT_EQ(env.shownContainer(), mv::MixerPage);
    mv::XPatch& patch = *f.CurrentPatch();

    // Derater: a fresh patch's 0 shows 1; typing 1024 stores 1023.
    mv::XParamSlider* derater = Named<mv::XParamSlider>(f, "Mixer2.Derater", mv::MixerPage);
    ASSERT_NE(derater, nullptr);
    EXPECT_EQ(patch.Derater[1], 0);
    EXPECT_EQ(derater->Value, 1.0f);
    env.clickButton(mv::MixerPage);
    env.clickButton(mv::MixerPage, ui::MouseButton::Right); // view 2 shows it
    ASSERT_TRUE(derater->Slider->visible());
    TypeInto(env, *derater, "1024");
    EXPECT_EQ(patch.Derater[1], 1023);
    EXPECT_EQ(patch.Derater[0], 0) << "lane 1 untouched";

    // FilterNoise shows ten million times the stored value.
    mv::XParamSlider* noise = Named<mv::XParamSlider>(f, "Noise3.FilterNoise", mv::MixerPage);
    ASSERT_NE(noise, nullptr);
    EXPECT_FLOAT_EQ(noise->Value, 0.002f);
    TypeInto(env, *noise, "0.05");
    EXPECT_FLOAT_EQ(patch.FilterNoise[2], 5e-9f);

    // The routers reset to their lane's path.
    for (int lane = 1; lane <= 4; ++lane) {
        mv::XParamCombo* router =
            Named<mv::XParamCombo>(f, "Router" + std::to_string(lane) + ".PostFilter", mv::MixerPage);
        ASSERT_NE(router, nullptr);
        const int32_t path = int32_t(0x03020100u + 0x04040404u * uint32_t(lane - 1));
        EXPECT_EQ(router->Default, path) << lane;
        router->SetIndex(lane % 4); // another lane's path
        EXPECT_NE(patch.PostFilterRouter[lane - 1], path);
        ui::MouseEvent right;
        right.button = ui::MouseButton::Right;
        router->ResetMouseDown(right);
        EXPECT_EQ(patch.PostFilterRouter[lane - 1], path) << lane;
    }

    // Mute: down stores 0.
    env.clickButton(mv::MixerPage); // back to view 0
    mv::XParamButton* mute = Named<mv::XParamButton>(f, "Mixer1.Mute", mv::MixerPage);
    ASSERT_NE(mute, nullptr);
    ASSERT_TRUE(mute->visible());
    ASSERT_EQ(patch.MixerMute[0], -1);
    env.backend->click(*env.form, mute->toForm({3, 3}));
    env.pump();
    EXPECT_EQ(patch.MixerMute[0], 0);

    // With the mixer on, a fresh patch sounds through lane 1's first input alone: a typed level of 0
    // silences the note, a level of 1 makes it louder than the default 0.25.
    // The fresh patch's oscillator passes the mixer's overdrive: a typed drive of 8 (the limit)
    // shapes the wave, a drive of 0 leaves it clean, as at first.
    Note(env); // the first note after the open settles the part
    const std::vector<float> clean = Note(env);
    ASSERT_GT(Rms(clean), 0.001);
    env.clickButton(mv::MixerPage); // view 1 shows the overdrive
    mv::XParamSlider* drive = Named<mv::XParamSlider>(f, "Overdrive1.MixerDrive", mv::MixerPage);
    ASSERT_NE(drive, nullptr);
    ASSERT_TRUE(drive->Slider->visible());
    TypeInto(env, *drive, "8");
    EXPECT_FLOAT_EQ(patch.MixerOverdrive[0], 8.0f);
    const std::vector<float> driven = Note(env);
    EXPECT_GT(Rms(driven, &clean), 0.1 * Rms(clean));
    TypeInto(env, *drive, "0");
    const std::vector<float> again = Note(env);
    EXPECT_LT(Rms(again, &clean), 0.001 * Rms(clean));
}

// Filter/Morph: the lane's two columns show slots 1, 3, 5, 7 and 2, 4, 6, 8; the slot controls
// repeat their names (a lookup finds slot 1's main setting), the combos' names are their own.
TEST(EditorPages, FilterMorphMapsSlotPositionsAndKeepsRepeatedNames) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    // Per lane: header, Limiter, 8 slots of 11 controls and 6 unnamed dividers.
    EXPECT_EQ(f.PageControls[mv::PhilterPage].size(), 4u * (2 + 88 + 6));
    const auto [registered, names] = Registered(f, mv::PhilterPage);
    EXPECT_EQ(registered, 4 * 90);
    // Distinct per lane: the header, Limiter, 16 combos, Frequency, Q/BW, Gain, Input, Chain, Output.
    EXPECT_EQ(names.size(), 4u * (2 + 16 + 6));
    int frequencies = 0;
    for (const auto& m : f.PageControls[mv::PhilterPage])
        if (auto* s = dynamic_cast<mv::XParamSlider*>(m.View); s && s->Name == "MorphBank1.Frequency")
            ++frequencies;
    EXPECT_EQ(frequencies, 16);
    const mv::ParamBinding first = env.editor->FindParam("MorphBank2.Frequency");
    ASSERT_NE(first.Slider, nullptr);
    EXPECT_EQ(first.Slider->Offset, int32_t(offsetof(mv::XPatch, BankFilterFrequency) + 4));

    env.clickButton(mv::MixerPage, ui::MouseButton::Left, ui::shift::Shift);
    ASSERT_EQ(env.shownContainer(), mv::PhilterPage);
    mv::XPatch& patch = *f.CurrentPatch();
    // Position 2 of lane 2's first column is slot 3; position 5 (the second column's top) slot 2.
    struct Case {
        const char* Name;
        int Slot;
        int Column; // of the lane, 0 or 1
    };
    const Case cases[] = {
        {"MorphBank2.Filter3", 3, 0}, {"MorphBank2.Filter2", 2, 1}, {"MorphBank2.Filter8", 8, 1}};
    for (const Case& c : cases) {
        mv::XParamCombo* type = Named<mv::XParamCombo>(f, c.Name, mv::PhilterPage);
        ASSERT_NE(type, nullptr) << c.Name;
        EXPECT_EQ(type->Default, 1);
        const int32_t before = patch.BankFilterType[c.Slot - 1][1];
        type->SetIndex(3);
        EXPECT_EQ(patch.BankFilterType[c.Slot - 1][1], type->Combo->Items[3].Value) << c.Name;
        EXPECT_NE(patch.BankFilterType[c.Slot - 1][1], before) << c.Name;
        const int column = (type->Combo->left() - 4) / (mv::EditorSettings().ControlWidth + 4);
        EXPECT_EQ(column, 2 + c.Column) << c.Name << ": lane 2 has columns 3 and 4";
    }
    // The slot's frequency beside its type: typed into slot 3 of lane 2 only.
    for (const auto& m : f.PageControls[mv::PhilterPage]) {
        auto* s = dynamic_cast<mv::XParamSlider*>(m.View);
        if (s && s->Offset == int32_t(offsetof(mv::XPatch, BankFilterFrequency) + 2 * 16 + 4)) {
            TypeInto(env, *s, "440");
            break;
        }
    }
    EXPECT_FLOAT_EQ(patch.BankFilterFrequency[2][1], 440.0f);
    EXPECT_NE(patch.BankFilterFrequency[2][0], 440.0f);
    // The Limiter stores the float 1.0 down and 8.0 up.
    mv::XParamButton* limiter = Named<mv::XParamButton>(f, "MorphBank3.Limiter", mv::PhilterPage);
    ASSERT_NE(limiter, nullptr);
    for (int click = 0; click < 2; ++click) {
        const float was = patch.FilterLimiter[2];
        env.backend->click(*env.form, limiter->toForm({3, 3}));
        env.advance(1000); // the next click is no double click
        EXPECT_EQ(patch.FilterLimiter[2], was == 1.0f ? 8.0f : 1.0f);
        EXPECT_EQ(limiter->Down, patch.FilterLimiter[2] == 1.0f) << "down is 1.0";
    }
}

// Filter/Amp: 33 controls a lane for filter A, 19 for the amplifier and compressor, 39 for filter B
// in lanes 1 and 2 and 35 in lanes 3 and 4 (no diode controls); the driver's and shaper's rows
// under their own prefix; every transfer curve of the list binds a curve of the engine.
TEST(EditorPages, FilterAmpBuildsTheDiodeLanesAndBindsEveryTransferCurve) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    EXPECT_EQ(f.PageControls[mv::FilterPage].size(), 4u * (33 + 19) + 2u * 39 + 2u * 35);
    const auto [registered, names] = Registered(f, mv::FilterPage);
    EXPECT_EQ(registered, 356);
    for (const char* n :
         {"FilterA1.Chain41", "FilterA3.Chain23", "Amplifier2.Pathru2", "Compressor3.CompRatio",
          "Driver1.Drive", "Driver4.DriveCurve", "Shaper2.Saturate", "Shaper3.ShaperCurve", "FilterB1.Level",
          "FilterB2.DiodeType", "FilterB2.FilterCross", "FilterB4.Pole0"})
        EXPECT_TRUE(names.count(n)) << n;
    for (const char* n : {"FilterB3.DiodeType", "FilterB4.DiodeRouting", "FilterB3.DiodeDistance",
                          "FilterB4.FilterCross", "FilterB1.Drive", "FilterB1.Saturate"})
        EXPECT_FALSE(names.count(n)) << n;

    env.clickButton(mv::FilterPage);
    ASSERT_EQ(env.shownContainer(), mv::FilterPage);
    mv::XPatch& patch = *f.CurrentPatch();
    // Lane 2's diode type is the second diode value; lane 3's Type the lane's filter type.
    mv::XParamCombo* diode = Named<mv::XParamCombo>(f, "FilterB2.DiodeType", mv::FilterPage);
    ASSERT_NE(diode, nullptr);
    diode->SetIndex(2);
    EXPECT_EQ(patch.DiodeType[1], diode->Combo->Items[2].Value);
    mv::XParamCombo* type = Named<mv::XParamCombo>(f, "FilterB3.Type", mv::FilterPage);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->ControllerExcluded, 2);
    type->SetIndex(4);
    EXPECT_EQ(patch.FilterType[2], type->Combo->Items[4].Value);

    // Every curve the list offers below the signal block binds a table of the engine.
    mv::XParamCombo* curve = Named<mv::XParamCombo>(f, "Driver2.DriveCurve", mv::FilterPage);
    ASSERT_NE(curve, nullptr);
    int curves = 0;
    for (const auto& item : curve->Combo->Items) {
        if (item.Value >= 2048) continue; // signals: the voice's own
        const mv::XCurveBinding c = mv::BindTransferCurve(nullptr, patch, item.Value, 1.0f);
        EXPECT_GT(c.Size, 0.0f) << item.Caption << " " << item.Value;
        ++curves;
    }
    EXPECT_GT(curves, 60);
    curve->SetIndex(5);
    EXPECT_EQ(patch.DriverCurve[1], curve->Combo->Items[5].Value);

    // The amplifier's level of lane 1 (the lane the fresh patch sounds in) reaches the sound: lower.
    Note(env);
    const std::vector<float> before = Note(env);
    ASSERT_GT(Rms(before), 0.001);
    mv::XParamSlider* level = Named<mv::XParamSlider>(f, "Amplifier1.Level", mv::FilterPage);
    ASSERT_NE(level, nullptr);
    TypeInto(env, *level, "0.25");
    EXPECT_FLOAT_EQ(patch.AmplifierLevel[0], 0.25f);
    const std::vector<float> after = Note(env);
    EXPECT_LT(Rms(after), Rms(before));
    EXPECT_GT(Rms(after, &before), 0.1 * Rms(before));
}

// The envelope stage numbers caption their next-stage combos: each label is the combo's own
// (it folds and hides with it), and with the randomizer on a twin with the same caption stands
// in the same place on the randomizer page, where the randomize mode shows it.
TEST(EditorPages, EnvelopeStageLabelsCaptionTheirStepsAndHaveRandomizerTwins) {
    EditorEnv env({}, "Randomizer=1\r\n");
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    const struct {
        int page;
        const char* prefix;
    } pages[] = {{mv::EnvPage, "Env"}, {mv::AuxEnvPage, "AuxEnv"}};
    std::vector<mv::XLabel*> twins;
    for (const auto& pg : pages)
        for (int n = 1; n <= 4; ++n)
            for (int s = 0; s <= 9; ++s) {
                const std::string name = pg.prefix + std::to_string(n) +
                                         (n == 4 && pg.page == mv::EnvPage ? "Amp" : "") + ".EnvStep" +
                                         std::to_string(s);
                SCOPED_TRACE(name);
                auto* step = Named<mv::XParamCombo>(f, name, pg.page);
                ASSERT_NE(step, nullptr);
                mv::XLabel* label = step->Label.get();
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->Caption, std::to_string(s));
                EXPECT_EQ(label->parent(), f.PageContainers[size_t(pg.page)]);
                EXPECT_LT(label->left(), step->Combo->left());
                auto* twin = dynamic_cast<mv::XLabel*>(step->Attached.get());
                ASSERT_NE(twin, nullptr);
                EXPECT_EQ(twin->Caption, label->Caption);
                EXPECT_EQ(twin->parent(), f.PageContainers[size_t(pg.page)]->CompanionPage);
                EXPECT_EQ(twin->bounds(), label->bounds());
                twins.push_back(twin);
            }
    // The randomize mode on Env/Main shows the twins; the stage labels of the page itself hide.
    ASSERT_NE(f.InitButton, nullptr);
    env.backend->click(f, f.InitButton->toForm({4, 4}), ui::MouseButton::Right);
    env.pump();
    env.advance(600);
    ASSERT_EQ(f.RandomView, 1);
    env.clickButton(mv::EnvPage);
    for (size_t i = 0; i < 40; ++i) {
        bool shown = true;
        for (const ui::Control* at = twins[i]; at; at = at->parent()) shown = shown && at->visible();
        EXPECT_TRUE(shown) << twins[i]->Caption;
    }
    EXPECT_FALSE(f.PageContainers[mv::EnvPage]->visible());
}

// Aux LFO 1's shape list is one text of the process: an editor does not keep its own copy, a
// later editor (of another engine instance) reads the same text, and its combo offers the same
// items as the first one's.
TEST(EditorPages, AuxLfo1ShapesAreOneListOfTheProcess) {
    const std::string* first = nullptr;
    std::vector<mv::XComboItem> offered;
    for (int instance = 0; instance < 2; ++instance) {
        EditorEnv env;
        ASSERT_NE(env.form, nullptr);
        mv::TEditorForm& f = *env.form;
        const std::string* text = mv::OptionListText(f.OptionLists, f.Options, mv::XOptionList::AuxLfo1Shape);
        ASSERT_NE(text, nullptr);
        const char* at = reinterpret_cast<const char*>(text);
        const char* form = reinterpret_cast<const char*>(&f);
        EXPECT_TRUE(at < form || at >= form + sizeof f) << "a copy of the editor's own";
        EXPECT_EQ(text, &mv::AuxLfo1ShapeItems());
        mv::XParamCombo* aux = Named<mv::XParamCombo>(f, "AuxLFO1.Shape", mv::LfoPage);
        ASSERT_NE(aux, nullptr);
        ASSERT_FALSE(aux->Combo->Items.empty());
        EXPECT_EQ(aux->Combo->Items.back().Caption, "AuxLFO Off");
        EXPECT_EQ(aux->Combo->Items.back().Value, 2751);
        if (instance == 0) {
            first = text;
            offered = aux->Combo->Items;
        } else {
            EXPECT_EQ(text, first);
            EXPECT_EQ(aux->Combo->Items, offered);
        }
    }
}

// LFO/Comb: 23 controls an LFO, 27 a comb; aux LFO 1 alone offers "AuxLFO Off" (2751), every
// other shape binds a table of the engine; Quantize both ways; comb 1's delay stops at 0.001.
TEST(EditorPages, LfoCombOffersTheAuxLfoOffAndHoldsTheEdgeCases) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    EXPECT_EQ(f.PageControls[mv::LfoPage].size(), 292u);
    const auto [registered, names] = Registered(f, mv::LfoPage);
    EXPECT_EQ(registered, 292);
    EXPECT_EQ(names.size(), 292u) << "a name registered twice";
    for (const char* n : {"LFO1.Rate", "AuxLFO1.FadeShift", "AuxLFO3.AuxLFODepth", "LFO2.LFODepth",
                          "Comb1.CombFilterA", "Comb4.FilterBComb", "Comb2.FeedbackCurve", "Comb3.Delay"})
        EXPECT_TRUE(names.count(n)) << n;

    env.clickButton(mv::LfoPage);
    ASSERT_EQ(env.shownContainer(), mv::LfoPage);
    mv::XPatch& patch = *f.CurrentPatch();
    const auto offers = [](mv::XParamCombo* c, int32_t code) {
        return std::any_of(c->Combo->Items.begin(), c->Combo->Items.end(),
                           [&](const auto& i) { return i.Value == code; });
    };
    for (int lane = 1; lane <= 4; ++lane) {
        mv::XParamCombo* aux =
            Named<mv::XParamCombo>(f, "AuxLFO" + std::to_string(lane) + ".Shape", mv::LfoPage);
        mv::XParamCombo* lfo =
            Named<mv::XParamCombo>(f, "LFO" + std::to_string(lane) + ".Shape", mv::LfoPage);
        ASSERT_NE(aux, nullptr);
        ASSERT_NE(lfo, nullptr);
        EXPECT_EQ(offers(aux, 2751), lane == 1) << lane;
        EXPECT_FALSE(offers(lfo, 2751)) << lane;
    }
    mv::XParamCombo* shape = Named<mv::XParamCombo>(f, "LFO2.Shape", mv::LfoPage);
    int shapes = 0;
    for (const auto& item : shape->Combo->Items) {
        if (item.Value >= 2048) continue; // signals and sources: the voice's own
        EXPECT_GT(mv::BindLfoShape(nullptr, patch, item.Value, 1.0f).Size, 0.0f)
            << item.Caption << " " << item.Value;
        ++shapes;
    }
    EXPECT_GT(shapes, 60);
    shape->SetIndex(2);
    EXPECT_EQ(patch.LfoShape[1], shape->Combo->Items[2].Value);

    // Quantize: $2000 + 8191 shows 0; 100 stores $2000 + 8091.
    patch.AuxLfoQuantize[3] = 0x2000 + 8191;
    f.RefreshPages(false, &patch, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
    mv::XParamSlider* quantize = Named<mv::XParamSlider>(f, "AuxLFO4.Quantize", mv::LfoPage);
    ASSERT_NE(quantize, nullptr);
    EXPECT_EQ(quantize->Value, 0.0f);
    TypeInto(env, *quantize, "100");
    EXPECT_EQ(patch.AuxLfoQuantize[3], 0x2000 + 8091);
    // StartPhase: any negative value is -1 (free running).
    mv::XParamSlider* phase = Named<mv::XParamSlider>(f, "LFO3.StartPhase", mv::LfoPage);
    ASSERT_NE(phase, nullptr);
    TypeInto(env, *phase, "-0.3");
    EXPECT_EQ(patch.LfoStartPhase[2], -1.0f);
    // The delay's typed lower limit: 0.001 for comb 1, 0 for the others.
    for (int comb = 1; comb <= 2; ++comb) {
        mv::XParamSlider* delay =
            Named<mv::XParamSlider>(f, "Comb" + std::to_string(comb) + ".Delay", mv::LfoPage);
        ASSERT_NE(delay, nullptr);
        TypeInto(env, *delay, "0");
        EXPECT_FLOAT_EQ(patch.CombDelay[comb - 1], comb == 1 ? 0.001f : 0.0f) << comb;
    }
}

// Env/Main and Env/Aux: 71 controls an envelope (header, 6 buttons, 10 times, 10 next stages, 30
// levels and curve limits, 10 curves, start, quantize, smoothing, depth); the next stage stored
// relative in sixteenths; the second group named under the envelope's header; aux envelope 1's
// curves alone end in "AuxEnv Off".
TEST(EditorPages, EnvPagesStoreStepsRelativeAndNameTheSecondGroupUnderTheHeader) {
    // No welcome banner: it covers the release time's value field the test types into.
    EditorEnv env("[Boot]\r\nTimer=0\r\n");
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    for (int page : {mv::EnvPage, mv::AuxEnvPage}) {
        EXPECT_EQ(f.PageControls[size_t(page)].size(), 4u * 71) << page;
        const auto [registered, names] = Registered(f, page);
        EXPECT_EQ(registered, 4 * 71) << page;
        EXPECT_EQ(names.size(), 4u * 71) << page << ": a name registered twice";
    }
    const auto [registered, names] = Registered(f, mv::EnvPage);
    for (const char* n :
         {"Env1.Start", "Env3.Quantize", "Env4Amp.Start", "Env4Amp.EnvDepth", "Env2.Time0A", "Env2.Time8R",
          "Env1.Time9", "Env3.EnvStep3", "Env4Amp.Level9", "Env1.CurveLimit0", "Env2.Curve7"})
        EXPECT_TRUE(names.count(n)) << n;

    env.clickButton(mv::EnvPage);
    ASSERT_EQ(env.shownContainer(), mv::EnvPage);
    mv::XPatch& patch = *f.CurrentPatch();
    // Stage 3 of envelope 2 holding 32 shows Stage5; Stop/End (10) stores (10 - 3) x 16.
    patch.EnvStep[3][1] = 32;
    f.RefreshPages(false, &patch, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
    mv::XParamCombo* step = Named<mv::XParamCombo>(f, "Env2.EnvStep3", mv::EnvPage);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Value, 5);
    EXPECT_EQ(step->Default, 4);
    int stop = -1;
    for (size_t i = 0; i < step->Combo->Items.size(); ++i)
        if (step->Combo->Items[i].Value == 10) stop = int(i);
    ASSERT_GE(stop, 0);
    step->SetIndex(stop);
    EXPECT_EQ(patch.EnvStep[3][1], 112);
    // The stage times bind their stage and envelope.
    mv::XParamSlider* release = Named<mv::XParamSlider>(f, "Env3.Time8R", mv::EnvPage);
    ASSERT_NE(release, nullptr);
    TypeInto(env, *release, "2.5");
    EXPECT_FLOAT_EQ(patch.EnvTime[8][2], 2.5f);
    // The amplifier envelope's levels are unipolar, the others bipolar.
    EXPECT_EQ(Named<mv::XParamSlider>(f, "Env4Amp.Level1", mv::EnvPage)->Slider->Min, 0.0);
    EXPECT_EQ(Named<mv::XParamSlider>(f, "Env1.Level1", mv::EnvPage)->Slider->Min, -1.0);

    const auto [auxRegistered, auxNames] = Registered(f, mv::AuxEnvPage);
    const auto offers = [](mv::XParamCombo* c, int32_t code) {
        return std::any_of(c->Combo->Items.begin(), c->Combo->Items.end(),
                           [&](const auto& i) { return i.Value == code; });
    };
    for (int lane = 1; lane <= 4; ++lane) {
        mv::XParamCombo* curve =
            Named<mv::XParamCombo>(f, "AuxEnv" + std::to_string(lane) + ".Curve4", mv::AuxEnvPage);
        ASSERT_NE(curve, nullptr) << lane;
        EXPECT_EQ(curve->Default, 5);
        EXPECT_EQ(offers(curve, 2751), lane == 1) << lane;
    }
    EXPECT_TRUE(auxNames.count("AuxEnv2.AuxEnvDepth"));
}

// The counters kept one below the shown value show their word plus one whatever the word; the
// quantize sliders with a change hook keep 8191 minus the shown value under bit 13 as it was.
TEST(EditorPages, CountersShowOneAboveTheirWordAndQuantizeWordsKeepBit13) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    mv::XPatch& patch = *f.CurrentPatch();
    const struct {
        const char* Name;
        int Page;
        int32_t& Cell;
    } counters[] = {{"Mixer2.Derater", mv::MixerPage, patch.Derater[1]},
                    {"FXEngine.FXModRate", mv::PatchPage, patch.FXControlRate},
                    {"Voice.Reductor", mv::PatchPage, patch.Reductor}};
    for (const auto& c : counters)
        for (int32_t word : {0, 6, 1023}) {
            c.Cell = word;
            f.RefreshPages(false, &patch, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
            mv::XParamSlider* s = Named<mv::XParamSlider>(f, c.Name, c.Page);
            ASSERT_NE(s, nullptr) << c.Name;
            EXPECT_EQ(s->Value, float(word + 1)) << c.Name << " " << word;
        }

    const struct {
        const char* Name;
        int Page;
        int32_t& Cell;
    } quantizers[] = {{"Env3.Quantize", mv::EnvPage, patch.EnvQuantize[2]},
                      {"AuxEnv1.Quantize", mv::AuxEnvPage, patch.AuxEnvQuantize[0]},
                      {"LFO2.Quantize", mv::LfoPage, patch.LfoQuantize[1]}};
    const struct {
        int32_t Word, Shown, Set, Stored;
    } words[] = {
        {0x2000 + 8191, 0, 100, 0x2000 + 8091}, {5, 8186, 8191, 0}, {0x2000, 8191, 1, 0x2000 + 8190}};
    for (const auto& q : quantizers)
        for (const auto& w : words) {
            q.Cell = w.Word;
            f.RefreshPages(false, &patch, mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
            mv::XParamSlider* s = Named<mv::XParamSlider>(f, q.Name, q.Page);
            ASSERT_NE(s, nullptr) << q.Name;
            EXPECT_EQ(s->Value, float(w.Shown)) << q.Name << " " << w.Word;
            s->SetValueWrite(false, true, float(w.Set), 0);
            EXPECT_EQ(q.Cell, w.Stored) << q.Name << " " << w.Word;
        }
}

// Env/Mod: nine sources an envelope and aux envelope, and the trimmers' Mod values of voice slots
// 1..8 in view 0 and 9..16 in views 1 and 2, in the same places.
TEST(EditorPages, EnvModBindsTheSourcesAndBothHalvesOfTheVoiceSlots) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    EXPECT_EQ(f.PageControls[mv::EnvModPage].size(), 8u * 10 + 8u * 10);
    const auto [registered, names] = Registered(f, mv::EnvModPage);
    EXPECT_EQ(registered, 160);
    EXPECT_EQ(names.size(), 160u);
    env.clickButton(mv::AuxEnvPage, ui::MouseButton::Left, ui::shift::Shift);
    ASSERT_EQ(env.shownContainer(), mv::EnvModPage);
    mv::XPatch& patch = *f.CurrentPatch();
    mv::XParamCombo* source = Named<mv::XParamCombo>(f, "AuxEnvMod3.Source7", mv::EnvModPage);
    ASSERT_NE(source, nullptr);
    source->SetIndex(2);
    EXPECT_EQ(patch.AuxEnvModSource[7][2], source->Combo->Items[2].Value);
    EXPECT_NE(patch.EnvModSource[7][2], source->Combo->Items[2].Value);
    mv::XParamSlider* low = Named<mv::XParamSlider>(f, "VoiceMod2.Value3", mv::EnvModPage);
    mv::XParamSlider* high = Named<mv::XParamSlider>(f, "VoiceMod10.Value3", mv::EnvModPage);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(low->Slider->top(), high->Slider->top());
    EXPECT_EQ(low->Slider->left(), high->Slider->left());
    EXPECT_TRUE(low->Slider->visible());
    TypeInto(env, *low, "0.5");
    EXPECT_FLOAT_EQ(patch.Trimmers[1][4], 0.5f); // slot 2: Osc, Filter, Mod1, Mod2, Mod3
    env.clickButton(mv::AuxEnvPage);
    ASSERT_TRUE(high->Slider->visible());
    EXPECT_FALSE(low->Slider->visible());
    TypeInto(env, *high, "-0.25");
    EXPECT_FLOAT_EQ(patch.Trimmers[9][4], -0.25f);
}

} // namespace
