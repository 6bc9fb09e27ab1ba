// The wavetable pages on real WAV files in a scratch folder: pages built at their first click,
// one shared "Wave" list, the settings hooks and their window bounds, the sample button and Update
// rebuilding every oscillator lane that plays the table, the generators, and PartUpdate for the
// shown and another part.
#include "tests/engine/editor/support/EditorTestKit.h"

#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "engine/editor/hooks/EditorOpeners.h"
#include "gui/ComboItems.h"
#include "gui/XButton.h"
#include "gui/XLabel.h"
#include "gui/XParamButton.h"
#include "gui/XParamCombo.h"
#include "gui/XParamSlider.h"
#include "gui/XSection.h"
#include "tests/engine/dsp/samples/WavFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using edtest::EditorEnv;
using namespace mv;

constexpr int32_t kTables = int32_t(offsetof(XPatch, PartWavetables));
int32_t At(int32_t field, int w) {
    return kTables + field + 4 * (w - 1);
}
#define WT(name, w) At(int32_t(offsetof(XPartWavetables, name)), w)

struct WavetableEnv {
    explicit WavetableEnv(const std::string& engine = edtest::kMultiEngine) : env(engine) {
        env.form->LockWait.NowNs = [this] {
            ++locks;
            return int64_t(0);
        };
        std::vector<int> saw;
        for (int i = 0; i < 4096; ++i) saw.push_back((i % 256) * 200 - 25600);
        tone = dir.write("saw.wav", mv::test::Mono16(saw));
    }
    XPatch& patch() { return *env.form->CurrentPatch(); }
    TEditorForm& form() { return *env.form; }
    // The "Osc" header of Osc/Main: the wavetable mode's switch.
    void toggleMode() {
        for (const auto& m : form().PageControls[OscPage])
            if (auto* s = dynamic_cast<XSection*>(m.Control); s && s->Name == "Osc") {
                s->onClick();
                env.pump();
                return;
            }
        ADD_FAILURE() << "no Osc header";
    }
    // In the wavetable mode, the selector of page w.
    void showPage(int w) { env.clickButton(SelectorSlot(w)); }
    template <class T>
    T* bound(int w, int32_t offset) {
        for (const auto& m : form().PageControls[size_t(WT1Page + w - 1)])
            if (auto* c = dynamic_cast<T*>(m.View); c && c->Offset == offset) return c;
        return nullptr;
    }
    void setSlider(int w, int32_t offset, float v) {
        auto* s = bound<XParamSlider>(w, offset);
        ASSERT_NE(s, nullptr) << offset;
        s->SetValueWrite(false, true, v, 0);
    }
    void setCombo(int w, int32_t offset, int32_t v) {
        auto* c = bound<XParamCombo>(w, offset);
        ASSERT_NE(c, nullptr) << offset;
        c->SetValue(v);
    }
    void click(XButton* b) {
        ASSERT_NE(b, nullptr);
        b->Click();
        env.advance(150);
    }
    // Oscillator lanes play the given waves (0: keep), prepared and rebound as a load would.
    void play(std::initializer_list<int32_t> waves, int notes = 2) {
        form().ApplyPatchEdit(
            false,
            [&] {
                XPatch& x = patch();
                x.OscMode = 1;    // the oscillators play waves
                x.AuxOscMode = 0; // and alone, heard before the filters, without drift
                x.Oversample = 0;
                for (int l = 0; l < 4; ++l) {
                    x.PreFilterMix[l] = 1.0f;
                    x.OscDrift[l] = x.AuxOscDrift[l] = x.FilterDrift[l] = 0.0f;
                }
                int l = 0;
                for (int32_t w : waves) {
                    if (w) patch().OscWaveform[l] = w;
                    ++l;
                }
            },
            0, 0);
        env.kit().preparePart(1, true, false, 4, true);
        InstallControlModules();
        for (int n = 0; n < notes; ++n) env.kit().note(0, 48 + 7 * n, 100, 0);
        env.kit().render();
    }
    // The gather base every sounding voice reads oscillator lane l from.
    std::vector<int32_t> voiceBases(int l) {
        std::vector<int32_t> bases;
        XPatch& p = patch();
        for (int32_t k = 0; k <= p.LastVoice; ++k)
            if (XVoice* v = p.BoundVoices[k]) bases.push_back(v->Bind.OscTableBase[l]);
        return bases;
    }
    std::vector<float> render(int blocks) {
        std::vector<float> out;
        for (int i = 0; i < blocks; ++i) {
            env.kit().render();
            out.insert(out.end(), env.kit().out(0).begin(), env.kit().out(0).end());
        }
        return out;
    }

