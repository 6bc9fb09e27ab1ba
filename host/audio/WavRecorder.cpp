/*
 * Converts stereo float blocks to the chosen sample format as they arrive and keeps them in memory
 * behind a gap left for the WAV header. StartRecording fixes the format and the end of the space,
 * WriteRecording moves write_ towards end_, and StopRecording fills in the header and writes gap
 * and samples as one file. recording_ is the gate between the two threads: it opens after the
 * set-up is complete and closes before the buffer is read.
 */
#include "host/audio/WavRecorder.h"

#include "platform/os/Files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

namespace dv {

namespace {

// The RIFF sizes are 32-bit: the data may not pass what the header can state.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

// Stores the low 16 bits, low byte first, whatever the machine's byte order; the dropped upper
// bits let negative samples pass through as uint32_t.
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Truncated toward zero and held within the integer's range (a sample of +1.0 in single precision
// times 2^31 - 1 would overflow).
int32_t scaled(float sample, double full) {
    const double v = double(sample) * full;
    // Only NaN differs from itself; clamp would let it through, and converting it to an integer is
    // undefined.
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -full - 1.0, full));
}

} // namespace

bool WavRecorder::StartRecording(const std::string& fileName, int32_t waveIndex, int64_t frames) {
    if (recording_.load() || RecordLimit() <= 0) return false;
    FreeRecordingBuffer();
    // Sized for the widest frame, two channels of 4 bytes. The default 480 seconds give 46080000
    // frames or 368640000 bytes, which hold twice as many frames in 16-bit.
    uint64_t bytes = static_cast<uint64_t>(frames > 0 ? std::min(frames, RecordLimit()) : RecordLimit()) * 8;
    bytes = std::min(bytes, kMaxDataBytes);
    try {
        // Plain new leaves the bytes unset, where make_unique would first clear the whole block.
        buffer_.reset(new uint8_t[kHeaderSize + bytes + 8]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    LastWaveFile = fileName;
    WaveIndex = waveIndex;
    // An index outside 2 to 4 records as 16-bit, though WaveIndex keeps the number asked for.
    format_ = waveIndex >= 2 && waveIndex <= 4 ? waveIndex : 1;
    switch (format_) {
    case 2:
        formatTag_ = 1, bits_ = 24;
        break;
    case 3:
        formatTag_ = 1, bits_ = 32;
        break;
    case 4:
        formatTag_ = 3, bits_ = 32;
        break;
    default:
        formatTag_ = 1, bits_ = 16;
        break;
    }
    blockAlign_ = static_cast<int16_t>(2 * bits_ / 8);
    write_ = kHeaderSize;
    size_t room = static_cast<size_t>(bytes) / static_cast<size_t>(blockAlign_);
    // A narrow format would otherwise run past the requested length: 1000 frames reserve 8000
    // bytes, room for 2000 frames in 16-bit.
    if (frames > 0) room = std::min(room, static_cast<size_t>(frames));
    end_ = kHeaderSize + room * static_cast<size_t>(blockAlign_);
    frames_.store(0);
    // Set last, so a driver thread that sees true also sees the buffer, format and limits above.
    recording_.store(true);
    return true;
}

void WavRecorder::WriteRecording(const float* left, const float* right, int32_t frames) {
    if (!recording_.load() || !buffer_) return;
    uint8_t* out = buffer_.get();
    int64_t written = 0;
    // Only whole frames are stored, and written counts just those, so frames_ agrees with write_
    // when the buffer fills in mid-block.
    for (int32_t j = 0; j < frames && write_ + static_cast<size_t>(blockAlign_) <= end_; ++j, ++written) {
        uint8_t* p = out + write_;
        switch (format_) {
        case 2:
            for (const float s : {left[j], right[j]}) {
                const uint32_t v = static_cast<uint32_t>(scaled(s, 8388607.0));
                p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8),
                p[2] = static_cast<uint8_t>(v >> 16);
                p += 3;
            }
            break;
        case 3:
            put32(p, static_cast<uint32_t>(scaled(left[j], 2147483647.0)));
            put32(p + 4, static_cast<uint32_t>(scaled(right[j], 2147483647.0)));
            break;
        case 4:
            // Floats are copied unscaled and unclamped, so peaks above 1.0 survive.
            std::memcpy(p, &left[j], 4);
            std::memcpy(p + 4, &right[j], 4);
            break;
        default:
            put16(p, static_cast<uint32_t>(scaled(left[j], 32767.0)));
            put16(p + 2, static_cast<uint32_t>(scaled(right[j], 32767.0)));
            break;
        }
        write_ += static_cast<size_t>(blockAlign_);
    }
    frames_.fetch_add(written);
}

bool WavRecorder::StopRecording(const std::function<bool()>& quiesce, double sampleRate, std::string& error) {
    if (!recording_.load()) return true;
    // Closed before the wait: new blocks are then turned away, and quiesce has only the block
    // under way to wait for. Until it succeeds, write_ and the buffer may still be in use.
    recording_.store(false);
    if (quiesce && !quiesce()) {
        error = "The audio path does not stop.";
        return false;
    }
    if (frames_.load() == 0 || !buffer_) {
        // Said, not passed over: a take without a frame means no audio reached the first output.
        error = "Nothing was recorded (no audio reached output #1): " + LastWaveFile + " was not written.";
        return false;
    }
    uint8_t* h = buffer_.get();
    const uint32_t dataSize = static_cast<uint32_t>(write_ - kHeaderSize);
    const auto rate = static_cast<uint32_t>(static_cast<float>(sampleRate));
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 1000 frames in 16-bit are 4000 data bytes,
    // 4036 here and a file of 4044.
    put32(h + 4, dataSize + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, static_cast<uint32_t>(formatTag_));
    put16(h + 22, 2);
    put32(h + 24, rate);
    put32(h + 28, rate * static_cast<uint32_t>(blockAlign_));
    put16(h + 32, static_cast<uint32_t>(blockAlign_));
    put16(h + 34, static_cast<uint32_t>(bits_));
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataSize);
    if (!os::writeFileAtomic(LastWaveFile, std::string_view(reinterpret_cast<const char*>(h), write_))) {
        error = "Cannot create WAV file!";
        return false;
    }
    FreeRecordingBuffer();
    return true;
}

// Must not run while WriteRecording is inside the buffer. RecordedFrames() is 0 afterwards, also
// after a successful stop.
void WavRecorder::FreeRecordingBuffer() {
    buffer_.reset();
    write_ = end_ = 0;
    frames_.store(0);
}

} // namespace dv
