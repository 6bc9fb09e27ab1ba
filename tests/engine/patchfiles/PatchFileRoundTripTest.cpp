// Random patches holding values a file can hold: write, read, write gives the same bytes, and
// the record read back equals the one written. The records are made from the field table of
// XPatch, not from the key table, so a key the table lacks shows up as a lost value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "engine/patch/ContourStore.h"
#include "engine/patch/XPatchFields.h"
#include "engine/patch/XPatchLimits.h"
#include "engine/patchfiles/XPatchText.h"
#include "tests/engine/patchfiles/PatchFileTestSupport.h"
#include "tests/support/BuiltPaths.h"

namespace mv::test {
namespace {

constexpr const char* kFolder = "/patches/";
constexpr const char* kRoundTripFile = "/patches/round.zq";

class RandomPatch {
public:
    explicit RandomPatch(uint32_t seed) : random_(seed) {}

    PatchPtr Make() {
        PatchPtr p = MakePartPatch();
        p->PatchEQ = 1;
        for (const XPatchField& f : SoundParameterFields()) Fill(*p, f);
        Constrain(*p);
        Texts(*p);
        Tables(*p);
        return p;
    }

private:
    bool Chance(int percent) { return int(random_() % 100) < percent; }
    int32_t Int() { return int32_t(random_() % 601); } // ids and switches of every space
    float Float() {
        const float raw = (float(int32_t(random_() % 2000001) - 1000000)) / float(1u << (random_() % 16));
        return PatchFloat(PatchFloatText(raw)); // the value the file text stands for
    }
    std::string Name(const char* prefix, int n) {
        return prefix + std::to_string(n) + "_" + std::to_string(random_() % 1000);
    }

    void Fill(XPatch& p, const XPatchField& f) {
        static const std::set<std::string> own = {"TuningTable", "TouchPad", "ControllerResponse",
                                                  "Center",      "Octave",   "GeneratorHarmonics"};
        if (f.Shape == XFieldShape::Local || own.count(f.Name)) return;
        for (uint32_t c = 0; c < f.Count; ++c) {
            const bool stages = f.Shape == XFieldShape::Stages || f.Shape == XFieldShape::OpStages;
            if ((stages && (c / 4) % kStages == kStages - 1) || !Chance(30)) continue;
            std::byte* cell = reinterpret_cast<std::byte*>(&p) + f.Offset + 4 * c;
            if (f.Kind == XFieldKind::Float) {
                const float v = Float();
                std::memcpy(cell, &v, 4);
            } else {
                const int32_t v = Int();
                std::memcpy(cell, &v, 4);
            }
        }
    }

