// What the built-in defaults do. They are part of the patch-file format (a key a file leaves out
// means the comparison patch's value), so a fresh patch must survive its own file text bit for
// bit, and its text against an empty comparison patch (every value that is not 0) must stay what
// it was when it was last reviewed: tests/data/patchfiles/InitPatch.zq. A changed default shows
// as the first line that differs from that file.
//
// To write the fixture again after a deliberate change of a default, run the test with
// MV_UPDATE_FIXTURES=1 and review the difference before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/patch/IdSpaces.h"
#include "engine/patch/TuningTables.h"
#include "engine/patch/XPatchFieldList.h"
#include "engine/patch/XPatchFields.h"
#include "tests/engine/patchfiles/PatchFileTestSupport.h"

namespace mv::test {
namespace {

constexpr const char* kFile = "/patches/Init.zq";

// The first cell of a file's values (or text) in which two records differ; "" when none does.
// With fromText, b was read from a text holding every value of a: its floats may differ from a's
// by the text's precision (seven decimals, six digits in the general form), and cells b holds as
// 0 are passed over, since a record read against an empty comparison patch has 0 wherever no key
// reaches (the aux halves of plain effect keys, lanes a key leaves out); the fixture test shows
// any key lost from the text.
std::string FirstStoredDifference(const XPatch& a, const XPatch& b, bool fromText = false) {
    for (const XPatchField& f : SoundParameterFields()) {
        if (f.Shape == XFieldShape::Local) continue;
        const bool stages = f.Shape == XFieldShape::Stages || f.Shape == XFieldShape::OpStages;
        for (uint32_t c = 0; c < f.Count; ++c) {
            if (stages && (c / 4) % kStages == kStages - 1) continue; // the engine's own stage
            const size_t at = f.Offset + 4 * size_t(c);
            static constexpr std::byte kZero[4] = {};
            if (fromText && !std::memcmp(Bytes(b) + at, kZero, 4)) continue;
            if (fromText && f.Kind == XFieldKind::Float) {
                float x, y;
                std::memcpy(&x, Bytes(a) + at, 4);
                std::memcpy(&y, Bytes(b) + at, 4);
                if (std::fabs(x - y) <= std::max(5e-8f, 5e-7f * std::fabs(x))) continue;
            }
            if (std::memcmp(Bytes(a) + at, Bytes(b) + at, 4))
                return std::string(f.Name) + "[" + std::to_string(c) + "]";
        }
    }
    if (a.Author.View() != b.Author.View()) return "Author";
    for (int l = 0; l < kLanes; ++l)
        if (a.SampleOscFile[l].View() != b.SampleOscFile[l].View()) return "SampleOscFile";
    return {};
}

// An empty comparison patch: installed as the user init patch, every stored value of a patch
// that is not 0 is written, and a file read starts from all zeros.
struct EmptyComparison {
    EmptyComparison() : scope(Empty()) {}
    static XPatch* Empty() {
        XPatch* p = NewPatchRecord();
        SetupPatchRecord(*p, nullptr, {});
        return p;
    }
    UserInitScope scope;
};

// The first line in which two patch texts differ, with its number.
std::string FirstDifferentLine(const std::string& got, const std::string& want) {
    const std::vector<std::string> g = Lines(got), w = Lines(want);
    for (size_t i = 0; i < std::max(g.size(), w.size()); ++i) {
        const std::string a = i < g.size() ? g[i] : "(end of text)",
                          b = i < w.size() ? w[i] : "(end of file)";
        if (a != b) return "line " + std::to_string(i + 1) + ": \"" + a + "\", the fixture has \"" + b + "\"";
    }
    return got == want ? "" : "the line ends differ";
}

TEST(PatchDefaults, AFreshPatchSurvivesItsFileText) {
    PatchTestScope scope;
    FakePart part;
    PatchPtr fresh = MakePartPatch();
    {
        // Against the built-in defaults: nothing but the header (Version, Build, Author) is
        // written, and reading that gives the fresh patch again.
        const std::string text = PatchFileText(*fresh, kFile, true);
        const std::vector<std::string> lines = Lines(text);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find('=') != std::string::npos; }),
                  3)
            << text;
        EXPECT_EQ(SectionOf(text, "Engine").size(), 3u) << text;
        PatchPtr read = MakePartPatch();
        ASSERT_TRUE(ReadText(text, *read, &part, kNormalMode, {}, kFile));
        EXPECT_EQ(FirstStoredDifference(*fresh, *read), "");
    }
    {
        // Against an empty patch: every default a key holds is in the text, the record read
        // from it alone holds the fresh patch's values, and writing it again gives the same text.
        EmptyComparison empty;
        const std::string text = PatchFileText(*fresh, kFile, true);
        PatchPtr read = MakePatch();
        SetupPatchRecord(*read, nullptr, {});
        ASSERT_TRUE(ReadText(text, *read, &part, kNormalMode, {}, kFile));
        EXPECT_EQ(FirstStoredDifference(*fresh, *read, true), "");
        EXPECT_EQ(FirstDifferentLine(PatchFileText(*read, kFile, true), text), "");
    }
}

