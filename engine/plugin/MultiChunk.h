#pragma once
// MultiChunk: the engine's state as a host stores it (getChunk/setChunk): the multi setup, not
// sound data. Per part its id, voice count, routing, undersampling, the part settings of the
// Multi editor and the path of its patch file; the patches themselves stay in their files.
//
// Layout, little-endian, without gaps: an optional 256-byte global block (read past, never
// written), a uint32 header ($01000000; part settings apply only when bits 24-27 are not all 0),
// then the part records: id (4), flags (4: last voice index in bits 0-7 with $FF for none, bit 8
// not routed to destination 1, bit 9 routed to destination 2, Undersample in bits 24-31), a
// 256-byte settings block (16 bytes in the legacy records) and the path, zero-terminated, in 256
// bytes (short records) or 2052 bytes (long records). The settings block ends with the part's pan,
// a float at byte 100; the bytes after it are zero.
//
// The chunk this engine writes puts a 16-byte frame before that layout: the magic "MVCK", a format
// version (1), the byte size of the layout that follows and its CRC-32, so that a truncated or
// damaged chunk is told from a setup. A chunk without the frame is an older one and reads as
// before, unless every byte of it is the same (a blank or erased buffer, never a setup).
//
// Decoding never trusts the bytes: only the sizes of the table are read, paths without a zero
// are cut, and every value is held to what the engine can use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mv {

inline constexpr uint32_t kMultiChunkHeader = 0x01000000;
inline constexpr int32_t kChunkShortPathChars = 255;
inline constexpr int32_t kChunkLongPathChars = 2048;
inline constexpr int32_t kChunkPartNameChars = 16;
inline constexpr uint8_t kMultiChunkMagic[4] = {'M', 'V', 'C', 'K'};
inline constexpr uint32_t kMultiChunkVersion = 1;
inline constexpr int32_t kMultiChunkFrame = 16;

enum class ChunkRecordFormat { Short, Long, LegacyShort, LegacyLong };

struct MultiChunkLayout {
    int32_t Size;
    int32_t Records;
    ChunkRecordFormat Format;
    bool GlobalBlock; // a 256-byte block before the header

    int32_t RecordSize() const;
    bool Legacy() const {
        return Format == ChunkRecordFormat::LegacyShort || Format == ChunkRecordFormat::LegacyLong;
    }
    // The 40- and 48-record forms keep their parts in records 25..40 with ids 32 higher.
    bool Shifted() const { return Records == 40 || Records == 48; }
    int32_t FirstPartRecord() const { return Shifted() ? 24 : 0; }
    int32_t PartRecords() const { return Shifted() ? 16 : Records; }
};

// The layout of a chunk of this size, or null when the table does not list it.
const MultiChunkLayout* FindMultiChunkLayout(size_t size);
// The byte size of a chunk of `records` records (no global block).
int32_t MultiChunkSize(int32_t records, bool longRecords);
// Whether a header lets the part settings apply.
inline bool ChunkAppliesSettings(uint32_t header) {
    return (header & 0x0F000000u) != 0;
}

// The part settings of the Multi editor, as the settings block keeps them.
struct ChunkPartSettings {
    int32_t NoteLow = 0;
    int32_t NoteHigh = 127;
    int32_t VelLow = 0;
    int32_t VelHigh = 127;
    int32_t Transpose = 0;
    float Level = 1.0f;
    float Tune = 0.0f;
    int32_t ModSource = 0;
    int32_t PatchEQ = 0;
    float ValueA = 0.0f;  // side-chain amount
    float ValueB = 0.0f;  // modulation amount
    float ValueC = 0.25f; // side-chain filter
    float ValueD = 0.0f;  // side-chain smoothing
    int32_t SideChain = 0;
    int32_t InputSelectorA = 0;
    int32_t InputSelectorB = 8;
    float ExtInputMix = 0.0f;
    float EqFrequency[3] = {};
    float EqWidth[3] = {};
    float EqGain[3] = {};
    int32_t InputSourceA = 0;
    int32_t InputSourceB = 0;
    bool Overflow = false;
    std::string Name; // at most 16 characters
    float Pan = 0.0f; // offset from the centre, so that the zeros of older chunks read as centred
};

// One part record.
struct ChunkPart {
    int32_t PartId = 0;     // port nibble and channel; -1 when the stored id was out of range
    int32_t LastVoice = -1; // -1: no voices
    bool MainOff = false;   // not routed to destination 1
    bool SecondOn = false;  // routed to destination 2
    int32_t Undersample = 0;
    ChunkPartSettings Settings;
    bool FullSettings = true; // false for legacy records: zones, transpose, level and tune only
    std::string Path;
    bool Blank = false; // every byte of the record is 0: a slot no part was written to
};

struct MultiChunkData {
    uint32_t Header = kMultiChunkHeader;
    std::vector<ChunkPart> Parts;
};

// Writes the framed chunk: the parts as `records` records (those without a part stay zero), long
// records when asked; the paths are cut to what the record holds.
void EncodeMultiChunk(const MultiChunkData& data, int32_t records, bool longRecords,
                      std::vector<uint8_t>& out);

// Reads at most maxParts part records (ids already reduced for the shifted forms), of a framed
// chunk or an older one. False, with data untouched and the reason in `refusal` when given, when
// the frame does not hold (size, version or checksum), the size is not in the table or every byte
// is the same.
bool DecodeMultiChunk(const uint8_t* bytes, size_t size, int32_t maxParts, MultiChunkData& data,
                      const MultiChunkLayout** layout = nullptr, std::string* refusal = nullptr);

// The CRC-32 (the one of zip and PNG) of `size` bytes.
uint32_t ChunkChecksum(const uint8_t* bytes, size_t size);

} // namespace mv
