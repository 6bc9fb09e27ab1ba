// The multi chunk: every record format it reads, what it refuses, and the engine's state taken
// and restored through the plug-in's effGetChunk/effSetChunk, patches reloaded from their files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/LittleEndian.h"
#include "engine/core/PartPatchFiles.h"
#include "engine/core/PluginPaths.h"
#include "engine/core/XDialogService.h"
#include "engine/patch/PatchInit.h"
#include "engine/patchfiles/PatchFiles.h"
#include "engine/plugin/MultiChunk.h"
#include "engine/plugin/ToolkitServices.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "tests/support/EngineTestKit.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}

// A chunk of the given layout written by hand: part record r (0-based) gets id 16 + r (plus 32 in
// the shifted forms), last voice index r, the path "p<r>.zq" and a note zone starting at 20 + r.
Bytes HandWritten(const mv::MultiChunkLayout& l) {
    Bytes b(size_t(l.Size), 0);
    size_t at = 0;
    if (l.GlobalBlock) {
        std::memset(b.data(), 0xAB, 256);
        at = 256;
    }
    put32(b, at, mv::kMultiChunkHeader);
    at += 4;
    const size_t settings = l.Legacy() ? 16 : 256;
    for (int r = 0; r < l.Records; ++r) {
        const size_t rec = at + size_t(r) * size_t(l.RecordSize());
        const int part = r - l.FirstPartRecord();
        if (part < 0) {
            put32(b, rec, 0xEEEEEEEE); // records 1..24 of the shifted forms are never read
            continue;
        }
        put32(b, rec, uint32_t(16 + part + (l.Shifted() ? 32 : 0)));
        put32(b, rec + 4, uint32_t(part));
        b[rec + 8] = uint8_t(20 + part);
        b[rec + 9] = 100;
        const std::string path = "p" + std::to_string(part) + ".zq";
        std::memcpy(&b[rec + 8 + settings], path.data(), path.size());
    }
    return b;
}

TEST(MultiChunkFormat, EverySizeOfTheTableReads) {
    const size_t sizes[] = {2084,  2340,  4164,  4420,  8324, 8580, 12484, 12740, 16644, 16900,
                            20804, 21060, 24964, 25220, 9268, 9524, 18532, 18788, 37060, 37316,
                            55588, 55844, 74116, 74372, 1124, 2244, 4484,  8308,  16612, 33220};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const mv::MultiChunkLayout* l = mv::FindMultiChunkLayout(size);
        ASSERT_NE(l, nullptr);
        const Bytes b = HandWritten(*l);
        mv::MultiChunkData data;
        ASSERT_TRUE(mv::DecodeMultiChunk(b.data(), b.size(), 32, data));
        ASSERT_EQ(int(data.Parts.size()), l->PartRecords());
        for (int p = 0; p < l->PartRecords(); ++p) {
            const mv::ChunkPart& c = data.Parts[size_t(p)];
            EXPECT_EQ(c.PartId, 16 + p);
            EXPECT_EQ(c.LastVoice, p);
            EXPECT_EQ(c.Path, "p" + std::to_string(p) + ".zq");
            EXPECT_EQ(c.Settings.NoteLow, 20 + p);
            EXPECT_EQ(c.Settings.NoteHigh, 100);
            EXPECT_EQ(c.FullSettings, !l->Legacy());
        }
    }
}

TEST(MultiChunkFormat, UnlistedSizesAreRefusedAndChangeNothing) {
    for (size_t size : {size_t(0), size_t(1), size_t(2083), size_t(3000), size_t(4165), size_t(100000)}) {
        Bytes b(size, 0x11);
        mv::MultiChunkData data;
        data.Header = 7;
        data.Parts.resize(2);
        EXPECT_FALSE(mv::DecodeMultiChunk(b.data(), b.size(), 8, data)) << size;
        EXPECT_EQ(data.Header, 7u);
        EXPECT_EQ(data.Parts.size(), 2u);
    }
}

