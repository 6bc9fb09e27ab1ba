// The editor's event timer: queued parameters, the editor modulation rows, GUI events from the
// parts and the control surface, and the keys.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/patch/ControlEventQueue.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;
using edtest::SliderPage;
using namespace mv;

void tick(EditorEnv& env) {
    env.advance(30);
}

TEST(EditorEvents, QueuedParametersReachTheShownPartAndAFullQueueDrops) {
    EditorEnv env(edtest::kMultiEngine);
    SliderPage page(env);
    ASSERT_GT(page.index, 0);
    XPatch& p = *env.form->CurrentPatch();
    for (int i = 0; i < 1025; ++i) env.editor->QueFloatParamByIndex(page.index, float(i % 100));
    EXPECT_EQ(PendingControlEvents(p), 1024) << "the 1025th entry is dropped";
    EXPECT_EQ(DroppedControlEvents(p), 1u) << "and counted";
    tick(env);
    EXPECT_EQ(PendingControlEvents(p), 0);
    EXPECT_FLOAT_EQ(page.slider->Value, float(1023 % 100)) << "every entry was applied, in order";
    EXPECT_FLOAT_EQ(p.Volume, float(1023 % 100));
    env.editor->QueIntegerParamByIndex(page.index, 7);
    tick(env);
    EXPECT_FLOAT_EQ(p.Volume, 7.0f);
}

TEST(EditorEvents, HostAutomationReachesTheEditorThroughTheQueue) {
    EditorEnv env(edtest::kMultiEngine);
    SliderPage page(env);
    XPatch& p = *env.form->CurrentPatch();
    vst::AEffect* effect = env.synth().getAeffect();
    // What the editor setting "Automation" declares (the process reads its settings once).
    env.synth().ParameterCount = XSynthCore::kBaseParameters + XSynthCore::kAutomationParameters;
    // A registered parameter: VST 2 parameter 129 + its index, normalised.
    effect->setParameter(effect, 129 + page.index, 0.25f);
    EXPECT_EQ(PendingControlEvents(p), 1);
    tick(env);
    EXPECT_FLOAT_EQ(page.slider->Value, 25.0f);
    // An automation value drives the editor modulation rows whose source it is (AutoMod1-03).
    p.EditModSource[0] = 315;
    p.EditModTarget[0] = page.index + 1;
    p.EditModAmount[0] = 1.0f;
    // As after a load: the shown patch's rows in use are counted when the editor shows it.
    env.form->RefreshPages(false, &p, TEditorForm::kAllPages, TEditorForm::kAllPages);
    effect->setParameter(effect, 3, 0.75f);
    tick(env);
    EXPECT_FLOAT_EQ(page.slider->Value, 75.0f);
}

TEST(EditorEvents, ControllerSourcesDriveTheEditorModulationRows) {
    EditorEnv env(edtest::kMultiEngine);
    SliderPage page(env);
    XPatch& p = *env.form->CurrentPatch();
    const int32_t source = 8; // controller cell 7
    p.EditModSource[0] = source;
    p.EditModTarget[0] = page.index + 1;
    p.EditModAmount[0] = 0.5f;
    p.EditModOffset[0] = 0.1f;
    p.EditModShift[0] = 0.2f;
    // A row without its first target is skipped, even with a second one.
    p.EditModSource[1] = source;
    p.EditModTarget2[1] = page.index + 1;
    p.EditModOffset2[1] = 0.9f;
    p.ControllerValues[source - 1] = 0.4f;
    env.form->RefreshPages(false, &p, TEditorForm::kAllPages, TEditorForm::kAllPages);
    QueueControlEvent(p, source - 1);
    QueueControlEvent(p, 3); // a source no row uses
    tick(env);
    EXPECT_NEAR(page.slider->Value, 100.0f * (0.5f * (0.4f + 0.2f) + 0.1f), 1e-3);
    EXPECT_EQ(PendingControlEvents(p), 0);
}