    // What a file cannot tell apart or holds in another form.
    void Constrain(XPatch& p) {
        const XPatch& d = DefaultsPatch();
        const auto pairs = [](float* a, bool auxHalf) {
            a[1] = a[0];
            if (auxHalf) a[3] = a[2];
        };
        for (const XPatchField& f : SoundParameterFields()) {
            if (f.Shape == XFieldShape::Pair) {
                std::byte* base = reinterpret_cast<std::byte*>(&p) + f.Offset;
                std::memcpy(base + 4, base, 4);
                std::memcpy(base + 12, base + 8, 4);
            }
            if (f.Shape == XFieldShape::Equal) {
                std::byte* base = reinterpret_cast<std::byte*>(&p) + f.Offset;
                for (uint32_t c = 1; c < f.Count; ++c) std::memcpy(base + 4 * c, base, 4);
            }
        }
        // The chorus has no aux half of its plain keys; the timeverb stores lanes 1 and 2.
        for (float* a :
             {p.ChorusWet, p.ChorusDry, p.ChorusPan, p.ChorusStereoWidth, p.ChorusMix1, p.ChorusMix2}) {
            pairs(a, false);
            const ptrdiff_t at = a - reinterpret_cast<float*>(&p);
            a[2] = reinterpret_cast<const float*>(&d)[at + 2];
            a[3] = reinterpret_cast<const float*>(&d)[at + 3];
        }
        for (float* a : {p.TimeverbWet, p.TimeverbThru, p.TimeverbWetInput, p.TimeverbDryInput,
                         p.TimeverbPass, p.TimeverbOutput}) {
            const ptrdiff_t at = a - reinterpret_cast<float*>(&p);
            a[1] = a[0];
            for (int c = 2; c < 8; ++c) a[c] = reinterpret_cast<const float*>(&d)[at + c];
        }
        for (int l = 2; l < 4; ++l) {
            p.DiodeRouting[l] = d.DiodeRouting[l];
            p.DiodeDistance[l] = d.DiodeDistance[l];
            p.FilterCross[l] = d.FilterCross[l];
        }
        for (int l = 0; l < 4; ++l) {
            p.SuperOscType[l] &= 0xF03;
            p.AuxSuperOscType[l] &= 0xF03;
            if (p.SampleOscStart[l] < 0 && p.SampleOscLoopStart[l] == 0) p.SampleOscLoopStart[l] = 0.5f;
            p.EnvQuantize[l] = (p.EnvQuantize[l] & 0x1FFF) | 0x2000;
            p.AuxEnvQuantize[l] = (p.AuxEnvQuantize[l] & 0x1FFF) | 0x2000;
            p.LagQuantize[l] = (p.LagQuantize[l] & 0x1FFF) | 0x2000;
            for (int g = 0; g < 2; ++g) p.OPEnvQuantize[g][l] = (p.OPEnvQuantize[g][l] & 0x1FFF) | 0x2000;
            for (int s = 0; s < kStages; ++s) {
                // Engine form: sixteenths of the stored step.
                if (p.EnvStep[s][l] != d.EnvStep[s][l] * 16) p.EnvStep[s][l] = p.EnvStep[s][l] * 16;
                if (p.AuxEnvStep[s][l] != d.AuxEnvStep[s][l] * 16)
                    p.AuxEnvStep[s][l] = p.AuxEnvStep[s][l] * 16;
                for (int g = 0; g < 2; ++g)
                    if (p.OPEnvStep[g][s][l] != d.OPEnvStep[g][s][l] * 16) p.OPEnvStep[g][s][l] *= 16;
            }
        }
        for (float& o : p.OscOvertone)
            if (!(o <= 1023.0f)) o = 1023.0f; // the engine's highest overtone
        p.AuxFilterMode &= 0x3F;
        p.FilterMode &= 0x3F;
        p.CombMode &= 0x3F;
        if (p.MonoMode == 0 || p.MonoMode == -1) p.Polyphony = 0;
        // Controllers: the responses of the three stored controllers and the four sections.
        for (int k = 0; k < 4; ++k)
            for (int c : {1, 7, 10, 128, 129, 130, 131})
                if (Chance(50)) p.ControllerResponse[k][c] = Float();
        p.TouchPad[2] = Float();
        p.TouchPad[0] = 2.0f * p.TouchPad[2] - 1.0f;
        for (int g = 0; g < kGeneratorCount; ++g)
            for (int h = 0; h < 128; ++h)
                if (Chance(10)) p.GeneratorHarmonics[g][h] = Float();
        for (int b = 0; b < 3; ++b) p.EqualizerGain[b] = Float();
    }

    void Texts(XPatch& p) {
        SetText(p.Author, Name("Author", 1));
        for (int l = 0; l < kLanes; ++l)
            if (Chance(50)) SetText(p.SampleOscFile[l], kFolder + Name("sample", l) + ".wav");
        for (int r = 0; r < kEditModRows; ++r)
            if (Chance(30)) SetText(r % 2 ? p.EditModDest[r] : p.EditModDest2[r], Name("Param.", r));
        p.EditTargetsResolved = 0;
        for (int i = 0; i < 20; ++i)
            p.RandomizerList->push_back(Name("Rand", i) + "=" + std::to_string(i) + "/9");
        for (int i = 0; i < 5; ++i) p.SectionList->push_back(Name("Sec", i) + "=0");
    }

