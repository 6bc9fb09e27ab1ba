// The refreshes a page refresh ends with: range sliders that follow the selected waves, filter A's
// controls that follow its type, and the operator headers that show the algorithm's marks.
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/editor/hooks/EditorHooks.h"
#include "gui/EditorSettings.h"
#include "gui/XLabel.h"
#include "gui/XSection.h"
#include "gui/XSlider.h"

#include "tests/engine/editor/support/EditorTestKit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using namespace mv;

constexpr int32_t kAll = TEditorForm::kAllPages;

// Walks the member lists of all pages and keeps the sliders whose Offset is the given byte
// position in XPatch; entries without an inner Slider are skipped, so callers may dereference
// s->Slider. A field can be shown by more than one control, hence a list. Callers assert that it
// is not empty, because their range-for checks would otherwise pass without checking anything.
std::vector<XParamSlider*> slidersAt(TEditorForm& f, size_t offset) {
    std::vector<XParamSlider*> found;
    for (const auto& page : f.PageControls)
        for (const TInterfaceForm::ViewMember& m : page)
            if (auto* s = dynamic_cast<XParamSlider*>(m.View); s && s->Slider && s->Offset == int32_t(offset))
                found.push_back(s);
    return found;
}

TEST(EditorRefresh, RangeSlidersFollowTheSelectedWaves) {
    edtest::EditorEnv env(edtest::kMultiEngine);
    TEditorForm& f = *env.form;
    XPatch& p = *f.CurrentPatch();
    // The fields are arrays of 4-byte elements, so + 4 selects element 1, the same oscillator
    // whose OscWaveform[1] is changed below.
    const auto waveIndex = slidersAt(f, offsetof(XPatch, OscWaveIndex) + 4);
    const auto overtone = slidersAt(f, offsetof(XPatch, OscOvertone) + 4);
    const auto undertone = slidersAt(f, offsetof(XPatch, OscUndertone) + 4);
    ASSERT_FALSE(waveIndex.empty());
    ASSERT_FALSE(overtone.empty());
    ASSERT_FALSE(undertone.empty());
    std::vector<int32_t> maxima;
    for (const int32_t id : {4, 0, 46, 251}) { // Q1 Wavetable [4], Analog Model, Q1 Waves, Sine
        SCOPED_TRACE(id);
        p.OscWaveform[1] = id;
        // The edit function is empty because the field was already written above; the call is made
        // for the refresh that follows an edit.
        f.ApplyPatchEdit(true, {}, kAll, kAll);
        const XWaveTable* t = ResolveOscillatorWave(p, id, true).Table;
        ASSERT_NE(t, nullptr);
        // Wave indices start at 0, so a table of 64 waves gives a maximum of 63; the outer max
        // keeps an empty table from giving -1.
        maxima.push_back(std::max(t->Count - 1, 0));
        for (XParamSlider* s : waveIndex) {
            EXPECT_EQ(s->Slider->Max, maxima.back());
            EXPECT_EQ(s->Slider->LimitMax, maxima.back());
        }
        for (XParamSlider* s : overtone) {
            EXPECT_EQ(s->Slider->Min, t->First);
            // Max is held at First or above, so a table whose Last lies below its First gives a
            // range of one value instead of a reversed one.
            EXPECT_EQ(s->Slider->Max, std::max(t->Last, t->First));
            EXPECT_EQ(s->Default, float(std::max(t->Last, t->First)));
        }
        for (XParamSlider* s : undertone) EXPECT_EQ(s->Default, float(t->First));
    }
    // Entries 0 and 2 belong to ids 4 and 46. Were their counts equal, a slider that never moved
    // could pass the comparisons for both.
    EXPECT_NE(maxima.front(), maxima[2]) << "the fixture's tables differ in their wave counts";

    // Aux oscillator: a contour's band-limit levels, a generator's 127 (also after an edit
    // without a page refresh).
    const auto auxOvertone = slidersAt(f, offsetof(XPatch, AuxOscOvertone) + 8);
    // Byte offset + 8 is element 2, matching AuxOscWaveform[2] below.
    ASSERT_FALSE(auxOvertone.empty());
    // Windows 3 to 10 inclusive make 10 - 3 + 1 = 8 levels, the maximum expected after the
    // refresh.
    p.Contours.MinWindow[5] = 3, p.Contours.MaxWindow[5] = 10;
    p.AuxOscWaveform[2] = 725;
    f.RefreshPages(false, &p, kAll, kAll);
    for (XParamSlider* s : auxOvertone) EXPECT_EQ(s->Slider->Max, 8);
    p.AuxOscWaveform[2] = 836;
    f.ApplyPatchEdit(false, {}, kAll, kAll);
    for (XParamSlider* s : auxOvertone) EXPECT_EQ(s->Slider->Max, 127);
}

