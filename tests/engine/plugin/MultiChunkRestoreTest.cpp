// The engine's state taken and restored through the plug-in's effGetChunk/effSetChunk: the same setup
// and bytes back, single-mode chunks, long paths, voices, refused chunks that leave the part playing,
// older chunks, a missing patch looked for and asked for, and the part pan through the chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/PartPatchFiles.h"
#include "engine/core/PluginPaths.h"
#include "engine/patch/PatchInit.h"
#include "engine/patchfiles/PatchFiles.h"
#include "engine/plugin/MultiChunk.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "tests/engine/plugin/MultiChunkFixture.h"
#include "tests/support/EngineTestKit.h"

using chunktest::ChunkedEngine;

namespace {

using namespace chunktest;

// Runs once in single mode and once in multi mode. The chunk from engine a is given to a fresh
// engine b, whose own chunk must then equal the first byte for byte. That last comparison also
// covers stored values that no line here checks by name.
TEST_F(ChunkedEngine, RoundTripGivesTheSameSetupAndTheSameBytes) {
    for (const char* settings : {"", kMulti}) {
        SCOPED_TRACE(settings);
        const std::string bass = patchFile("bass.zq", 0.3f);
        Bytes first;
        {
            mvtest::EngineKit a(settings);
            loadInto(a, 1, bass);
            mv::XMulti& part = *a.synth->Parts[0];
            // These values are set on the loaded part and are not in bass.zq, so engine b can get
            // them only from the chunk. The volume goes the other way: it was written into the
            // file.
            part.Patch->PartNoteLow = 36;
            part.Patch->PartLevel = 0.5f;
            part.Name = "Bass";
            if (a.synth->PartCount > 1) {
                // Part 3 is filled while part 2 stays empty, so a restore that packed the used
                // parts together would put the transpose on the wrong part.
                loadInto(a, 3, bass);
                a.synth->Parts[2]->Patch->PartTranspose = 7;
            }
            first = TakeChunk(a);
            // The size is a 16-byte frame, a 4-byte header and records of 520 bytes (8 + 256 +
            // 256). Eight records give 4 + 8 * 520 = 4164, and four give 4 + 4 * 520 = 2084.
            // Adding a field that changes the record size breaks this check and the offsets in
            // SettingsBlock.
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

// The two modes write different numbers of records, so this chunk is shorter than one the
// receiving engine would write. It must still be accepted, and the parts it says nothing about
// must end without voices (LastVoice below 0) and without a file name.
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

// A short record has 256 bytes for each of its two blocks, so a path of more than 300 bytes cannot
// fit. The engine then writes longer records for the whole chunk, not just for the part with the
// long path.
TEST_F(ChunkedEngine, ALongPathMakesLongRecords) {
    // The length is spread over two folder names of 150 characters because common file systems
    // limit a single name to about 255.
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
    // With the same 4-byte header, 18532 is 4 + 8 * 2316: all eight records grow from 520 to 2316
    // bytes, although only part 2 has a path.
    ASSERT_EQ(chunk.size(), 16u + 18532u);
    mvtest::EngineKit b(kMulti);
    GiveChunk(b, chunk);
    // The path was put together with forward slashes, while the engine may hold it with the
    // platform's own separator, so the expected text is converted first.
    EXPECT_EQ(b.synth->Parts[1]->Patch->PatchFileName.View(), os::toNativePath(deep));
}

// The chunk asks for more voices than the engine has. Parts are served in order, and one that
// comes too late is left silent while the chunk as a whole is still accepted.
TEST_F(ChunkedEngine, VoicesGoToTheFirstPartsUntilThePoolIsEmpty) {
    mvtest::EngineKit kit(kMulti);
    ASSERT_EQ(kit.synth->VoiceCount, 128);
    mv::MultiChunkData data;
    for (int n = 0; n < 8; ++n) {
        mv::ChunkPart p;
        p.PartId = n;
        // LastVoice is the index of a part's last voice, so 31 asks for 32 voices and -1 for none.
        // Five parts ask for 5 * 32 = 160 of the 128 voices: the first four use up 4 * 32 = 128
        // and the fifth gets nothing.
        p.LastVoice = n < 5 ? 31 : -1;
        data.Parts.push_back(p);
    }
    Bytes b;
    mv::EncodeMultiChunk(data, 8, false, b);
    GiveChunk(kit, b);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(kit.synth->Parts[n - 1]->Patch->LastVoice, 31) << n;
    EXPECT_LT(kit.synth->Parts[4]->Patch->LastVoice, 0);
}

// With a header of 0 the settings in the records are not applied, even when they hold plausible
// values, while the part id and the voices are.
TEST_F(ChunkedEngine, HeaderZeroRestoresIdsVoicesAndPathsButNoSettings) {
    mvtest::EngineKit kit(kMulti);
    mv::MultiChunkData data;
    data.Header = 0;
    mv::ChunkPart p;
    p.PartId = 0x15;
    p.LastVoice = 7;
    // A note limit that must not arrive. The check below compares with the value read from the
    // part before the chunk is given, so it does not depend on what the default is.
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

// 3000 bytes match none of the chunk sizes, framed or not. The refusal must show one error, add
// one log line and leave the setup as it was, which the equal chunks before and after prove.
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
    // The start is held to the log's length because substr throws when it begins past the end,
    // which would happen if the log had become shorter.
    EXPECT_EQ(
        log.substr(std::min(logBefore.size(), log.size())),
        "Chunk: refused, the setup is kept: Different synthesizer data format! (every byte of the chunk is "
        "0x5A)\r\n");

    // Where no box can show it and no program took the errors, the log line is the whole report:
    // nothing is written a second time to standard error.
    const mv::ErrorSink recording = mv::SetErrorSink(previousSink_);
    ::testing::internal::CaptureStderr();
    // The recording sink is not installed during this call, so shownErrors must still hold just
    // the first error afterwards.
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
        // The part is prepared before the damaged chunks arrive and not again afterwards, so the
        // note at the end sounds from state that outlived all the refusals.
        kit.preparePart(1, true, false, 4);
        const float volume = kit.synth->Parts[0]->Patch->Volume;
        const Bytes before = TakeChunk(kit);
        ASSERT_FALSE(before.empty());
        std::vector<Bytes> refused;
        // Cuts at each length up to 64 bytes cover the frame, the header and the start of the
        // first record; after that a step of 97 samples the rest (64, 161, 258 and so on). The cut
        // that lacks just the last byte is not on that grid, so it is added separately.
        for (size_t n = 1; n < before.size(); n += n < 64 ? 1 : 97)
            refused.emplace_back(before.begin(), before.begin() + long(n));
        refused.emplace_back(before.begin(), before.end() - 1);
        // 331 is 41 * 8 + 3, so each flip lands 41 or 42 bytes after the last and three bit
        // positions on: byte 0 bit 0, byte 41 bit 3, byte 82 bit 6, byte 124 bit 1. All eight bit
        // positions get their turn.
        for (size_t bit = 0; bit < before.size() * 8; bit += 331) {
            Bytes b = before;
            b[bit / 8] ^= uint8_t(1u << (bit % 8));
            refused.push_back(std::move(b));
        }
        refused.emplace_back(before.size(), 0x00);
        refused.emplace_back(before.size(), 0xFF);
        // Without the frame there is no checksum, and the length is one the engine accepts, so
        // these have to be refused for their content.
        refused.emplace_back(before.size() - 16, 0x00); // the older size of the same setup
        refused.emplace_back(before.size() - 16, 0xFF);
        // The fixed seed gives the same bytes in each run, so a failure can be repeated. The top
        // byte is taken because the low bits of such a generator repeat after short periods.
        uint32_t seed = 12345;
        for (int k = 0; k < 20; ++k) {
            // The first ten buffers have the framed size and get the frame's opening letters,
            // which takes them past a check of the marker alone. The other ten have the size of an
            // unframed chunk and stay wholly random.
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
        // The answers are counted here instead of being checked through GiveChunk, so the total
        // can be compared with the number of chunks in one place.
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
        // One log line for each chunk: a repeated reason is neither dropped nor merged with the
        // one before.
        EXPECT_EQ(lines, refused.size());
        EXPECT_NE(log.find("checksum does not match"), std::string::npos);
        EXPECT_NE(log.find("every byte of the chunk is 0xFF"), std::string::npos);

        kit.note(0, 60, 100, 0);
        double energy = 0.0;
        for (int b = 0; b < 4; ++b) {
            kit.render();
            // Squares cannot cancel each other as positive and negative samples would, so a single
            // non-zero sample in the four blocks makes the sum positive.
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
    // One flipped bit in the middle leaves the length and the frame's opening intact, so the
    // checksum has to find it.
    damaged[good.size() / 2] ^= 0x01;
    for (Bytes* chunk : {&damaged, &good}) {
        // The synthesizer is built by hand because the chunk must arrive before effOpen, and a kit
        // is already open when a test gets it.
        auto synth = std::make_unique<mv::XSynthesizer>(&mvtest::KitHost::callback);
        vst::AEffect* e = synth->getAeffect();
        const intptr_t answer =
            e->dispatcher(e, vst::effSetChunk, 0, intptr_t(chunk->size()), chunk->data(), 0.0f);
        e->dispatcher(e, vst::effOpen, 0, 0, nullptr, 0.0f);
        // This compares addresses, not contents: it tells which of the two buffers the loop is on.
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
        // This limit is not in lead.zq, so finding it in engine b shows that the settings are read
        // from an unframed chunk and not just the path.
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

// Two parts name the same lost file. Engine b is given a replacement through the dialog and plays
// it; engine c has the dialog cancelled and must keep what the chunk said even though its parts
// are silent.
TEST_F(ChunkedEngine, AMissingPatchIsLookedForThenAskedFor) {
    const std::string lead = patchFile("lead.zq", 0.4f);
    Bytes chunk;
    {
        mvtest::EngineKit a(kMulti);
        loadInto(a, 1, lead);
        loadInto(a, 2, lead);
        chunk = TakeChunk(a);
    }
    // The file goes only after the chunk was taken, so the chunk names a path that did exist.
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
    // The live LastVoice of these parts is below 0, yet the new chunk has the same bytes as the
    // old one. The voices and path asked for are therefore kept apart from the live value, and
    // saving a project while a file is missing loses nothing.
    EXPECT_EQ(TakeChunk(c), chunk) << "saved again, the project keeps its setup";
}

// The settings block of part record `record` of a framed chunk the engine wrote (short records).
uint8_t* SettingsBlock(Bytes& chunk, int record) {
    // Skips the 16-byte frame, the 4-byte header, the earlier records of 520 bytes and the first 8
    // bytes of this one. Record 1 gives 16 + 4 + 520 + 8 = 548. Chunks with long records have
    // another stride and must not be passed here.
    return chunk.data() + 16 + 4 + size_t(record) * (8 + 256 + 256) + 8;
}
void Reframe(Bytes& chunk) {
    // The checksum lies at byte 12 of the frame, low byte first, and covers all that follows the
    // frame. Call this after the last edit: otherwise the chunk is refused for its checksum and
    // the edited value is not tested at all.
    put32(chunk, 12, mv::ChunkChecksum(chunk.data() + 16, chunk.size() - 16));
}
void PutPanBytes(Bytes& chunk, int record, float pan) {
    uint32_t bits;
    std::memcpy(&bits, &pan, 4);
    // The pan takes bytes 100 to 103 of the settings block, low byte first. For record 0 that is
    // byte 16 + 4 + 8 + 100 = 128 of the chunk, and a pan of 0.5 (bits 0x3F000000) is stored as 00
    // 00 00 3F.
    for (int k = 0; k < 4; ++k) SettingsBlock(chunk, record)[100 + k] = uint8_t(bits >> (8 * k));
}

// Every lane of a restored part pans at the amplifier's pan plus the part's, as it played before.
void ExpectPanPlays(const mv::XPatch& p, float pan) {
    EXPECT_EQ(p.PartPan, pan);
    // The derived value is what shows that the restore worked the pan through to the lanes and did
    // not just store it. The sum is compared unclamped, so a part pan of 3 over an amplifier pan
    // of 0 must give 3.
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
        // The loops below index eight parts and eight pans, so the test stops here if the engine
        // has fewer.
        ASSERT_GE(a.synth->PartCount, 8);
        loadInto(a, 2, lead);
        loadInto(a, 6, lead);
        for (int n = 1; n <= 8; ++n) a.synth->Parts[n - 1]->Patch->PartPan = pans[n - 1];
        first = TakeChunk(a);
    }
    mvtest::EngineKit b(kMulti);
    // 0.75 is not among the pans stored, so a part the chunk failed to reach would show up.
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
        // Four zero bytes read as the float 0.0, which is why a chunk without a pan needs no case
        // of its own to give the centre.
        for (int r = 0; r < 8; ++r) std::memset(SettingsBlock(older, r) + 100, 0, 4);
        Reframe(older);
    }
    mvtest::EngineKit b(kMulti);
    loadInto(b, 3, lead);
    // Every part starts off centre, and part 3 also has a patch the chunk does not name, so the
    // zeros must replace a live pan whether or not the part had a patch.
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
    // Case r goes into record r, which is part r + 1. Record 7 keeps the pan the engine wrote and
    // is not checked.
    for (int r = 0; r < 7; ++r) PutPanBytes(chunk, r, cases[r].stored);
    // With a valid checksum the chunk is accepted, so it is the handling of the pan itself that
    // meets the odd values: 1e30 is held at 1e6, infinities and NaN become 0, and -0.75 passes
    // unchanged.
    Reframe(chunk);
    mvtest::EngineKit b(kMulti);
    GiveChunk(b, chunk);
    for (int r = 0; r < 7; ++r) {
        SCOPED_TRACE(r);
        ExpectPanPlays(*b.synth->Parts[r]->Patch, cases[r].loaded);
    }
}

} // namespace
