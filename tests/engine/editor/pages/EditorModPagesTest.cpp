// The matrix pages (Matrix/16, Matrix/32, MIDI/Mod, Note/Mod) and Spec/Mod as the editor builds
// them at first open: what they hold and where, their registered names, and the stored form each
// kind of control writes into the shown part's patch.
#include "engine/dsp/prepare/PatchPrepare.h"
#include "engine/editor/form/EditorPageBuilder.h"
#include "engine/patch/IdSpaces.h"
#include "gui/EditorSettings.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "tests/engine/editor/support/EditorTestKit.h"

#include "platform/ui/Keys.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;

template <class B>
B* NamedOn(mv::TEditorForm& f, const std::string& name, int page) {
    for (const auto& m : f.PageControls[size_t(page)])
        if (auto* b = dynamic_cast<B*>(m.View); b && b->Name == name) return b;
    return nullptr;
}

mv::XSection* SectionOf(mv::TEditorForm& f, const std::string& caption, int page) {
    for (const auto& m : f.PageControls[size_t(page)])
        if (auto* s = dynamic_cast<mv::XSection*>(m.View); s && s->Caption == " " + caption) return s;
    return nullptr;
}

// The registered names of a page: controls by name, headers as "*" and their name.
std::vector<std::string> NamesOf(mv::TEditorForm& f, int page) {
    std::vector<std::string> names;
    for (const auto& m : f.PageControls[size_t(page)]) {
        if (auto* s = dynamic_cast<mv::XParamSlider*>(m.View)) names.push_back(s->Name);
        if (auto* c = dynamic_cast<mv::XParamCombo*>(m.View)) names.push_back(c->Name);
        if (auto* b = dynamic_cast<mv::XParamButton*>(m.View)) names.push_back(b->Name);
        if (auto* h = dynamic_cast<mv::XSection*>(m.View)) names.push_back("*" + h->Name);
    }
    return names;
}

int ColumnLeft(int column) {
    return (column - 1) * (mv::EditorSettings().ControlWidth + 4) + 4;
}

void TypeIntoMod(EditorEnv& env, mv::XParamSlider& s, const std::string& text) {
    env.backend->click(*env.form, s.Edit->toForm({4, 4}));
    env.pump();
    s.Edit->setText(text);
    env.backend->typeKey(ui::vk::Return);
    env.pump();
}

int IndexOfCode(const mv::XParamCombo& c, int32_t code) {
    for (size_t i = 0; i < c.Combo->Items.size(); ++i)
        if (c.Combo->Items[i].Value == code) return int(i);
    return -1;
}

// The page in view 1 (a second click on its button toggles the view).
void ShowAltView(EditorEnv& env, int page) {
    env.clickButton(page);
    if (env.form->PageView != 1) env.clickButton(page);
    ASSERT_EQ(env.shownContainer(), page);
    ASSERT_EQ(env.form->PageView, 1);
}

void Refresh(mv::TEditorForm& f) {
    f.RefreshPages(false, f.CurrentPatch(), mv::TEditorForm::kAllPages, mv::TEditorForm::kAllPages);
}

// The cases that read the pages as the first open built them share one editor.
class EditorModPagesAsBuilt : public edtest::SharedEditor<false> {};

