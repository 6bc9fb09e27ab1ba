// The patch file writer: the differences-only rule, value texts, key transforms, section order,
// tables, lists and the safe replacement of the file on disk.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <random>

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "engine/patch/ContourStore.h"
#include "engine/patchfiles/XPatchText.h"
#include "platform/os/Files.h"
#include "tests/engine/patchfiles/PatchFileTestSupport.h"

namespace mv::test {
namespace {

// Checks the text PatchFileText builds from a record, and what SavePatchFile then leaves on disk.
// A test starts from the record of MakePartPatch, whose text is the engine section alone, changes
// a few fields and compares sections cut out by SectionOf with the exact keys in order, so a
// surplus key fails as surely as a missing one. Section() formats the whole patch again at each
// call and sees the latest changes; tests that look at several sections keep one text instead.
// PatchFileSave adds a temporary folder for the tests that need real files.
class PatchFileWriter : public ::testing::Test {
protected:
    // The file name supplies the folder that sample paths are made relative to; see
    // SamplePathsAreStoredRelativeToThePatchFile, whose samples lie in, below and outside
    // /patches.
    std::string Text(const XPatchFileContext& context = {}, bool randomizer = true) {
        return PatchFileText(*p, "/patches/sound.zq", randomizer, context);
    }
    std::vector<std::string> Section(const std::string& name) { return SectionOf(Text(), name); }

    // Declared before p on purpose: members are built in this order and destroyed in reverse, so
    // the scope is in place before the record is made and outlives it.
    PatchTestScope scope;
    PatchPtr p = MakePartPatch();
};

using Keys = std::vector<std::string>;

// Version and Build are written even when nothing differs, Author while it has a text, and
// Category and Optimize once they leave the comparison value. The whole text is compared here, so
// a field that MakePartPatch leaves different from the comparison shows up first in this test.
TEST_F(PatchFileWriter, APatchEqualToItsComparisonPatchIsTheEngineSectionAlone) {
    EXPECT_EQ(Text(), "[Engine]\r\nVersion=4.8.H\r\nBuild=16.08.2021/1\r\nAuthor=Ostrobelkin\r\n");
    ClearText(p->Author);
    EXPECT_EQ(Text(), "[Engine]\r\nVersion=4.8.H\r\nBuild=16.08.2021/1\r\n");
    p->Category = 3;
    p->Optimize = 1;
    EXPECT_EQ(Text(), "[Engine]\r\nVersion=4.8.H\r\nBuild=16.08.2021/1\r\nCategory=3\r\nOptimize=1\r\n");
}

// Seven decimals at most, rounded, with trailing zeros and a bare point dropped: 0.00000004 rounds
// to 0 and 0.00000005 to 0.0000001. A negative value that rounds to zero loses its sign. Large
// values are spelled out to the last digit without an exponent, so 3e20f shows the exact integer
// the float holds.
TEST_F(PatchFileWriter, FloatTextsFollowTheFixedPattern) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.25f, "0.25"},
                 {1.0f, "1"},
                 {-0.5f, "-0.5"},
                 {3e-9f, "0"},
                 {0.00000004f, "0"},
                 {1234567.5f, "1234567.5"},
                 {0.1f, "0.1"},
                 {-0.00000004f, "0"},
                 {0.00000005f, "0.0000001"},
                 {16777216.0f, "16777216"},
                 {3e20f, "300000006012263202816"}};
    for (const auto& c : cases) EXPECT_EQ(PatchFloatText(c.value), c.text) << c.value;
}

// Holds PatchFloatText against FormatSingle as the reference. The fixed seed makes a failing value
// come back on the next run.
TEST_F(PatchFileWriter, FloatTextsEqualTheGeneralPatternFormatter) {
    std::mt19937 random(7);
    for (int i = 0; i < 50000; ++i) {
        // Magnitudes from 2^-40 to 2^40, and some arbitrary bit patterns.
        float x = i % 4 == 0 ? std::bit_cast<float>(uint32_t(random()))
                             : std::ldexp(float(random() % 100000) / 1000.0f, int(random() % 81) - 40);
        if (i % 3 == 0) x = -x;
        // ASSERT stops at the first mismatch instead of reporting up to 50000 of them. The bits
        // are printed because two different floats can look alike in decimal.
        ASSERT_EQ(PatchFloatText(x), FormatSingle(kFloatPattern, x)) << std::bit_cast<uint32_t>(x);
    }
}