TEST(MultiChunkFormat, UntrustedFieldsAreCutOrHeldInRange) {
    Bytes b(4164, 0xFF); // every byte past the header $FF: no zero ends the path or the name
    put32(b, 0, mv::kMultiChunkHeader);
    mv::MultiChunkData data;
    ASSERT_TRUE(mv::DecodeMultiChunk(b.data(), b.size(), 8, data));
    ASSERT_EQ(data.Parts.size(), 8u);
    const mv::ChunkPart& c = data.Parts[0];
    EXPECT_EQ(c.Path.size(), 255u);
    EXPECT_EQ(c.Settings.Name.size(), 16u);
    EXPECT_EQ(c.PartId, -1) << "an id out of range is not used";
    EXPECT_EQ(c.LastVoice, -1);
    EXPECT_LE(c.Undersample, 3);
    EXPECT_EQ(c.Settings.NoteLow, 127);
    EXPECT_EQ(c.Settings.Level, 1.0f) << "a NaN level reads as the default";
    EXPECT_EQ(c.Settings.Pan, 0.0f) << "a NaN pan reads as the centre";

    Bytes longChunk(18532, 'x');
    put32(longChunk, 0, mv::kMultiChunkHeader);
    ASSERT_TRUE(mv::DecodeMultiChunk(longChunk.data(), longChunk.size(), 8, data));
    EXPECT_EQ(data.Parts[7].Path.size(), 2048u);
}

TEST(MultiChunkFormat, EncodedChunkDecodesToTheSameParts) {
    mv::MultiChunkData data;
    mv::ChunkPart p;
    p.PartId = 0x23;
    p.LastVoice = 15;
    p.MainOff = true;
    p.SecondOn = true;
    p.Undersample = 2;
    p.Settings.NoteLow = 36;
    p.Settings.Transpose = -12;
    p.Settings.Level = 0.5f;
    p.Settings.ValueC = 0.75f;
    p.Settings.EqGain[2] = 3.0f;
    p.Settings.Overflow = true;
    p.Settings.Name = "Bass";
    p.Settings.Pan = -0.375f;
    p.Path = "bass.zq";
    data.Parts.push_back(p);
    Bytes b;
    mv::EncodeMultiChunk(data, 8, false, b);
    ASSERT_EQ(b.size(), 16u + 4164u);
    EXPECT_EQ(std::memcmp(b.data(), "MVCK", 4), 0);
    EXPECT_EQ(mv::ReadLE32(b.data() + 4), 1u);
    EXPECT_EQ(mv::ReadLE32(b.data() + 8), 4164u);
    EXPECT_EQ(mv::ReadLE32(b.data() + 12), mv::ChunkChecksum(b.data() + 16, 4164));
    EXPECT_EQ(mv::ReadLE32(b.data() + 16), 0x01000000u);
    EXPECT_EQ(b[16 + 4 + 8 + 18], 1) << "the block's format mark";
    EXPECT_EQ(mv::ReadLE32(b.data() + 16 + 4 + 8 + 100), 0xBEC00000u) << "the pan, after the name";
    mv::MultiChunkData back;
    ASSERT_TRUE(mv::DecodeMultiChunk(b.data(), b.size(), 8, back));
    const mv::ChunkPart& q = back.Parts[0];
    EXPECT_EQ(q.PartId, 0x23);
    EXPECT_EQ(q.LastVoice, 15);
    EXPECT_TRUE(q.MainOff && q.SecondOn);
    EXPECT_EQ(q.Undersample, 2);
    EXPECT_EQ(q.Settings.NoteLow, 36);
    EXPECT_EQ(q.Settings.Transpose, -12);
    EXPECT_EQ(q.Settings.Level, 0.5f);
    EXPECT_EQ(q.Settings.ValueC, 0.75f);
    EXPECT_EQ(q.Settings.EqGain[2], 3.0f);
    EXPECT_TRUE(q.Settings.Overflow);
    EXPECT_EQ(q.Settings.Name, "Bass");
    EXPECT_EQ(q.Settings.Pan, -0.375f);
    EXPECT_EQ(q.Path, "bass.zq");
    EXPECT_TRUE(back.Parts[1].Blank);
}