    EditorEnv env;
    mvtest::TempDir dir;
    std::string tone;
    int locks = 0;
};

// A page is built at the first click of its selector in the wavetable mode, and only that one; the
// 512 "Wave" combos of the four pages hold one list between them; leaving the mode gives the
// selectors their part captions back.
TEST(EditorWavetable, PagesAreBuiltOnDemandAndShareOneWaveList) {
    WavetableEnv s;
    TEditorForm& f = s.form();
    EXPECT_TRUE(f.PageControls[WT3Page].empty());
    const std::string partCaption = s.env.button(Part1Page).Caption;
    s.toggleMode();
    ASSERT_TRUE(f.WavetableMode);
    EXPECT_EQ(s.env.button(Part3Page).Caption, "WT #3");
    EXPECT_TRUE(f.PageControls[WT3Page].empty()) << "no page before its click";
    s.showPage(3);
    EXPECT_EQ(s.env.shownContainer(), WT3Page);
    EXPECT_EQ(f.CurrentWavetable, 3);
    EXPECT_TRUE(f.WavetablePageBuilt[3]);
    EXPECT_FALSE(f.WavetablePageBuilt[1]);
    EXPECT_TRUE(f.PageControls[WT1Page].empty());
    s.showPage(1);
    std::vector<XParamCombo*> waves;
    for (int w : {1, 3})
        for (int n = 0; n < 128; ++n) {
            auto* c = s.bound<XParamCombo>(w, kTables + int32_t(offsetof(XPartWavetables, WaveRefs)) +
                                                  ((w - 1) * 128 + n) * 4);
            ASSERT_NE(c, nullptr) << w << "/" << n;
            waves.push_back(c);
        }
    const XComboItemList& list = waves.front()->Combo->Items;
    EXPECT_GT(list.size(), 13000u);
    EXPECT_LT(list.size(), 14000u);
    for (XParamCombo* c : waves) EXPECT_TRUE(c->Combo->Items.SharesWith(list)) << c->Name;
    // Another window of the process asking for the same text gets the same list.
    EXPECT_TRUE(
        SharedComboItems("-\rA\rB", false, false).SharesWith(SharedComboItems("-\rA\rB", false, false)));
    // The codes: "-" 0, the user waves from 1024 (file ff, wave nnn at 1024 + 128 ff + nnn).
    EXPECT_EQ(list[0].Value, 0);
    bool uw = false;
    for (const XComboItem& item : list)
        if (item.Caption == "UW 02/005") uw = item.Value == 1024 + 2 * 128 + 5;
    EXPECT_TRUE(uw);
    s.patch().PartWavetables.WaveRefs[0][7] = 1024 + 128 + 3;
    waves[7]->ReadFromData();
    EXPECT_EQ(waves[7]->Combo->Text, "UW 01/003");

    s.toggleMode();
    EXPECT_FALSE(f.WavetableMode);
    EXPECT_EQ(s.env.button(Part1Page).Caption, partCaption);
}

