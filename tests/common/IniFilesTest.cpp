/*
 * Checks reading and writing of INI-style text by XIniFile and TPatchFile, then colours, the
 * registry-like store and the paired stores. An empty path gives an object that works on text in
 * memory, loaded with LoadFromText; a real path reads the file on construction. TPatchFile adds a
 * current Section that its keyed reads and writes refer to, and its changes reach the disk through
 * UpdateFile or the destructor. The file tests work in temporary folders, so they can also count
 * what a save leaves behind.
 */
#include "common/IniFiles.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/os/Files.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TempDir.h"

namespace mv {
namespace {

using mvtest::TempDir;

// Builds a reader from text alone, with no file behind it.
std::unique_ptr<XIniFile> settings(std::string_view text) {
    auto ini = std::make_unique<XIniFile>("");
    ini->LoadFromText(text);
    return ini;
}

TEST(XIniFile, Values) {
    XIniFile ini("");
    ini.LoadFromText("[Engine]\r\n"
                     "Queue=2048 ; frames\r\n"
                     "Empty=  ; only a comment\r\n"
                     "Hex=$1F\r\n"
                     "Float=0.25;x\r\n"
                     "Bad=12abc\r\n"
                     "  Spaced  =  7  \r\n"
                     "garbage line without equals\r\n"
                     "=no key\r\n"
                     "[engine]\r\n" // a second header with the same name is never read
                     "Queue=1\r\n");
    // 2048 shows two rules at once: the comment after the semicolon is cut off for numbers, and
    // the first [Engine] wins over the later [engine] with its 1.
    EXPECT_EQ(ini.ReadInteger("Engine", "Queue", 0), 2048);
    EXPECT_EQ(ini.ReadInteger("ENGINE", "queue", 0), 2048); // names without regard to case
    // A value that is nothing but a comment counts as empty, and an empty value gives the default.
    EXPECT_EQ(ini.ReadInteger("Engine", "Empty", 99), 99);
    EXPECT_EQ(ini.ReadInteger("Engine", "Hex", 0), 31);
    // Digits followed by letters are not read as 12; the whole text must be a number or the
    // default applies.
    EXPECT_EQ(ini.ReadInteger("Engine", "Bad", -1), -1);
    EXPECT_EQ(ini.ReadInteger("Engine", "Spaced", 0), 7);
    EXPECT_EQ(ini.ReadInteger("Engine", "Missing", 5), 5);
    EXPECT_EQ(ini.ReadInteger("Nowhere", "Queue", 5), 5);
    EXPECT_EQ(ini.ReadFloat("Engine", "Float", 1.0), 0.25);
    EXPECT_EQ(ini.ReadFloat("Engine", "Bad", 1.5), 1.5);
    EXPECT_EQ(ini.ReadString("Engine", "Queue", ""), "2048 ; frames"); // the raw text keeps its comment
}

TEST(XIniFile, Booleans) {
    const struct {
        const char* text;
        bool value;
    } cases[] = {{"yes", true}, {"T", true},  {"true", true}, {"7", true},    {"-1", true},
                 {"no", false}, {"F", false}, {"0", false},   {"abc", false}, {"False ; c", false}};
    for (const auto& c : cases) {
        auto ini = settings(std::string("[S]\nK=") + c.text + "\n");
        // The default passed is the opposite of the expected value, so a read that merely fell
        // back to it would fail. Text such as abc is therefore false, not the default.
        EXPECT_EQ(ini->ReadBool("S", "K", !c.value), c.value) << c.text;
    }
    auto empty = settings("[S]\nK=\n");
    // Only an empty value leaves the decision to the default.
    EXPECT_TRUE(empty->ReadBool("S", "K", true));
    EXPECT_FALSE(empty->ReadBool("S", "K", false));
}

TEST(XIniFile, HostileFiles) {
    TempDir dir;
    XIniFile missing(dir.path("none.ini"));
    // A missing file is no error: Loaded tells of it, and reads give their defaults.
    EXPECT_FALSE(missing.Loaded());
    EXPECT_EQ(missing.ReadInteger("A", "B", 3), 3);

    std::string garbage;
    // The fixed seed gives the same bytes on every run.
    std::mt19937 rng(42);
    for (int i = 0; i < 200000; ++i) garbage += char(rng());
    // The leading line break ends the last line of random bytes, so the header starts a line of
    // its own. The section must be found after the noise, and the overlong line that follows must
    // not disturb it.
    garbage += "\n[S]\nK=5\n";
    garbage += std::string(300000, 'x') + "=1\n"; // an overlong line
    ASSERT_TRUE(os::writeFileAtomic(dir.path("g.ini"), garbage));
    XIniFile ini(dir.path("g.ini"));
    EXPECT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadInteger("S", "K", 0), 5);