TEST(EditorEvents, RemoteCommandsAndTheControlSurfaceSwitchPages) {
    EditorEnv env(edtest::kMultiEngine);
    env.form->PostGuiEvent(TGuiEventKind::SelectPage, 3);
    tick(env);
    EXPECT_EQ(env.shownContainer(), FilterPage);

    const uint8_t cc45[4] = {0xBF, 45, 127, 0};
    env.form->PostControllerMessage(cc45);
    tick(env);
    EXPECT_EQ(env.shownContainer(), EnvPage);

    // With the surface's Shift held, 45 becomes a header command no header answers.
    const uint8_t shiftOn[4] = {0xBF, 63, 127, 0}, shiftOff[4] = {0xBF, 63, 0, 0};
    const uint8_t cc42[4] = {0xBF, 42, 127, 0};
    env.form->PostControllerMessage(shiftOn);
    env.form->PostControllerMessage(cc45);
    tick(env);
    EXPECT_EQ(env.shownContainer(), EnvPage);
    env.form->PostControllerMessage(shiftOff);

    // 40..43 with the surface's Ctrl held click the oscillator headers.
    XSection header(env.form->PageContainers[OscPage]);
    int clicks = 0;
    header.onClick = [&] { ++clicks; };
    env.form->OscHeaders[3] = &header;
    const uint8_t ctrlOn[4] = {0xBF, 62, 127, 0}, ctrlOff[4] = {0xBF, 62, 0, 0};
    env.form->PostControllerMessage(ctrlOn);
    env.form->PostControllerMessage(cc42);
    env.form->PostControllerMessage(ctrlOff);
    tick(env);
    env.advance(150);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(env.shownContainer(), EnvPage);
    env.form->OscHeaders[3] = nullptr;

    // 56..59 are the part selectors.
    const uint8_t cc57[4] = {0xBF, 57, 127, 0};
    env.form->PostControllerMessage(cc57);
    tick(env);
    EXPECT_EQ(env.form->ShownPart, 2);
}

TEST(EditorEvents, AParameterMessageSwitchesThePartAndSetsTheNamedControl) {
    EditorEnv env(edtest::kMultiEngine);
    SliderPage page(env);
    auto message = [](const std::string& name, char type, uint32_t raw) {
        std::vector<uint8_t> m(name.begin(), name.end());
        m.push_back(0);
        m.push_back(uint8_t(type));
        for (int g = 0; g < 5; ++g) m.push_back(uint8_t((raw >> (7 * g)) & 127));
        return m;
    };
    const auto single = message("Test.Level", 'S', std::bit_cast<uint32_t>(12.5f));
    env.form->PostGuiEvent(TGuiEventKind::ParameterMessage, 3, single.data(), int32_t(single.size()));
    tick(env);
    EXPECT_EQ(env.form->ShownPart, 3);
    EXPECT_FLOAT_EQ(env.synth().Parts[2]->Patch->Volume, 12.5f);

    const auto integer = message("Test.Level", 'I', 40);
    env.form->PostGuiEvent(TGuiEventKind::ParameterMessage, 3, integer.data(), int32_t(integer.size()));
    tick(env);
    EXPECT_FLOAT_EQ(env.synth().Parts[2]->Patch->Volume, 40.0f);

    const float before = env.synth().Parts[4]->Patch->Volume;
    const auto unknown = message("Test.Nothing", 'I', 70);
    env.form->PostGuiEvent(TGuiEventKind::ParameterMessage, 5, unknown.data(), int32_t(unknown.size()));
    const auto badType = message("Test.Level", 'X', 70);
    env.form->PostGuiEvent(TGuiEventKind::ParameterMessage, 5, badType.data(), int32_t(badType.size()));
    tick(env);
    EXPECT_EQ(env.form->ShownPart, 5) << "the part switches even when the name is unknown";
    EXPECT_FLOAT_EQ(env.synth().Parts[4]->Patch->Volume, before);
    EXPECT_FLOAT_EQ(page.slider->Value, before) << "the slider shows part 5 now";
    EXPECT_FLOAT_EQ(env.synth().Parts[2]->Patch->Volume, 40.0f);

    const auto extended = message("Extended", 'I', 1);
    env.form->PostGuiEvent(TGuiEventKind::ParameterMessage, 5, extended.data(), int32_t(extended.size()));
    tick(env);
    EXPECT_EQ(env.editor->Extended.load(), 1);
}

