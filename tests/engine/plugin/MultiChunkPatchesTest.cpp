// Patches a multi chunk names, reloaded from their files: hostile paths reach the log as printable
// text, patches below the library go with the library, a missing default patch comes from it, and
// the modified mark goes only with a save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/PartPatchFiles.h"
#include "engine/core/PluginPaths.h"
#include "engine/patchfiles/PatchFiles.h"
#include "engine/plugin/MultiChunk.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "tests/engine/plugin/MultiChunkFixture.h"
#include "tests/support/EngineTestKit.h"

using chunktest::ChunkedEngine;

namespace {

using namespace chunktest;

TEST(PrintableText, KeepsUtf8AndEscapesTheRest) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"/home/a/Pad.zq", "/home/a/Pad.zq"},
        {"C:\\Patches\\Grüße Ξ.zq", "C:\\Patches\\Grüße Ξ.zq"},
        {"a\r\nChunk: forged\x1b[31m\x7f", "a\\x0D\\x0AChunk: forged\\x1B[31m\\x7F"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"\xff\xfe\xc3", "\\xFF\\xFE\\xC3"},                     // no UTF-8; a sequence cut at the end
        {"\xc0\xaf \xed\xa0\x80", "\\xC0\\xAF \\xED\\xA0\\x80"}, // overlong, a surrogate
        {"\xf0\x9f\x8e\xb9", "\xf0\x9f\x8e\xb9"},
    };
    for (const auto& c : cases) EXPECT_EQ(mv::PrintableText(c.in), c.out) << c.in;
}

// A chunk's path is data from outside: when the part's patch is missing, the log line names it
// in printable text, so neither control bytes nor line breaks reach the log.
TEST_F(ChunkedEngine, AHostilePathReachesTheLogAsPrintableText) {
    const std::string hostile = dir.path("a\x01\x1b[2J\r\nChunk: forged line\xff.zq");
    Bytes chunk;
    {
        mvtest::EngineKit a(kMulti);
        loadInto(a, 1, patchFile("lead.zq", 0.4f));
        mv::SetText(a.synth->Parts[0]->Patch->PatchFileName, hostile);
        chunk = TakeChunk(a);
    }
    std::string before;
    os::readFile(mv::CurrentPluginPaths().LogFilePath, before);
    dialogs.openAnswer.clear();
    mvtest::EngineKit b(kMulti);
    GiveChunk(b, chunk);
    std::string log;
    ASSERT_TRUE(os::readFile(mv::CurrentPluginPaths().LogFilePath, log));
    ASSERT_GT(log.size(), before.size());
    const std::string added = log.substr(before.size());
    EXPECT_NE(added.find("Chunk: " + mv::PrintableText(hostile) + ": not found"), std::string::npos) << added;
    // The byte 0xFF stays a byte on Linux (escaped) and becomes a character on Windows, whose paths
    // pass through UTF-16 (kept as UTF-8): only the control bytes are checked by name here.
    EXPECT_NE(added.find("\\x01\\x1B[2J\\x0D\\x0AChunk: forged line"), std::string::npos) << added;
    // Every line of what was added is printable text already: nothing in it is escaped again.
    for (size_t from = 0; from < added.size();) {
        size_t end = added.find("\r\n", from);
        if (end == std::string::npos) end = added.size();
        const std::string line = added.substr(from, end - from);
        EXPECT_EQ(mv::PrintableText(line), line);
        from = end + 2;
    }
}

// Sets the library's folder of the running paths (a kit leaves it empty).
void SetLibraryFolder(const std::string& folder) {
    mv::PluginPaths paths = mv::CurrentPluginPaths();
    paths.ModuleFolder = folder + os::pathSeparator();
    paths.ModuleFileName = paths.ModuleFolder + "Mervalunda.so";
    mv::SetCurrentPluginPaths(paths);
}

