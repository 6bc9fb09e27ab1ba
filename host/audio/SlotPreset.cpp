/*
 * Packs a plug-in's program into one byte vector and puts it back. Saving asks the plug-in for its
 * data first, sizes a zero-filled vector to fit, then writes the header both forms share and the
 * payload behind it. Loading tells the forms apart by one letter, checks the length before it
 * reads the header fields, and checks the identity before the first call that changes the plug-in.
 * All exchange with the plug-in goes through TVstPlugin.
 */
#include "host/audio/SlotPreset.h"

#include "host/audio/VstHostError.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace dv {

namespace {

constexpr size_t kNameField = 28;
// Two bytes fewer than the field: the buffer is zeroed beforehand, so even a cut name is followed
// by NULs.
constexpr size_t kStoredNameMax = 26;

// Shifting gives the same byte order on every machine: 56 becomes 00 00 00 38. The vector must
// already reach at + 4.
void putInt(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v >> 24);
    out[at + 1] = static_cast<uint8_t>(v >> 16);
    out[at + 2] = static_cast<uint8_t>(v >> 8);
    out[at + 3] = static_cast<uint8_t>(v);
}

uint32_t getInt(std::span<const uint8_t> in, size_t at) {
    return (uint32_t(in[at]) << 24) | (uint32_t(in[at + 1]) << 16) | (uint32_t(in[at + 2]) << 8) | in[at + 3];
}

void putMagic(std::vector<uint8_t>& out, size_t at, const char* magic) {
    std::memcpy(out.data() + at, magic, 4);
}

void putHeader(std::vector<uint8_t>& out, TVstPlugin& plugin, const char* fxMagic, uint32_t size,
               uint32_t count, const std::string& name) {
    putMagic(out, 0, "ZQZQ");
    putInt(out, 4, size);
    putMagic(out, 8, fxMagic);
    putInt(out, 12, 1);
    putInt(out, 16, static_cast<uint32_t>(plugin.UniqueID()));
    putInt(out, 20, static_cast<uint32_t>(plugin.Version()));
    putInt(out, 24, count);
    std::memcpy(out.data() + 28, name.data(), std::min(name.size(), kStoredNameMax));
}

// Stops at the first NUL or after 27 bytes, so a field filled to its end still gives a bounded
// string. The blob must already hold a full header.
std::string storedName(std::span<const uint8_t> blob) {
    const char* field = reinterpret_cast<const char*>(blob.data() + 28);
    return std::string(field, strnlen(field, kNameField - 1));
}

// The stored identity must equal the plug-in's in all four bytes.
void checkIdentity(TVstPlugin& plugin, std::span<const uint8_t> blob) {
    if (getInt(blob, 16) != static_cast<uint32_t>(plugin.UniqueID()))
        throw VstHostError("Invalid Preset file!");
}

} // namespace

std::vector<uint8_t> SavePreset(TVstPlugin& plugin) {
    std::vector<uint8_t> out;
    if (plugin.Effect() == nullptr) return out;
    if (plugin.EffectOptions() & vst::effFlagsProgramChunks) {
        void* chunk = nullptr;
        const int32_t size = plugin.GetChunk(&chunk, true);
        const std::string name = plugin.GetProgramName();
        out.assign(kPresetChunkHeader + static_cast<size_t>(size), 0);
        putHeader(out, plugin, "FXFX", static_cast<uint32_t>(48 + size),
                  static_cast<uint32_t>(plugin.numPrograms()), name);
        // The chunk's length sits right before its bytes: a chunk of 100 bytes gives a blob of
        // 160, with the length at 56 and the data from 60.
        putInt(out, 56, static_cast<uint32_t>(size));
        if (size > 0) std::memcpy(out.data() + kPresetChunkHeader, chunk, static_cast<size_t>(size));
        return out;
    }
    const int32_t program = plugin.GetProgram();
    plugin.SetProgram(program);
    const std::string name = plugin.GetProgramName();
    const int32_t count = std::max(plugin.numParams(), 0);
    out.assign(kPresetParamHeader + 4 * static_cast<size_t>(count), 0);
    // The size field leaves out the first eight bytes (magic and the field itself): ten parameters
    // make a blob of 96 bytes and a field of 88.
    putHeader(out, plugin, "fxfx", static_cast<uint32_t>(48 + 4 * count), static_cast<uint32_t>(count), name);
    // The float's bits are stored unchanged, so values come back exactly: 1.0f is 0x3F800000,
    // stored as 3F 80 00 00.
    for (int32_t i = 0; i < count; ++i)
        putInt(out, kPresetParamHeader + 4 * static_cast<size_t>(i),
               std::bit_cast<uint32_t>(plugin.GetParameter(i)));
    return out;
}

void LoadPreset(TVstPlugin& plugin, std::span<const uint8_t> blob) {
    if (plugin.Effect() == nullptr) return;
    if (blob.size() < 12) throw VstHostError("Invalid Preset file!");
    // Byte 9 is the second letter of the form's magic, 'x' in "fxfx" and 'X' in "FXFX". Anything
    // but 'x' takes the chunk path.
    if (blob[9] != 'x') {
        if (blob.size() < kPresetChunkHeader)
            throw VstHostError("chunk error, actual stream smaller than chunk");
        checkIdentity(plugin, blob);
        const size_t size = getInt(blob, 56);
        // Subtracting cannot wrap, since the blob is known to hold the header; adding a huge
        // stored size to the header length could.
        if (blob.size() - kPresetChunkHeader < size)
            throw VstHostError("chunk error, actual stream smaller than chunk");
        plugin.SetProgramName(storedName(blob));
        // Plug-ins that keep text in their chunk may read it up to a NUL (amsynth does): the copy they
        // get ends in one, beyond the size they are told.
        std::vector<uint8_t> chunk(blob.begin() + kPresetChunkHeader,
                                   blob.begin() + static_cast<std::ptrdiff_t>(kPresetChunkHeader + size));
        chunk.push_back(0);
        plugin.SetChunk(chunk.data(), static_cast<int32_t>(size), true);
        return;
    }
    if (blob.size() < kPresetParamHeader) throw VstHostError("Invalid Preset file!");
    checkIdentity(plugin, blob);
    plugin.BeginLoadProgram(plugin.UniqueID(), plugin.Version(), plugin.numParams());
    plugin.SetProgramName(storedName(blob));
    const size_t stored = getInt(blob, 24);
    // Whole floats only: a blob of 66 bytes has ten behind the header, which gives two values.
    const size_t available = (blob.size() - kPresetParamHeader) / 4;
    const size_t count = std::min({stored, available, static_cast<size_t>(std::max(plugin.numParams(), 0))});
    for (size_t i = 0; i < count; ++i)
        plugin.SetParameter(static_cast<int32_t>(i),
                            std::bit_cast<float>(getInt(blob, kPresetParamHeader + 4 * i)));
}

} // namespace dv
