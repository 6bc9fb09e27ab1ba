// The host's other windows and the main window's project commands: the MIDI monitor, the parameters
// window (with its golden picture), the progress box, the generic editor of an effect slot, the
// live box's entries, Save As into another folder and a refused load. MV_UPDATE_GOLDEN=1 rewrites
// the picture.
#include "gui/XParamSlider.h"
#include "gui/XSlider.h"
#include "host/windows/ProgressBox.h"
#include "host/windows/TDolvaneForm.h"
#include "host/windows/THostParametersForm.h"
#include "host/windows/TMidiMonitor.h"
#include "host/windows/TParameterList.h"
#include "host/windows/TSlotForm.h"
#include "tests/host/app/DolvanePeers.h"
#include "tests/host/app/DolvaneTestKit.h"
#include "tests/host/windows/DolvaneFormFixture.h"
#include "tests/platform/ui/UiTestKit.h"
#include "tests/support/BuiltPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

using dvtest::DolvaneForm;

namespace {

using dvtest::FormFixture;
namespace shift = ui::shift;

TEST_F(DolvaneForm, MidiMonitorListsMessagesWhileShown) {
    open();
    // Alt + MIDI shows the monitor modally; a message from port 1 arrives, then the window closes.
    backend->script([this] {
        ASSERT_NE(form->MidiMonitor(), nullptr);
        EXPECT_TRUE(host->Core().Midi.MonitorActive.load());
        form->MonitorMessage(0x643C90, 0x10);
        form->MonitorMessage(0x8000F8, 0);
        form->MidiMonitor()->close();
    });
    click(*form->MidiButton, ui::MouseButton::Right);
    EXPECT_FALSE(host->Core().Midi.MonitorActive.load());
    EXPECT_EQ(form->MidiMonitor()->Memo->text(), "643C90/10\n8000F8");
    EXPECT_EQ(form->MidiMonitor()->caption(), "MIDI Monitor");
    // Shown again, it starts empty; Escape closes it.
    backend->script([this] {
        EXPECT_EQ(form->MidiMonitor()->Memo->text(), "");
        EXPECT_TRUE(form->MidiMonitor()->visible());
        backend->keyDown(ui::vk::Escape);
    });
    click(*form->MidiButton, ui::MouseButton::Right);
    EXPECT_FALSE(form->MidiMonitor()->visible());
    EXPECT_EQ(form->MidiMonitor()->modalResult(), ui::modal::Ok) << "closed, not left for want of input";
    EXPECT_FALSE(host->Core().Midi.MonitorActive.load());
}

TEST_F(DolvaneForm, ParametersWindowMovesTheOutputLevels) {
    open();
    host->SaveProject(); // nothing to save without a name: stays unmodified
    host->Core().Path.OutputLevels[2].store(0.25f);
    click(*form->SlotButton, ui::MouseButton::Right);
    dv::THostParametersForm* p = form->ParametersForm();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->visible());
    EXPECT_EQ(p->caption(), "Dolvane Parameters");
    for (int k = 0; k < dv::THostParametersForm::kOutputs; ++k)
        EXPECT_FLOAT_EQ(p->LevelSlider(k)->Value, k == 2 ? 0.25f : 0.5f) << k;
    pump();
    uitest::expectMatchesGolden(p->picture(), "parameters_window.png", "host");

    // A drag on the first slider's track writes output 1's gain and marks the project once.
    ASSERT_FALSE(host->ProjectModified());
    mv::XSlider& track = *p->LevelSlider(0)->Slider;
    const ui::Rect r = track.formRect();
    backend->mouseDown(*p, {r.left + r.width() / 2, r.top + r.height() / 2});
    backend->mouseMove(*p, {r.left + r.width() * 9 / 10, r.top + r.height() / 2});
    backend->mouseUp(*p, {r.left + r.width() * 9 / 10, r.top + r.height() / 2});
    pump();
    EXPECT_NE(host->Core().Path.OutputLevels[0].load(), 0.5f);
    EXPECT_FLOAT_EQ(host->Core().Path.OutputLevels[0].load(), p->LevelSlider(0)->Value);
    EXPECT_TRUE(host->ProjectModified());
    EXPECT_EQ(form->caption().rfind("*", 0), 0u);
    EXPECT_EQ(form->caption().rfind("**", 0), std::string::npos);
}

