// The sequencer, effect and patch pages as the editor builds them: where their controls write,
// what they reset to, how the registry stands after the build and what the pages show.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/editor/form/EditorPageBuilder.h"
#include "engine/editor/pages/EditorOptionFxTexts.h"
#include "engine/patch/PatchDefaults.h"
#include "gui/ComboItems.h"
#include "gui/XCombo.h"
#include "gui/XInterface.h"
#include "gui/XLabel.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "platform/ui/Font.h"
#include "platform/ui/Keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;
using namespace mv;

ParamEntry Entry(EditorEnv& env, const std::string& name) {
    const int32_t i = env.editor->GetParamIndex(name);
    if (i < 0) return {};
    const ParamItem e = env.editor->Registry.Entries()[size_t(i)];
    return {e.Name, e.Binding};
}
XParamSlider* SliderNamed(EditorEnv& env, const std::string& name) {
    return Entry(env, name).Binding.Slider;
}
XParamCombo* ComboNamed(EditorEnv& env, const std::string& name) {
    return Entry(env, name).Binding.Combo;
}
// An unregistered control of a page, by its binding's name.
template <class T>
T* OnPage(EditorEnv& env, int32_t page, const std::string& name) {
    for (const auto& m : env.form->PageControls[size_t(page)])
        if (auto* t = dynamic_cast<T*>(m.View); t && t->Name == name) return t;
    return nullptr;
}
bool InGroup(EditorEnv& env, int32_t page, int group, IParamView* view) {
    const auto& list = env.form->ViewGroups[size_t(page)][size_t(group)];
    return std::any_of(list.begin(), list.end(), [&](const auto& m) { return m.View == view; });
}
int32_t Offset(const void* field, const XPatch& p) {
    return int32_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(&p));
}

// The cases that read the pages as the first open built them share one editor.
class EditorFxPagesAsBuilt : public edtest::SharedEditor<true> {};

// A step cell's alternate half edits step k + 16: view 1 of cell 3 writes step 19, not step 3.
TEST(EditorFxPages, StepCellsEditStepKInView0AndStepKPlus16InViews1And2) {
    EditorEnv env(edtest::kMultiEngine);
    XPatch& p = *env.form->CurrentPatch();
    XParamCombo* main = ComboNamed(env, "StepSeq3.Clock");
    XParamCombo* alt = ComboNamed(env, "StepSeq19.Clock");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(alt, nullptr);
    EXPECT_TRUE(InGroup(env, StepSeqPage, TInterfaceForm::MainGroup, main));
    EXPECT_TRUE(InGroup(env, StepSeqPage, TInterfaceForm::AltGroup, alt));
    EXPECT_EQ(alt->Combo->left(), main->Combo->left()) << "both halves share the cell's place";
    EXPECT_EQ(alt->Combo->top(), main->Combo->top());
    const int32_t kept = p.StepSeqClock[2];
    alt->SetValue(5);
    alt->WriteToData();
    EXPECT_EQ(p.StepSeqClock[18], 5);
    EXPECT_EQ(p.StepSeqClock[2], kept);
    // The other fields of a step follow the same pairing.
    const struct {
        const char* Name;
        const void* Field;
    } cells[] = {
        {"StepSeq19.Note1", &p.StepSeqNote[18][0]},  {"StepSeq19.Note8", &p.StepSeqNote[18][7]},
        {"StepSeq19.Gate", &p.StepSeqGate[18]},      {"StepSeq19.Velocity", &p.StepSeqVelocity[18]},
        {"StepSeq19.Ctrl4", &p.StepSeqValue[18][3]}, {"StepSeq16.Ctrl1", &p.StepSeqValue[15][0]},
        {"StepSeq32.Note5", &p.StepSeqNote[31][4]},
    };
    for (const auto& c : cells) {
        const ParamBinding& b = Entry(env, c.Name).Binding;
        const XBindingState* s = b.Slider ? static_cast<XBindingState*>(b.Slider) : b.Combo;
        ASSERT_NE(s, nullptr) << c.Name;
        EXPECT_EQ(s->Offset, Offset(c.Field, p)) << c.Name;
    }
}