// A patch below the library's folder is kept relative to it, so a project still finds it after the
// library moved; a patch elsewhere is kept as before, and older chunks with whole paths load.
TEST_F(ChunkedEngine, APatchBelowTheLibraryGoesWithTheLibrary) {
    const std::string oldLibrary = dir.path("old"), newLibrary = dir.path("new");
    std::filesystem::create_directories(dir.path("old/MervalundaPatches"));
    const std::string below = patchFile("old/MervalundaPatches/Pad.zq", 0.35f);
    const std::string elsewhere = patchFile("elsewhere.zq", 0.55f);
    Bytes chunk;
    {
        mvtest::EngineKit a(kMulti);
        SetLibraryFolder(oldLibrary);
        loadInto(a, 1, below);
        loadInto(a, 2, elsewhere);
        chunk = TakeChunk(a);
    }
    mv::MultiChunkData data;
    ASSERT_TRUE(mv::DecodeMultiChunk(chunk.data(), chunk.size(), 8, data));
    EXPECT_EQ(data.Parts[0].Path, std::string("<library>") + os::pathSeparator() + "MervalundaPatches" +
                                      os::pathSeparator() + "Pad.zq");
    EXPECT_EQ(data.Parts[1].Path, elsewhere);

    std::filesystem::create_directories(newLibrary);
    std::filesystem::rename(dir.path("old/MervalundaPatches"), dir.path("new/MervalundaPatches"));
    const std::string moved = dir.path("new/MervalundaPatches/Pad.zq");
    mvtest::EngineKit b(kMulti);
    SetLibraryFolder(newLibrary);
    GiveChunk(b, chunk);
    EXPECT_EQ(b.synth->Parts[0]->Patch->PatchFileName.View(), moved);
    EXPECT_FLOAT_EQ(b.synth->Parts[0]->Patch->Volume, 0.35f) << "loaded from beside the moved library";
    EXPECT_GE(b.synth->Parts[0]->Patch->LastVoice, 0);
    EXPECT_FLOAT_EQ(b.synth->Parts[1]->Patch->Volume, 0.55f);
    EXPECT_TRUE(dialogs.titles.empty()) << "nothing was missing";

    // A chunk of an older engine names the patch by its whole path.
    data.Parts[0].Path = moved;
    Bytes older;
    mv::EncodeMultiChunk(data, 8, false, older);
    mvtest::EngineKit c(kMulti);
    SetLibraryFolder(newLibrary);
    GiveChunk(c, older);
    EXPECT_FLOAT_EQ(c.synth->Parts[0]->Patch->Volume, 0.35f);
    EXPECT_EQ(TakeChunk(c), chunk) << "saved again, relative to the library";

    // One whose whole path leads to the patches beside the library where it lay then.
    data.Parts[0].Path = below;
    mv::EncodeMultiChunk(data, 8, false, older);
    mvtest::EngineKit d(kMulti);
    SetLibraryFolder(newLibrary);
    GiveChunk(d, older);
    EXPECT_EQ(d.synth->Parts[0]->Patch->PatchFileName.View(), moved);
    EXPECT_FLOAT_EQ(d.synth->Parts[0]->Patch->Volume, 0.35f) << "found beside the moved library";
    EXPECT_TRUE(dialogs.titles.empty()) << "nobody is asked";
}

// A project saved with the default patch, opened where the library lies alone: part 1 plays the
// default patch built into the library, and the log says so.
TEST_F(ChunkedEngine, AMissingDefaultPatchComesFromTheLibrary) {
    // As this engine stores it, and as an older one did: the whole path beside the library then.
    for (const char* stored :
         {"<library>/MervalundaPatches/Mervalunda.zq", "/gone/vst/MervalundaPatches/Mervalunda.zq"}) {
        SCOPED_TRACE(stored);
        mv::MultiChunkData data;
        mv::ChunkPart p;
        p.LastVoice = 15;
        p.Path = stored;
        data.Parts.push_back(p);
        Bytes chunk;
        mv::EncodeMultiChunk(data, 8, false, chunk);
        mvtest::EngineKit kit(kMulti);
        SetLibraryFolder(dir.path("lone"));
        GiveChunk(kit, chunk);
        const mv::XPatch& part = *kit.synth->Parts[0]->Patch;
        EXPECT_EQ(part.LastVoice, 15);
        EXPECT_EQ(part.PatchFileName.View(), dir.path("lone/MervalundaPatches/Mervalunda.zq"));
        EXPECT_TRUE(dialogs.titles.empty()) << "nobody is asked for the default patch";
        std::string log;
        ASSERT_TRUE(os::readFile(mv::CurrentPluginPaths().LogFilePath, log));
        EXPECT_NE(log.find("part 1 plays the default patch built into the library"), std::string::npos)
            << log;
        // The part plays the built-in copy: the same patch the file gives.
        const char* root = std::getenv("MV_TEST_DATA");
        ASSERT_NE(root, nullptr);
        mvtest::EngineKit fromFile(kMulti);
        loadInto(fromFile, 1, std::string(root) + "/../../data/MervalundaPatches/Mervalunda.zq");
        EXPECT_EQ(mv::PatchFileText(part, "x.zq", false),
                  mv::PatchFileText(*fromFile.synth->Parts[0]->Patch, "x.zq", false));
        EXPECT_NE(mv::PatchFileText(part, "x.zq", false).find("FilterGain"), std::string::npos)
            << "not the silent init patch";
    }
}

TEST_F(ChunkedEngine, ModifiedMarkGoesOnlyWithASave) {
    const std::string lead = patchFile("lead.zq", 0.4f);
    mvtest::EngineKit kit(kMulti);
    loadInto(kit, 1, lead);
    mv::XMulti& part = *kit.synth->Parts[0];
    part.Patch->Volume = 0.9f;
    part.Modified = true;

    dialogs.confirmAnswer = false; // declined: edits and mark stay
    kit.synth->AutoSavePatches(true);
    EXPECT_TRUE(part.Modified);
    ASSERT_FALSE(dialogs.titles.empty());
    EXPECT_NE(dialogs.titles.back().find("Do you want to save patch lead.zq?"), std::string::npos);

    dialogs.confirmAnswer = true;
    kit.synth->AutoSavePatches(true);
    EXPECT_FALSE(part.Modified);
    mvtest::EngineKit check(kMulti);
    loadInto(check, 1, lead);
    EXPECT_FLOAT_EQ(check.synth->Parts[0]->Patch->Volume, 0.9f) << "the edit is in the file";

    // A file that refuses saving keeps the mark.
    std::string text;
    ASSERT_TRUE(os::readFile(lead, text));
    ASSERT_TRUE(os::writeFileAtomic(lead, text + "[Test]\r\nDoNotSave=1\r\n"));
    part.Modified = true;
    kit.synth->AutoSavePatches(true);
    EXPECT_TRUE(part.Modified);
    EXPECT_FALSE(shownErrors.empty());
}

} // namespace