TEST_F(EditorModPagesAsBuilt, EveryControlIsBuiltAndRegisteredOnce) {
    EditorEnv& env = shared();
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    const struct {
        int Page;
        size_t Controls;
    } pages[] = {{mv::ModPage1, 368},
                 {mv::ModPage2, 368},
                 {mv::MidiModPage, 368},
                 {mv::NoteModPage, 352},
                 {mv::SpecModPage, 350}};
    std::set<std::string> matrixNames;
    for (const auto& p : pages) {
        EXPECT_EQ(f.PageControls[size_t(p.Page)].size(), p.Controls) << mv::EditorPageNames[p.Page];
        const std::vector<std::string> names = NamesOf(f, p.Page);
        EXPECT_EQ(names.size(), p.Controls) << mv::EditorPageNames[p.Page] << ": every control is named";
        const std::set<std::string> distinct(names.begin(), names.end());
        EXPECT_EQ(distinct.size(), names.size()) << mv::EditorPageNames[p.Page] << ": a name repeats";
        for (const std::string& n : names)
            if (n[0] != '*') {
                EXPECT_GE(env.editor->GetParamIndex(n), 0) << n << " is not registered";
            }
        if (p.Page == mv::ModPage1 || p.Page == mv::ModPage2)
            matrixNames.insert(distinct.begin(), distinct.end());
    }
    EXPECT_EQ(matrixNames.size(), 736u) << "the two matrix pages share no name";

    // Names that do not follow from the caption alone, and their pages.
    const struct {
        const char* Name;
        int Page;
    } named[] = {
        {"ModMatrix1.Source", mv::ModPage1},
        {"ModMatrix1.Unipolar", mv::ModPage1},
        {"ModMatrix1.Destination2", mv::ModPage1},
        {"ModMatrix32.ShapeScale", mv::ModPage2},
        {"MIDIMatrix1.Source", mv::MidiModPage},
        {"NoteMatrix3.OscTrim3", mv::NoteModPage},
        {"NoteMatrix16.FilterTrim16", mv::NoteModPage},
        {"OffMatrix1.Source", mv::SpecModPage},
        {"Modifier1.Source1", mv::SpecModPage},
        {"Modifier1.Source2", mv::SpecModPage},
        {"Modifier1.SyncModDest", mv::SpecModPage},
        {"DirectModulation.Osc1Mod", mv::SpecModPage},
        {"DirectModulation.OscDirectMod", mv::SpecModPage},
        {"MIDIMWCC.MWScale", mv::SpecModPage},
        {"MIDIMWCC.CC10Max", mv::SpecModPage},
        {"MIDIMWCC.MidiModRate", mv::SpecModPage},
        {"MIDIMWCC.MWCurve", mv::SpecModPage},
        {"Lag1.Clocked", mv::SpecModPage},
        {"Lag1.Glide", mv::SpecModPage},
        {"Lag1.Time", mv::SpecModPage},
        {"SH1.Clocked", mv::SpecModPage},
        {"SH1.Time", mv::SpecModPage},
        {"FXMatrix4.Shape", mv::SpecModPage},
        {"DirectModulation.FilterBDirectMod", mv::SpecModPage},
        {"DirectModulation.FilterA1Mod", mv::SpecModPage},
        {"MIDICATPATPB.CATScale", mv::SpecModPage},
        {"MIDICATPATPB.NRPNMax", mv::SpecModPage},
    };
    for (const auto& n : named) {
        const std::vector<std::string> names = NamesOf(f, n.Page);
        EXPECT_NE(std::find(names.begin(), names.end(), n.Name), names.end()) << n.Name;
    }
    // The source combo shows "Source / Destination"; the destination and curve combos no caption.
    mv::XParamCombo* source = NamedOn<mv::XParamCombo>(f, "ModMatrix1.Source", mv::ModPage1);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->Label.get(), nullptr);
    EXPECT_EQ(source->Label->Caption, "Source / Destination");
    EXPECT_EQ(NamedOn<mv::XParamCombo>(f, "ModMatrix1.Destination", mv::ModPage1)->Label.get(), nullptr);
    EXPECT_EQ(NamedOn<mv::XParamCombo>(f, "ModMatrix1.Curve", mv::ModPage1)->Label.get(), nullptr);
    // Filter B's direct modulation binds the main filter's field.
    EXPECT_EQ(NamedOn<mv::XParamCombo>(f, "DirectModulation.FilterBDirectMod", mv::SpecModPage)->Offset,
              int32_t(offsetof(mv::XPatch, FilterDirectMod)));
}

