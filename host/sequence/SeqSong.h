#pragma once
// The song-wide values, devices and tracks that the track compiler reads and fills.

#include "host/sequence/SeqEvent.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dv {

// One output device as the song's device list names it.
struct TDevice {
    std::string Name;
    std::string AltName;
    std::string DeviceName; // the MIDI output's name; empty for an internal port
    int32_t Port = -255;    // output number, -1, -2 .. for internal ports, -255 unknown
    bool Clock = false;
    bool NoteOffStyle = false; // note-offs as 0x80 with the note's velocity, else 0x90 with 0
};

// The note-off that ends a note-on on this device.
int32_t NoteOffOf(const TDevice* device, int32_t noteOn);

// The five devices of an empty device list: "MV", "KV", "DV", "01", "02" on internal ports.
std::vector<TDevice> DefaultDevices();

// One track: what the song file sets, and the compiled events.
struct TTrack {
    std::string SectionName;
    std::string FileName;
    std::string Part;
    std::string DeviceRef;
    int32_t Device = -1; // index into SongValues::Devices, -1 none
    int32_t Channel = 0; // 0..15
    int32_t Offset = 0;  // samples
    int32_t Transpose = 0;
    int32_t Shift = 0;
    int32_t Velocity = 0;
    bool Mute = false;
    bool Solo = false;
    std::array<int16_t, 128> InitialCC = MakeNoInitialCC();
    int32_t InitialPressure = -1;
    std::vector<TEvent> Events; // in list order; the player walks them front to back
    // The track file's line of each prepared line (0: a line the song adds); empty when unknown.
    std::vector<int32_t> LineNumbers;

    static std::array<int16_t, 128> MakeNoInitialCC() {
        std::array<int16_t, 128> a{};
        a.fill(-1);
        return a;
    }
};

// Random choices of the compiler (V#, velocity ranges); seeded so that a compile is reproducible.
class SeqRandom {
public:
    explicit SeqRandom(uint32_t seed = 0x2545F491u) { Seed(seed); }
    void Seed(uint32_t seed) {
        // Mix the seed so that neighbouring seeds start far apart.
        seed ^= seed >> 16;
        seed *= 0x85EBCA6Bu;
        seed ^= seed >> 13;
        seed *= 0xC2B2AE35u;
        seed ^= seed >> 16;
        state_ = seed != 0 ? seed : 0x2545F491u;
    }
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // An integer between 0 and n, both included (n may be negative).
    int64_t Between0And(int64_t n) {
        uint64_t span = static_cast<uint64_t>(n < 0 ? -n : n) + 1;
        int64_t r = static_cast<int64_t>((static_cast<uint64_t>(Next()) * span) >> 32);
        return n < 0 ? -r : r;
    }

private:
    uint32_t state_;
};

// The song's options ([Options] lines, OPTION and DEFINE): names compared without regard to case; a
// name defined twice is there once.
class OptionSet {
public:
    OptionSet() = default;
    OptionSet(std::initializer_list<std::string_view> names) {
        for (std::string_view n : names) Add(n);
    }
    void Add(std::string_view name);
    void Remove(std::string_view name);
    bool Contains(std::string_view name) const;
    size_t Size() const { return names_.size(); }
    void Clear() { names_.clear(); }

private:
    std::unordered_set<std::string> names_; // upper case
};

// The song-wide values shared by all tracks of a song.
struct SongValues {
    OptionSet SongOptions; // [Options] lines and OPTION/DEFINE
    int32_t SongTranspose = 0;
    bool AnySolo = false;
    int32_t SongLength = 0;    // samples: the latest end of all compiled tracks
    int32_t StartPosition = 0; // samples: where playback begins (GOTO)
    double SongSampleRate = 44100;
    double HostTempo = 125;
    int32_t SamplesPerClock = 882;
    int32_t QuarterLength = 882 * 24;
    int32_t BarLength = 882 * 96;
    int32_t SectionLength = 882 * 1536;
    int32_t HostInstance = 0;
    std::vector<TDevice> Devices = DefaultDevices();
    SeqRandom Random;

    // Samples per MIDI clock from the rate and the tempo (single precision, truncated), and the
    // lengths that follow from it.
    void SetTiming(double sampleRate, double tempo);
};

} // namespace dv
