// The part samples and the sample oscillator hooks on real WAV files in a scratch folder: the
// "Osc #n" headers load and clear slots, captions and hints show them, and the sample and grain
// controls prepare the slot.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/editor/hooks/EditorHooks.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "tests/engine/dsp/samples/WavFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;
using namespace mv;

struct SampleEnv {
    explicit SampleEnv(const std::string& editorKeys = {}) : env(edtest::kMultiEngine, editorKeys) {
        env.form->LockWait.NowNs = [this] {
            ++locks;
            return int64_t(0);
        };
        std::vector<int> ramp;
        for (int i = 0; i < 1000; ++i) ramp.push_back((i % 200) * 100 - 10000);
        tone = dir.write("tone.wav", mv::test::Mono16(ramp));
        other = dir.write("sub/other.wav", mv::test::Mono16({1000, -1000, 2000, -2000, 3000}));
        broken = dir.write("broken.wav", "RIFF\x04\x00\x00\x00WAVE");
    }
    XPatch& patch() { return *env.form->CurrentPatch(); }
    XSection& header(int n) { return *env.form->OscHeaders[size_t(n)]; }
    void set(const std::string& name, double value) {
        const int32_t i = env.editor->GetParamIndex(name);
        ASSERT_GE(i, 0) << name;
        const ParamBinding& b = env.editor->Registry.Entries()[size_t(i)].Binding;
        if (b.Slider)
            b.Slider->SetValueWrite(false, true, float(value), 0);
        else if (b.Combo)
            b.Combo->SetValue(int32_t(value));
        else if (b.Button)
            b.Button->SetState(value != 0);
    }
    // A click on the header of slot n with the dialog answered by file ("" cancels).
    void clickHeader(int n, const std::string& file) {
        env.backend->answerDialog({file.empty() ? ui::modal::Cancel : ui::modal::Ok, file});
        header(n).onClick();
    }

    EditorEnv env;
    mvtest::TempDir dir;
    std::string tone, other, broken;
    int locks = 0;
};

// Loading through the dialog, Ctrl-clearing, an unreadable file and a cancelled dialog: the slot,
// the file name kept in the patch, the caption and the hint.
TEST(EditorHooksSample, HeadersLoadAndClearSlotsAndCaptionThem) {
    SampleEnv s;
    XPatch& p = s.patch();
    ASSERT_NE(s.env.form->OscHeaders[3], nullptr);
    s.clickHeader(3, s.tone);
    EXPECT_EQ(std::string(p.SampleOscFile[2].View()), s.tone);
    EXPECT_EQ(p.SampleSlots.SourceLength[2], 1000);
    EXPECT_EQ(s.header(3).Caption, " *Osc #3");
    EXPECT_EQ(s.header(3).hint, "tone.wav");
    EXPECT_EQ(s.header(1).Caption, " Osc #1");
    EXPECT_TRUE(s.env.form->CurrentPart()->Modified);

    s.clickHeader(2, s.other);
    EXPECT_EQ(p.SampleSlots.SourceLength[1], 5);
    EXPECT_EQ(s.header(2).hint, "other.wav") << "the file-name part, without folders";
    // Ctrl (here the controller's Ctrl modifier) clears the slot without a dialog.
    s.env.form->CtrlKey = true;
    s.header(2).onClick();
    s.env.form->CtrlKey = false;
    EXPECT_EQ(s.env.backend->answersLeft(), 0u);
    EXPECT_TRUE(p.SampleOscFile[1].Empty());
    EXPECT_EQ(p.SampleSlots.SourceLength[1], 0);
    EXPECT_EQ(s.header(2).Caption, " Osc #2");

    // A cancelled dialog changes nothing.
    s.clickHeader(3, "");
    EXPECT_EQ(std::string(p.SampleOscFile[2].View()), s.tone);
    EXPECT_EQ(p.SampleSlots.SourceLength[2], 1000);

    // An unreadable file: the slot plays nothing, the name stays in the patch.
    s.clickHeader(3, s.broken);
    EXPECT_EQ(std::string(p.SampleOscFile[2].View()), s.broken);
    EXPECT_EQ(p.SampleSlots.SourceLength[2], 0);
    EXPECT_EQ(p.SampleSlots.PlayLength[2].load(), 0.0);
    EXPECT_EQ(s.header(3).Caption, " *Osc #3");
}

// SetPartSample: any part, slots 1..4 only; the captions are always the shown part's.
TEST(EditorHooksSample, SetPartSampleOnOtherPartsAndRefusals) {
    SampleEnv s;
    TEditorForm& form = *s.env.form;
    XSynthCore& synth = s.env.synth();
    ASSERT_TRUE(SetPartSample(form, 1, 3, s.tone));
    ASSERT_GE(synth.PartCount, 2);
    XPatch& second = *synth.Parts[1]->Patch;
    EXPECT_TRUE(SetPartSample(form, 2, 1, s.other));
    EXPECT_EQ(second.SampleSlots.SourceLength[0], 5);
    EXPECT_EQ(s.header(1).Caption, " Osc #1") << "the shown part's slot 1 is empty";
    EXPECT_EQ(s.header(3).Caption, " *Osc #3");
    for (const auto& [part, slot] : {std::pair{1, 0}, {1, 5}, {0, 1}, {synth.PartCount + 1, 1}})
        EXPECT_FALSE(SetPartSample(form, part, slot, s.tone)) << part << "/" << slot;
    EXPECT_TRUE(s.patch().SampleOscFile[0].Empty());
}

// With ParamHints on, an empty slot's header hints "*" and the section's name.
TEST(EditorHooksSample, ParamHintsNameEmptySlots) {
    SampleEnv s("ParamHints=1\r\n");
    SetPartSample(*s.env.form, 1, 1, s.tone);
    EXPECT_EQ(s.header(1).hint, "tone.wav");
    EXPECT_EQ(s.header(2).hint, "*" + s.header(2).Name);
    EXPECT_FALSE(s.header(2).Name.empty());
}

// The sample and grain controls: the loop guards follow SampleLoop; grain edits rebuild the slot
// under the lock; the rate controls prepare the sample sections.
TEST(EditorHooksSample, SampleAndGrainControlsPrepareTheSlot) {
    SampleEnv s;
    XPatch& p = s.patch();
    SetPartSample(*s.env.form, 1, 1, s.tone);
    const float* data = p.SampleSlots.PlayData[0].load();
    const int32_t n = int32_t(p.SampleSlots.PlayLength[0].load());
    ASSERT_EQ(n, 1000);
    s.set("Osc1.SampleLoop", 1);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(data[n + k], data[k]) << "a looping lane wraps: " << k;
    s.set("Osc1.SampleLoop", 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(data[n + k], 0.0f) << "one that does not ends in zeros: " << k;

    s.locks = 0;
    s.set("Osc.Upsample", 4);
    EXPECT_EQ(p.SampleSlots.Upsample, 4);
    EXPECT_EQ(s.locks, 1);

    s.locks = 0;
    s.set("Osc1.GrainStatic", 1);
    s.set("Osc1.GrainDuration", 0.05);
    EXPECT_EQ(s.locks, 2) << "each grain edit rebuilds the slot under the lock";
    EXPECT_GT(p.SampleSlots.PlayLength[0].load(), 0.0);
    s.env.kit().render();
}

} // namespace