    void Tables(XPatch& p) {
        for (int c = 0; c < kContourCount; ++c) {
            if (!Chance(10)) continue;
            XContours& t = p.Contours;
            t.Bits[c] = 2 + int32_t(random_() % 5);
            t.MinWindow[c] = 1 + int32_t(random_() % 3);
            t.MaxWindow[c] = 2 + int32_t(random_() % 9);
            t.Bandlimit[c] = int32_t(random_() % 2);
            SetText(t.Waveform[c], Name("sin", c));
            float* points = ContourPoints(p, c);
            for (int k = 0; k < (1 << t.Bits[c]); ++k) points[k] = Chance(30) ? 0.0f : Float();
            points[1 << t.Bits[c]] = points[0];
        }
        XPartWavetables& w = p.PartWavetables;
        for (int t = 0; t < kPartWavetableCount; ++t) {
            if (!Chance(50)) continue;
            w.Count[t] = int32_t(random_() % 200);
            w.Bits[t] = 5 + int32_t(random_() % 5);
            w.Size[t] = 1 << w.Bits[t];
            w.Source[t] = int32_t(random_() % 19);
            SetText(w.Expression[t], Name("x*", t));
            SetText(w.SampleFile[t], kFolder + Name("table", t) + ".wav");
            for (int32_t& ref : w.WaveRefs[t]) ref = Chance(20) ? int32_t(random_()) : 0;
        }
        for (int g = 0; g < kGeneratorCount; ++g) {
            p.GeneratorBits[g] = 1 + int32_t(random_() % 11);
            p.GeneratorNormalize[g] = int32_t(random_() % 2);
            // The text alone does not make a generator stored.
            if (p.GeneratorBits[g] != 11) SetText(p.GeneratorHarmonicsText[g], Name("h", g));
        }
    }

    std::mt19937 random_;
};

// Every stored cell of two records, with the field and cell of the first difference.
std::string FirstDifference(const XPatch& a, const XPatch& b) {
    for (const XPatchField& f : SoundParameterFields()) {
        if (f.Shape == XFieldShape::Local) continue;
        for (uint32_t c = 0; c < f.Count; ++c) {
            const size_t at = f.Offset + 4 * size_t(c);
            if (std::memcmp(reinterpret_cast<const std::byte*>(&a) + at,
                            reinterpret_cast<const std::byte*>(&b) + at, 4))
                return std::string(f.Name) + "[" + std::to_string(c) + "]";
        }
    }
    const auto text = [](const XOwnedText& x, const XOwnedText& y) { return x.View() == y.View(); };
    if (!text(a.Author, b.Author)) return "Author";
    for (int l = 0; l < kLanes; ++l)
        if (!text(a.SampleOscFile[l], b.SampleOscFile[l])) return "SampleOscFile";
    for (int r = 0; r < kEditModRows; ++r)
        if (!text(a.EditModDest[r], b.EditModDest[r]) || !text(a.EditModDest2[r], b.EditModDest2[r]))
            return "EditModDest";
    for (int e = 0; e < 3; ++e)
        if (a.EqualizerGain[e] != b.EqualizerGain[e]) return "EqualizerGain";
    const XContours& ca = a.Contours;
    const XContours& cb = b.Contours;
    for (int c = 0; c < kContourCount; ++c) {
        if (ca.Bits[c] != cb.Bits[c] || ca.MinWindow[c] != cb.MinWindow[c] ||
            ca.MaxWindow[c] != cb.MaxWindow[c] || ca.Bandlimit[c] != cb.Bandlimit[c] ||
            !text(ca.Waveform[c], cb.Waveform[c]))
            return "Contour " + std::to_string(c);
        // A contour without a block has only zero points.
        for (int k = 0; k <= (1 << ca.Bits[c]); ++k) {
            const float x = ca.Data[c] ? ca.Data[c]->Points[k] : 0.0f;
            const float y = cb.Data[c] ? cb.Data[c]->Points[k] : 0.0f;
            if (std::memcmp(&x, &y, sizeof x)) return "Contour points " + std::to_string(c);
        }
    }
    const XPartWavetables& wa = a.PartWavetables;
    const XPartWavetables& wb = b.PartWavetables;
    for (int t = 0; t < kPartWavetableCount; ++t)
        if (wa.Count[t] != wb.Count[t] || wa.Bits[t] != wb.Bits[t] || wa.Source[t] != wb.Source[t] ||
            std::memcmp(wa.WaveRefs[t], wb.WaveRefs[t], sizeof wa.WaveRefs[t]) ||
            !text(wa.Expression[t], wb.Expression[t]) || !text(wa.SampleFile[t], wb.SampleFile[t]))
            return "Wavetable " + std::to_string(t);
    for (int g = 0; g < kGeneratorCount; ++g)
        if (a.GeneratorBits[g] != b.GeneratorBits[g] || a.GeneratorNormalize[g] != b.GeneratorNormalize[g] ||
            !text(a.GeneratorHarmonicsText[g], b.GeneratorHarmonicsText[g]))
            return "Generator " + std::to_string(g);
    if (*a.RandomizerList != *b.RandomizerList) return "Randomizer";
    if (*a.SectionList != *b.SectionList) return "Sections";
    return {};
}

TEST(PatchFileRoundTrip, RandomPatchesSurviveWriteReadWrite) {
    PatchTestScope scope;
    FakePart part;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        PatchPtr written = RandomPatch(seed).Make();
        // Random values stray out of their fields' limits: the writer writes them held, and a record
        // held to them is what survives write, read and write.
        const std::string raw = PatchFileText(*written, kRoundTripFile, true);
        EXPECT_GT(HoldPatchValues(*written), 0) << "seed " << seed;
        const std::string text = PatchFileText(*written, kRoundTripFile, true);
        EXPECT_EQ(raw, text) << "seed " << seed;

        PatchPtr read = MakePartPatch();
        read->PatchEQ = 1;
        ASSERT_TRUE(ReadText(text, *read, &part, kNormalMode, {}, kRoundTripFile)) << seed;
        EXPECT_EQ(FirstDifference(*written, *read), "") << "seed " << seed;
        EXPECT_EQ(PatchFileText(*read, kRoundTripFile, true), text) << "seed " << seed;
    }
}

// The patches the repository ships (written by hand, in any key order): each one's text as the
// writer makes it reads back to the record read from the file and writes the same text again.
TEST(PatchFileRoundTrip, EveryShippedPatchSurvivesWriteReadWrite) {
    PatchTestScope scope;
    FakePart part;
    const std::filesystem::path data = mvtest::FromProgram(MV_SHIPPED_DATA);
    int patches = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
        if (entry.path().extension() != ".zq") continue;
        const std::string file = entry.path().string();
        SCOPED_TRACE(file);
        ++patches;
        std::ifstream in(file, std::ios::binary);
        std::stringstream shipped;
        shipped << in.rdbuf();

        PatchPtr loaded = MakePartPatch();
        ASSERT_TRUE(ReadText(shipped.str(), *loaded, &part, kNormalMode, {}, file));
        const std::string text = PatchFileText(*loaded, file, true);

        PatchPtr again = MakePartPatch();
        ASSERT_TRUE(ReadText(text, *again, &part, kNormalMode, {}, file));
        EXPECT_EQ(FirstDifference(*loaded, *again), "");
        EXPECT_EQ(PatchFileText(*again, file, true), text);
    }
    EXPECT_GE(patches, 4) << data; // the default patch and the demo's three
}

