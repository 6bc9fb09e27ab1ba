/*
 * Converts between interleaved float samples and RIFF/WAVE bytes, holding the whole file in one
 * string in both directions. The writer works out every chunk size first, so it can append the
 * header and samples in order without going back to patch lengths. The reader walks the chunks,
 * keeps what the format chunk says and decodes the first data chunk with it, so the format has to
 * come first.
 */
#include "tools/wavfile/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/LittleEndian.h"

namespace vsthost {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;

void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t get32(const std::string& in, size_t at) {
    return mv::ReadLE32(in.data() + at);
}

uint16_t get16(const std::string& in, size_t at) {
    return mv::ReadLE16(in.data() + at);
}

} // namespace

bool writeWav(const std::string& path, const WavData& data, WavFormat format) {
    // The frame count below divides by channels, so zero must stop here.
    if (data.channels <= 0 || data.sampleRate <= 0) return false;
    const bool isFloat = format == WavFormat::Float32;
    const uint16_t bytesPerSample = isFloat ? 4 : 2;
    const uint64_t dataBytes = uint64_t(data.samples.size()) * bytesPerSample;
    // RIFF sizes are 32-bit; the 64 spare bytes cover the headers, at most 58 bytes.
    if (dataBytes > 0xFFFFFFFFull - 64) return false;

    // A float file carries the extended format chunk (its cbSize, 0) and a fact chunk with the
    // frame count, as readers expect of every format but plain PCM.
    const uint32_t fmtBytes = isFloat ? 18 : 16;
    const uint32_t factBytes = isFloat ? 12 : 0;
    std::string out;
    out.reserve(static_cast<size_t>(dataBytes) + 64);
    out += "RIFF";
    // Counts everything after this field: 36 + dataBytes for PCM, 50 + dataBytes for float. A
    // hundred PCM samples give 236.
    put32(out, static_cast<uint32_t>(4 + (8 + fmtBytes) + factBytes + 8 + dataBytes));
    out += "WAVEfmt ";
    put32(out, fmtBytes);
    put16(out, isFloat ? kFormatFloat : kFormatPcm);
    put16(out, static_cast<uint16_t>(data.channels));
    put32(out, static_cast<uint32_t>(data.sampleRate));
    put32(out, static_cast<uint32_t>(data.sampleRate) * data.channels * bytesPerSample);
    put16(out, static_cast<uint16_t>(data.channels * bytesPerSample));
    put16(out, static_cast<uint16_t>(bytesPerSample * 8));
    if (isFloat) {
        put16(out, 0); // cbSize: no more format bytes
        out += "fact";
        put32(out, 4);
        put32(out, static_cast<uint32_t>(data.samples.size() / size_t(data.channels)));
    }
    out += "data";
    put32(out, static_cast<uint32_t>(dataBytes));
    for (float s : data.samples) {
        if (isFloat) {
            uint32_t bits;
            std::memcpy(&bits, &s, 4);
            put32(out, bits);
        } else {
            // NaN would pass through clamp and has no integer value, so non-finite samples become
            // silence. Full scale maps to ±32767; -32768 is never written.
            float clipped = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
            put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(clipped * 32767.0f))));
        }
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

bool readWav(const std::string& path, WavData& data) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (in.size() < 12 || in.compare(0, 4, "RIFF") != 0 || in.compare(8, 4, "WAVE") != 0) return false;
    uint16_t format = 0, bits = 0;
    // Reset only once the RIFF header matches; a failure after this point leaves the caller's old
    // contents gone.
    data = WavData{};
    size_t at = 12;
    while (at + 8 <= in.size()) {
        std::string id = in.substr(at, 4);
        size_t size = get32(in, at + 4);
        size_t body = at + 8;
        // The loop condition keeps body within the file, so this subtraction cannot wrap. A chunk
        // claiming more bytes than remain fails the read.
        if (size > in.size() - body) return false;
        if (id == "fmt " && size >= 16) {
            format = get16(in, body);
            data.channels = get16(in, body + 2);
            data.sampleRate = static_cast<int>(get32(in, body + 4));
            bits = get16(in, body + 14);
        } else if (id == "data") {
            // Zero channels means no usable format chunk came before the data.
            if (data.channels == 0) return false;
            if (format == kFormatFloat && bits == 32) {
                // Integer division drops a trailing partial sample: 10 bytes give 2 floats.
                data.samples.resize(size / 4);
                for (size_t i = 0; i < data.samples.size(); ++i) {
                    uint32_t v = get32(in, body + 4 * i);
                    std::memcpy(&data.samples[i], &v, 4);
                }
            } else if (format == kFormatPcm && bits == 16) {
                data.samples.resize(size / 2);
                // Dividing by 32767 mirrors the writer, so 32767 reads back as 1.0; a file holding
                // -32768 gives slightly less than -1.
                for (size_t i = 0; i < data.samples.size(); ++i)
                    data.samples[i] = static_cast<int16_t>(get16(in, body + 2 * i)) / 32767.0f;
            } else {
                return false;
            }
            return true;
        }
        // Chunks start on even offsets, and the pad byte is not counted in size: a 5-byte body
        // advances 6.
        at = body + size + (size & 1);
    }
    return false;
}

} // namespace vsthost