// Columns and bands: row 6 in column 6 of the upper band, rows 9..16 in the lower band, row 17 in
// column 1 of Matrix/32; the Unipolar button at the header row's right end, 3 x (W/8) + 3 wide.
TEST_F(EditorModPagesAsBuilt, MatrixRowsStandInTheirColumnsAndBands) {
    EditorEnv& env = shared();
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    const int w = mv::EditorSettings().ControlWidth;
    const struct {
        const char* Caption;
        int Page, Column;
        bool Lower;
    } places[] = {{"ModMatrix #1", mv::ModPage1, 1, false},     {"ModMatrix #6", mv::ModPage1, 6, false},
                  {"ModMatrix #9", mv::ModPage1, 1, true},      {"ModMatrix #16", mv::ModPage1, 8, true},
                  {"ModMatrix #17", mv::ModPage2, 1, false},    {"ModMatrix #29", mv::ModPage2, 5, true},
                  {"MIDIMatrix #12", mv::MidiModPage, 4, true}, {"NoteMatrix #5", mv::NoteModPage, 5, false}};
    const mv::XSection* first = SectionOf(f, "ModMatrix #1", mv::ModPage1);
    const mv::XSection* lower = SectionOf(f, "ModMatrix #9", mv::ModPage1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_GT(lower->top(), first->top() + 200) << "the lower band stands below the upper";
    for (const auto& p : places) {
        const mv::XSection* s = SectionOf(f, p.Caption, p.Page);
        ASSERT_NE(s, nullptr) << p.Caption;
        EXPECT_EQ(s->left(), ColumnLeft(p.Column)) << p.Caption;
        EXPECT_EQ(s->top(), p.Lower ? lower->top() : 2) << p.Caption;
    }
    mv::XParamButton* unipolar = NamedOn<mv::XParamButton>(f, "ModMatrix6.Unipolar", mv::ModPage1);
    ASSERT_NE(unipolar, nullptr);
    EXPECT_EQ(unipolar->width(), 3 * (w / 8) + 3);
    EXPECT_EQ(unipolar->left() + unipolar->width(), ColumnLeft(6) + w);
    EXPECT_EQ(unipolar->top(), 2);
}

// Each kind of control writes its stored form into the shown part: controller sources as negative
// ids, open Min/Max ends, the off matrix's narrower FadeOut, the FX sources, the voice slot's trims,
// the lag's scaled quantize and the response defaults.
TEST(EditorModPages, ControlsWriteTheirStoredFormIntoTheShownPart) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    env.clickButton(mv::ModPage1);
    mv::XPatch& patch = *f.CurrentPatch();

    // Source CC7 (code 648) of row 1 is stored -8 and shown as CC7 again.
    mv::XParamCombo* source = NamedOn<mv::XParamCombo>(f, "ModMatrix1.Source", mv::ModPage1);
    ASSERT_NE(source, nullptr);
    const int cc7 = IndexOfCode(*source, 648);
    ASSERT_GE(cc7, 0);
    source->SetIndex(cc7);
    EXPECT_EQ(patch.ModSource[0][0], -8);
    source->SetIndex(0);
    patch.ModSource[0][0] = -8;
    Refresh(f);
    EXPECT_EQ(source->Value, 648);
    EXPECT_EQ(source->Combo->Text, source->Combo->Items[size_t(cc7)].Caption);

    // Min: the left end of the slider opens the range, a typed -8 stays -8.
    mv::XParamSlider* min = NamedOn<mv::XParamSlider>(f, "ModMatrix2.Min", mv::ModPage1);
    ASSERT_NE(min, nullptr);
    env.backend->click(f, min->Slider->toForm({0, min->Slider->height() / 2}));
    env.pump();
    EXPECT_EQ(patch.ModMin[0][1], -9999999.0f);
    TypeIntoMod(env, *min, "-8");
    EXPECT_EQ(patch.ModMin[0][1], -8.0f);

    // FadeOut -5: the main matrix takes it, the off matrix's limits (0..1000) refuse it.
    env.clickButton(mv::ModPage1); // view 1 shows FadeOut
    mv::XParamSlider* fadeOut = NamedOn<mv::XParamSlider>(f, "ModMatrix1.FadeOut", mv::ModPage1);
    ASSERT_NE(fadeOut, nullptr);
    ASSERT_TRUE(fadeOut->Slider->visible());
    TypeIntoMod(env, *fadeOut, "-5");
    EXPECT_EQ(patch.ModFadeOut[0][0], -5.0f);
    ShowAltView(env, mv::SpecModPage);
    mv::XParamSlider* offFade = NamedOn<mv::XParamSlider>(f, "OffMatrix1.FadeOut", mv::SpecModPage);
    ASSERT_NE(offFade, nullptr);
    ASSERT_TRUE(offFade->Slider->visible());
    patch.OffModFadeOut[0] = 2.0f;
    Refresh(f);
    TypeIntoMod(env, *offFade, "-5");
    EXPECT_EQ(patch.OffModFadeOut[0], 0.0f) << "held to the typed limit";

    // MIDI/Mod row 1 resets to CC1 ModWheel (642, stored -2); row 2 to the item of 0.
    env.clickButton(mv::MidiModPage);
    mv::XParamCombo* midi1 = NamedOn<mv::XParamCombo>(f, "MIDIMatrix1.Source", mv::MidiModPage);
    mv::XParamCombo* midi2 = NamedOn<mv::XParamCombo>(f, "MIDIMatrix2.Source", mv::MidiModPage);
    ASSERT_NE(midi1, nullptr);
    ASSERT_NE(midi2, nullptr);
    EXPECT_EQ(midi1->Default, 642);
    EXPECT_EQ(midi2->Default, 0);
    patch.MidiModSource[0][0] = 5;
    patch.MidiModSource[0][1] = 5;
    Refresh(f);
    env.backend->click(f, midi1->Combo->toForm({4, 4}), ui::MouseButton::Right);
    env.backend->click(f, midi2->Combo->toForm({4, 4}), ui::MouseButton::Right);
    env.pump();
    EXPECT_EQ(patch.MidiModSource[0][0], -2);
    EXPECT_EQ(midi1->Combo->Text, "CC1 ModWheel");
    EXPECT_EQ(patch.MidiModSource[0][1], 0);

    // Note/Mod row 7 edits voice slot 7's trims.
    ShowAltView(env, mv::NoteModPage);
    mv::XParamSlider* oscTrim = NamedOn<mv::XParamSlider>(f, "NoteMatrix7.OscTrim7", mv::NoteModPage);
    mv::XParamSlider* filterTrim = NamedOn<mv::XParamSlider>(f, "NoteMatrix16.FilterTrim16", mv::NoteModPage);
    ASSERT_NE(oscTrim, nullptr);
    ASSERT_NE(filterTrim, nullptr);
    TypeIntoMod(env, *oscTrim, "0.5");
    TypeIntoMod(env, *filterTrim, "-12");
    EXPECT_FLOAT_EQ(patch.Trimmers[6][0], 0.5f);
    EXPECT_FLOAT_EQ(patch.Trimmers[15][1], -12.0f);
    EXPECT_EQ(patch.Trimmers[6][1], 0.0f);

    // Spec/Mod: the FX source CC1 ModWheel (2) is stored -2, the first AutoMod item (313) as is.
    env.clickButton(mv::SpecModPage);
    mv::XParamCombo* fx = NamedOn<mv::XParamCombo>(f, "FXMatrix1.Source", mv::SpecModPage);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->Combo->Items[0].Caption, "None");
    const int modWheel = IndexOfCode(*fx, 2), autoMod = IndexOfCode(*fx, 313);
    ASSERT_GE(modWheel, 0);
    ASSERT_GE(autoMod, 0);
    EXPECT_EQ(fx->Combo->Items[size_t(modWheel)].Caption, "CC1 ModWheel");
    fx->SetIndex(modWheel);
    EXPECT_EQ(patch.FXModSource[0], -2);
    Refresh(f);
    EXPECT_EQ(fx->Value, 2);
    fx->SetIndex(autoMod);
    EXPECT_EQ(patch.FXModSource[0], 313);

    // Lag quantize (view 0): 8191 - shown with bit 13 set.
    env.clickButton(mv::SpecModPage);
    ASSERT_EQ(f.PageView, 0);
    mv::XParamSlider* quantize = NamedOn<mv::XParamSlider>(f, "Lag2.Quantize", mv::SpecModPage);
    ASSERT_NE(quantize, nullptr);
    patch.LagQuantize[1] = 8191; // bit 13 clear: the stored form sets it
    Refresh(f);
    TypeIntoMod(env, *quantize, "100");
    EXPECT_EQ(patch.LagQuantize[1], 0x2000 + 8091);
    patch.LagQuantize[1] = 0x2000 + 8191 - 7;
    Refresh(f);
    EXPECT_EQ(quantize->Value, 7.0f);

    // Reset clicks restore the response defaults: MW Scale 1/127, CC10 Scale 1/64, MW Offset 0.
    ShowAltView(env, mv::SpecModPage);
    const struct {
        const char* Name;
        float* Cell;
        float Default;
    } resets[] = {{"MIDIMWCC.MWScale", &patch.ControllerResponse[0][1], 0.00787401572f},
                  {"MIDIMWCC.CC10Scale", &patch.ControllerResponse[0][10], 0.015625f},
                  {"MIDIMWCC.MWOffset", &patch.ControllerResponse[1][1], 0.0f},
                  {"MIDICATPATPB.CATScale", &patch.ControllerResponse[0][129], 0.00787401572f}};
    for (const auto& r : resets) {
        mv::XParamSlider* s = NamedOn<mv::XParamSlider>(f, r.Name, mv::SpecModPage);
        ASSERT_NE(s, nullptr) << r.Name;
        ASSERT_TRUE(s->Slider->visible()) << r.Name;
        *r.Cell = 0.5f;
        Refresh(f);
        env.backend->click(f, s->Slider->toForm({4, 4}), ui::MouseButton::Right);
        env.pump();
        EXPECT_FLOAT_EQ(*r.Cell, r.Default) << r.Name;
    }
}