// 0.5 looks the same in both forms, so the second lane decides: 0.1f widened to double and written
// with 15 digits is 0.100000001490116, while NoiseLevel with the same value keeps the short 0.1.
TEST_F(PatchFileWriter, OnlyTheOneNoiseKeyUsesTheGeneralFloatForm) {
    p->FilterNoise[0] = 0.5f;
    p->FilterNoise[1] = 0.1f;
    p->NoiseLevel[1] = 0.1f;
    EXPECT_EQ(Section("Noise.1"), (Keys{"FilterNoise=0.5"}));
    EXPECT_EQ(Section("Noise.2"), (Keys{"NoiseLevel=0.1", "FilterNoise=0.100000001490116"}));
}

// Engine steps are file steps times 16, so 80 is written as 5 and 48 as 3. The division drops the
// fraction toward zero: -24 / 16 is -1.5 and gives -1, not -2. The modes and EnvQuantize carry
// flags in their high bits, which are masked off before writing: 0xC5 and 0x85 both become 5,
// 0x2005 becomes 5.
TEST_F(PatchFileWriter, TransformedKeysWriteTheFileFormAgainstTheUntransformedComparison) {
    p->EnvStep[3][0] = 80;  // engine form of 5
    p->EnvStep[4][0] = -24; // a step of -1.5 in engine form
    // The first index is the operator group and the last the lane, so this is operator 1 * 4 + 1 +
    // 1 = 6; the middle index becomes the key's number.
    p->OPEnvStep[1][2][1] = 48;
    p->EnvQuantize[1] = 0x2000 | 5;
    p->FilterMode = 0xC5;
    p->AuxFilterMode = 0x85;
    p->CombMode = p->CombMode | 0xC0; // flags only: the stored mode equals the comparison
    const std::string text = Text();
    EXPECT_EQ(SectionOf(text, "Env.1"), (Keys{"EnvStep.3=5", "EnvStep.4=-1"}));
    EXPECT_EQ(SectionOf(text, "OP.6"), (Keys{"OPEnvStep.2=3"}));
    EXPECT_EQ(SectionOf(text, "Env.2"), (Keys{"EnvQuantize=5"}));
    EXPECT_EQ(SectionOf(text, "Modules"), (Keys{"AuxFilterMode=5", "FilterMode=5"}));
    // A step equal to the comparison's in file units is not written.
    p->EnvStep[3][0] = DefaultsPatch().EnvStep[3][0] * 16;
    // The comparison patch keeps its steps in file units while the running record is scaled, hence
    // the factor 16. Comparing the two without converting would write each nonzero default step
    // into the file.
    p->EnvStep[4][0] = DefaultsPatch().EnvStep[4][0] * 16;
    EXPECT_TRUE(Section("Env.1").empty());
}

// All four lanes get values, yet lanes 3 and 4 produce no section at all: FilterCross is limited
// to the first two lanes just like the diode keys.
TEST_F(PatchFileWriter, DiodeKeysAreWrittenForTheFirstTwoLanesOnly) {
    for (int l = 0; l < 4; ++l) {
        p->DiodeRouting[l] = 0.5f;
        p->DiodeDistance[l] = 0.25f;
        p->FilterCross[l] = 0.75f;
    }
    p->DiodeType[1] = 2;
    EXPECT_EQ(Section("Filter.2"),
              (Keys{"DiodeType=2", "DiodeRouting=0.5", "DiodeDistance=0.25", "FilterCross=0.75"}));
    EXPECT_TRUE(Section("Filter.3").empty());
    EXPECT_TRUE(Section("Filter.4").empty());
}