TEST(EditorRefresh, FilterAsControlsFollowItsType) {
    edtest::EditorEnv env(edtest::kMultiEngine);
    TEditorForm& f = *env.form;
    XPatch& p = *f.CurrentPatch();
    // With 4-byte elements, + 12 is element 3 of the feedback array, while the high and band
    // sliders come from elements 0 and 1; one AuxFilterType drives all three.
    const auto feedback = slidersAt(f, offsetof(XPatch, AuxFilterFeedback24) + 12);
    const auto high = slidersAt(f, offsetof(XPatch, AuxFilterHigh));
    const auto band = slidersAt(f, offsetof(XPatch, AuxFilterBand) + 4);
    ASSERT_FALSE(feedback.empty());
    ASSERT_FALSE(high.empty());
    ASSERT_FALSE(band.empty());
    // Types 9 and 1 widen the feedback range and drop its taper, 4 and 5 change the two captions,
    // and 0 and the out-of-list 99 expect the narrow range with the plain captions.
    const struct {
        int32_t type;
        double max, limitMax;
        uint8_t taper;
        const char *high, *band;
    } cases[] = {
        {9, 2.0, 8.0, 0, "HighPass", "BandPass"},  {4, 1.1, 1.1, 25, "Thru/High", "Low/Band"},
        {1, 2.0, 8.0, 0, "HighPass", "BandPass"},  {5, 1.1, 1.1, 25, "Thru/High", "Low/Band"},
        {0, 1.1, 1.1, 25, "HighPass", "BandPass"}, {99, 1.1, 1.1, 25, "HighPass", "BandPass"},
    };
    // The cases share one form with no reset between them, so each refresh must also undo the last
    // one: going from 9 to 4 has to bring Max from 2.0 back to 1.1 and the taper from 0 to 25.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        p.AuxFilterType = c.type;
        f.RefreshPages(false, &p, FilterPage, kAll);
        for (XParamSlider* s : feedback) {
            EXPECT_EQ(s->Slider->Min, 0.0);
            EXPECT_EQ(s->Slider->Max, c.max);
            EXPECT_EQ(s->Slider->LimitMax, c.limitMax);
            EXPECT_EQ(s->Taper, c.taper);
            EXPECT_FLOAT_EQ(s->Default, 1.001f);
        }
        for (XParamSlider* s : high)
            EXPECT_NE(s->Label->Caption.find(c.high), std::string::npos) << s->Label->Caption;
        for (XParamSlider* s : band)
            EXPECT_NE(s->Label->Caption.find(c.band), std::string::npos) << s->Label->Caption;
    }
}