// Messages from outside: unknown parts are ignored whole, values outside what the control takes
// change nothing or are held to its limits.
TEST(EditorEvents, AHostileParameterMessageChangesNothingItShouldNot) {
    EditorEnv env(edtest::kMultiEngine);
    SliderPage page(env); // Test.Level: 0..100
    auto message = [](const std::string& name, char type, uint32_t raw) {
        std::vector<uint8_t> m(name.begin(), name.end());
        m.push_back(0);
        m.push_back(uint8_t(type));
        for (int g = 0; g < 5; ++g) m.push_back(uint8_t((raw >> (7 * g)) & 127));
        return m;
    };
    XPatch& first = *env.synth().Parts[0]->Patch;
    first.Volume = 10.0f;
    env.form->RefreshPages(false, &first, TEditorForm::kAllPages, TEditorForm::kAllPages);
    const auto set = message("Test.Level", 'S', std::bit_cast<uint32_t>(30.0f));
    for (const int32_t part : {0, -1, 9, 33, 0x7FFFFFFF}) {
        env.form->ParameterMessage(part, int32_t(set.size()), set.data());
        EXPECT_EQ(env.form->ShownPart, 1) << part;
        EXPECT_FLOAT_EQ(first.Volume, 10.0f) << part;
    }
    const struct {
        const char* what;
        uint32_t raw;
        float stored;
    } values[] = {
        {"NaN", 0x7FC00000u, 10.0f},
        {"infinity", 0x7F800000u, 100.0f}, // held to the slider's limit
        {"below", std::bit_cast<uint32_t>(-5.0e30f), 0.0f},
    };
    for (const auto& v : values) {
        first.Volume = 10.0f;
        const auto m = message("Test.Level", 'S', v.raw);
        env.form->ParameterMessage(1, int32_t(m.size()), m.data());
        EXPECT_FLOAT_EQ(first.Volume, v.stored) << v.what;
    }
    // A length that cuts the record is no message.
    first.Volume = 10.0f;
    env.form->ParameterMessage(1, int32_t(set.size()) - 1, set.data());
    EXPECT_FLOAT_EQ(first.Volume, 10.0f);
}

TEST(EditorEvents, ShortcutKeysClickSaveAndLoadOncePerPress) {
    for (const bool shortcuts : {true, false}) {
        EditorEnv env(edtest::kMultiEngine, shortcuts ? "Shortcuts=1\r\n" : "Shortcuts=0\r\n");
        XButton save(env.form->PageContainers[PatchPage]), load(env.form->PageContainers[PatchPage]);
        int saves = 0, loads = 0;
        save.onClick = [&] { ++saves; };
        load.onClick = [&] { ++loads; };
        env.form->SaveButton = &save;
        env.form->LoadButton = &load;
        int key = ui::vk::F1 + 1;
        env.form->keyDown(key, 0);
        key = ui::vk::F1 + 1;
        env.form->keyDown(key, 0); // still held: no repeat
        env.advance(150);
        EXPECT_EQ(saves, shortcuts ? 1 : 0);
        key = ui::vk::F1 + 1;
        env.form->keyUp(key, 0);
        key = ui::vk::F1 + 2;
        env.form->keyDown(key, 0);
        env.advance(150);
        EXPECT_EQ(loads, shortcuts ? 1 : 0);
        EXPECT_EQ(key, shortcuts ? 0 : ui::vk::F1 + 2) << "a handled key is consumed";
        // Host keys belong to the own host only.
        EXPECT_FALSE(env.form->HandleKeyDown(ui::vk::F1 + 1));
        env.form->SaveButton = env.form->LoadButton = nullptr;
    }
}

} // namespace

namespace {

TEST(EditorKnobRows, TheBuildsStartPositionsPickTheRowsFirstKnob) {
    EditorEnv env(edtest::kMultiEngine, "ExternalControl=1\r\nExternalChannel=16\r\n");
    TEditorForm& form = *env.form;
    auto* templ = static_cast<XPatch*>(::operator new(sizeof(XPatch), std::align_val_t(16)));
    // Five sliders in knob row 1 of LFO/Comb (whose row 1 starts at its second control) and of
    // Mixer/FM (first control); the rows are emptied of what the page tables built there.
    std::vector<XParamSlider*> lfo, osc;
    for (TPage page : {LfoPage, MixerPage}) {
        form.RowLists[page][1].clear();
        form.BuildPage = page;
        form.BuildParent = form.PageContainers[page];
        form.TemplateBase = templ;
        form.CursorX = 4;
        form.CursorY = 2;
        form.KnobRow = 1;
        form.AddSection(page == LfoPage ? "Lfo" : "Osc");
        for (int i = 0; i < 5; ++i)
            (page == LfoPage ? lfo : osc)
                .push_back(form.AddParamSlider(&templ->Volume, "S" + std::to_string(i), 0.0, 1.0, 1e9, 1e9));
    }
    form.TemplateBase = nullptr;
    form.ClearAllKnobRows();
    form.PresetKnobRows(); // the positions the built pages' rows moved go back to the build's
    form.AssignAllKnobRows(false);
    const auto marked = [](XParamSlider* s) { return (s->GetMarks() & (1u << kKnobMark)) != 0; };
    EXPECT_FALSE(marked(lfo[0]));
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(marked(lfo[size_t(i)])) << i;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(marked(osc[size_t(i)])) << i;
    EXPECT_FALSE(marked(osc[4]));
    form.ClearAllKnobRows();
    for (XParamSlider* s : lfo) EXPECT_FALSE(marked(s));
    ::operator delete(templ, std::align_val_t(16));
}

} // namespace