// Note codes: 0..36 up, 256 - v down, 127 an empty slot; the clock's free divisions from 256.
TEST(EditorFxPages, NoteAndClockItemCodes) {
    const auto notes = ParseComboItems(NoteOffsetItems, false, false);
    const auto clocks = ParseComboItems(ClockDivisionItems, false, false);
    const auto code = [](const auto& items, const std::string& text) {
        for (const auto& i : items)
            if (i.Caption == text) return i.Value;
        return -999;
    };
    const struct {
        const char* Text;
        int32_t Code;
    } noteCases[] = {{"0", 0},      {"+24", 24},   {"+36", 36}, {"-1", 0xFF},
                     {"-12", 0xF4}, {"-36", 0xDC}, {"-", 127}};
    for (const auto& c : noteCases) EXPECT_EQ(code(notes, c.Text), c.Code) << c.Text;
    EXPECT_EQ(code(clocks, "1/16"), 2);
    EXPECT_EQ(code(clocks, "32/1 [/3]"), 31);
    EXPECT_EQ(code(clocks, "Division 1"), 256);
    EXPECT_EQ(code(clocks, "Division 8"), 263);
}

// The band sliders carry their bank mask as lane; the chorus lanes their own field and reset value.
TEST_F(EditorFxPagesAsBuilt, VocoderMasksAndChorusLanes) {
    EditorEnv& env = shared();
    const struct {
        const char* Name;
        int32_t Mask;
    } masks[] = {{"LowBand", 3},    {"MorphLow", 3}, {"HighBand", 3},  {"MorphHigh", 3}, {"Bandwidth", 1},
                 {"MorphWidth", 1}, {"BandLink", 2}, {"MorphLink", 2}, {"Resonance", 2}, {"MorphReso", 2}};
    for (const auto& m : masks) {
        XParamSlider* s = SliderNamed(env, std::string("Vocoder.") + m.Name);
        ASSERT_NE(s, nullptr) << m.Name;
        EXPECT_EQ(s->Lane, m.Mask) << m.Name;
    }
    XPatch& p = *env.form->CurrentPatch();
    const struct {
        int Number;
        char Side;
        int Unit, Voice;
    } lanes[] = {{1, 'A', 0, 1}, {2, 'A', 0, 2}, {1, 'B', 0, 3}, {2, 'B', 0, 4},
                 {3, 'A', 1, 1}, {4, 'A', 1, 2}, {3, 'B', 1, 3}, {4, 'B', 1, 4}};
    for (const auto& l : lanes) {
        // The section's registered name as the form sanitises its caption.
        const std::string s = TInterfaceForm::SanitizeParamName("Chorus #" + std::to_string(l.Number) + " [" +
                                                                std::string(1, l.Side) + "]");
        XParamSlider* time = SliderNamed(env, s + ".Time");
        XParamSlider* phase = SliderNamed(env, s + ".StartPhase2");
        ASSERT_NE(time, nullptr) << s;
        ASSERT_NE(phase, nullptr) << s;
        EXPECT_EQ(time->Offset, Offset(&p.ChorusTime[l.Unit][l.Voice - 1], p)) << s;
        EXPECT_FLOAT_EQ(time->Default, kChorusTimeDefaults[l.Unit][l.Voice - 1]) << s;
        EXPECT_FLOAT_EQ(phase->Default, kChorusStartPhase2Defaults[l.Unit][l.Voice - 1]) << s;
    }
    const std::string section = TInterfaceForm::SanitizeParamName("Chorus #1 [A]");
    EXPECT_FLOAT_EQ(SliderNamed(env, section + ".Time")->Default, 0.011111f);
    EXPECT_FLOAT_EQ(SliderNamed(env, TInterfaceForm::SanitizeParamName("Chorus #4 [B]") + ".Time")->Default,
                    0.029333f);
}