// A route set up through the Matrix/16 page reaches the renderer: a constant source on the
// voice's volume, its amount typed -1, silences the part's held note.
TEST(EditorModPages, ARouteSetInTheEditorChangesTheSound) {
    EditorEnv env;
    ASSERT_NE(env.form, nullptr);
    mv::TEditorForm& f = *env.form;
    env.clickButton(mv::ModPage1);
    mvtest::EngineKit& kit = env.kit();
    // Oscillator 1 sounds straight through the filter stage; the level follows a constant 1.
    mv::XPatch& p = *f.CurrentPatch();
    kit.synth->LockEngine();
    for (int l = 0; l < 4; ++l) {
        p.OscMute[l] = l == 0 ? 0 : -1;
        p.FilterGain[l] = 1.0f;
    }
    mv::PreparePatch(p);
    kit.synth->UnlockEngine();
    kit.preparePart(1, true, false, 4, true);
    auto level = [&] {
        double sum = 0;
        for (int b = 0; b < 8; ++b) {
            kit.render();
            for (float x : kit.out(0)) sum += double(x) * x;
        }
        return std::sqrt(sum / (8.0 * kit.block()));
    };
    kit.note(0, 60, 100, 0);
    level();
    const double before = level();
    ASSERT_GT(before, 1e-4) << "the init patch sounds";

    mv::XParamCombo* source = NamedOn<mv::XParamCombo>(f, "ModMatrix1.Source", mv::ModPage1);
    mv::XParamCombo* dest = NamedOn<mv::XParamCombo>(f, "ModMatrix1.Destination", mv::ModPage1);
    mv::XParamSlider* amount = NamedOn<mv::XParamSlider>(f, "ModMatrix1.Amount", mv::ModPage1);
    ASSERT_TRUE(source && dest && amount);
    int volume = -1;
    for (size_t i = 0; i < dest->Combo->Items.size(); ++i)
        if (dest->Combo->Items[i].Caption == "Volume") volume = int(i);
    ASSERT_GE(volume, 0);
    const int constant = IndexOfCode(*source, mv::kConstantId);
    ASSERT_GE(constant, 0);
    source->SetIndex(constant);
    dest->SetIndex(volume);
    TypeIntoMod(env, *amount, "-1");
    level();
    const double after = level();
    EXPECT_LT(after, before * 0.01) << "before " << before << ", after " << after;
}

} // namespace