// The settings row: Size sets the windows and the sliders' bounds, the windows stay ordered and
// inside the size (also for a size of 2), a wave slot alone flags the table and the next setting
// rebuilds what an oscillator plays.
TEST(EditorWavetable, SizeWindowCountAndBandlimit) {
    WavetableEnv s;
    s.play({512 + 1}); // oscillator 1 plays wavetable 2
    s.toggleMode();
    s.showPage(2);
    XPartWavetables& t = s.patch().PartWavetables;
    TEditorForm::XWavetableControls& c = s.form().WavetableControls[2];
    ASSERT_NE(c.MinWindow, nullptr);
    ASSERT_NE(c.MaxWindow, nullptr);

    struct Case {
        int32_t Bits;
        int32_t Min, Max; // typed into MinWindow, then MaxWindow
        int32_t WantMin, WantMax, WantHalf;
    };
    const Case cases[] = {
        {11, 1, 1023, 1, 1023, 1023}, {11, 900, 100, 900, 900, 1023},
        {11, 40, 10, 40, 40, 1023},   {7, 100, 100, 63, 63, 63},
        {1, 5, 7, 1, 1, 1},           {2, 3, 0, 1, 1, 1},
    };
    for (const Case& k : cases) {
        s.setCombo(2, WT(Bits, 2), k.Bits);
        EXPECT_EQ(t.Bits[1], k.Bits);
        EXPECT_EQ(t.Size[1], 1 << k.Bits);
        EXPECT_EQ(t.MinWindow[1], 1) << "Size resets the windows";
        EXPECT_EQ(t.MaxWindow[1], k.WantHalf);
        EXPECT_EQ(c.MinWindow->Slider->Max, k.WantHalf);
        EXPECT_EQ(c.MaxWindow->Slider->Max, k.WantHalf);
        EXPECT_EQ(c.MaxWindow->Default, float(k.WantHalf));
        s.setSlider(2, WT(MinWindow, 2), float(k.Min));
        s.setSlider(2, WT(MaxWindow, 2), float(k.Max));
        EXPECT_EQ(t.MinWindow[1], k.WantMin) << "bits " << k.Bits << " min " << k.Min;
        EXPECT_EQ(t.MaxWindow[1], k.WantMax) << "bits " << k.Bits << " max " << k.Max;
        EXPECT_LE(1, t.MinWindow[1]);
        EXPECT_LE(t.MinWindow[1], t.MaxWindow[1]);
        EXPECT_EQ(c.MaxWindow->Value, float(k.WantMax)) << "the slider shows what is stored";
        EXPECT_EQ(t.Rebuild[1], 0) << "the table oscillator 1 plays is built";
        EXPECT_EQ(t.Waves[1].Last,
                  std::max(t.Waves[1].First, std::min(k.WantMax, std::max(1, (1 << k.Bits) / 2 - 1))));
    }

    // MinWindow above MaxWindow stores MaxWindow.
    s.setCombo(2, WT(Bits, 2), 11);
    s.setSlider(2, WT(MaxWindow, 2), 50);
    s.setSlider(2, WT(MinWindow, 2), 80);
    EXPECT_EQ(t.MinWindow[1], 50);
    EXPECT_EQ(c.MinWindow->Value, 50.0f);

    // Count: the oscillator's frames follow.
    s.setCombo(2, WT(Bits, 2), 8);
    s.setSlider(2, WT(Count, 2), 5);
    EXPECT_EQ(t.Waves[1].Count, 5);
    EXPECT_EQ(s.patch().Derived.OscFrameCount[0], 5);
    // A wave slot alone only flags the table; Bandlimit then builds it with its level spacing.
    s.setCombo(2, WT(WaveRefs, 2) + 4 * 127 + 4 * 3, 5); // slot 3 of table 2 (a bank wave)
    EXPECT_EQ(t.WaveRefs[1][3], 5);
    EXPECT_EQ(t.Rebuild[1], 1);
    s.setCombo(2, WT(Bandlimit, 2), 4);
    EXPECT_EQ(t.Rebuild[1], 0);
    EXPECT_EQ(t.Waves[1].LevelSpacing, 4);
    // A table no oscillator plays stays flagged.
    s.showPage(4);
    s.setSlider(4, WT(Count, 4), 3);
    EXPECT_EQ(t.Rebuild[3], 1);
}

