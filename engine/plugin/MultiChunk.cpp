/*
 * Turns the multi setup into a framed chunk and reads framed and older unframed chunks back.
 * Writing fills a zeroed buffer record by record and adds the frame last, as its checksum covers
 * the finished body. Reading first checks and strips the frame, then picks the layout by the
 * remaining size alone, and decodes the records with their values held to ranges. Encoder and
 * decoder repeat the same byte offsets by hand, so a change to one needs the same change to the
 * other.
 */
#include "engine/plugin/MultiChunk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/LittleEndian.h"

namespace mv {

namespace {

constexpr int32_t kGlobalBlock = 256;
constexpr int32_t kHeaderSize = 4;
constexpr int32_t kRecordHead = 8; // id and flags
constexpr int32_t kSettingsSize = 256;
constexpr int32_t kLegacySettingsSize = 16;
constexpr int32_t kShortPathField = 256;
constexpr int32_t kLongPathField = 2052;
// Fills the whole voice byte, so a last voice index of 255 cannot be told from no voices.
constexpr uint32_t kNoVoices = 0xFF;

using F = ChunkRecordFormat;
// Each Size is 4 + Records * RecordSize(), plus 256 with a global block: four short records give 4
// + 4 * 520 = 2084, or 2340 with the block. The size is the only key of the lookup, so no two rows
// may share one.
constexpr MultiChunkLayout kLayouts[] = {
    {2084, 4, F::Short, false},       {2340, 4, F::Short, true},        {4164, 8, F::Short, false},
    {4420, 8, F::Short, true},        {8324, 16, F::Short, false},      {8580, 16, F::Short, true},
    {12484, 24, F::Short, false},     {12740, 24, F::Short, true},      {16644, 32, F::Short, false},
    {16900, 32, F::Short, true},      {20804, 40, F::Short, false},     {21060, 40, F::Short, true},
    {24964, 48, F::Short, false},     {25220, 48, F::Short, true},      {9268, 4, F::Long, false},
    {9524, 4, F::Long, true},         {18532, 8, F::Long, false},       {18788, 8, F::Long, true},
    {37060, 16, F::Long, false},      {37316, 16, F::Long, true},       {55588, 24, F::Long, false},
    {55844, 24, F::Long, true},       {74116, 32, F::Long, false},      {74372, 32, F::Long, true},
    {1124, 4, F::LegacyShort, false}, {2244, 8, F::LegacyShort, false}, {4484, 16, F::LegacyShort, false},
    {8308, 4, F::LegacyLong, false},  {16612, 8, F::LegacyLong, false}, {33220, 16, F::LegacyLong, false},
};

int32_t pathField(ChunkRecordFormat f) {
    return f == F::Short || f == F::LegacyShort ? kShortPathField : kLongPathField;
}

void putU32(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}
void putFloat(uint8_t* at, float v) {
    putU32(at, std::bit_cast<uint32_t>(v));
}
// Keeps the low 16 bits: -1 is stored as FF FF, and the int16_t cast in decodeSettings makes it -1
// again.
void putI16(uint8_t* at, int32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(uint32_t(v) >> 8);
}
// Writes no terminator, so maxChars must be smaller than the field for a zero to remain after the
// longest text.
void putText(uint8_t* at, const std::string& text, size_t maxChars) {
    const size_t n = std::min(text.size(), maxChars);
    std::memcpy(at, text.data(), n); // the rest of the field is already zero
}

int32_t getI32(const uint8_t* at) {
    return int32_t(ReadLE32(at));
}
float getFloat(const uint8_t* at) {
    return std::bit_cast<float>(ReadLE32(at));
}
// A float the engine can use: damaged bytes give the default, and values past the limit stop there.
float usable(float v, float fallback, float limit) {
    // Has to come before the clamp, since a NaN compares false with both limits and would pass
    // through. With a limit of 2.0, 5.0 becomes 2.0, but infinity becomes the fallback.
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, -limit, limit);
}
std::string getText(const uint8_t* at, size_t field, size_t maxChars) {
    const size_t limit = std::min(field, maxChars);
    // The limit ends the scan when the field holds no zero, so it never runs into the bytes after
    // the field.
    size_t n = 0;
    while (n < limit && at[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(at), n);
}

// Expects 256 zeroed bytes at b: those not set here, such as the ones after the pan, are left as
// they are.
void encodeSettings(const ChunkPartSettings& s, uint8_t* b) {
    b[0] = uint8_t(s.NoteLow);
    b[1] = uint8_t(s.NoteHigh);
    b[2] = uint8_t(s.VelLow);
    b[3] = uint8_t(s.VelHigh);
    putU32(b + 4, uint32_t(s.Transpose));
    putFloat(b + 8, s.Level);
    putFloat(b + 12, s.Tune);
    putI16(b + 16, s.ModSource);
    // Not read back by decodeSettings, but it keeps a written record from being all zeros, which
    // DecodeMultiChunk would report as Blank.
    b[18] = 1;
    b[19] = uint8_t(s.PatchEQ);
    // The stored order is A, C, D, B, unlike the order in the struct.
    putFloat(b + 20, s.ValueA);
    putFloat(b + 24, s.ValueC);
    putFloat(b + 28, s.ValueD);
    putFloat(b + 32, s.ValueB);
    putI16(b + 36, s.SideChain);
    b[38] = uint8_t(s.InputSelectorA);
    b[39] = uint8_t(s.InputSelectorB);
    putFloat(b + 40, s.ExtInputMix);
    // Three runs of three floats: frequencies at 44, 48 and 52, widths from 56, gains from 68,
    // ending just before byte 80.
    for (int k = 0; k < 3; ++k) {
        putFloat(b + 44 + 4 * k, s.EqFrequency[k]);
        putFloat(b + 56 + 4 * k, s.EqWidth[k]);
        putFloat(b + 68 + 4 * k, s.EqGain[k]);
    }
    b[80] = uint8_t(s.InputSourceA);
    b[81] = uint8_t(s.InputSourceB);
    b[82] = s.Overflow ? 1 : 0;
    putText(b + 83, s.Name, kChunkPartNameChars);
    putFloat(b + 100, s.Pan); // after the name's 17 bytes
}

void decodeSettings(const uint8_t* b, bool legacy, ChunkPartSettings& s) {
    // Velocities go through the same limit as notes: a stored 200 reads as 127.
    auto note = [](uint8_t v) { return int32_t(std::min<uint8_t>(v, 127)); };
    s.NoteLow = note(b[0]);
    s.NoteHigh = note(b[1]);
    s.VelLow = note(b[2]);
    s.VelHigh = note(b[3]);
    s.Transpose = std::clamp(getI32(b + 4), -120, 120); // the editor's typed limits
    // The fallbacks here and below equal the field defaults in ChunkPartSettings; change them
    // together.
    s.Level = usable(getFloat(b + 8), 1.0f, 2.0f);
    s.Tune = usable(getFloat(b + 12), 0.0f, 128.0f);
    // A legacy block is only 16 bytes long, and the path follows it. The remaining fields keep the
    // defaults of the ChunkPart passed in.
    if (legacy) return;
    s.ModSource = int16_t(ReadLE16(b + 16));
    s.PatchEQ = b[19] != 0 ? 1 : 0;
    s.ValueA = usable(getFloat(b + 20), 0.0f, 1e6f);
    s.ValueC = usable(getFloat(b + 24), 0.25f, 1e6f);
    s.ValueD = usable(getFloat(b + 28), 0.0f, 1e6f);
    s.ValueB = usable(getFloat(b + 32), 0.0f, 1e6f);
    s.SideChain = int16_t(ReadLE16(b + 36));
    s.InputSelectorA = b[38];
    s.InputSelectorB = b[39];
    s.ExtInputMix = usable(getFloat(b + 40), 0.0f, 2.0f);
    for (int k = 0; k < 3; ++k) {
        s.EqFrequency[k] = usable(getFloat(b + 44 + 4 * k), 0.0f, 1e6f);
        s.EqWidth[k] = usable(getFloat(b + 56 + 4 * k), 0.0f, 1e6f);
        s.EqGain[k] = usable(getFloat(b + 68 + 4 * k), 0.0f, 1e6f);
    }
    s.InputSourceA = b[80];
    s.InputSourceB = b[81];
    s.Overflow = b[82] != 0;
    s.Name = getText(b + 83, 17, kChunkPartNameChars);
    s.Pan = usable(getFloat(b + 100), 0.0f, 1e6f); // the editor's typed limits
}

} // namespace

// The table holds the result of eight single-bit steps for every byte value, so the loop needs one
// lookup per byte. The ASCII text "123456789" gives CBF43926, and a size of 0 gives 0.
uint32_t ChunkChecksum(const uint8_t* bytes, size_t size) {
    static constexpr auto kTable = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) c = kTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Gives 520 bytes for Short, 2316 for Long, 280 for LegacyShort and 2076 for LegacyLong.
int32_t MultiChunkLayout::RecordSize() const {
    const int32_t settings = Legacy() ? kLegacySettingsSize : kSettingsSize;
    return kRecordHead + settings + pathField(Format);
}

const MultiChunkLayout* FindMultiChunkLayout(size_t size) {
    for (const MultiChunkLayout& l : kLayouts)
        if (size_t(l.Size) == size) return &l;
    return nullptr;
}

int32_t MultiChunkSize(int32_t records, bool longRecords) {
    return kHeaderSize +
           records * (kRecordHead + kSettingsSize + (longRecords ? kLongPathField : kShortPathField));
}

// The record count must give a size that kLayouts lists, or DecodeMultiChunk refuses the result.
// Counts of 40 and 48 do not suit it either: the decoder takes those as shifted forms, while parts
// are written here from the first record with their ids unchanged.
void EncodeMultiChunk(const MultiChunkData& data, int32_t records, bool longRecords,
                      std::vector<uint8_t>& out) {
    const size_t bodySize = size_t(MultiChunkSize(records, longRecords));
    // The zero fill is relied on later: it ends the texts, fills the unused settings bytes and
    // makes the records without a part blank.
    out.assign(size_t(kMultiChunkFrame) + bodySize, 0);
    uint8_t* b = out.data() + kMultiChunkFrame;
    putU32(b, data.Header);
    const size_t recordSize =
        size_t(kRecordHead + kSettingsSize + (longRecords ? kLongPathField : kShortPathField));
    // Parts beyond the record count are dropped without a sign to the caller.
    const size_t count = std::min(data.Parts.size(), size_t(records));
    for (size_t i = 0; i < count; ++i) {
        const ChunkPart& p = data.Parts[i];
        uint8_t* r = b + kHeaderSize + i * recordSize;
        putU32(r, uint32_t(p.PartId));
        // Last voice 7, routed to both destinations, with Undersample 2 gives $02000207.
        uint32_t flags = p.LastVoice < 0 ? kNoVoices : uint32_t(p.LastVoice) & 0xFF;
        if (p.MainOff) flags |= 1u << 8;
        if (p.SecondOn) flags |= 1u << 9;
        flags |= (uint32_t(p.Undersample) & 0xFF) << 24;
        putU32(r + 4, flags);
        encodeSettings(p.Settings, r + kRecordHead);
        putText(r + kRecordHead + kSettingsSize, p.Path,
                longRecords ? kChunkLongPathChars : kChunkShortPathChars);
    }
    std::memcpy(out.data(), kMultiChunkMagic, 4);
    putU32(out.data() + 4, kMultiChunkVersion);
    putU32(out.data() + 8, uint32_t(bodySize));
    // Covers the layout only; chunkBody compares the frame's own fields one by one.
    putU32(out.data() + 12, ChunkChecksum(b, bodySize));
}

namespace {

// The layout of the setup inside a chunk, or null with the reason.
const uint8_t* chunkBody(const uint8_t* bytes, size_t& size, std::string& reason) {
    if (!bytes || size == 0) {
        reason = "the chunk is empty";
        return nullptr;
    }
    // The length test keeps memcmp inside the buffer. Anything shorter than the magic goes on as
    // an older chunk.
    if (size >= 4 && std::memcmp(bytes, kMultiChunkMagic, 4) == 0) {
        if (size < size_t(kMultiChunkFrame)) {
            reason = "the chunk is cut short (" + std::to_string(size) + " bytes)";
            return nullptr;
        }
        const uint32_t version = ReadLE32(bytes + 4);
        const uint32_t body = ReadLE32(bytes + 8);
        // Tested before size and checksum, so that a chunk of another format version is refused
        // for its version and not as damaged.
        if (version != kMultiChunkVersion) {
            reason = "the chunk has format version " + std::to_string(version) + ", this engine reads " +
                     std::to_string(kMultiChunkVersion);
            return nullptr;
        }
        // The subtraction cannot wrap, as sizes below the frame were refused above. The checksum
        // below relies on this test, because it reads as many bytes as the frame names.
        if (size - size_t(kMultiChunkFrame) != body) {
            reason = "the chunk holds " + std::to_string(size - size_t(kMultiChunkFrame)) +
                     " bytes of setup, its frame says " + std::to_string(body);
            return nullptr;
        }
        if (ChunkChecksum(bytes + kMultiChunkFrame, body) != ReadLE32(bytes + 12)) {
            reason = "the chunk's checksum does not match: it was damaged";
            return nullptr;
        }
        // The caller finds the layout by this size, so the frame must no longer count in it.
        size = body;
        return bytes + kMultiChunkFrame;
    }
    // An older chunk, without the frame.
    if (std::all_of(bytes, bytes + size, [&](uint8_t x) { return x == bytes[0]; })) {
        // Without this refusal a zeroed buffer of a listed size would decode as a setup, since a
        // header of 0 passes the mask test in DecodeMultiChunk.
        static const char* const kHex = "0123456789ABCDEF";
        reason = std::string("every byte of the chunk is 0x") + kHex[bytes[0] >> 4] + kHex[bytes[0] & 15];
        return nullptr;
    }
    return bytes;
}

} // namespace

bool DecodeMultiChunk(const uint8_t* bytes, size_t size, int32_t maxParts, MultiChunkData& data,
                      const MultiChunkLayout** layoutOut, std::string* refusal) {
    if (layoutOut) *layoutOut = nullptr;
    std::string reason;
    const uint8_t* body = chunkBody(bytes, size, reason);
    // By now chunkBody has reduced size to that of the setup alone.
    const MultiChunkLayout* layout = body ? FindMultiChunkLayout(size) : nullptr;
    if (body && !layout)
        reason = "a setup of " + std::to_string(size) + " bytes has no format this engine reads";
    if (layoutOut) *layoutOut = layout;
    if (!layout) {
        if (refusal) *refusal = reason;
        return false;
    }
    const uint8_t* b = body + (layout->GlobalBlock ? kGlobalBlock : 0);
    // Writers only ever set the bits that let the settings apply: anything else is no setup.
    if ((ReadLE32(b) & ~0x0F000000u) != 0) {
        if (refusal) *refusal = "the header " + std::to_string(ReadLE32(b)) + " is none a chunk has";
        // The layout was already handed out above; a refused chunk must leave it null.
        if (layoutOut) *layoutOut = nullptr;
        return false;
    }
    // No refusal follows from here on, so data may now be changed.
    data.Header = ReadLE32(b);
    data.Parts.clear();
    const int32_t recordSize = layout->RecordSize();
    const int32_t settingsSize = layout->Legacy() ? kLegacySettingsSize : kSettingsSize;
    // A zero or negative maxParts gives no parts, and the call still succeeds.
    const int32_t count = std::max(0, std::min(layout->PartRecords(), maxParts));
    const int32_t pathChars =
        pathField(layout->Format) == kShortPathField ? kChunkShortPathChars : kChunkLongPathChars;
    for (int32_t i = 0; i < count; ++i) {
        // In the shifted forms the first part is record 24, at 4 + 24 * 520 = 12484 bytes from the
        // header.
        const uint8_t* r = b + kHeaderSize + size_t(layout->FirstPartRecord() + i) * size_t(recordSize);
        ChunkPart p;
        // 64 bits wide, so that taking 32 from a damaged, very low id cannot overflow. In a
        // shifted form a stored 35 becomes 3, while 10 becomes -22 and so -1.
        int64_t id = getI32(r);
        if (layout->Shifted()) id -= 32;
        p.PartId = id >= 0 && id <= 255 ? int32_t(id) : -1;
        const uint32_t flags = ReadLE32(r + 4);
        p.LastVoice = (flags & 0xFF) == kNoVoices ? -1 : int32_t(flags & 0xFF);
        p.MainOff = (flags >> 8) & 1;
        p.SecondOn = (flags >> 9) & 1;
        // Only the low two bits of the stored byte count, which holds the value to 0 to 3.
        p.Undersample = int32_t((flags >> 24) & 3);
        p.FullSettings = !layout->Legacy();
        decodeSettings(r + kRecordHead, layout->Legacy(), p.Settings);
        p.Path =
            getText(r + kRecordHead + settingsSize, size_t(pathField(layout->Format)), size_t(pathChars));
        // Has to look at the raw bytes: a zero record decodes to last voice 0, not to -1, so its
        // fields look like those of a part with a voice.
        p.Blank = std::all_of(r, r + recordSize, [](uint8_t x) { return x == 0; });
        data.Parts.push_back(std::move(p));
    }
    return true;
}

} // namespace mv