TEST(MultiChunkFormat, TheChecksumIsTheZipOne) {
    const char text[] = "123456789";
    EXPECT_EQ(mv::ChunkChecksum(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

TEST(MultiChunkFormat, DamagedFramesAndBlankChunksAreRefusedWithTheReason) {
    mv::MultiChunkData data;
    data.Parts.resize(1);
    data.Parts[0].Path = "a.zq";
    Bytes good;
    mv::EncodeMultiChunk(data, 4, false, good);
    Bytes wrongVersion = good;
    wrongVersion[4] = 2;
    Bytes flipped = good;
    flipped[100] ^= 0x10;
    Bytes badHeader(2084, 0x00);
    badHeader[0] = 5;
    const struct {
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {Bytes(good.begin(), good.begin() + 10), "cut short"},
        {Bytes(good.begin(), good.end() - 1), "frame says"},
        {Bytes(good.begin(), good.begin() + 16 + 1124), "frame says"}, // an older size inside
        {wrongVersion, "version 2"},
        {flipped, "checksum"},
        {Bytes(2084, 0x00), "0x00"},
        {Bytes(4164, 0xFF), "0xFF"},
        {Bytes(good.size(), 0x00), "0x00"},
        {Bytes(3000, 0x5A), "0x5A"},
        {badHeader, "header"}, // an older size whose header no writer gave
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        mv::MultiChunkData back;
        back.Header = 7;
        std::string refusal;
        EXPECT_FALSE(mv::DecodeMultiChunk(c.bytes.data(), c.bytes.size(), 8, back, nullptr, &refusal));
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
        EXPECT_EQ(back.Header, 7u);
    }
}

// ---- Through the plug-in ----

constexpr const char* kMulti = "[Engine]\nDAWThreading=1\n";

Bytes TakeChunk(mvtest::EngineKit& kit) {
    void* data = nullptr;
    const intptr_t size = kit.dispatch(vst::effGetChunk, 0, 0, &data);
    if (size <= 0 || !data) return {};
    return Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

void GiveChunk(mvtest::EngineKit& kit, Bytes bytes, intptr_t answer = 1) {
    EXPECT_EQ(kit.dispatch(vst::effSetChunk, 0, intptr_t(bytes.size()), bytes.data()), answer);
}

std::vector<std::string> shownErrors;
void RecordError(const std::string& text) {
    shownErrors.push_back(text);
}

// Answers the file dialogs with a chosen file (or cancels) and records the questions.
class ScriptedDialogs final : public mv::XDialogService {
public:
    ScriptedDialogs() : previous_(mv::SetDialogService(this)) {}
    ~ScriptedDialogs() override { mv::SetDialogService(previous_); }
    bool OpenFile(mv::XFileDialog& d) override {
        titles.push_back(d.Title);
        if (openAnswer.empty()) return false;
        d.FileName = openAnswer;
        return true;
    }
    bool SaveFile(mv::XFileDialog& d) override {
        titles.push_back(d.Title);
        return false;
    }
    bool Confirm(const std::string& question) override {
        titles.push_back(question);
        return confirmAnswer;
    }
    std::string openAnswer;
    bool confirmAnswer = false;
    std::vector<std::string> titles;

private:
    mv::XDialogService* previous_;
};

class ChunkedEngine : public ::testing::Test {
protected:
    void SetUp() override {
        shownErrors.clear();
        previousSink_ = mv::SetErrorSink(&RecordError);
    }
    void TearDown() override { mv::SetErrorSink(previousSink_); }

    // A patch file with a recognisable value, written by the patch-file writer.
    std::string patchFile(const std::string& name, float volume) {
        mv::XPatch* p = mv::NewPatchRecord();
        mv::InitPatch(nullptr, *p, true);
        p->Volume = volume;
        const std::string path = dir.path(name);
        mv::SavePatchFile(*p, path, true);
        mv::DeletePatchRecord(p);
        return path;
    }
    static void loadInto(mvtest::EngineKit& kit, int n, const std::string& path) {
        std::string error;
        ASSERT_TRUE(mv::LoadPartPatchFile(*kit.synth, n, path, true, error)) << error;
    }

    mvtest::TempDir dir;
    ScriptedDialogs dialogs;
    mv::ErrorSink previousSink_ = nullptr; // the library's own
};

TEST_F(ChunkedEngine, RoundTripGivesTheSameSetupAndTheSameBytes) {
    for (const char* settings : {"", kMulti}) {
        SCOPED_TRACE(settings);
        const std::string bass = patchFile("bass.zq", 0.3f);
        Bytes first;
        {
            mvtest::EngineKit a(settings);
            loadInto(a, 1, bass);
            mv::XMulti& part = *a.synth->Parts[0];
            part.Patch->PartNoteLow = 36;
            part.Patch->PartLevel = 0.5f;
            part.Name = "Bass";
            if (a.synth->PartCount > 1) {
                loadInto(a, 3, bass);
                a.synth->Parts[2]->Patch->PartTranspose = 7;
            }
            first = TakeChunk(a);
            ASSERT_EQ(first.size(), 16u + (a.synth->PartCount > 4 ? 4164u : 2084u));
        }
        mvtest::EngineKit b(settings);
        GiveChunk(b, first);
        EXPECT_TRUE(b.synth->ChunkApplied);
        const mv::XPatch& p = *b.synth->Parts[0]->Patch;
        EXPECT_EQ(p.PatchFileName.View(), bass);
        EXPECT_FLOAT_EQ(p.Volume, 0.3f) << "the patch comes from its file";
        EXPECT_EQ(p.PartNoteLow, 36);
        EXPECT_EQ(p.PartLevel, 0.5f);
        EXPECT_EQ(b.synth->Parts[0]->Name, "Bass");
        if (b.synth->PartCount > 1) {
            EXPECT_EQ(b.synth->Parts[2]->Patch->PartTranspose, 7);
        }
        EXPECT_EQ(TakeChunk(b), first);
        EXPECT_TRUE(shownErrors.empty());
    }
}

TEST_F(ChunkedEngine, ASingleModeChunkRestoresPartOneInTheMultiMode) {
    const std::string lead = patchFile("lead.zq", 0.4f);
    Bytes single;
    {
        mvtest::EngineKit a("");
        loadInto(a, 1, lead);
        single = TakeChunk(a);
    }
    mvtest::EngineKit b(kMulti);
    GiveChunk(b, single);
    EXPECT_EQ(b.synth->Parts[0]->Patch->PatchFileName.View(), lead);
    EXPECT_GE(b.synth->Parts[0]->Patch->LastVoice, 0);
    for (int n = 2; n <= b.synth->PartCount; ++n) {
        EXPECT_LT(b.synth->Parts[n - 1]->Patch->LastVoice, 0) << n;
        EXPECT_TRUE(b.synth->Parts[n - 1]->Patch->PatchFileName.Empty()) << n;
    }
}

TEST_F(ChunkedEngine, ALongPathMakesLongRecords) {
    std::string folder = dir.path(std::string(150, 'd'));
    std::filesystem::create_directories(folder + "/" + std::string(150, 'e'));
    const std::string deep = folder + "/" + std::string(150, 'e') + "/x.zq";
    ASSERT_GT(deep.size(), 300u);
    mv::XPatch* p = mv::NewPatchRecord();
    mv::InitPatch(nullptr, *p, true);
    mv::SavePatchFile(*p, deep, true);
    mv::DeletePatchRecord(p);
    mvtest::EngineKit a(kMulti);
    loadInto(a, 2, deep);
    const Bytes chunk = TakeChunk(a);
    ASSERT_EQ(chunk.size(), 16u + 18532u);
    mvtest::EngineKit b(kMulti);
    GiveChunk(b, chunk);
    EXPECT_EQ(b.synth->Parts[1]->Patch->PatchFileName.View(), os::toNativePath(deep));
}

TEST_F(ChunkedEngine, VoicesGoToTheFirstPartsUntilThePoolIsEmpty) {
    mvtest::EngineKit kit(kMulti);
    ASSERT_EQ(kit.synth->VoiceCount, 128);
    mv::MultiChunkData data;
    for (int n = 0; n < 8; ++n) {
        mv::ChunkPart p;
        p.PartId = n;
        p.LastVoice = n < 5 ? 31 : -1;
        data.Parts.push_back(p);
    }
    Bytes b;
    mv::EncodeMultiChunk(data, 8, false, b);
    GiveChunk(kit, b);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(kit.synth->Parts[n - 1]->Patch->LastVoice, 31) << n;
    EXPECT_LT(kit.synth->Parts[4]->Patch->LastVoice, 0);
}

TEST_F(ChunkedEngine, HeaderZeroRestoresIdsVoicesAndPathsButNoSettings) {
    mvtest::EngineKit kit(kMulti);
    mv::MultiChunkData data;
    data.Header = 0;
    mv::ChunkPart p;
    p.PartId = 0x15;
    p.LastVoice = 7;
    p.Settings.NoteLow = 50;
    p.Settings.Level = 0.25f;
    data.Parts.push_back(p);
    Bytes b;
    mv::EncodeMultiChunk(data, 8, false, b);
    const int32_t low = kit.synth->Parts[0]->Patch->PartNoteLow;
    GiveChunk(kit, b);
    EXPECT_EQ(kit.synth->Parts[0]->PartId, 0x15);
    EXPECT_EQ(kit.synth->Parts[0]->Patch->LastVoice, 7);
    EXPECT_EQ(kit.synth->Parts[0]->Patch->PartNoteLow, low);
}

TEST_F(ChunkedEngine, AChunkOfAnUnlistedSizeIsRefusedWithTheMessage) {
    mvtest::EngineKit kit(kMulti);
    const std::string lead = patchFile("lead.zq", 0.4f);
    loadInto(kit, 1, lead);
    const Bytes before = TakeChunk(kit);
    std::string logBefore;
    os::readFile(mv::CurrentPluginPaths().LogFilePath, logBefore);
    GiveChunk(kit, Bytes(3000, 0x5A), 0);
    ASSERT_EQ(shownErrors.size(), 1u);
    EXPECT_NE(shownErrors[0].find("\r\rDifferent synthesizer data format!"), std::string::npos);
    EXPECT_EQ(TakeChunk(kit), before);
    // One log line says both what the box says and why.
    std::string log;
    os::readFile(mv::CurrentPluginPaths().LogFilePath, log);
    EXPECT_EQ(
        log.substr(std::min(logBefore.size(), log.size())),
        "Chunk: refused, the setup is kept: Different synthesizer data format! (every byte of the chunk is "
        "0x5A)\r\n");

    // Where no box can show it and no program took the errors, the log line is the whole report:
    // nothing is written a second time to standard error.
    const mv::ErrorSink recording = mv::SetErrorSink(previousSink_);
    ::testing::internal::CaptureStderr();
    GiveChunk(kit, Bytes(3000, 0x5A), 0);
    const std::string written = ::testing::internal::GetCapturedStderr();
    mv::SetErrorSink(recording);
    EXPECT_EQ(written, "");
    EXPECT_EQ(shownErrors.size(), 1u);
}

// The chunk the engine gave, damaged as a host or a disk might: every truncation, bit flips
// anywhere, blank buffers of the same size and random bytes. Each is answered 0 with its reason in
// the log, and the part keeps its patch and plays on.
TEST_F(ChunkedEngine, RefusedChunksAnswerZeroAndLeaveThePartPlaying) {
    for (const char* settings : {"", kMulti}) {
        SCOPED_TRACE(settings);
        mvtest::EngineKit kit(settings);
        const std::string lead = patchFile("lead.zq", 0.4f);
        loadInto(kit, 1, lead);
        kit.preparePart(1, true, false, 4);
        const float volume = kit.synth->Parts[0]->Patch->Volume;
        const Bytes before = TakeChunk(kit);
        ASSERT_FALSE(before.empty());
        std::vector<Bytes> refused;
        for (size_t n = 1; n < before.size(); n += n < 64 ? 1 : 97)
            refused.emplace_back(before.begin(), before.begin() + long(n));
        refused.emplace_back(before.begin(), before.end() - 1);
        for (size_t bit = 0; bit < before.size() * 8; bit += 331) {
            Bytes b = before;
            b[bit / 8] ^= uint8_t(1u << (bit % 8));
            refused.push_back(std::move(b));
        }
        refused.emplace_back(before.size(), 0x00);
        refused.emplace_back(before.size(), 0xFF);
        refused.emplace_back(before.size() - 16, 0x00); // the older size of the same setup
        refused.emplace_back(before.size() - 16, 0xFF);
        uint32_t seed = 12345;
        for (int k = 0; k < 20; ++k) {
            Bytes b(k < 10 ? before.size() : before.size() - 16);
            for (uint8_t& x : b) {
                seed = seed * 1664525u + 1013904223u;
                x = uint8_t(seed >> 24);
            }
            if (k < 10) std::memcpy(b.data(), "MVCK", 4); // a frame over random bytes
            refused.push_back(std::move(b));
        }
        std::string logBefore;
        os::readFile(mv::CurrentPluginPaths().LogFilePath, logBefore);
        size_t zeroAnswers = 0;
        for (Bytes& b : refused)
            zeroAnswers += kit.dispatch(vst::effSetChunk, 0, intptr_t(b.size()), b.data()) == 0 ? 1 : 0;
        EXPECT_EQ(zeroAnswers, refused.size());
        EXPECT_EQ(kit.synth->Parts[0]->Patch->PatchFileName.View(), lead);
        EXPECT_EQ(kit.synth->Parts[0]->Patch->Volume, volume);
        EXPECT_EQ(TakeChunk(kit), before);
        std::string log;
        ASSERT_TRUE(os::readFile(mv::CurrentPluginPaths().LogFilePath, log));
        log = log.substr(std::min(logBefore.size(), log.size()));
        size_t lines = 0;
        for (size_t at = log.find("Chunk: refused"); at != std::string::npos;
             at = log.find("Chunk: refused", at + 1))
            ++lines;
        EXPECT_EQ(lines, refused.size());
        EXPECT_NE(log.find("checksum does not match"), std::string::npos);
        EXPECT_NE(log.find("every byte of the chunk is 0xFF"), std::string::npos);

        kit.note(0, 60, 100, 0);
        double energy = 0.0;
        for (int b = 0; b < 4; ++b) {
            kit.render();
            for (float x : kit.out(0)) energy += double(x) * x;
        }
        EXPECT_GT(energy, 0.0) << "the part still sounds";
    }
}

// Before the first open the chunk is only kept: a damaged one is refused at once, a good one is
// applied at the open.
TEST_F(ChunkedEngine, BeforeTheFirstOpenADamagedChunkIsRefusedAndAGoodOneKept) {
    const std::string lead = patchFile("lead.zq", 0.4f);
    Bytes good;
    {
        mvtest::EngineKit a(kMulti);
        loadInto(a, 2, lead);
        good = TakeChunk(a);
    }
    mvtest::EngineSettings settings(kMulti);
    Bytes damaged = good;
    damaged[good.size() / 2] ^= 0x01;
    for (Bytes* chunk : {&damaged, &good}) {
        auto synth = std::make_unique<mv::XSynthesizer>(&mvtest::KitHost::callback);
        vst::AEffect* e = synth->getAeffect();
        const intptr_t answer =
            e->dispatcher(e, vst::effSetChunk, 0, intptr_t(chunk->size()), chunk->data(), 0.0f);
        e->dispatcher(e, vst::effOpen, 0, 0, nullptr, 0.0f);
        if (chunk == &damaged) {
            EXPECT_EQ(answer, 0);
            EXPECT_TRUE(synth->Parts[1]->Patch->PatchFileName.Empty());
            std::string log;
            ASSERT_TRUE(os::readFile(settings.logPath(), log));
            EXPECT_NE(log.find("checksum does not match"), std::string::npos) << log;
        } else {
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(synth->Parts[1]->Patch->PatchFileName.View(), lead);
        }
        e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
        synth.release(); // effClose deletes it
    }
}

// A chunk as the engine wrote it before the frame (the same setup without its 16 bytes) reads.
TEST_F(ChunkedEngine, AnOlderChunkWithoutTheFrameStillLoads) {
    const std::string lead = patchFile("lead.zq", 0.4f);
    Bytes older;
    {
        mvtest::EngineKit a(kMulti);
        loadInto(a, 2, lead);
        a.synth->Parts[1]->Patch->PartNoteLow = 40;
        older = TakeChunk(a);
        ASSERT_EQ(older.size(), 16u + 4164u);
        older.erase(older.begin(), older.begin() + 16);
    }
    mvtest::EngineKit b(kMulti);
    GiveChunk(b, older, 1);
    EXPECT_EQ(b.synth->Parts[1]->Patch->PatchFileName.View(), lead);
    EXPECT_FLOAT_EQ(b.synth->Parts[1]->Patch->Volume, 0.4f);
    EXPECT_EQ(b.synth->Parts[1]->Patch->PartNoteLow, 40);
    EXPECT_TRUE(shownErrors.empty());
}

TEST_F(ChunkedEngine, AMissingPatchIsLookedForThenAskedFor) {
    const std::string lead = patchFile("lead.zq", 0.4f);
    Bytes chunk;
    {
        mvtest::EngineKit a(kMulti);
        loadInto(a, 1, lead);
        loadInto(a, 2, lead);
        chunk = TakeChunk(a);
    }
    ASSERT_TRUE(std::filesystem::remove(lead));
    const std::string other = patchFile("other.zq", 0.6f);
    dialogs.openAnswer = other; // part 1: the user picks another file
    mvtest::EngineKit b(kMulti);
    b.synth->Parts[1]->Patch->LastVoice = 3;
    GiveChunk(b, chunk);
    ASSERT_GE(dialogs.titles.size(), 1u);
    EXPECT_NE(dialogs.titles[0].find(": Load Patch"), std::string::npos);
    EXPECT_FLOAT_EQ(b.synth->Parts[0]->Patch->Volume, 0.6f);
    EXPECT_GE(b.synth->Parts[0]->Patch->LastVoice, 0);

    dialogs.openAnswer.clear(); // cancelled: the part stays without voices
    mvtest::EngineKit c(kMulti);
    GiveChunk(c, chunk);
    EXPECT_LT(c.synth->Parts[0]->Patch->LastVoice, 0);
    EXPECT_LT(c.synth->Parts[1]->Patch->LastVoice, 0);
    std::string log;
    ASSERT_TRUE(os::readFile(mv::CurrentPluginPaths().LogFilePath, log));
    EXPECT_NE(log.find("Chunk: " + lead + ": not found"), std::string::npos)
        << "the log says why the parts are silent";
    EXPECT_EQ(TakeChunk(c), chunk) << "saved again, the project keeps its setup";
}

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

// ---- The part's pan ----

// The settings block of part record `record` of a framed chunk the engine wrote (short records).
uint8_t* SettingsBlock(Bytes& chunk, int record) {
    return chunk.data() + 16 + 4 + size_t(record) * (8 + 256 + 256) + 8;
}
void Reframe(Bytes& chunk) {
    put32(chunk, 12, mv::ChunkChecksum(chunk.data() + 16, chunk.size() - 16));
}
void PutPanBytes(Bytes& chunk, int record, float pan) {
    uint32_t bits;
    std::memcpy(&bits, &pan, 4);
    for (int k = 0; k < 4; ++k) SettingsBlock(chunk, record)[100 + k] = uint8_t(bits >> (8 * k));
}

// Every lane of a restored part pans at the amplifier's pan plus the part's, as it played before.
void ExpectPanPlays(const mv::XPatch& p, float pan) {
    EXPECT_EQ(p.PartPan, pan);
    for (int l = 0; l < mv::kLanes; ++l) EXPECT_EQ(p.Derived.PanValue[l], p.AmplifierPan[l] + pan) << l;
}

TEST_F(ChunkedEngine, ThePartPanSurvivesTheChunk) {
    // Centre, both ends, values between and pans typed beyond -1..1, on parts with and without a
    // patch file.
    const float pans[] = {-1.0f, -0.25f, 0.0f, 0.5f, 1.0f, 3.0f, -1e6f, 0.125f};
    const std::string lead = patchFile("lead.zq", 0.4f);
    Bytes first;
    {
        mvtest::EngineKit a(kMulti);
        ASSERT_GE(a.synth->PartCount, 8);
        loadInto(a, 2, lead);
        loadInto(a, 6, lead);
        for (int n = 1; n <= 8; ++n) a.synth->Parts[n - 1]->Patch->PartPan = pans[n - 1];
        first = TakeChunk(a);
    }
    mvtest::EngineKit b(kMulti);
    for (int n = 1; n <= 8; ++n) b.synth->Parts[n - 1]->Patch->PartPan = 0.75f; // overwritten
    GiveChunk(b, first);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        ExpectPanPlays(*b.synth->Parts[n - 1]->Patch, pans[n - 1]);
    }
    EXPECT_EQ(b.synth->Parts[1]->Patch->PatchFileName.View(), lead);
    EXPECT_EQ(TakeChunk(b), first);
    EXPECT_TRUE(shownErrors.empty());
}

// A chunk written before the pan was kept has zeros where it now lies: every part plays centred.
TEST_F(ChunkedEngine, AChunkWithoutAPanCentresEveryPart) {
    const std::string lead = patchFile("lead.zq", 0.4f);
    Bytes older;
    {
        mvtest::EngineKit a(kMulti);
        loadInto(a, 1, lead);
        for (int n = 1; n <= 8; ++n) a.synth->Parts[n - 1]->Patch->PartPan = 0.5f;
        older = TakeChunk(a);
        for (int r = 0; r < 8; ++r) std::memset(SettingsBlock(older, r) + 100, 0, 4);
        Reframe(older);
    }
    mvtest::EngineKit b(kMulti);
    loadInto(b, 3, lead);
    for (int n = 1; n <= 8; ++n) b.synth->Parts[n - 1]->Patch->PartPan = -0.5f;
    GiveChunk(b, older);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        ExpectPanPlays(*b.synth->Parts[n - 1]->Patch, 0.0f);
    }
    EXPECT_FLOAT_EQ(b.synth->Parts[0]->Patch->Volume, 0.4f);
}

// Damaged pan bytes give the centre; huge ones stop at the largest pan the editor takes.
TEST_F(ChunkedEngine, AHostilePanIsCentredOrHeld) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float stored;
        float loaded;
    } cases[] = {
        {nan, 0.0f},   {-nan, 0.0f},    {inf, 0.0f},      {-inf, 0.0f},
        {1e30f, 1e6f}, {-1e30f, -1e6f}, {-0.75f, -0.75f},
    };
    Bytes chunk;
    {
        mvtest::EngineKit a(kMulti);
        chunk = TakeChunk(a);
    }
    for (int r = 0; r < 7; ++r) PutPanBytes(chunk, r, cases[r].stored);
    Reframe(chunk);
    mvtest::EngineKit b(kMulti);
    GiveChunk(b, chunk);
    for (int r = 0; r < 7; ++r) {
        SCOPED_TRACE(r);
        ExpectPanPlays(*b.synth->Parts[r]->Patch, cases[r].loaded);
    }
}

} // namespace