// The sample button of page 3 imports a WAV file into wavetable 3 while oscillator 1 (not lane 3)
// plays it: the table holds the file's waves, every voice reads the new table, the sound changes
// and stays finite; Alt switches to resynthesis, Ctrl clears the file.
TEST(EditorWavetable, SampleImportIntoWavetableThreeWhileOscillatorOnePlaysIt) {
    WavetableEnv s("");
    s.play({512 + 2});
    s.toggleMode();
    s.showPage(3);
    XPartWavetables& t = s.patch().PartWavetables;
    TEditorForm::XWavetableControls& c = s.form().WavetableControls[3];
    s.setCombo(3, WT(Bits, 3), 8);
    s.setSlider(3, WT(Count, 3), 4);
    s.setCombo(3, WT(Source, 3), 1); // "File"
    const std::vector<float> before = s.render(6);

    s.env.backend->answerDialog({ui::modal::Ok, s.tone});
    s.click(c.Sample);
    EXPECT_EQ(std::string(t.SampleFile[2].View()), s.tone);
    ASSERT_NE(c.SampleLabel, nullptr);
    EXPECT_EQ(c.SampleLabel->Caption, "saw.wav");
    EXPECT_EQ(c.Sample->Caption, "Sample Import");
    EXPECT_TRUE(s.form().CurrentPart()->Modified);
    ASSERT_NE(t.Waves[2].Data, nullptr);
    EXPECT_EQ(t.Waves[2].Count, 4);
    const int32_t base = GatherBaseOf(t.Waves[2].Data);
    const std::vector<int32_t> bases = s.voiceBases(0);
    ASSERT_FALSE(bases.empty());
    for (int32_t b : bases) EXPECT_EQ(b, base) << "oscillator 1 reads the new wavetable 3";
    const std::vector<float> after = s.render(6);
    double energy = 0, diff = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        ASSERT_TRUE(std::isfinite(after[i]));
        energy += double(after[i]) * after[i];
        diff += double(after[i] - before[i]) * (after[i] - before[i]);
    }
    EXPECT_GT(energy, 1e-6) << "oscillator 1 plays the imported waves";
    EXPECT_GT(diff, 1e-3 * energy) << "and sounds other than the empty table";

    // Alt: resynthesise the same file.
    s.form().AltKey = true;
    s.click(c.Sample);
    s.form().AltKey = false;
    EXPECT_EQ(t.Synthetize[2], 1);
    EXPECT_EQ(c.Sample->Caption, "Sample Synthetize");
    // Ctrl: no file.
    s.form().CtrlKey = true;
    s.click(c.Sample);
    s.form().CtrlKey = false;
    EXPECT_EQ(std::string(t.SampleFile[2].View()), "");
    EXPECT_EQ(c.SampleLabel->Caption, "");
}

// Update with oscillators 1 and 2 on one table: both lanes follow, under one lock.
TEST(EditorWavetable, UpdateRebuildsBothLanesOfOneTableUnderOneLock) {
    WavetableEnv s;
    s.play({512 + 2, 512 + 2});
    s.toggleMode();
    s.showPage(3);
    XPartWavetables& t = s.patch().PartWavetables;
    t.Count[2] = 7;
    t.WaveRefs[2][0] = 2;
    t.WaveRefs[2][6] = 9;
    const int before = s.locks;
    s.click(s.form().WavetableControls[3].Update);
    EXPECT_EQ(s.locks - before, 1);
    EXPECT_EQ(t.Waves[2].Count, 7);
    const int32_t base = GatherBaseOf(t.Waves[2].Data);
    for (int l : {0, 1}) {
        EXPECT_EQ(s.patch().Derived.OscFrameCount[l], 7) << l;
        for (int32_t b : s.voiceBases(l)) EXPECT_EQ(b, base) << l;
    }
    // The expression field stores its text trimmed; F9 in it runs Update.
    auto* edit = s.form().WavetableControls[3].Expression;
    ASSERT_NE(edit, nullptr);
    edit->setText("  x*0.5 \t");
    EXPECT_EQ(std::string(t.Expression[2].View()), "x*0.5");
    const int beforeF9 = s.locks;
    int f9 = 0x78;
    edit->keyDown(f9, 0);
    s.env.advance(150);
    EXPECT_EQ(s.locks - beforeF9, 1);
}