    XIniFile folder(dir.path("")); // a folder is not a file
    EXPECT_FALSE(folder.Loaded());
}

TEST(XIniFile, AByteOrderMarkIsNoPartOfTheFirstSection) {
    TempDir dir;
    // The UTF-8 byte order mark. Left in the text, it would stand before the first bracket and
    // hide the header, or become part of the first key.
    const std::string bom = "\xEF\xBB\xBF";
    // Settings file, patch file: the first section is found by its name, its keys are read.
    XIniFile ini(dir.write("Mervalunda.ini", bom + "[Engine]\r\nDAWThreading=1\r\n"));
    EXPECT_EQ(ini.ReadInteger("Engine", "DAWThreading", 0), 1);
    const std::string patch = dir.write("p.zq", bom + "[Main]\r\nName=Pad\r\n");
    TPatchFile f(patch);
    f.Section = "Main";
    std::string name;
    EXPECT_TRUE(f.ReadStr("Name", name));
    EXPECT_EQ(name, "Pad");
    // Keys before any section: the first key keeps its own name.
    auto loose = settings(bom + "Key=3\r\n");
    // Keys that stand before any header are read with an empty section name.
    EXPECT_EQ(loose->ReadInteger("", "Key", 0), 3);
}

TEST(TPatchFile, KeyedWrites) {
    TPatchFile f("");
    f.Section = "Osc";
    // The first argument is the default: a value equal to it writes no line, which is why Wave.-1
    // or Wave does not appear below.
    f.WriteIntDef(0, "Wave", 0, -1);
    // An index of 0 or more is appended to the key after a dot, giving Wave.2; index -1 in the Raw
    // line leaves the key bare.
    f.WriteIntDef(0, "Wave", 5, 2);
    f.WriteFormattedFloat("Level", 0, 0.5f);
    f.WriteFormattedFloat("Level", 1, 2.0f);
    f.WriteFormattedFloat("Level", 2, 0.123456789f);
    f.WriteFormattedFloatDef(1.0f, "Gain", 1.0f);
    f.WriteFloatDef(0.0f, "Nan", std::numeric_limits<float>::quiet_NaN()); // NaN is always written
    // This form writes up to 15 significant digits of the float widened to double, so the rounding
    // error of 0.1f becomes visible; the formatted writes above stop at seven decimals.
    f.WriteFloat("Raw", -1, 0.1f);
    f.WriteStrIfChanged("Name", "Pad", "Pad");
    f.WriteStrIfChanged("Title", "lead", "Lead"); // strings compare with case
    f.WriteFlagIfChanged("On", 1, 0, 3);
    // Lines stand in the order they were written, under one header.
    EXPECT_EQ(f.Text(), "[Osc]\r\n"
                        "Wave.2=5\r\n"
                        "Level.0=0.5\r\n"
                        "Level.1=2\r\n"
                        "Level.2=0.1234568\r\n"
                        "Nan=NAN\r\n"
                        "Raw=0.100000001490116\r\n"
                        "Title=lead\r\n"
                        "On.3=1\r\n");
}

TEST(TPatchFile, KeyedReads) {
    TPatchFile f("");
    f.LoadFromText("[Osc]\nWave.2=5\nName=Pad\nJunk=x1\n[Env]\nWave.2=9\n");
    f.Section = "Osc";
    int32_t v = 42;
    EXPECT_TRUE(f.ReadInt("Wave", v, 2));
    EXPECT_EQ(v, 5);
    v = 42;
    EXPECT_FALSE(f.ReadInt("Wave", v, 1));
    EXPECT_EQ(v, 42); // untouched when missing
    EXPECT_TRUE(f.ReadInt("Junk", v));
    // A key that is present counts as read even when its text is no number, so the variable is
    // overwritten with 0.
    EXPECT_EQ(v, 0); // present but not a number
    uint32_t u = 0;
    f.Section = "Env";
    EXPECT_TRUE(f.ReadInt("Wave", u, 2));
    EXPECT_EQ(u, 9u);
    std::string s = "keep";
    // Name exists only in [Osc]; a read looks in the current section alone and leaves the string
    // as it was.
    EXPECT_FALSE(f.ReadStr("Name", s));
    EXPECT_EQ(s, "keep");
    f.Section = "Osc";
    EXPECT_TRUE(f.ReadStr("Name", s));
    EXPECT_EQ(s, "Pad");
}

TEST(TPatchFile, SaveReplacesOnlyWhenComplete) {
    TempDir dir;
    std::string path = dir.path("p.zq");
    {
        TPatchFile f(path);
        f.Section = "Main";
        f.WriteStr("Name", "First");
        ASSERT_TRUE(f.UpdateFile());
    }
    std::string text;
    ASSERT_TRUE(os::readFile(path, text));
    EXPECT_EQ(text, "[Main]\r\nName=First\r\n");
    {
        TPatchFile f(path);
        f.Section = "Main";
        f.WriteStr("Name", "Second");
        // The carriage return and the line feed each become a space, hence the two spaces read
        // back below.
        f.WriteStr("Line", "a\r\nb"); // a value cannot break the file's lines
    }                                 // the destructor writes what changed
    TPatchFile again(path);
    again.Section = "Main";
    std::string name, line;
    EXPECT_TRUE(again.ReadStr("Name", name));
    EXPECT_EQ(name, "Second");
    EXPECT_TRUE(again.ReadStr("Line", line));
    EXPECT_EQ(line, "a  b");

    // A save into a folder that does not exist fails and says so.
    TPatchFile lost(dir.path("missing/p.zq"));
    lost.Section = "Main";
    lost.WriteStr("Name", "x");
    // The target folder is not created on the way.
    EXPECT_FALSE(lost.UpdateFile());
    // No temporary files are left behind.
    EXPECT_EQ(os::listDir(dir.path("")).size(), 1u);
}

TEST(TPatchFile, AFailedSaveLeavesTheExistingFileAsItWas) {
    TempDir dir;
    // A name so long that the temporary file beside it cannot be created (a file name has at
    // most 255 bytes), while the file itself exists: the save must fail before touching it.
    const std::string path = dir.write(std::string(248, 'p') + ".zq", "[Main]\r\nName=First\r\n");
    // The name has 248 + 3 = 251 bytes, which is still allowed but leaves only four for anything
    // added to it.
    TPatchFile f(path);
    f.Section = "Main";
    f.WriteStr("Name", "Second");
    // Makes the new text much longer than the old, so even a partly written file would differ from
    // it.
    f.WriteStr("Extra", std::string(4096, 'x'));
    EXPECT_FALSE(f.UpdateFile());
    std::string text;
    ASSERT_TRUE(os::readFile(path, text));
    EXPECT_EQ(text, "[Main]\r\nName=First\r\n");
    // One entry means that the failed attempt left no temporary file.
    EXPECT_EQ(os::listDir(dir.path("")).size(), 1u);
}

TEST(IniColor, Forms) {
    auto ini = settings("[C]\nRed=#FF0000\nNum=$FF\nDec=255\nBad=#XYZ\nEmpty=\nOther=zz\n");
    // The # form has red first, while the result has red in the lowest byte: FF0000 turns into
    // 0x0000FF. The forms without # are plain numbers and are not reordered.
    EXPECT_EQ(ReadIniColor(*ini, "C", "Red", 7), 0x0000FF);
    EXPECT_EQ(ReadIniColor(*ini, "C", "Num", 7), 0xFF);
    EXPECT_EQ(ReadIniColor(*ini, "C", "Dec", 7), 255);
    // Malformed digits give the default, which is returned as passed, without reordering.
    EXPECT_EQ(ReadIniColor(*ini, "C", "Bad", 0x123456), 0x123456);
    EXPECT_EQ(ReadIniColor(*ini, "C", "Empty", 7), 7);
    EXPECT_EQ(ReadIniColor(*ini, "C", "Other", 7), 7);
    EXPECT_EQ(ReadIniColor(*ini, "C", "Missing", 9), 9);
}

TEST(XRegistry, StoreRoundTrip) {
    TempDir dir;
    mvtest::ScratchStore scratch(dir.path("cfg"));
    const std::string& store = scratch.location();
    {
        XRegistry reg(store);
        // Without the create flag, opening a key that does not exist fails; the next call creates
        // it.
        EXPECT_FALSE(reg.OpenKey("\\Software\\Ostrobelkin\\Mervalunda\\Forms", false));
        ASSERT_TRUE(reg.OpenKey("\\Software\\Ostrobelkin\\Mervalunda\\Forms", true));
        reg.WriteInteger("TEditorForm.Left", -12);
        reg.WriteString("Last", "C:\\x.zq");
        reg.CloseKey();
    }
    // A second object on the same store shows that the values were kept outside the first one.
    XRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Ostrobelkin\\Mervalunda\\Forms", false));
    EXPECT_EQ(reg.ReadIntDef("TEditorForm.Left", 0), -12);
    EXPECT_EQ(reg.ReadIntDef("TEditorForm.Top", 33), 33);
    EXPECT_EQ(reg.ReadIntDef("Last", 5), 5); // a text is not an integer
    EXPECT_EQ(reg.ReadString("Last"), "C:\\x.zq");
#if !defined(_WIN32)
    std::string text;
    ASSERT_TRUE(os::readFile(store, text));
    // Outside Windows the store is a text file with one section per key. The first two levels of
    // the key path are left out of the section's name.
    EXPECT_NE(text.find("[Mervalunda\\Forms]"), std::string::npos);
#endif
}

TEST(PairedStores, WriteBothLanes) {
    alignas(16) int32_t ints[8] = {};
    StorePairedInt(&ints[1], 77);
    EXPECT_EQ(ints[1], 77);
    // The second copy goes four elements, or 16 bytes, further on: index 1 and index 5. The sum
    // below shows that the other six stay zero.
    EXPECT_EQ(ints[5], 77);
    EXPECT_EQ(ints[0] + ints[2] + ints[3] + ints[4] + ints[6] + ints[7], 0);
    alignas(16) float floats[8] = {};
    // Index 3 is the last one whose partner, 7, still lies inside the array.
    StorePairedFloat(&floats[3], 0.5f);
    EXPECT_EQ(floats[3], 0.5f);
    EXPECT_EQ(floats[7], 0.5f);
}

} // namespace
} // namespace mv