// Keys that share a loop are interleaved: index 0 of each key comes before index 1 of any, so
// EnvLevel.0 precedes EnvTime.1. Writing one key's whole array first would change the order in the
// file.
TEST_F(PatchFileWriter, KeysOfOneLoopAreWrittenIndexByIndex) {
    p->EnvTime[1][2] = 0.5f;
    p->EnvLevel[1][2] = 0.25f;
    p->EnvLevel[0][2] = 0.75f;
    p->EnvRelease[2] = 1;
    EXPECT_EQ(Section("Env.3"),
              (Keys{"EnvLevel.0=0.75", "EnvTime.1=0.5", "EnvLevel.1=0.25", "EnvRelease=1"}));
    p->ChorusTime[1][2] = 0.5f;
    p->ChorusLevel[1][2] = 0.25f;
    p->ChorusTime[0][0] = 0.125f;
    p->Chorusize[1] = 2.0f;
    p->MatrixChorus[0] = 3;
    // The first index is written from zero and the second from one, so ChorusTime[1][2] becomes
    // ChorusTime.1.3. Chorusize and MatrixChorus put their number, counted from one, straight
    // after the name.
    EXPECT_EQ(Section("Chorus"), (Keys{"ChorusTime.0.1=0.125", "ChorusTime.1.3=0.5", "ChorusLevel.1.3=0.25",
                                       "Chorusize2=2", "MatrixChorus1=3"}));
    p->Trimmers[6][5] = 0.5f;
    p->Trimmers[0][1] = 0.25f;
    // Trimmers build the key from both indexes: the first is the voice, counted from one, and the
    // second picks a name, here 1 for Filter and 5 for Mod4.
    EXPECT_EQ(Section("Trimmers"), (Keys{"Voice1.Filter=0.25", "Voice7.Mod4=0.5"}));
}

// Rows count through the groups of four lanes, from one: ModSource[2][1] is 2 * 4 + 1 + 1 = 10 and
// MidiModAmount[3][3] is 3 * 4 + 3 + 1 = 16. Operators count the same way, but the second group
// writes OPXCurve under the key OPYCurve.
TEST_F(PatchFileWriter, MatrixRowsAndOperatorsNameTheirSectionsByRow) {
    p->ModSource[2][1] = 7;        // group 3, lane 2
    p->MidiModAmount[3][3] = 0.5f; // group 4, lane 4
    p->OPXCurve[0][2] = 20;        // operator 3
    p->OPXCurve[1][2] = 21;        // operator 7 keeps its curve under the second group's name
    const std::string text = Text();
    EXPECT_EQ(SectionOf(text, "ModMatrix.10"), (Keys{"ModSource=7"}));
    EXPECT_EQ(SectionOf(text, "MidiModMatrix.16"), (Keys{"MidiModAmount=0.5"}));
    EXPECT_EQ(SectionOf(text, "OP.3"), (Keys{"OPXCurve=20"}));
    EXPECT_EQ(SectionOf(text, "OP.7"), (Keys{"OPYCurve=21"}));
}

// Elements of one array can go to differently named keys: DelayTime[1] becomes DelayTimeR, and
// DelayWet[2] and [3], which hold the same value, share the single line AuxDelayWet.
TEST_F(PatchFileWriter, EffectPairsWriteEachHalfOnce) {
    p->MatrixDelay = 0;
    p->AuxMatrixDelay = 5;
    p->DelayWet[2] = p->DelayWet[3] = 0.5f;
    p->DelayTime[1] = 0.5f;
    p->ReverbCombBase = 6.5f;
    const std::string text = Text();
    EXPECT_EQ(SectionOf(text, "Delay"), (Keys{"DelayTimeR=0.5", "AuxDelayWet=0.5", "AuxMatrixDelay=5"}));
    EXPECT_EQ(SectionOf(text, "Reverb.Internal"), (Keys{"ReverbCombBase.2=6.5"}));
}

// The gain stays in the record while PatchEQ is 0 but leaves no line, so a changed equalizer that
// is switched off is not kept by saving.
TEST_F(PatchFileWriter, TheEqualizerIsWrittenOnlyWhileItIsOn) {
    p->EqualizerGain[1] = 3.0f;
    EXPECT_TRUE(Section("Equalizer").empty());
    p->PatchEQ = 1;
    EXPECT_EQ(Section("Equalizer"), (Keys{"EqualizerGain.2=3"}));
}