// Defaults and stored forms the effect pages give their controls.
TEST(EditorFxPages, EffectDefaultsAndShownForms) {
    EditorEnv env(edtest::kMultiEngine);
    XPatch& p = *env.form->CurrentPatch();
    const struct {
        const char* Name;
        float Default;
    } defaults[] = {
        {"FXEngine.FXBrightness", float(std::pow(0.459375, 0.75))},
        {"Reverb1.ReflectionsL", 0.021f},
        {"Reverb1.ReflectionsR", 0.022f},
        {"Reverb2.ReflectionsL", 0.022f},
        {"Reverb2.ReflectionsR", 0.021f},
        {"Reverb1.DistanceL", 0.395f},
        {"Reverb2.DistanceL", 0.398f},
        {"Reverb2.AuxOutputL2", -0.5f},
        {"Reverb2.AuxOutputR2", -1.0f},
        {"Reverb1.AuxDelay1", 0.153129f},
        {"Reverb1.AuxDiffusor8", 0.019123f},
        {"Voice.Reductor", 1.0f},
        {"FXEngine.FXModRate", 256.0f},
    };
    for (const auto& d : defaults) {
        XParamSlider* s = SliderNamed(env, d.Name);
        ASSERT_NE(s, nullptr) << d.Name;
        EXPECT_FLOAT_EQ(s->Default, d.Default) << d.Name;
    }
    EXPECT_EQ(SliderNamed(env, "Reverb2.AuxOutputL2")->Offset, Offset(&p.TimeverbOutputL[1], p));
    EXPECT_EQ(SliderNamed(env, "Reverb2.AuxOutputR2")->Offset, Offset(&p.TimeverbOutputR[1], p));
    EXPECT_EQ(SliderNamed(env, "FXDevice2.Overdrive")->Offset, Offset(&p.Overdrive[2], p));

    // FXModRate and Reductor show the stored value + 1 and store what is shown - 1.
    for (const auto& [name, field] :
         {std::pair{"FXEngine.FXModRate", &p.FXControlRate}, {"Voice.Reductor", &p.Reductor}}) {
        XParamSlider* s = SliderNamed(env, name);
        ASSERT_NE(s, nullptr) << name;
        *field = 7;
        s->ReadFromData();
        EXPECT_FLOAT_EQ(s->Value, 8.0f) << name;
        s->SetValueWrite(false, true, 12.0f, 0);
        EXPECT_EQ(*field, 11) << name;
    }
    XParamSlider* playNote = OnPage<XParamSlider>(env, PatchPage, "PlayNote");
    ASSERT_NE(playNote, nullptr);
    EXPECT_FLOAT_EQ(playNote->Default, -1.0f);
    EXPECT_EQ(env.editor->GetParamIndex("Voice.PlayNote"), -1) << "PlayNote is not registered";
}

// The two Wet sliders show each other's value; the other is not written, so no hook runs back.
TEST(EditorFxPages, ChorusWetSlidersFollowEachOther) {
    EditorEnv env(edtest::kMultiEngine);
    XPatch& p = *env.form->CurrentPatch();
    XParamSlider* chorusPage = env.form->ChorusWetSlider;
    XParamSlider* patchPage = env.form->PatchChorusWetSlider;
    ASSERT_NE(chorusPage, nullptr);
    ASSERT_NE(patchPage, nullptr);
    ASSERT_NE(chorusPage, patchPage);
    int writes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        XParamSlider* s = i ? patchPage : chorusPage;
        s->OnWrite = [next = s->OnWrite, &count = writes[i]](XParamSlider& self) {
            ++count;
            if (next) next(self);
        };
    }
    chorusPage->SetValueWrite(false, true, 0.25f, 0);
    EXPECT_FLOAT_EQ(patchPage->Value, 0.25f);
    EXPECT_FLOAT_EQ(p.ChorusWet[0], 0.25f);
    EXPECT_FLOAT_EQ(p.ChorusWet[1], 0.25f) << "the mirror follows";
    patchPage->SetValueWrite(false, true, 0.75f, 0);
    EXPECT_FLOAT_EQ(chorusPage->Value, 0.75f);
    EXPECT_FLOAT_EQ(p.ChorusWet[0], 0.75f);
    EXPECT_EQ(writes[0], 1) << "each slider wrote once: the other one was only shown the value";
    EXPECT_EQ(writes[1], 1);
}