TEST_F(DolvaneForm, ProgressBoxWidensForItsText) {
    open();
    dv::TProgressBox* box = dv::ShowProgressBox(*app, "Loading a");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Text->caption(), "  Loading a ...  ");
    EXPECT_EQ(box->width(), 256);
    dv::SetProgressText(*box, std::string(120, 'W'));
    EXPECT_GT(box->width(), 256);
    EXPECT_EQ(box->left(), (app->screenRect().width() - box->width()) / 2) << "centred on the screen";
    dv::ProgressAnchor() = ui::Rect::ofSize(100, 200, 800, 400);
    dv::SetProgressText(*box, "Loading b");
    EXPECT_EQ(box->left(), 100 + (800 - box->width()) / 2) << "centred on the anchor";
    EXPECT_EQ(box->top(), 200 + (400 - box->height()) / 2);
    dv::ProgressAnchor() = {};
    dv::HideProgressBox();
    EXPECT_EQ(dv::CurrentProgressBox(), nullptr);
}

// A plug-in without an editor of its own gets the generic one in its slot's window: a row per
// parameter whose bar sets the value.
TEST_F(DolvaneForm, GenericEditorOfAnEffectSlot) {
    customize = [this](dv::HostEnvironment& env) {
        // The engine's own editor needs a real display: slot 0 stays without a window here.
        env.EditorParent = [this](int32_t slot) { return slot == 0 ? nullptr : form->EditorParent(slot); };
        env.GenericEditor = [this](int32_t slot) { return form->GenericEditor(slot); };
        env.EditorResized = [this] { form->Refresh(); };
    };
    open();
    host->LoadSlotPlugin(1, mvtest::FromProgram(DV_TEST_PLUGIN), true);
    ASSERT_TRUE(host->OpenSlot(1));
    host->SlotMenuClick(1);
    form->Refresh();
    pump();
    dv::TSlotForm* slotForm = form->SlotForm(1);
    ASSERT_NE(slotForm, nullptr);
    ASSERT_TRUE(slotForm->visible());
    ASSERT_NE(slotForm->Generic, nullptr);
    EXPECT_TRUE(slotForm->Generic->visible());
    EXPECT_FALSE(slotForm->Panel->visible());
    // Three parameters in a window at least 512 wide, the list centred in it.
    EXPECT_EQ(slotForm->Generic->height(), 3 * dv::TParameterList::kRowHeight);
    EXPECT_EQ(slotForm->width(), 512);
    EXPECT_EQ(slotForm->Generic->left(), (512 - dv::TParameterList::kWidth) / 2);
    EXPECT_EQ(slotForm->caption(), host->SlotForms[1].Caption);

    const ui::Rect bar =
        slotForm->Generic->BarRect(1).offset(slotForm->Generic->left(), slotForm->Generic->top());
    EXPECT_FALSE(host->ProjectModified());
    backend->advanceClock(1000);
    backend->click(*slotForm, {bar.left + bar.width() * 3 / 4, bar.top + 2});
    pump();
    EXPECT_NEAR(host->Core().Vst.VstPlugins(1).GetParameter(1), 0.75f, 0.01f);
    EXPECT_EQ(host->Core().Vst.VstPlugins(1).GetParameter(0), 0.0f);
    // An edit is a change of the project: Exit asks to save it.
    EXPECT_TRUE(host->ProjectModified());
    EXPECT_EQ(form->caption().rfind("*", 0), 0u);

    // A size request (opcode 15) resizes the window around the editor; without a window it is refused.
    EXPECT_TRUE(host->SizeSlotEditor(1, 700, 200));
    EXPECT_EQ(slotForm->width(), 700);
    EXPECT_EQ(slotForm->height(), 200);
    EXPECT_EQ(slotForm->Generic->bounds(), ui::Rect::ofSize(0, 0, 700, 200));
    EXPECT_FALSE(host->SizeSlotEditor(2, 700, 200));

    // Unloading the slot closes its window.
    host->UnloadSlot(1);
    form->Refresh();
    EXPECT_EQ(form->SlotForm(1), nullptr);
}

