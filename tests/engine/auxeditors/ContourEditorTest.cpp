#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/auxeditors/ContourCalc.h"
#include "engine/auxeditors/ContourEditor.h"
#include "engine/auxeditors/WaveSources.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchInit.h"
#include "tests/engine/auxeditors/AuxSessionStub.h"

namespace mv {
namespace {

struct EditorPatchDeleter {
    void operator()(XPatch* p) const { DeletePatchRecord(p); }
};
using EditorPatchPtr = std::unique_ptr<XPatch, EditorPatchDeleter>;

class ContourCommands : public ::testing::Test {
protected:
    void SetUp() override {
        SetupPatchRecord(*patch, nullptr, {});
        InitPartPatch({-1, 0}, *patch, true);
    }
    float* Points(int c) { return ContourPoints(*patch, c); }
    void Fill(int c, int bits, std::initializer_list<float> values) {
        patch->Contours.Bits[c] = bits;
        int i = 0;
        for (float v : values) Points(c)[i++] = v;
    }
    std::vector<float> Values(int c) {
        const int n = 1 << patch->Contours.Bits[c];
        return std::vector<float>(Points(c), Points(c) + n);
    }

    EditorPatchPtr patch{NewPatchRecord()};
    mvtest::AuxSessionStub session{patch.get()};
};

using V = std::vector<float>;

TEST_F(ContourCommands, ShapeCommands) {
    Fill(0, 2, {9, 9, 9, 9});
    LinearContour(*patch, 0, 1);
    EXPECT_EQ(Values(0), (V{-1.0f, -0.5f, 0.0f, 0.5f}));
    LinearContour(*patch, 0, -1);
    EXPECT_EQ(Values(0), (V{1.0f, 0.5f, 0.0f, -0.5f}));

    // The range always holds 0: 0.2..0.6 becomes 0.2/0.6..1.
    Fill(1, 2, {0.2f, 0.4f, 0.6f, 0.3f});
    EXPECT_TRUE(StretchContour(*patch, 1));
    EXPECT_FLOAT_EQ(Values(1)[0], 0.2f / 0.6f);
    EXPECT_FLOAT_EQ(Values(1)[2], 1.0f);
    // 0..0.5 becomes -0.5..0, not -1..1.
    Fill(2, 2, {0.0f, 0.25f, 0.5f, 0.5f});
    EXPECT_TRUE(ExpandContour(*patch, 2));
    EXPECT_EQ(Values(2), (V{-0.5f, -0.25f, 0.0f, 0.0f}));
    // Flat, or negative for Expand: nothing (and no division by zero).
    Fill(3, 2, {0, 0, 0, 0});
    EXPECT_FALSE(StretchContour(*patch, 3));
    EXPECT_FALSE(ExpandContour(*patch, 3));
    Fill(3, 2, {-0.5f, 0.5f, 0, 0});
    EXPECT_FALSE(ExpandContour(*patch, 3));
    EXPECT_EQ(Values(3), (V{-0.5f, 0.5f, 0, 0}));
}

TEST_F(ContourCommands, NormalizeFrom98TreatsOnlyTheLastTwo) {
    Fill(97, 1, {4, 4});
    Fill(98, 1, {0.5f, -2});
    Fill(99, 2, {1, 0.5f, 0, 0});
    const std::vector<int> changed = NormalizeContours(*patch, 98, 5);
    EXPECT_EQ(changed, (std::vector<int>{98, 99}));
    EXPECT_EQ(Values(98), (V{0.25f, -1.0f}));
    EXPECT_EQ(Values(99), (V{0.5f, 0.25f, 0, 0}));
    EXPECT_EQ(Values(97), (V{4, 4}));
}

TEST_F(ContourCommands, PastingOverItsOwnSourceCopiesTheSourceAsItWas) {
    Fill(5, 2, {0.1f, 0.2f, 0.3f, 0.4f});
    patch->Contours.Bandlimit[5] = 3;
    patch->Contours.MaxWindow[5] = 1;
    // Targets 3..7 contain the source 5: it must not read as zero when its turn comes.
    const std::vector<int> changed = PasteContours(*patch, 5, 3, 5);
    EXPECT_EQ(changed.size(), 5u);
    for (int t = 3; t <= 7; ++t) {
        EXPECT_EQ(Values(t), (V{0.1f, 0.2f, 0.3f, 0.4f})) << t;
        EXPECT_EQ(Points(t)[4], 0.1f) << t;
        EXPECT_EQ(patch->Contours.Bandlimit[t], 3) << t;
    }
    EXPECT_TRUE(PasteContours(*patch, 5, 5, 3).empty()) << "onto the source itself: nothing";
}

// The calculator over the point view of one 8-point contour.
struct CalcCase {
    const char* text;
    V expected;
};

TEST_F(ContourCommands, CalculatorExpressions) {
    const V start{1, 2, 3, 4, 5, 6, 7, 8};
    const CalcCase cases[] = {
        {"Y[I+1]", {2, 3, 4, 5, 6, 7, 8, 0}},
        {"Y{I+1}", {2, 3, 4, 5, 6, 7, 8, 1}},
        {"Y{I-9}", {8, 1, 2, 3, 4, 5, 6, 7}},
        {"I*10+N", {18, 28, 38, 48, 58, 68, 78, 88}},
        {"X*8", {0, 1, 2, 3, 4, 5, 6, 7}},
        // A running smoother: each point mixes with its already smoothed left neighbour.
        {"Z[I-1]*0.5+Y*0.5", {0.5f, 1.25f, 2.125f, 3.0625f, 4.03125f, 5.015625f, 6.0078125f, 7.00390625f}},
        // An index expression with an indexed name of its own: its evaluator is its own.
        {"Y[Y{I+8}]", {1, 2, 3, 4, 5, 6, 7, 8}},
        // Z{I-1} reads the element just written.
        {"Y[Z{I-1}]-Y", {7, 5, 2, -2, -5, -6, -7, -8}},
        // A huge index is out of range, wrapped or not.
        {"Y{10^300}+Y[10^30]+Y{0-10^30}+7", {7, 7, 7, 7, 7, 7, 7, 7}},
    };
    ContourCalculator calc;
    for (const CalcCase& c : cases) {
        V data = start;
        calc.Run(c.text, {data.data(), 0, 1, 8});
        for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(data[i], c.expected[i]) << c.text << " at " << i;
    }
}

TEST_F(ContourCommands, ACalculationThatFailsRestoresEveryValue) {
    const char* failing[] = {"Y/(I-3)", "Y[I", "Q+1", "10^30*10^30*Y", "Y[I/(I-2)]"};
    ContourCalculator calc;
    for (const char* text : failing) {
        V data{1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_ANY_THROW(calc.Run(text, {data.data(), 0, 1, 8})) << text;
        EXPECT_EQ(data, (V{1, 2, 3, 4, 5, 6, 7, 8})) << text;
    }
    // The evaluators work again after an error.
    V data{1, 2, 3, 4, 5, 6, 7, 8};
    calc.Run("Y[I+1]", {data.data(), 0, 1, 8});
    EXPECT_EQ(data[0], 2.0f);
}

TEST_F(ContourCommands, AnalysisAndSynthesisGiveTheContourBack) {
    patch->Contours.Bits[0] = 6;
    float* p = Points(0);
    for (int i = 0; i < 64; ++i)
        p[i] = std::sin(2 * M_PI * i / 64) * 0.8f + std::cos(2 * M_PI * 3 * i / 64) * 0.2f;
    std::vector<float> spectrum(8192), back(65);
    float re = 0, im = 0;
    AnalyseContour(p, 6, 1023, spectrum.data(), re, im);
    EXPECT_GT(re, 0.0f);
    EXPECT_GT(im, 0.0f);
    SynthesizeContour(back.data(), 6, 1023, spectrum.data(), re, im);
    float peak = 0;
    for (int i = 0; i < 64; ++i) peak = std::max(peak, std::fabs(p[i]));
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(back[size_t(i)], p[i] / peak, 1e-4) << i;
    EXPECT_EQ(back[64], back[0]);
}

class ContourWindowModel : public ContourCommands {};

TEST_F(ContourWindowModel, OpensAtTheEditedContourAndKeepsItsWindows) {
    patch->EditedContour = 12;
    patch->Contours.Bits[12] = 8;
    patch->Contours.Bandlimit[12] = 4;
    patch->Contours.MinWindow[12] = 5;
    patch->Contours.MaxWindow[12] = 60;
    {
        ContourEditor e(session, *patch, 0);
        EXPECT_EQ(e.Contour(), 12);
        EXPECT_EQ(e.Size(), 256);
        EXPECT_EQ(patch->Contours.MinWindow[12], 5) << "showing a contour leaves its sound alone";
        // Windows beyond what the contour can hold are brought into range.
        patch->Contours.Bits[13] = 3;
        patch->Contours.MinWindow[13] = 9;
        patch->Contours.MaxWindow[13] = 0;
        e.SelectContour(13);
        EXPECT_EQ(patch->Contours.MaxWindow[13], 1);
        EXPECT_EQ(patch->Contours.MinWindow[13], 1);
    }
    EXPECT_EQ(patch->EditedContour, 13);
}

TEST_F(ContourWindowModel, StrokesWithModifiersAndJumps) {
    patch->Contours.Bits[0] = 4; // 16 points
    ContourEditor e(session, *patch, 0);
    e.Draw[PointView] = DrawSteps;
    // Display 161 x 101 pixels: W = 160, H = 100, 10 pixels per point.
    e.MouseDown(5, 25, 160, 100, {});
    EXPECT_FLOAT_EQ(Points(0)[0], 0.5f);
    // One move jumps over points 1..6: all of them take the value.
    e.MouseMove(65, 75, 160, 100, {});
    for (int i = 0; i <= 6; ++i) EXPECT_FLOAT_EQ(Points(0)[i], -0.5f) << i;
    EXPECT_EQ(Points(0)[7], 0.0f);
    EXPECT_EQ(e.Status, "[0: -0.5]");
    // Shift repeats the last value; Alt flattens to 0.
    e.MouseMove(85, 0, 160, 100, {.Shift = true});
    EXPECT_FLOAT_EQ(Points(0)[8], -0.5f);
    e.MouseMove(95, 0, 160, 100, {.Alt = true});
    EXPECT_EQ(Points(0)[9], 0.0f);
    // The right edge is the last point, never one past it.
    e.MouseMove(160, 0, 160, 100, {});
    EXPECT_FLOAT_EQ(Points(0)[15], 1.0f);
    EXPECT_FLOAT_EQ(Points(0)[16], Points(0)[0]) << "the guard entry follows point 0";
    EXPECT_EQ(Points(0)[17], 0.0f);
    e.MouseUp();
    EXPECT_EQ(e.Status, "Size");
    EXPECT_EQ(patch->Contours.Built[0], 0);
    EXPECT_GT(session.modified, 0);

    // Z held after a positive value: strokes below zero stop at zero.
    e.MouseDown(5, 10, 160, 100, {});
    e.ZDown();
    e.MouseMove(15, 90, 160, 100, {});
    EXPECT_EQ(Points(0)[1], 0.0f);
    e.ZUp();
    e.MouseMove(25, 90, 160, 100, {});
    EXPECT_FLOAT_EQ(Points(0)[2], -0.8f);
    // A one-pixel display divides by nothing.
    e.MouseDown(0, 0, 0, 0, {});
    EXPECT_EQ(Points(0)[0], 0.0f);
}

TEST_F(ContourWindowModel, StepsAndBarsStopAtTheLastElement) {
    // 128 generator amplitudes: the right edge writes amplitude 127, not the next generator's first.
    patch->GeneratorHarmonics[2][0] = 0.25f;
    {
        ContourEditor g(session, *patch, 2);
        g.Draw[GeneratorView] = DrawBars;
        g.MouseDown(1023, 0, 1023, 100, {});
        g.MouseUp();
    }
    EXPECT_FLOAT_EQ(patch->GeneratorHarmonics[1][127], 1.0f);
    EXPECT_EQ(patch->GeneratorHarmonics[2][0], 0.25f);
    EXPECT_FALSE(session.rebuilt.empty());

    // 8,192 points with MaxWindow 4095: 4,096 harmonics, the last of them at the right edge.
    session.maxWindow = 4095;
    patch->Contours.Bits[0] = 13;
    ContourEditor e(session, *patch, 0);
    e.SpectralClick(false);
    ASSERT_TRUE(e.Spectral());
    EXPECT_EQ(e.DisplayCount(), 4096);
    e.Draw[SpectralView] = DrawSteps;
    e.MouseDown(4099, 0, 4099, 100, {});
    EXPECT_FLOAT_EQ(e.ValueAt(4095), 1.0f);
}

TEST_F(ContourWindowModel, SizeChangesKeepThePointsBeyondTheSmallerSize) {
    patch->Contours.Bits[0] = 13;
    float* p = Points(0);
    for (int i = 0; i < 8192; ++i) p[i] = float(i % 97) / 100.0f + 0.01f;
    const V before(p, p + 8192);
    ContourEditor e(session, *patch, 0);
    e.SetSizeIndex(1); // 4 points
    EXPECT_EQ(e.Size(), 4);
    EXPECT_EQ(p[4], p[0]);
    e.SetSizeIndex(4); // 32
    EXPECT_EQ(p[32], p[0]);
    e.SetSizeIndex(12);
    EXPECT_EQ(patch->Contours.Bits[0], 13);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(p[i], before[size_t(i)]) << i;
    // A 2-point contour has no band limit and no spectral view.
    patch->Contours.Bandlimit[0] = 5;
    e.SetSizeIndex(0);
    EXPECT_EQ(patch->Contours.Bandlimit[0], 0);
    e.SpectralClick(false);
    EXPECT_FALSE(e.Spectral());
}

TEST_F(ContourWindowModel, CalcAndUncalcInBothViews) {
    patch->Contours.Bits[0] = 3;
    ContourEditor e(session, *patch, 0);
    EXPECT_EQ(e.Calc("  I  "), "");
    EXPECT_EQ(Values(0), (V{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(patch->Contours.Waveform[0].View(), "I");
    EXPECT_EQ(Points(0)[8], 1.0f);
    EXPECT_EQ(e.Calc("Y[I+1]"), "");
    EXPECT_EQ(Values(0), (V{2, 3, 4, 5, 6, 7, 8, 0}));
    e.Uncalc();
    EXPECT_EQ(Values(0), (V{1, 2, 3, 4, 5, 6, 7, 8}));
    e.Uncalc();
    EXPECT_EQ(Values(0), (V{1, 2, 3, 4, 5, 6, 7, 8})) << "Uncalc always restores the same backup";
    const std::string error = e.Calc("Y/(I-4)");
    EXPECT_NE(error.find("Invalid expression"), std::string::npos) << error;
    EXPECT_EQ(Values(0), (V{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(patch->Contours.Waveform[0].View(), "Y/(I-4)") << "the text stays stored";

    // The spectral view: the third harmonic alone gives a sine of three cycles, peak 1.
    e.SpectralClick(false);
    ASSERT_TRUE(e.Spectral());
    EXPECT_EQ(e.Calc("I=3"), "");
    EXPECT_EQ(patch->Contours.Harmonics[0].View(), "I=3");
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(std::fabs(Points(0)[i]), std::fabs(std::sin(2 * M_PI * 3 * i / 8)), 1e-5) << i;

    // Generators: amplitudes 1..127, entry 0 left alone.
    patch->GeneratorHarmonics[0][0] = 0.5f;
    ContourEditor g(session, *patch, 1);
    EXPECT_EQ(g.Calc("1/I"), "");
    EXPECT_EQ(patch->GeneratorHarmonics[0][0], 0.5f);
    EXPECT_FLOAT_EQ(patch->GeneratorHarmonics[0][4], 0.25f);
    EXPECT_FLOAT_EQ(g.ValueAt(127), 1.0f / 127.0f);
    g.Uncalc();
    EXPECT_EQ(patch->GeneratorHarmonics[0][4], 0.0f);
}

TEST_F(ContourWindowModel, WaveSourcesIntoContours) {
    // Contour 30 as a 2,048-point source; Ctrl copies it raw into a 128-point contour.
    patch->Contours.Bits[30] = 11;
    for (int i = 0; i < 2048; ++i) Points(30)[i] = std::sin(2 * M_PI * i / 2048);
    patch->Contours.Bits[1] = 7;
    patch->Contours.MinWindow[1] = 3;
    patch->Contours.MaxWindow[1] = 9;
    patch->EditedContour = 1;
    ContourEditor e(session, *patch, 0);
    e.TakeWaveSource(kSourceContours, 1, false);
    EXPECT_EQ(session.edits, 0) << "the shown contour as its own source does nothing";
    e.TakeWaveSource(kSourceContours, 30, true);
    EXPECT_EQ(patch->Contours.Bits[1], 11);
    EXPECT_EQ(patch->Contours.MinWindow[1], 1);
    EXPECT_EQ(e.Size(), 2048);
    for (int i = 0; i < 2048; i += 97) EXPECT_EQ(Points(1)[i], Points(30)[i]) << i;
    // Without Ctrl: resampled to the contour's size, peak 1.
    e.SetSizeIndex(5);
    e.TakeWaveSource(kSourceContours, 30, false);
    EXPECT_EQ(e.Size(), 64);
    EXPECT_NEAR(Points(1)[16], 1.0f, 1e-3);
    EXPECT_NEAR(Points(1)[48], -1.0f, 1e-3);

    // A part wavetable with a wave of 16,384 points: Ctrl resamples it into the 8,192-point block.
    std::vector<float> big(16385 * 1 * 2, 0.0f);
    for (int i = 0; i <= 16384; ++i) big[size_t(i)] = std::sin(2 * M_PI * i / 16384);
    for (int i = 0; i <= 16384; ++i) big[size_t(16385 + i)] = 0.5f;
    XWaveTable& t = patch->PartWavetables.Waves[0];
    t = XWaveTable{};
    t.Count = 2;
    t.First = t.Last = 1;
    t.Log2Size = 14;
    t.Size = 16384;
    t.Static = 1;
    t.Data = big.data();
    patch->PartWavetables.Rebuild[0] = 0;
    Points(1)[8193] = 0.0f;
    e.TakeWaveSource(kSourcePartWavetable1, 0, true);
    EXPECT_EQ(patch->Contours.Bits[1], 13);
    EXPECT_NEAR(Points(1)[2048], 1.0f, 1e-3);
    EXPECT_EQ(Points(1)[8192], Points(1)[0]);
    EXPECT_EQ(Points(1)[8193], 0.0f) << "nothing beyond the block's guard";
    // A wave number the table no longer has: nothing.
    const V kept = Values(1);
    e.TakeWaveSource(kSourcePartWavetable1, 2, false);
    EXPECT_EQ(Values(1), kept);
    e.TakeWaveSource(kSourcePartWavetable1, 1, false);
    EXPECT_FLOAT_EQ(Points(1)[100], 1.0f) << "the second wave, normalised";
    t = XWaveTable{};
}

TEST_F(ContourWindowModel, ImportArrayOfAThousandSamplesIntoThreeContours) {
    patch->Contours.Bits[10] = 3;
    patch->Contours.Bandlimit[10] = 2;
    patch->EditedContour = 10;
    ContourEditor e(session, *patch, 0);
    std::vector<float> samples(1000);
    for (int i = 0; i < 999; ++i) samples[size_t(i)] = i < 333 ? 0.125f : i < 666 ? 0.25f : 0.5f;
    samples[999] = 50.0f; // beyond the three segments of 333: not read
    e.ImportArray(samples, 3, false);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(Points(10)[i], 0.25f, 1e-5) << i;
        EXPECT_NEAR(Points(11)[i], 0.5f, 1e-5) << i;
        EXPECT_NEAR(Points(12)[i], 1.0f, 1e-5) << i;
    }
    EXPECT_EQ(patch->Contours.Bits[12], 3);
    EXPECT_EQ(patch->Contours.Bandlimit[12], 2);
    EXPECT_EQ(ContourEditor::LastCount(), 3);
    // Segments of 4 samples or fewer import nothing.
    const V kept = Values(10);
    e.ImportArray(std::vector<float>(12, 1.0f), 3, false);
    EXPECT_EQ(Values(10), kept);
}

TEST_F(ContourWindowModel, TheSourceMenuAsATree) {
    patch->PartWavetables.Count[1] = 3;
    const std::vector<WaveSourceItem> contourMenu = BuildWaveSourceTree(*patch, false, {});
    const std::vector<WaveSourceItem> generatorMenu =
        BuildWaveSourceTree(*patch, true, {{51, 2}, {2000 + 100 * 25 + 99, 1}});
    auto find = [](const std::vector<WaveSourceItem>& menu,
                   const std::string& caption) -> const WaveSourceItem* {
        for (const WaveSourceItem& i : menu)
            if (i.Caption == caption) return &i;
        return nullptr;
    };
    ASSERT_TRUE(find(contourMenu, "TG Waves"));
    EXPECT_EQ(find(contourMenu, "TG Waves")->Items.front().Caption, "TG 02");
    EXPECT_EQ(find(contourMenu, "TG Waves")->Items.front().Wave, 0);
    EXPECT_FALSE(find(generatorMenu, "TG Waves"));
    EXPECT_FALSE(find(contourMenu, "User Waves")) << "hidden without user waves";
    EXPECT_EQ(find(contourMenu, "XT Waves")->Items[299].Caption, "XT 299");
    EXPECT_EQ(find(contourMenu, "Digital Saw")->Tag, -1);
    EXPECT_EQ(find(contourMenu, "Sine Wave")->Tag, -251);
    const WaveSourceItem* part = find(contourMenu, "Patch");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->Items[1].Caption, "Wavetable 2");
    EXPECT_EQ(part->Items[1].Tag, 513);
    EXPECT_EQ(part->Items[1].Items.size(), 3u);
    EXPECT_EQ(part->Items[1].Items[2].Caption, "Wave 03");
    const WaveSourceItem* user = find(generatorMenu, "User Waves");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->Items[0].Caption, "UserWave 00");
    EXPECT_EQ(user->Items[0].Items[1].Caption, "Wave 01");
    EXPECT_EQ(user->Items[1].Caption, "UserWave Z99");
    EXPECT_EQ(user->Items[1].Tag, 4599);
    EXPECT_EQ(find(contourMenu, "Contours")->Items[7].Caption, "Contour 07");
}

TEST_F(ContourWindowModel, ImportIntoTheEditorsGenerator) {
    // A part-wavetable wave goes into the editor's current generator.
    std::vector<float> data(2 * 129);
    for (int i = 0; i <= 128; ++i) data[size_t(129 + i)] = std::sin(2 * M_PI * 2 * i / 128);
    XWaveTable& t = patch->PartWavetables.Waves[2];
    t = XWaveTable{};
    t.Count = 2;
    t.First = t.Last = 1;
    t.Log2Size = 7;
    t.Size = 128;
    t.Static = 1;
    t.Data = data.data();
    session.generator = 3;
    ImportWaveIntoGenerator(session, kSourcePartWavetable1 + 2, 1);
    EXPECT_NEAR(patch->GeneratorHarmonics[2][2], 1.0f, 1e-3);
    EXPECT_NEAR(patch->GeneratorHarmonics[2][1], 0.0f, 1e-3);
    EXPECT_EQ(session.rebuilt, (std::vector<int32_t>{3}));
    // Its own generator as the source, or a wave the table does not have: nothing.
    ImportWaveIntoGenerator(session, kSourceGenerators, 2);
    ImportWaveIntoGenerator(session, kSourcePartWavetable1 + 2, 5);
    EXPECT_EQ(session.rebuilt.size(), 1u);
    t = XWaveTable{};
}

} // namespace
} // namespace mv