// After the build DCFilter, MainMix and ModRate stand right behind HyperEngine; nothing from the
// Voice column's unregistered rows or from later in the build is registered.
TEST_F(EditorFxPagesAsBuilt, RegistryOrderAndWhatStaysOut) {
    EditorEnv& env = shared();
    const int32_t hyper = env.editor->GetParamIndex("Voice.HyperEngine");
    ASSERT_GT(hyper, 0);
    EXPECT_EQ(env.editor->GetParamIndex("Voice.DCFilter"), hyper + 1);
    EXPECT_EQ(env.editor->GetParamIndex("Voice.MainMix"), hyper + 2);
    EXPECT_EQ(env.editor->GetParamIndex("Voice.ModRate"), hyper + 3);
    for (const char* out : {"Voice.Polyphony", "Voice.Channel", "Voice.Randomizator", "Voice.PlayNote",
                            "Voice.Category", "EditMatrix1.Source", "EditMatrix1.Destination"})
        EXPECT_EQ(env.editor->GetParamIndex(out), -1) << out;
    ASSERT_NE(env.form->PatchSelector, nullptr);
    for (const ParamItem e : env.editor->Registry.Entries())
        EXPECT_NE(e.Binding.Combo, env.form->PatchSelector)
            << "the patch selector is registered as " << e.Name;
    EXPECT_FALSE(env.form->PatchSelector->GetVisible());
    const int32_t fxDcFilter = env.editor->GetParamIndex("FXEngine.DCFilter");
    EXPECT_GT(fxDcFilter, 0);
    EXPECT_LT(fxDcFilter, hyper) << "the effect engine's DCFilter is its own and stays where it was";
    EXPECT_GT(env.editor->GetParamIndex("FXDevice1.Overdrive"), 0);
    EXPECT_GT(env.editor->GetParamIndex("Phaser1.Mix1"), 0) << "the section names again after the device";
}