// The live box: a button per entry; Ctrl drags one before another, a click loads its project and
// colours it as the current entry.
TEST_F(DolvaneForm, LiveBoxReordersAndLoadsEntries) {
    writeSettings("[LiveSet]\nA=a.dvp\nB=b.dvp\nC=c.dvp\n");
    for (const char* name : {"a.dvp", "b.dvp", "c.dvp"})
        dir.write(std::string("data/Dolvane/") + name, "[Global]\nTempo=100\n");
    dialogs.Answers = {{"LOAD", dv::DialogAnswer::Ok}};
    open();
    // Without the synthesizer's editor the window is only the bars: room for the box.
    host->Main.Window.ClientHeight = 300;
    form->Refresh();
    pump();
    ASSERT_TRUE(form->LiveBox->visible());
    ASSERT_EQ(form->LiveButtons.size(), 3u);
    auto captions = [this] {
        std::string all;
        for (const dv::TLiveButtonControl* b : form->LiveButtons) all += b->caption;
        return all;
    };
    EXPECT_EQ(captions(), "ABC");
    EXPECT_EQ(form->EditorPanel->left(), 0) << "no editor here; the box is beside where it would be";

    // C dragged with Ctrl onto A goes first.
    const ui::Rect c = form->LiveButtons[2]->formRect(), a = form->LiveButtons[0]->formRect();
    backend->advanceClock(1000);
    backend->mouseDown(*form, {c.left + 10, c.top + 5}, ui::MouseButton::Left, shift::Ctrl);
    backend->mouseMove(*form, {a.left + 10, a.top + 5}, shift::Ctrl);
    backend->mouseUp(*form, {a.left + 10, a.top + 5}, ui::MouseButton::Left, shift::Ctrl);
    pump();
    form->Refresh();
    EXPECT_EQ(captions(), "CAB");

    // A click on B (now the last) loads b.dvp and makes it current (red).
    click(*form->LiveButtons[2]);
    EXPECT_EQ(host->Live.LiveIndex, 2);
    EXPECT_EQ(host->ProjectFileName(), dataFolder() + "/Dolvane/b.dvp");
    EXPECT_EQ(form->LiveButtons[2]->font.color, ui::Color(dv::kCurrentColour));
    EXPECT_EQ(form->LiveButtons[0]->font.color, ui::colors::Black);
}

// An entry whose project is not there says so (box and log); nothing fades and the project that
// plays stays loaded.
TEST_F(DolvaneForm, ALiveEntryWithoutItsProjectSaysWhatIsMissing) {
    writeSettings("[LiveSet]\nA=a.dvp\nB=gone.dvp\n");
    dir.write("data/Dolvane/a.dvp", "[Global]\nTempo=100\n");
    dialogs.Answers = {{"LOAD", dv::DialogAnswer::Ok}};
    open();
    host->Main.Window.ClientHeight = 300;
    form->Refresh();
    pump();
    ASSERT_EQ(form->LiveButtons.size(), 2u);
    click(*form->LiveButtons[0]);
    ASSERT_EQ(host->Live.LiveIndex, 0) << errors();
    const int32_t sleptBefore = sleeps;
    click(*form->LiveButtons[1]);
    const std::string missing = dataFolder() + "/Dolvane/gone.dvp";
    EXPECT_NE(errors().find("Live entry B: project not found: " + missing), std::string::npos) << errors();
    EXPECT_NE(dvtest::readText(dataFolder() + "/Dolvane/Dolvane.log").find("project not found: " + missing),
              std::string::npos);
    EXPECT_EQ(sleeps, sleptBefore) << "no fade";
    EXPECT_EQ(host->Live.LiveIndex, 0);
    EXPECT_EQ(host->ProjectFileName(), dataFolder() + "/Dolvane/a.dvp");
    EXPECT_DOUBLE_EQ(host->Core().Vst.Tempo(), 100.0);
    EXPECT_TRUE(host->Core().Path.EngineRunning.load());
}

// The peak on output 1 while the demo's two parts (channels 1 and 2) hold a note.
float demoNoteLevel(FormFixture& f) {
    dv::HostCore& core = f.host->Core();
    core.Midi.QueueMidiEvent(0x90, 60, 100, 0, 0);
    core.Midi.QueueMidiEvent(0x91, 36, 100, 0, 0);
    f.step(20);
    core.Path.PeakLeft.store(0.0f);
    f.step(100);
    return core.Path.PeakLeft.load();
}