// Resolved targets count from one: EditModTarget 3 takes the third name, at index 2 of the list.
TEST_F(PatchFileWriter, EditorMatrixTargetsAreWrittenByNameAfterTheSource) {
    FakeNames names({"Extended", "Osc.Semitone", "Filter.Cutoff"});
    XPatchFileContext context;
    context.Names = &names;
    p->EditTargetsResolved = 1;
    p->EditModTarget[2] = 3;
    p->EditModAmount[2] = 0.5f;
    EXPECT_EQ(SectionOf(Text(context), "EditModMatrix.3"),
              (Keys{"EditModDest=Filter.Cutoff", "EditModAmount=0.5"}));
    // Names never resolved (no editor pages) are written as they were read.
    p->EditTargetsResolved = 0;
    SetText(p->EditModDest2[4], "Amp.Level");
    // The default context carries no names, which is enough here because the stored text is
    // written without a lookup.
    EXPECT_EQ(SectionOf(Text(), "EditModMatrix.5"), (Keys{"EditModDest2=Amp.Level"}));
}

// The first index selects the section, 0 for CC and 1 for PB. Within a response, index 1 is
// written as Scale.1 and index 128 as Offset.
TEST_F(PatchFileWriter, ControllerResponsesOfTheThreeStoredControllers) {
    p->ControllerResponse[0][1] = 0.5f; // mod wheel scale
    p->ControllerResponse[3][2] = 0.5f; // controller 2: not stored
    p->ControllerResponse[1][128] = 0.25f;
    p->TouchPad[2] = 0.75f;
    const std::string text = Text();
    EXPECT_EQ(SectionOf(text, "CC"), (Keys{"Scale.1=0.5"}));
    EXPECT_EQ(SectionOf(text, "PB"), (Keys{"Offset=0.25"}));
    EXPECT_EQ(SectionOf(text, "TouchPad"), (Keys{"TouchX=0.75"}));
}

// Lines without an equals sign are dropped. The section list writes nothing but entries whose
// value is exactly 0 and whose name is not empty, so "Osc=1", "Mod=00" and "=0" leave no line.
TEST_F(PatchFileWriter, ListsWriteTheirLinesAsKeys) {
    p->TuningLines = new XStringList{"Center=62", "no equals sign", "64=330.5"};
    *p->RandomizerList = {"Osc.Semitone=-12/12", "Filter.Mute=1"};
    *p->SectionList = {"Osc=1", "Filter=0", "Mod=00", "=0", "LFO=0"};
    std::string text = Text();
    EXPECT_EQ(SectionOf(text, "Tuning"), (Keys{"Center=62", "64=330.5"}));
    EXPECT_EQ(SectionOf(text, "Randomizer"), (Keys{"Osc.Semitone=-12/12", "Filter.Mute=1"}));
    EXPECT_EQ(SectionOf(text, "Sections"), (Keys{"Filter=0", "LFO=0"}));
    text = Text({}, false);
    EXPECT_TRUE(SectionOf(text, "Randomizer").empty());
    p->TuningLines->clear();
    // An empty list must leave out the header too, which SectionOf could not tell from an empty
    // section.
    EXPECT_EQ(Text().find("[Tuning]"), std::string::npos);
}

// A CR or LF inside a text becomes one space each, so a CR LF pair turns into two and the rest
// cannot start a line of its own. List entries that would read as a header or that begin with a
// space are dropped. Names differing in case alone count as one key: it keeps the first spelling
// and takes the last value, giving Dup=2.
TEST_F(PatchFileWriter, TextsCannotBreakTheLineStructure) {
    SetText(p->Author, "Line\r\n[Voice]\r\nVolume=9");
    *p->RandomizerList = {"[Modules]=1", "Name=a\r\nb", " padded=1", "Dup=1", "dup=2"};
    const std::string text = Text();
    EXPECT_EQ(SectionOf(text, "Engine").back(), "Author=Line  [Voice]  Volume=9");
    EXPECT_EQ(text.find("[Modules]"), std::string::npos);
    EXPECT_TRUE(SectionOf(text, "Voice").empty());
    EXPECT_EQ(SectionOf(text, "Randomizer"), (Keys{"Name=a  b", "Dup=2"}));
}

// The contour number is padded to two digits in the section name, while points are keyed by their
// plain index. Points left at zero get no line.
TEST_F(PatchFileWriter, ContoursAreStoredWithTheirNonZeroPoints) {
    XContours& c = p->Contours;
    c.Bits[5] = 3;
    float* points = ContourPoints(*p, 5);
    points[1] = 0.5f;
    points[7] = -1.0f;
    SetText(c.Waveform[9], "sin(x)"); // an empty contour with a text is not stored
    EXPECT_EQ(Section("Contour05"), (Keys{"Bits=3", "1=0.5", "7=-1"}));
    EXPECT_TRUE(Section("Contour09").empty());
    EXPECT_EQ(Text().find("[Contour7"), std::string::npos);
}