TEST(EditorRefresh, OperatorHeadersShowTheAlgorithmsMarks) {
    edtest::EditorEnv env(edtest::kMultiEngine);
    TEditorForm& f = *env.form;
    XPatch& p = *f.CurrentPatch();
    // Indexed by operator number, so slot 0 stays empty. Both operator pages are searched, and
    // each matching header is kept.
    std::vector<XSection*> headers[9];
    for (const int page : {OperatorPage1, OperatorPage2})
        for (const TInterfaceForm::ViewMember& m : f.PageControls[size_t(page)])
            if (auto* h = dynamic_cast<XSection*>(m.View))
                for (int n = 1; n <= 8; ++n)
                    if (h->Caption == " OP #" + std::to_string(n)) headers[n].push_back(h);
    for (int n = 1; n <= 8; ++n) ASSERT_FALSE(headers[n].empty()) << n;
    const ui::Color aux = ui::Color(EditorSettings().AuxColor1), normal = EditorSettings().SectionColor;
    // With equal colours the checks below could not tell a marked header from a normal one.
    ASSERT_NE(aux, normal);
    // Character n - 1 of the string stands for operator n: "10101000" expects operators 1, 3 and 5
    // in the aux colour. Algorithms 0, 41 and -1 expect no marks, and 0 directly follows 28, so
    // old marks must be cleared.
    const struct {
        int32_t algorithm;
        const char* marked; // operators 1..8
    } cases[] = {{5, "10101000"},  {32, "11111100"}, {28, "10100100"}, {0, "00000000"},
                 {41, "00000000"}, {-1, "00000000"}, {40, "11110000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        p.OperatorAlgorithm = c.algorithm;
        f.RefreshPages(false, &p, OperatorPage1, OperatorPage2);
        for (int n = 1; n <= 8; ++n)
            for (XSection* h : headers[n]) EXPECT_EQ(h->color(), c.marked[n - 1] == '1' ? aux : normal) << n;
    }
}

// A part switch refreshes what no page lists: the randomizer page's strength slider follows the
// shown part (reads and writes its field), the oscillator headers name the part's samples; and
// any refresh, of any pages, gives the polyphony slider the part's voice range.
TEST(EditorRefresh, APartSwitchRebindsTheStrengthSliderAndRenamesTheOscillatorHeaders) {
    edtest::EditorEnv env(edtest::kMultiEngine, "Randomizer=1\r\n");
    TEditorForm& f = *env.form;
    XPatch& one = *env.synth().Parts[0]->Patch;
    XPatch& two = *env.synth().Parts[1]->Patch;
    ASSERT_NE(f.RandomizatorSlider, nullptr);
    ASSERT_NE(f.OscHeaders[1], nullptr);
    // The parts hold different strengths, so the slider's value tells which part it is reading.
    one.Randomizator = 1.0f;
    two.Randomizator = -0.5f;
    SetText(two.SampleOscFile[0], "/samples/kick.wav");
    // Only the second part has a sample, so the asterisk must appear on the switch to it and go
    // again on the way back.
    ClearText(one.SampleOscFile[0]);

    env.clickButton(Part2Page);
    ASSERT_EQ(f.ShownPart, 2);
    XParamSlider& strength = *f.RandomizatorSlider;
    EXPECT_FLOAT_EQ(strength.Value, -0.5f);
    strength.SetValueWrite(false, true, 0.25f, 0); // as a typed value
    // Checking both parts shows that the write reached the shown part's field and left the other's
    // alone.
    EXPECT_FLOAT_EQ(two.Randomizator, 0.25f);
    EXPECT_FLOAT_EQ(one.Randomizator, 1.0f);
    // Headers count from 1 and sample files from 0: SampleOscFile[0] marks header 1, whose hint is
    // the file name without its folder.
    EXPECT_EQ(f.OscHeaders[1]->Caption, " *Osc #1");
    EXPECT_EQ(f.OscHeaders[1]->hint, "kick.wav");
    EXPECT_EQ(f.OscHeaders[2]->Caption, " Osc #2");

    env.clickButton(Part1Page);
    ASSERT_EQ(f.ShownPart, 1);
    EXPECT_FLOAT_EQ(strength.Value, 1.0f);
    EXPECT_EQ(f.OscHeaders[1]->Caption, " Osc #1");

    // The voice range after a refresh of one page that is not Patch/FX.
    ASSERT_NE(f.PolyphonySlider, nullptr);
    const int32_t last = one.LastVoice;
    std::vector<double> maxima;
    for (const int32_t voices : {20, 24}) {
        // LastVoice is an inclusive index, so 20 voices are stored as 19.
        one.LastVoice = voices - 1; // more than the part's own 16: the range grows with them
        f.RefreshPages(false, &one, OscPage, kAll);
        const double available = AvailablePartVoices(*env.synth().Parts[0]);
        EXPECT_EQ(f.PolyphonySlider->Slider->Max, available);
        EXPECT_EQ(f.PolyphonySlider->Slider->LimitMax, available);
        maxima.push_back(f.PolyphonySlider->Slider->Max);
    }
    // The loop compares the slider only with AvailablePartVoices, which would also hold if both
    // stayed constant; the difference of 24 - 20 = 4 proves that the range grows.
    EXPECT_EQ(maxima[1] - maxima[0], 4.0);
    one.LastVoice = last;
}

} // namespace