// Save As into another folder: the engine's patches, which lie beside the first project, go along
// with the new one, and the render is the same. Alt held only in the click's own event
// (the engine's editor had the keyboard when it was pressed) is still the second function.
TEST_F(DolvaneForm, SaveAsIntoAnotherFolderKeepsTheSound) {
    std::filesystem::create_directories(dir.path("first"));
    std::filesystem::create_directories(dir.path("moved"));
    for (const char* name : {"Demo.dvp", "Demo Pad.zq", "Demo Bass.zq"})
        std::filesystem::copy_file(std::string(mvtest::FromProgram(DV_DEMO_FOLDER)) + "/" + name,
                                   dir.path("first/") + name);
    const std::string first = dir.path("first/Demo.dvp"), moved = dir.path("moved/Moved.dvp");
    const std::string firstText = dvtest::readText(first);
    open(true, {first});
    ASSERT_EQ(errors(), "");
    const float before = demoNoteLevel(*this);
    ASSERT_GT(before, 0.01f);

    ASSERT_FALSE(app->shiftState() & shift::Alt);
    dialogs.Files = {moved};
    click(*form->SaveButton, ui::MouseButton::Left, shift::Alt);
    ASSERT_EQ(dialogs.FileRequests.size(), 1u) << "Alt+click asks for the name";
    EXPECT_EQ(dialogs.FileRequests[0].Title, "Save Project");
    EXPECT_EQ(host->ProjectFileName(), moved);
    EXPECT_EQ(dvtest::readText(first), firstText) << "the first project is not written";
    form.reset();
    host->FormClose();

    open(true, {moved});
    ASSERT_EQ(errors(), "");
    const float after = demoNoteLevel(*this);
    EXPECT_NEAR(20.0 * std::log10(double(after) / double(before)), 0.0, 0.1) << before << " " << after;
    form.reset();
    host->FormClose();

    // The first project's patches are not the new one's; a patch of its own that is gone is named
    // in the window and in the log, and the other part still plays.
    std::filesystem::remove(dir.path("first/Demo Pad.zq"));
    std::filesystem::remove(dir.path("moved/Demo Pad.zq"));
    open(true, {moved});
    ASSERT_EQ(dialogs.Errors.size(), 1u) << errors();
    const std::string& said = dialogs.Errors[0];
    EXPECT_NE(said.find(dir.path("moved/Demo Pad.zq")), std::string::npos) << said;
    EXPECT_EQ(said.find("Demo Bass.zq"), std::string::npos) << said;
    EXPECT_NE(dvtest::readText(dataFolder() + "/Dolvane/Dolvane.log").find(dir.path("moved/Demo Pad.zq")),
              std::string::npos);
    EXPECT_GT(demoNoteLevel(*this), 0.001f);
}

// Files that are not projects are refused by the Load button and change nothing: the caption
// keeps the open project's name and a plain Save writes that project in place.
TEST_F(DolvaneForm, ARefusedLoadKeepsTheOpenProject) {
    const std::string project =
        dir.write("p.dvp", "[Synthesizer]\nPlugin=" + std::string(mvtest::FromProgram(DV_TEST_PLUGIN)) +
                               "\n[Global]\nTempo=100\n");
    std::string noise;
    uint32_t seed = 99;
    for (int32_t i = 0; i < 4096; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise += static_cast<char>(seed >> 24);
    }
    const std::string refused[] = {
        dir.write("notes.txt", "Buy strings.\nTune the bass.\n"),
        dir.write("take.wav", std::string("RIFF\x24\x10\0\0WAVEfmt ", 16) + std::string(3000, '\x01')),
        dir.write("noise.dvp", noise),
        dir.write("empty.dvp", ""),
    };
    open(true, {project});
    ASSERT_EQ(errors(), "");
    const std::string caption = form->caption();
    ASSERT_EQ(caption.rfind("p: ", 0), 0u) << caption;
    for (const std::string& file : refused) {
        const std::string text = dvtest::readText(file);
        dialogs.Errors.clear();
        dialogs.Files = {file};
        click(*form->LoadButton);
        EXPECT_EQ(errors(), "Not a Dolvane project: " + file + "\n");
        EXPECT_EQ(form->caption(), caption) << file;
        EXPECT_EQ(host->ProjectFileName(), project) << file;
        EXPECT_TRUE(host->Core().Path.EngineRunning.load()) << file;
        EXPECT_EQ(dvtest::readText(file), text);
    }
    const size_t asked = dialogs.FileRequests.size();
    dialogs.Errors.clear();
    host->Core().Vst.SetTempo(140.0);
    click(*form->SaveButton);
    EXPECT_EQ(dialogs.FileRequests.size(), asked) << "no name is asked for";
    EXPECT_EQ(errors(), "");
    EXPECT_NE(dvtest::readText(project).find("Tempo=140"), std::string::npos) << dvtest::readText(project);
}

} // namespace