// Count is the number of entries that differ from the defaults, not the table size. References are
// written as unsigned 32-bit numbers, so -2 becomes 2^32 - 2 = 4294967294. The GeneratorBits value
// 8 is stored converted, as Reduction=3.
TEST_F(PatchFileWriter, WavetablesAndGeneratorsAgainstTheirDefaults) {
    p->PartWavetables.WaveRefs[0][127] = 5;
    p->PartWavetables.WaveRefs[2][3] = -2;
    p->GeneratorBits[1] = 8;
    std::string text = Text();
    EXPECT_EQ(SectionOf(text, "Wavetable1"), (Keys{"Count=1", "127=5"}));
    EXPECT_EQ(SectionOf(text, "Wavetable3"), (Keys{"Count=1", "3=4294967294"}));
    EXPECT_TRUE(SectionOf(text, "Wavetable2").empty());
    EXPECT_EQ(SectionOf(text, "Generator.2"), (Keys{"Reduction=3"}));
    EXPECT_TRUE(SectionOf(text, "Generator.1").empty());
    p->GeneratorHarmonics[3][2] = 0.5f;
    EXPECT_EQ(Section("Generator.4"), (Keys{"2=0.5"}));
}

// A sample beside the patch is stored by its bare name, one in a folder below it with a leading @
// and the relative path, and one elsewhere with its full path. Separators are written as
// backslashes whatever the platform uses.
TEST_F(PatchFileWriter, SamplePathsAreStoredRelativeToThePatchFile) {
    SetText(p->SampleOscFile[0], "/patches/kick.wav");
    SetText(p->SampleOscFile[1], "/patches/drums/snare.wav");
    SetText(p->SampleOscFile[2], "/samples/hat.wav");
    const std::string text = Text();
    EXPECT_EQ(SectionOf(text, "SampleOsc.1"), (Keys{"SampleOscFile=kick.wav"}));
    EXPECT_EQ(SectionOf(text, "SampleOsc.2"), (Keys{"SampleOscFile=@drums\\snare.wav"}));
    EXPECT_EQ(SectionOf(text, "SampleOsc.3"), (Keys{"SampleOscFile=\\samples\\hat.wav"}));
}

// 12 reads the same from either type; the 12.5 shows that the OscOvertone fraction survives.
TEST_F(PatchFileWriter, OvertonesAreAFloatAndAnInteger) {
    p->OscOvertone[0] = 12.0f;
    p->AuxOscOvertone[0] = 12;
    p->OscOvertone[1] = 12.5f;
    const std::string text = Text();
    EXPECT_EQ(SectionOf(text, "Osc.1"), (Keys{"OscOvertone=12"}));
    EXPECT_EQ(SectionOf(text, "Osc.2"), (Keys{"OscOvertone=12.5"}));
    EXPECT_EQ(SectionOf(text, "AuxOsc.1"), (Keys{"AuxOscOvertone=12"}));
}

// The semitone 7 equals the user's value and is left out, but DefaultSave compares with the
// built-in patch and writes it. Back at 0 the key must be written although 0 is the built-in
// default, or loading on top of the user patch would bring the 7 back.
TEST_F(PatchFileWriter, TheComparisonPatchIsTheUserInitPatchUnlessDefaultSaveIsSet) {
    PatchPtr user = MakePatch();
    InitPatch(nullptr, *user, true);
    user->OscSemitone[0] = 7.0f;
    // release() gives the record up because it stays installed beyond this line, until the
    // destructor clears it. This local hides the fixture's member of the same name.
    UserInitScope scope(user.release());
    p->OscSemitone[0] = 7.0f;
    EXPECT_TRUE(Section("Osc.1").empty());
    XPatchFileContext defaults;
    defaults.DefaultSave = 1;
    EXPECT_EQ(SectionOf(Text(defaults), "Osc.1"), (Keys{"OscSemitone=7"}));
    p->OscSemitone[0] = 0.0f; // the built-in default, but not the user's value
    EXPECT_EQ(Section("Osc.1"), (Keys{"OscSemitone=0"}));
}