// PartUpdate rebuilds the named part's own tables under its own lock; the shown part stays as it
// was unless it is the one named; any other request does nothing.
TEST(EditorWavetable, PartUpdateForTheShownAndAnotherPart) {
    WavetableEnv s;
    s.play({512});
    XSynthCore& synth = s.env.synth();
    ASSERT_GE(synth.PartCount, 2);
    XPatch& shown = s.patch();
    XPatch& other = *synth.Parts[1]->Patch;
    other.OscWaveform[0] = 512;
    other.PartWavetables.Count[0] = 6;
    other.PartWavetables.WaveRefs[0][0] = 3;
    shown.PartWavetables.Count[0] = 9;
    shown.PartWavetables.WaveRefs[0][0] = 3;
    const int32_t shownCount = shown.PartWavetables.Waves[0].Count;
    EXPECT_FALSE(s.form().UpdatePart(2, 2, true)) << "only what = 1 rebuilds";
    EXPECT_TRUE(s.form().UpdatePart(2, 1, true));
    EXPECT_EQ(other.PartWavetables.Waves[0].Count, 6);
    EXPECT_EQ(other.Derived.OscFrameCount[0], 6);
    EXPECT_EQ(shown.PartWavetables.Waves[0].Count, shownCount) << "the shown part is not the one named";
    // The engine's side of the export, for the shown part: its table and the WaveIndex range.
    EXPECT_TRUE(synth.UpdatePart(1, 1, true));
    EXPECT_EQ(shown.PartWavetables.Waves[0].Count, 9);
    EXPECT_EQ(shown.Derived.OscFrameCount[0], 9);
    for (int32_t b : s.voiceBases(0)) EXPECT_EQ(b, GatherBaseOf(shown.PartWavetables.Waves[0].Data));
}

// A harmonic edit synthesises generator 2 aside and swaps it in: the voices playing it read the
// new block, and the sound follows.
TEST(EditorWavetable, HarmonicEditRebuildsTheGeneratorVoicesPlay) {
    WavetableEnv s;
    s.play({253 + 1});
    s.toggleMode();
    s.showPage(2);
    const float* old = s.patch().GeneratorWaves[1].Data;
    const int32_t field = int32_t(offsetof(XPatch, GeneratorHarmonics)) + (128 + 3) * 4;
    auto* harmonic = s.bound<XParamSlider>(2, field);
    ASSERT_NE(harmonic, nullptr);
    harmonic->SetValueWrite(false, true, 0.75f, 0);
    EXPECT_EQ(s.patch().GeneratorHarmonics[1][3], 0.75f);
    const XWaveTable& g = s.patch().GeneratorWaves[1];
    ASSERT_NE(g.Data, nullptr);
    EXPECT_NE(g.Data, old) << "a new block, the old one given back after the swap";
    for (int32_t b : s.voiceBases(0)) EXPECT_EQ(b, GatherBaseOf(g.Data));
    const std::vector<float> out = s.render(4);
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
}

int gOpenedGenerator = -1;
void RecordContours(XOpenRequest& r) {
    gOpenedGenerator = r.Generator;
}