TEST(PatchDefaults, AFreshPatchWritesTheReviewedInitPatchText) {
    PatchTestScope scope;
    PatchPtr fresh = MakePartPatch();
    EmptyComparison empty;
    const std::string text = PatchFileText(*fresh, kFile, true);
    const std::string path = Fixture("InitPatch.zq");
    if (const char* update = std::getenv("MV_UPDATE_FIXTURES"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << text;
        std::cout << "wrote " << path << "\n";
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream fixture;
    fixture << in.rdbuf();
    EXPECT_EQ(FirstDifferentLine(text, fixture.str()), "") << path;
}

TEST(PatchDefaults, StateOutsideTheStoredValues) {
    PatchTestScope scope;
    PatchPtr p = MakePatch();
    XPartRouting part{0, -1};
    SetupPatchRecord(*p, nullptr, {});
    InitPatch(&part, *p, true);

    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(p->MainMask[l], 0);
        EXPECT_EQ(p->SecondMask[l], -1);
        EXPECT_NE(p->NoiseSeed1[l], 0);
        EXPECT_NE(p->NoiseSeed2[l], 0);
        EXPECT_LT(std::abs(p->DriftOffset[l]), 1.01e-10f);
    }
    EXPECT_EQ(p->ControllerValues[7], 1.0f);
    EXPECT_EQ(p->PitchLookup, DefaultPitchLookup());
    // No file key holds the tuning table: a fresh patch plays the engine's note frequencies.
    for (int n = 0; n < kTuningNotes; ++n) EXPECT_EQ(p->TuningTable[n], NoteFrequency(n)) << n;
    EXPECT_EQ(p->Author.View(), "Ostrobelkin");
    for (int g = 0; g < kGeneratorCount; ++g) {
        EXPECT_EQ(p->GeneratorBits[g], 11);
        EXPECT_EQ(p->GeneratorNormalize[g], 1);
    }
    const XPartWavetables& w = p->PartWavetables;
    for (int t = 0; t < kPartWavetableCount; ++t) {
        EXPECT_EQ(w.Count[t], 1);
        EXPECT_EQ(w.Bits[t], 7);
        EXPECT_EQ(w.Size[t], 128);
        EXPECT_EQ(w.MinWindow[t], 1);
        EXPECT_EQ(w.MaxWindow[t], 63);
        EXPECT_EQ(w.Normalize[t], 1);
        EXPECT_EQ(w.Rebuild[t], 0);
    }
    EXPECT_EQ(p->DspSlots.OscRender, EmptyVoiceRoutine);
    EXPECT_EQ(p->DspSlots.FxChain.Process[3], EmptyFxRoutine);
    EXPECT_EQ(p->StepValues, FallbackCell()); // no engine cells: a zero vector all the same
}

// Fields whose built-in values follow a rule of their own in PatchDefaults.cpp (stage patterns,
// seeds, fixed tables, single cells) or the patch's set-up (the tuning table) instead of a line
// under the field.
constexpr std::string_view kOwnRule[] = {
    "OPCarrier",          "OPEnvTime",        "OPEnvLevel",      "OPEnvStep",         "NoiseSeed1",
    "NoiseSeed2",         "DriftOffset",      "EnvTime",         "AuxEnvTime",        "EnvLevel",
    "AuxEnvLevel",        "AuxEnvCurve",      "EnvStep",         "AuxEnvStep",        "MidiModSource",
    "ChorusTime",         "ChorusRate1",      "ChorusRate2",     "ChorusStartPhase1", "ChorusStartPhase2",
    "TimeverbThru",       "TimeverbOutputL",  "TimeverbOutputR", "TimeverbDelayTap",  "TimeverbDiffusorTap",
    "ControllerResponse", "ControllerValues", "TouchPad",        "ChordMemNote",      "StepSeqNote",
    "GeneratorHarmonics", "MainMask",         "TuningTable",     "SecondMask",
};

// The description of a field's built-in value: its line under the field, or null.
const XFieldDefault* DefaultLine(const XPatchField& f) {
    for (const XFieldDefault& d : SoundFieldDefaults())
        if (std::string_view(SoundField(d.Field).Name) == f.Name) return &d;
    return nullptr;
}

// Every field of a fresh patch against its line: each cell holds the line's value for its lane,
// a field without a line holds 0 unless a rule of its own fills it, and no such rule overwrites
// a field that has a line.
TEST(PatchDefaults, EveryFieldHoldsTheValueItsLineGives) {
    PatchTestScope scope;
    PatchPtr p = MakePatch();
    InitPatch(nullptr, *p, false);
    for (const XPatchField& f : SoundParameterFields()) {
        SCOPED_TRACE(f.Name);
        const XFieldDefault* line = DefaultLine(f);
        const bool ownRule =
            std::find(std::begin(kOwnRule), std::end(kOwnRule), f.Name) != std::end(kOwnRule);
        EXPECT_FALSE(line && ownRule) << "a field with a default line is also filled by a rule of its own";
        if (ownRule) continue;
        for (uint32_t c = 0; c < f.Count; ++c) {
            std::byte want[4] = {};
            if (line && f.Kind == XFieldKind::Float) std::memcpy(want, &line->Float[c % 4], 4);
            if (line && f.Kind != XFieldKind::Float) std::memcpy(want, &line->Int[c % 4], 4);
            EXPECT_EQ(std::memcmp(Bytes(*p) + f.Offset + 4 * c, want, 4), 0) << "cell " << c;
        }
    }
}

TEST(PatchDefaults, NoiseSeedsNeverStartAtZero) {
    PatchTestScope scope;
    SetPatchRandom([](uint32_t) { return 0u; }); // the worst draw: a start of 0 and 1024 rounds
    PatchPtr p = MakePatch();
    InitPatch(nullptr, *p, false);
    for (int l = 0; l < 4; ++l) {
        EXPECT_NE(p->NoiseSeed1[l], 0);
        EXPECT_NE(p->NoiseSeed2[l], 0);
    }
}

} // namespace
} // namespace mv::test
