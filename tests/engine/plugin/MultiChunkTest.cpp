// The multi chunk's record formats: every size of the table reads, unlisted sizes and damaged frames
// are refused with their reason, untrusted fields are cut or held in range, and an encoded chunk
// decodes to the same parts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/LittleEndian.h"
#include "engine/plugin/MultiChunk.h"
#include "tests/engine/plugin/MultiChunkFixture.h"
#include "tests/support/EngineTestKit.h"

namespace {

using chunktest::Bytes;
using chunktest::put32;

// A chunk of the given layout written by hand: part record r (0-based) gets id 16 + r (plus 32 in
// the shifted forms), last voice index r, the path "p<r>.zq" and a note zone starting at 20 + r.
Bytes HandWritten(const mv::MultiChunkLayout& l) {
    // The buffer starts out all zero, so the path copied into a record below is already ended by a
    // zero byte.
    Bytes b(size_t(l.Size), 0);
    size_t at = 0;
    // Layouts with a global block carry 256 bytes ahead of the header. The 0xAB filling makes a
    // reader that looks for the header at offset 0 find 0xABABABAB instead.
    if (l.GlobalBlock) {
        std::memset(b.data(), 0xAB, 256);
        at = 256;
    }
    put32(b, at, mv::kMultiChunkHeader);
    at += 4;
    // The path follows two 4-byte words and the settings, so it starts 8 + 16 = 24 bytes into a
    // legacy record and 8 + 256 = 264 bytes into a full one.
    const size_t settings = l.Legacy() ? 16 : 256;
    for (int r = 0; r < l.Records; ++r) {
        const size_t rec = at + size_t(r) * size_t(l.RecordSize());
        const int part = r - l.FirstPartRecord();
        if (part < 0) {
            put32(b, rec, 0xEEEEEEEE); // records 1..24 of the shifted forms are never read
            continue;
        }
        // The shifted forms store an id 32 higher: part 0 is written as 48 and has to come back as
        // 16.
        put32(b, rec, uint32_t(16 + part + (l.Shifted() ? 32 : 0)));
        put32(b, rec + 4, uint32_t(part));
        b[rec + 8] = uint8_t(20 + part);
        b[rec + 9] = 100;
        const std::string path = "p" + std::to_string(part) + ".zq";
        std::memcpy(&b[rec + 8 + settings], path.data(), path.size());
    }
    return b;
}

// The layout is found from the byte count alone. The first 24 sizes come in pairs 256 bytes apart,
// such as 2084 and 2340, which is the length of the global block; the last six have no such
// partner.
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
        // This has to stop the test on a mismatch, because the loop below indexes Parts up to the
        // layout's count.
        ASSERT_EQ(int(data.Parts.size()), l->PartRecords());
        for (int p = 0; p < l->PartRecords(); ++p) {
            const mv::ChunkPart& c = data.Parts[size_t(p)];
            EXPECT_EQ(c.PartId, 16 + p);
            EXPECT_EQ(c.LastVoice, p);
            EXPECT_EQ(c.Path, "p" + std::to_string(p) + ".zq");
            EXPECT_EQ(c.Settings.NoteLow, 20 + p);
            EXPECT_EQ(c.Settings.NoteHigh, 100);
            // A legacy record holds just 16 bytes of settings, and this flag tells the two kinds
            // apart after decoding.
            EXPECT_EQ(c.FullSettings, !l->Legacy());
        }
    }
}