// The registry's full list is held in a reviewed file: VST 2 parameters and Edit/Mod codes follow
// it, so it changes only on purpose (MV_UPDATE_GOLDEN=1 rewrites it). VST 2 names from 129 on are
// the registry's.
TEST_F(EditorFxPagesAsBuilt, RegistryMatchesTheReviewedListAndNamesTheVstParameters) {
    EditorEnv& env = shared();
    const ParamTable entries = env.editor->Registry.Entries();
    std::string actual;
    for (const ParamItem e : entries) actual += e.Name + "\n";
    const char* root = std::getenv("MV_TEST_DATA");
    const std::string path = std::string(root ? root : "tests/data") + "/editor/registry.txt";
    if (std::getenv("MV_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
    } else {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::stringstream held;
        held << in.rdbuf();
        EXPECT_EQ(actual, held.str()) << "the registry changed: review tests/data/editor/registry.txt";
    }
    XSynthCore& synth = env.synth();
    const int32_t base = XSynthCore::kBaseParameters;
    // The count the engine declares with the editor's Automation setting on; the shared engine
    // gets its own back.
    struct KeepCount {
        XSynthCore& Synth;
        int32_t Count;
        ~KeepCount() { Synth.ParameterCount = Count; }
    } keep{synth, synth.ParameterCount};
    synth.ParameterCount = base + XSynthCore::kAutomationParameters;
    ASSERT_LT(int32_t(entries.size()), XSynthCore::kAutomationParameters);
    for (int32_t i = 0; i < int32_t(entries.size()) && base + i < synth.ParameterCount; ++i)
        ASSERT_EQ(synth.getParameterName(base + i), entries[size_t(i)].Name) << "parameter " << base + i;
    const int32_t dcFilter = env.editor->GetParamIndex("Voice.DCFilter");
    ASSERT_LT(base + dcFilter, synth.ParameterCount);
    EXPECT_EQ(synth.getParameterName(base + dcFilter), "Voice.DCFilter");
}

// The controls of these pages register under names no other control takes, so a name finds its
// control: sections may repeat (Reverb #1 heads columns on two pages), controls may not.
TEST_F(EditorFxPagesAsBuilt, ControlNamesAreUnique) {
    EditorEnv& env = shared();
    const char* const prefixes[] = {"StepSeq",  "ChordMem.", "Arpeggiator.", "Divisions.",
                                    "Vocoder.", "Chorus",    "Phaser",       "Delay",
                                    "Reverb",   "FXDevice",  "FXEngine.",    "Voice."};
    std::vector<std::string> names;
    for (const ParamItem e : env.editor->Registry.Entries())
        for (const char* p : prefixes)
            if (e.Name.rfind(p, 0) == 0) {
                names.push_back(e.Name);
                break;
            }
    ASSERT_GT(names.size(), 1000u);
    std::sort(names.begin(), names.end());
    const auto twin = std::adjacent_find(names.begin(), names.end());
    EXPECT_EQ(twin, names.end()) << "registered twice: " << *twin;
}

// The destination list holds what was registered before it: "None" 0, every bound entry at its
// index + 1, "Extended" 1; its 32 combos share the items.
TEST_F(EditorFxPagesAsBuilt, EditModDestinationsAreTheRegisteredBindings) {
    EditorEnv& env = shared();
    const ParamTable entries = env.editor->Registry.Entries();
    const std::string& text = env.form->Options.EditModDestItems;
    EXPECT_EQ(text, EditModDestinationText(entries)) << "nothing was registered after the list";
    const auto items = ParseComboItems(text, false, false);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items.front().Caption, "None");
    EXPECT_EQ(items.front().Value, 0);
    EXPECT_EQ(items.back().Caption, "Extended");
    EXPECT_EQ(items.back().Value, 1);
    const int32_t hyper = env.editor->GetParamIndex("Voice.HyperEngine");
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const auto& i) {
        return i.Caption == "Voice.HyperEngine" && i.Value == hyper + 1;
    }));
    for (const auto& i : items) {
        EXPECT_EQ(i.Caption.find("EditMatrix"), std::string::npos);
        EXPECT_NE(i.Caption, "") << "no empty item";
        EXPECT_EQ(i.Caption.rfind('*', 0), std::string::npos) << "no section: " << i.Caption;
    }
    int combos = 0, sliders = 0, sections = 0;
    XPatch& p = *env.form->CurrentPatch();
    for (const auto& m : env.form->PageControls[EditModPage]) {
        if (auto* c = dynamic_cast<XParamCombo*>(m.View); c && c->Name.rfind("Destination", 0) == 0) {
            ++combos;
            EXPECT_EQ(c->Combo->Items.size(), items.size());
        }
        if (auto* s = dynamic_cast<XParamSlider*>(m.View)) {
            ++sliders;
            if (s->Name == "Amount") {
                EXPECT_EQ((s->Offset - Offset(&p.EditModAmount[0], p)) % 4, 0);
            }
        }
        if (dynamic_cast<XSection*>(m.View)) ++sections;
    }
    EXPECT_EQ(combos, 32);
    EXPECT_EQ(sliders, 16 * 5);
    EXPECT_EQ(sections, 16);
    XParamCombo* source16 = OnPage<XParamCombo>(env, EditModPage, "Source");
    ASSERT_NE(source16, nullptr);
    EXPECT_EQ(source16->Offset, Offset(&p.EditModSource[0], p));
}