// The alternate view of page 4: "Graphical" opens the contour editor at generator 4, the wave-source
// menu takes another generator's wave into generator 4; Reduction
// re-synthesises the generator at its new size and Normalize scales it to a peak of 1, each while
// oscillator 1 plays it.
TEST(EditorWavetable, GeneratorViewOpensTheContourEditorAndReshapesTheGenerator) {
    WavetableEnv s;
    s.play({253 + 3});
    s.toggleMode();
    s.showPage(4);
    s.env.clickButton(SelectorSlot(4)); // a second click: the alternate view
    TEditorForm& f = s.form();
    XButton* graphical = nullptr;
    for (const auto& m : f.PageControls[WT4Page])
        if (auto* b = dynamic_cast<XButton*>(m.Control); b && m.View == nullptr && b->Caption == "Graphical")
            graphical = b;
    ASSERT_NE(graphical, nullptr);
    EXPECT_TRUE(graphical->visible()) << "the alternate view shows it";
    InstallAuxEditor(XAuxEditor::Contours, &RecordContours);
    gOpenedGenerator = -1;
    s.click(graphical);
    InstallAuxEditor(XAuxEditor::Contours, nullptr);
    EXPECT_EQ(gOpenedGenerator, 4);

    XPatch& p = s.patch();
    // The wave-source menu of the harmonics headers: generator 1 (a pure third harmonic) into
    // generator 4, the page's own.
    ASSERT_NE(f.WaveSourceMenu, nullptr) << "made when the mode went on";
    ui::MenuItem* generators = f.WaveSourceMenu->items.find("Generators");
    ASSERT_NE(generators, nullptr);
    ui::MenuItem* first = generators->find("Generator 1");
    ASSERT_NE(first, nullptr);
    f.ApplyPatchEdit(
        false,
        [&] {
            for (int h = 0; h < 128; ++h) p.GeneratorHarmonics[0][h] = h == 3 ? 1.0f : 0.0f;
        },
        0, 0);
    first->onClick();
    EXPECT_NEAR(p.GeneratorHarmonics[3][3], 1.0f, 0.02f);
    EXPECT_NEAR(p.GeneratorHarmonics[3][1], 0.0f, 0.02f);
    EXPECT_NE(p.GeneratorWaves[3].Data, nullptr);
    for (int h = 1; h < 128; ++h) p.GeneratorHarmonics[3][h] = 0.0f;
    s.setSlider(4, int32_t(offsetof(XPatch, GeneratorHarmonics)) + (3 * 128 + 1) * 4, 0.5f);
    s.setSlider(4, int32_t(offsetof(XPatch, GeneratorHarmonics)) + (3 * 128 + 2) * 4, 0.5f);
    struct Case {
        int32_t Bits;
        bool Normalize;
        float Peak;
    };
    for (const Case& k : {Case{9, false, 1.0f}, Case{8, true, 1.0f}, Case{11, false, 1.0f}}) {
        s.setCombo(4, int32_t(offsetof(XPatch, GeneratorBits)) + 12, k.Bits);
        EXPECT_EQ(p.GeneratorWaves[3].Log2Size, k.Bits) << "Reduction alone re-synthesises";
        EXPECT_EQ(p.Derived.OscWaveLog2[0], k.Bits) << "oscillator 1 follows";
        auto* normalize = s.bound<XParamButton>(4, int32_t(offsetof(XPatch, GeneratorNormalize)) + 12);
        ASSERT_NE(normalize, nullptr);
        normalize->SetState(k.Normalize);
        const XWaveTable& g = p.GeneratorWaves[3];
        EXPECT_EQ(p.GeneratorBits[3], k.Bits);
        EXPECT_EQ(g.Log2Size, k.Bits);
        EXPECT_EQ(p.GeneratorNormalize[3], k.Normalize ? 1 : 0);
        float peak = 0;
        const float* top = g.Data + size_t(126) * size_t(g.Size + 1);
        for (int j = 0; j < g.Size; ++j) peak = std::max(peak, std::fabs(top[j]));
        if (k.Normalize)
            EXPECT_NEAR(peak, 1.0f, 1e-4) << k.Bits;
        else
            EXPECT_GT(peak, 0.6f) << "two harmonics of 0.5 add above either";
        for (int32_t b : s.voiceBases(0)) EXPECT_EQ(b, GatherBaseOf(g.Data));
    }
}

} // namespace