// Each field touched belongs to a different section, apart from the two Distortion halves, and the
// full list of headers is compared, so a misplaced section and a surplus one both fail.
TEST_F(PatchFileWriter, SectionsFollowTheFormatsOrder) {
    p->OscSemitone[3] = 1;
    p->OPLevel[0][0] = 0.5f;
    p->ModAmount[0][0] = 0.5f;
    p->Volume = 0.5f;
    p->Distortion[0] = p->Distortion[1] = 0.5f;
    p->FXModAmount[0] = 0.5f;
    p->StepSeqGate[31] = 0.5f;
    p->Channel[0] = 1;
    p->Contours.Bits[0] = 2;
    p->ControllerResponse[0][7] = 0.5f;
    *p->SectionList = {"Osc=0"};
    std::vector<std::string> headers;
    for (const std::string& l : Lines(Text()))
        if (!l.empty() && l.front() == '[') headers.push_back(l);
    EXPECT_EQ(headers,
              (Keys{"[Engine]", "[Osc.4]", "[OP.1]", "[ModMatrix.1]", "[Voice]", "[Overdrive]",
                    "[FXModMatrix.1]", "[StepSeq.32]", "[Path]", "[Contour00]", "[CC]", "[Sections]"}));
    // One empty line between sections, CR LF everywhere, none after the last line.
    const std::string text = Text();
    EXPECT_NE(text.find("Build=16.08.2021/1\r\nAuthor=Ostrobelkin\r\n\r\n[Osc.4]\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 7), "Osc=0\r\n");
    // The first LF must be the second half of the first CR LF pair; a lone LF before it would make
    // the two positions differ.
    EXPECT_EQ(text.find('\n', 0), text.find("\r\n", 0) + 1);
}

class PatchFileSave : public PatchFileWriter {
protected:
    mvtest::TempDir dir;
};

// Reads the key with TReadPatchFile directly rather than LoadPatchFile, so that neither start
// values nor upgrades can stand in for what the file holds.
TEST_F(PatchFileSave, WritesTheFileAndReadsBack) {
    p->OscSemitone[0] = 3.0f;
    const std::string file = dir.path("a.zq");
    SavePatchFile(*p, file, true);
    TReadPatchFile r(file);
    r.SetSection("Osc.1");
    float semitone = 0;
    EXPECT_TRUE(r.ReadFloat("OscSemitone", semitone));
    EXPECT_EQ(semitone, 3.0f);
}

TEST_F(PatchFileSave, AFailedSaveReportsItAndKeepsTheOldFile) {
    EXPECT_THROW(SavePatchFile(*p, dir.path("missing/folder/a.zq"), true), EPatchFileError);
    const std::string file = dir.write("old.zq", "[Engine]\r\nVersion=1.0.0\r\n");
    // Under POSIX, renaming over a file asks for write access to the folder, not to the file, so a
    // save that replaces by rename has to check the target's own permissions to refuse here.
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // A plain try instead of EXPECT_THROW, because the message is checked as well: it must name
    // the file that could not be saved.
    try {
        SavePatchFile(*p, file, true);
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const EPatchFileError& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos);
    }
    std::string text;
    ASSERT_TRUE(os::readFile(file, text));
    EXPECT_EQ(text, "[Engine]\r\nVersion=1.0.0\r\n");
}

// A file whose [Test] section has DoNotSave=1 is a refusal, not an error: the result is false,
// nothing is thrown and the bytes stay as they were. With DoNotSave=0 the save goes ahead and the
// new text starts with the engine section.
TEST_F(PatchFileSave, AGuardedFileIsLeftAlone) {
    const std::string old = "[Test]\r\nDoNotSave=1\r\n";
    const std::string file = dir.write("guarded.zq", old);
    bool written = true;
    EXPECT_NO_THROW(written = SavePatchFile(*p, file, true));
    EXPECT_FALSE(written); // the caller learns that the patch was not saved
    std::string text;
    ASSERT_TRUE(os::readFile(file, text));
    EXPECT_EQ(text, old);
    const std::string open = dir.write("open.zq", "[Test]\r\nDoNotSave=0\r\n");
    EXPECT_TRUE(SavePatchFile(*p, open, true));
    ASSERT_TRUE(os::readFile(open, text));
    EXPECT_EQ(text.rfind("[Engine]", 0), 0u);
}

} // namespace
} // namespace mv::test