// The browser's 214 buttons in their table, placed by row and column, then Load, Prior and Next.
TEST_F(EditorFxPagesAsBuilt, BrowserGrid) {
    EditorEnv& env = shared();
    const XEditorSettings& s = EditorSettings();
    int count = 0;
    for (int r = 0; r < 27; ++r)
        for (int c = 0; c < 8; ++c) {
            XButton* b = env.form->BrowserButtons[size_t(r)][size_t(c)];
            if (c == 7 && r >= 25) {
                EXPECT_EQ(b, nullptr);
                continue;
            }
            ASSERT_NE(b, nullptr) << r << "," << c;
            ++count;
            EXPECT_EQ(b->left(), (s.ControlWidth + 4) * c + 4) << r << "," << c;
            EXPECT_EQ(b->top(), (b->height() + 2) * r + 4) << r << "," << c;
            EXPECT_EQ(b->width(), s.ControlWidth);
        }
    EXPECT_EQ(count, 214);
}

// The knob rows' start positions the build presets (the index from 1 of the row's first control
// the controller's knobs take; stored from 0).
TEST_F(EditorFxPagesAsBuilt, KnobRowPresets) {
    EditorEnv& env = shared();
    const struct {
        int32_t Page, Row, Start;
    } cases[] = {
        // Starts past the first control, and rows next to them that keep the first.
        {FilterPage, 5, 3},  {FilterPage, 8, 3},  {FilterPage, 4, 1}, {LfoPage, 1, 2},   {LfoPage, 8, 2},
        {EnvPage, 1, 2},     {EnvPage, 2, 3},     {EnvPage, 7, 2},    {EnvPage, 8, 3},   {AuxEnvPage, 4, 3},
        {SpecModPage, 5, 2}, {SpecModPage, 4, 1}, {PatchPage, 8, 2},  {PatchPage, 7, 1}, {PatchPage, 4, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(env.form->RowPosition[size_t(c.Page)][size_t(c.Row)], c.Start - 1)
            << EditorPageNames[size_t(c.Page)] << " row " << c.Row;
}

// Types text into a slider's value field and commits it with Enter.
void TypeIntoFx(EditorEnv& env, XParamSlider& s, const std::string& text) {
    env.backend->click(*env.form, s.Edit->toForm({4, 4}));
    env.pump();
    s.Edit->setText(text);
    env.backend->typeKey(ui::vk::Return);
    env.pump();
}

// Through the window, as a user drives them: typed values, header buttons in views 0 and 2 and a
// combo pick land in the shown part's cells, the second effect of a pair in its aux cells.
TEST(EditorFxPages, ControlsDrivenThroughTheWindowWriteTheShownPart) {
    EditorEnv env(edtest::kMultiEngine);
    XPatch& p = *env.form->CurrentPatch();
    ASSERT_EQ(env.form->ShownPage, PatchPage);
    const float mainWet = p.DelayWet[0];
    TypeIntoFx(env, *SliderNamed(env, "Delay2.Wet"), "0.3");
    EXPECT_FLOAT_EQ(p.DelayWet[2], 0.3f);
    EXPECT_FLOAT_EQ(p.DelayWet[0], mainWet) << "Delay #1 untouched";
    TypeIntoFx(env, *SliderNamed(env, "Phaser2.Center"), "2000");
    EXPECT_FLOAT_EQ(p.PhaserCenter[2], 2000.0f);
    TypeIntoFx(env, *SliderNamed(env, "Voice.Reductor"), "4");
    EXPECT_EQ(p.Reductor, 3) << "shown 4, stored 3";

    XParamButton* clocked = Entry(env, "Delay2.Clocked").Binding.Button;
    ASSERT_NE(clocked, nullptr);
    const int32_t before = p.DelayClocked[2];
    env.backend->click(*env.form, clocked->toForm({3, 3}));
    env.pump();
    EXPECT_EQ(p.DelayClocked[2], before == -1 ? 0 : -1);

    // View 2 (a right click on the shown page's button): the FX devices and the Matrix switches.
    env.clickButton(PatchPage, ui::MouseButton::Right);
    ASSERT_EQ(env.form->PageView, 2);
    XParamButton* matrix = Entry(env, "Delay2.Matrix").Binding.Button;
    ASSERT_NE(matrix, nullptr);
    ASSERT_TRUE(matrix->visible());
    const int32_t matrixBefore = p.AuxMatrixDelay, mainMatrix = p.MatrixDelay;
    env.backend->click(*env.form, matrix->toForm({3, 3}));
    env.pump();
    EXPECT_EQ(p.AuxMatrixDelay, matrixBefore == 1 ? 0 : 1);
    EXPECT_EQ(p.MatrixDelay, mainMatrix);
    TypeIntoFx(env, *SliderNamed(env, "FXDevice2.Overdrive"), "1.5");
    EXPECT_FLOAT_EQ(p.Overdrive[2], 1.5f);

    // Step/Seq in view 1: the cells edit steps 17..32.
    env.clickButton(PatchPage); // back to view 0
    ASSERT_EQ(env.form->PageView, 0);
    env.clickButton(NoteModPage, ui::MouseButton::Left, ui::shift::Shift);
    env.clickButton(NoteModPage);
    ASSERT_EQ(env.form->ShownPage, StepSeqPage);
    ASSERT_EQ(env.form->PageView, 1);
    TypeIntoFx(env, *SliderNamed(env, "StepSeq19.Gate"), "0.75");
    EXPECT_FLOAT_EQ(p.StepSeqGate[18], 0.75f);
    XParamCombo* bands = ComboNamed(env, "Vocoder.Bands");
    ASSERT_NE(bands, nullptr);
    bands->SetIndex(2);
    EXPECT_EQ(p.VocoderBands, 16);
}

// The label names the build's own width.
TEST_F(EditorFxPagesAsBuilt, InformationLabelsNameThisBuild) {
    EditorEnv& env = shared();
    std::vector<std::string> captions;
    for (const auto& m : env.form->PageControls[PatchPage])
        if (auto* l = dynamic_cast<XLabel*>(m.Control)) captions.push_back(l->Caption);
    const std::string width = "[" + std::to_string(8 * sizeof(void*)) + "-bit]";
    EXPECT_TRUE(std::any_of(captions.begin(), captions.end(), [&](const std::string& c) {
        return c == "Advanced Virtual Software Synthesizer " + width;
    }));
    EXPECT_TRUE(std::any_of(captions.begin(), captions.end(),
                            [](const std::string& c) { return c == "CPU*4 [SSE3 128-bit]"; }));
}

// Each information label shows its whole text: the text fits the label and the label ends inside
// the page, in the multi and single-engine modes and at a higher density (a label from the
// command column's x ran past the window's edge and cut off "[64-bit]").
TEST(EditorFxPages, InformationLabelsShowTheirWholeText) {
    const struct {
        std::string Settings;
        int Ppi;
    } cases[] = {{edtest::kMultiEngine, 96}, {"", 96}, {edtest::kMultiEngine, 144}};
    for (const auto& c : cases) {
        EditorEnv env(c.Settings, "Scale=100\r\n", nullptr, c.Ppi);
        SCOPED_TRACE(c.Ppi);
        const ui::Control* page = env.form->PageContainers[PatchPage];
        ASSERT_NE(page, nullptr);
        int labels = 0;
        for (const auto& m : env.form->PageControls[PatchPage]) {
            auto* l = dynamic_cast<XLabel*>(m.Control);
            if (l == nullptr ||
                (l->Caption.rfind("Mervalunda", 0) != 0 && l->Caption.rfind("Advanced", 0) != 0 &&
                 l->Caption.rfind("with ", 0) != 0 && l->Caption.rfind("CPU*", 0) != 0))
                continue;
            ++labels;
            const int text = ui::textWidth(ui::ScaledFont::get(l->font, env.form->ppi()), l->Caption);
            EXPECT_LE(l->Margin + text, l->width()) << l->Caption << ": the text is wider than its label";
            EXPECT_LE(l->left() + l->width(), page->width())
                << l->Caption << ": the label ends past the page";
            EXPECT_GE(l->left(), 0) << l->Caption;
        }
        EXPECT_EQ(labels, 4);
    }
}

} // namespace