// The header 7 and the two parts are marks set beforehand: a refused chunk must leave the caller's
// data as it was. 2083 and 4165 lie one byte beside the listed sizes 2084 and 4164.
TEST(MultiChunkFormat, UnlistedSizesAreRefusedAndChangeNothing) {
    for (size_t size : {size_t(0), size_t(1), size_t(2083), size_t(3000), size_t(4165), size_t(100000)}) {
        // For size 0 the vector's data() may be null, so the size has to be judged before a byte
        // is read.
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
    // The 4160 bytes after the header give each of the eight parts 520. The path starts at 264,
    // which leaves 256 bytes, and the last one is kept for the end: 255 characters.
    EXPECT_EQ(c.Path.size(), 255u);
    EXPECT_EQ(c.Settings.Name.size(), 16u);
    EXPECT_EQ(c.PartId, -1) << "an id out of range is not used";
    EXPECT_EQ(c.LastVoice, -1);
    EXPECT_LE(c.Undersample, 3);
    // The stored byte is 255, above the highest MIDI note, and is held to 127.
    EXPECT_EQ(c.Settings.NoteLow, 127);
    EXPECT_EQ(c.Settings.Level, 1.0f) << "a NaN level reads as the default";
    EXPECT_EQ(c.Settings.Pan, 0.0f) << "a NaN pan reads as the centre";

    Bytes longChunk(18532, 'x');
    put32(longChunk, 0, mv::kMultiChunkHeader);
    ASSERT_TRUE(mv::DecodeMultiChunk(longChunk.data(), longChunk.size(), 8, data));
    // Part 7 is the last record, where a path without an end would run out of the buffer. In this
    // layout all 2048 characters come back.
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
    // The fractions used here, 0.5, 0.75 and -0.375, are exact in binary, so the comparisons after
    // decoding can ask for equality.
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
    // A frame of 16 bytes precedes the payload: the mark, the version, the payload's length and
    // its checksum, four bytes each. Eight parts give the 4164-byte layout although one part was
    // supplied.
    ASSERT_EQ(b.size(), 16u + 4164u);
    EXPECT_EQ(std::memcmp(b.data(), "MVCK", 4), 0);
    EXPECT_EQ(mv::ReadLE32(b.data() + 4), 1u);
    EXPECT_EQ(mv::ReadLE32(b.data() + 8), 4164u);
    // The checksum covers the payload alone, not the frame in front of it.
    EXPECT_EQ(mv::ReadLE32(b.data() + 12), mv::ChunkChecksum(b.data() + 16, 4164));
    EXPECT_EQ(mv::ReadLE32(b.data() + 16), 0x01000000u);
    // The offset adds up the frame (16), the header (4) and the record's two leading words (8); 18
    // is then the place within the settings.
    EXPECT_EQ(b[16 + 4 + 8 + 18], 1) << "the block's format mark";
    // -0.375 is -1.5 times 2^-2: sign bit set, exponent 125 and the top mantissa bit give
    // 0xBEC00000.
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
    // The seven parts nobody supplied are written as blank records and recognised as such on
    // reading.
    EXPECT_TRUE(back.Parts[1].Blank);
}

TEST(MultiChunkFormat, TheChecksumIsTheZipOne) {
    const char text[] = "123456789";
    // The length 9 leaves out the terminating zero; counting it would give another checksum.
    EXPECT_EQ(mv::ChunkChecksum(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

TEST(MultiChunkFormat, DamagedFramesAndBlankChunksAreRefusedWithTheReason) {
    mv::MultiChunkData data;
    data.Parts.resize(1);
    data.Parts[0].Path = "a.zq";
    Bytes good;
    mv::EncodeMultiChunk(data, 4, false, good);
    Bytes wrongVersion = good;
    // Byte 4 is the low byte of the little-endian version, which the encoder sets to 1.
    wrongVersion[4] = 2;
    Bytes flipped = good;
    // Byte 100 lies behind the 16-byte frame, so the flipped bit changes the payload while the
    // stored checksum stays.
    flipped[100] ^= 0x10;
    Bytes badHeader(2084, 0x00);
    badHeader[0] = 5;
    // Ten bytes cannot hold the 16-byte frame; with a whole frame, the length it states is
    // compared with what follows, even if the rest happens to have a listed size such as 1124. A
    // chunk of one repeated byte is reported by that byte, whether its size is listed (2084) or
    // not (3000).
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
        // A fragment is looked for, so the wording around it may change without breaking the test.
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
        EXPECT_EQ(back.Header, 7u);
    }
}

} // namespace