// Non-finite values (from an edit, a modulation or an old file) are written as the values the reader
// would hold them to, never INF or NAN: save, load and save again give the same file.
TEST(PatchFileRoundTrip, NonFiniteValuesAreWrittenHeldAndSurviveWriteReadWrite) {
    PatchTestScope scope;
    FakePart part;
    const float inf = std::numeric_limits<float>::infinity();
    // Both fields' limits are -8..8.
    const struct {
        float value, held;
    } cases[] = {{inf, 8.0f}, {-inf, -8.0f}, {1e30f, 8.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        PatchPtr written = MakePartPatch();
        written->MixerOverdrive[0] = c.value;
        written->Volume = c.value;
        const std::string text = PatchFileText(*written, kRoundTripFile, true);
        EXPECT_EQ(text.find("INF"), std::string::npos) << c.value;
        EXPECT_EQ(text.find("NAN"), std::string::npos) << c.value;

        PatchPtr read = MakePartPatch();
        ASSERT_TRUE(ReadText(text, *read, &part, kNormalMode, {}, kRoundTripFile)) << c.value;
        EXPECT_EQ(read->MixerOverdrive[0], c.held) << c.value;
        EXPECT_EQ(read->Volume, c.held) << c.value;
        EXPECT_EQ(PatchFileText(*read, kRoundTripFile, true), text) << c.value;
    }
    // Texts beyond the float range are held to the field's limits, not read as infinities.
    // A text past even the double range is no number, read as 0.
    const struct {
        const char* text;
        float held;
    } texts[] = {{"1e39", 8.0f}, {"-1e39", -8.0f}, {"1e308", 8.0f},
                 {"100", 8.0f},  {"-100", -8.0f},  {"1e999", 0.0f}};
    for (const auto& t : texts) {
        PatchPtr read = MakePartPatch();
        ASSERT_TRUE(ReadText(std::string("[Voice]\r\nVolume=") + t.text + "\r\n", *read, &part, kNormalMode,
                             {}, kRoundTripFile));
        EXPECT_EQ(read->Volume, t.held) << t.text;
    }
}

// Every float a file stores, each set to one value of the table (a field's bound and one step past
// it where it has limits): the text written for it reads back to the same text, so save, load and
// save give the same file. A value written as "0" (a denormal, -0) must not come back as the
// comparison value and lose its line the second time.
TEST(PatchFileRoundTrip, EveryValueReadsBackToTheTextWrittenForIt) {
    PatchTestScope scope;
    FakePart part;
    enum class Bound { None, Lo, Hi, BelowLo, AboveHi };
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float most = std::numeric_limits<float>::max();
    const struct {
        const char* what;
        float value;
        Bound bound;
    } cases[] = {
        {"denormal 1e-40", 1e-40f, Bound::None},
        {"denormal -1e-40", -1e-40f, Bound::None},
        {"smallest denormal", tiny, Bound::None},
        {"smallest normal", std::numeric_limits<float>::min(), Bound::None},
        {"-0", -0.0f, Bound::None},
        {"under half the last decimal", 4e-8f, Bound::None},
        {"over half the last decimal", 6e-8f, Bound::None},
        {"just under 1", 0.99999994f, Bound::None},
        {"just over 1", 1.00000012f, Bound::None},
        {"seven decimals and more", 1234.56789f, Bound::None},
        {"largest", most, Bound::None},
        {"lowest", -most, Bound::None},
        {"lower bound", 0.0f, Bound::Lo},
        {"upper bound", 0.0f, Bound::Hi},
        {"one step below", 0.0f, Bound::BelowLo},
        {"one step above", 0.0f, Bound::AboveHi},
    };
    const auto valueOf = [&](const auto& c, size_t pos) {
        const XFieldLimits* limits = PatchCellLimits(pos);
        if (c.bound == Bound::None || !limits) return c.bound == Bound::None ? c.value : 1e-40f;
        const float lo = float(limits->Lo), hi = float(limits->Hi);
        switch (c.bound) {
        case Bound::Lo:
            return lo;
        case Bound::Hi:
            return hi;
        case Bound::BelowLo:
            return std::nextafter(lo, -most);
        default:
            return std::nextafter(hi, most);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PatchPtr written = MakePartPatch();
        written->PatchEQ = 1;
        for (const XPatchField& f : SoundParameterFields()) {
            if (f.Kind != XFieldKind::Float || f.Shape == XFieldShape::Local) continue;
            for (uint32_t cell = 0; cell < f.Count; ++cell) {
                const size_t pos = f.Offset + 4 * cell;
                const float v = valueOf(c, pos);
                std::memcpy(reinterpret_cast<std::byte*>(&*written) + pos, &v, 4);
            }
        }
        for (int k = 0; k < 4; ++k)
            for (int controller : {1, 7, 10, 128, 129, 130, 131})
                written->ControllerResponse[k][controller] = c.value;
        written->TouchPad[2] = written->TouchPad[3] = c.value;
        for (float& h : written->GeneratorHarmonics[0]) h = c.value;
        written->Contours.Bits[0] = 3;
        float* points = ContourPoints(*written, 0);
        for (int k = 0; k <= 8; ++k) points[k] = c.value;

        const std::string text = PatchFileText(*written, kRoundTripFile, true);
        PatchPtr read = MakePartPatch();
        read->PatchEQ = 1;
        ASSERT_TRUE(ReadText(text, *read, &part, kNormalMode, {}, kRoundTripFile));
        const std::string again = PatchFileText(*read, kRoundTripFile, true);
        if (again == text) continue;
        // The first line that differs, for the report.
        const std::vector<std::string> a = Lines(text), b = Lines(again);
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
        ADD_FAILURE() << "line " << i << ": written \"" << (i < a.size() ? a[i] : "") << "\", then \""
                      << (i < b.size() ? b[i] : "") << "\" (" << a.size() << " and " << b.size() << " lines)";
    }
}

} // namespace
} // namespace mv::test
