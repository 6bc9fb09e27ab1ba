// A song from arbitrary text: the device list, the song file and two track files (separated by
// NUL bytes), loaded, started and played for a while through the player's real tick; or, when the
// input holds no NUL, the device list alone beside a fixed song. Every message that reaches a port
// must be well formed.
#include "host/audio/SequencerInterface.h"
#include "host/sequence/Sequencer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Plays a fuzzed song through the sequencer against a host that traps on malformed output. The
// input becomes four files in a scratch folder, which are loaded, started and ticked, with measure
// jumps and a tempo change on the way. The sequencer calls back into the host, which checks MIDI
// messages, System Exclusive bodies and part names, and keeps the tempo that the run later
// doubles.
class CheckingHost final : public dv::ISequencerHost {
public:
    double Tempo = 0; // the song's BPM decides
    void QueueSequencerMidi(uint32_t message, uint8_t portByte, int32_t deltaFrames) override {
        const uint32_t status = message & 0xFF;
        // The offset must fall inside one tick, 0 to 255 frames, and the port byte's low four bits
        // must be zero.
        if (status < 0x80 || deltaFrames < 0 || deltaFrames >= kFrame || (portByte & 0x0F) != 0)
            __builtin_trap();
        // Data bytes are checked only for statuses below 0xF0: 0x643C90 passes with data 0x3C and
        // 0x64, while 0x803C90 traps on its top byte.
        if (status < 0xF0 && ((message >> 8 & 0x80) != 0 || (message >> 16 & 0x80) != 0)) __builtin_trap();
    }
    void QueueSequencerSysEx(int32_t length, const uint8_t* body, uint8_t) override {
        // The body must come without its F0 and F7, as any byte from 0x80 up traps; an empty body
        // passes.
        if (length < 0 || length > 64) __builtin_trap();
        for (int32_t i = 0; i < length; ++i)
            if (body[i] >= 0x80) __builtin_trap();
    }
    void SetSynthParameter(int32_t, float) override {}
    void SendSyncStart() override {}
    void SendSyncCommand(int32_t) override {}
    void ResetRunCaption() override {}
    int32_t HostInstance() const override { return 0; }
    int32_t FastForwardFactor() const override { return 1; }
    double HostTempo() const override { return Tempo; }
    void SetHostTempo(double tempo) override { Tempo = tempo; }
    void SetPartName(int32_t index, const char* text) override {
        if (index < 0 || index >= 48 || text == nullptr) __builtin_trap();
    }
    void ShowSongError(const std::string&) override {}

    static constexpr int32_t kFrame = 256;
};

const std::string& folder() {
    // Made once per process; the random suffix keeps fuzzers running side by side out of each
    // other's files.
    static const std::string dir = [] {
        std::string d = std::filesystem::temp_directory_path().string() + "/fuzz_song_" +
                        std::to_string(std::random_device{}()) + "/";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

void write(const std::string& path, std::string_view text) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

std::vector<std::string_view> split(std::string_view text, size_t parts) {
    std::vector<std::string_view> out;
    // Stops one short of the limit, so the last piece keeps any further NULs: five texts split
    // into four parts leave the fourth and fifth joined.
    while (out.size() + 1 < parts) {
        const size_t nul = text.find('\0');
        if (nul == std::string_view::npos) break;
        out.push_back(text.substr(0, nul));
        text.remove_prefix(nul + 1);
    }
    out.push_back(text);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string& dir = folder();
    std::vector<std::string_view> parts = split(text, 4);
    if (parts.size() == 1) {
        // The device list alone.
        parts = {text, "[Song]\nBPM=400\n[A]\nFile=A.trk\nDevice=KV\nChannel=3\n[B]\nFile=B.trk\nDevice=01\n",
                 "C3 Q 100|E3\nARP UPDOWN X\nG3 H 90\n$CC E VOL 0 127 16\nSYNC 1:0\nRESET",
                 "HIT\nM 1:0\nKEY C\nCC7 5\nJUMP 0:2\nC4 Q 80"};
    }
    while (parts.size() < 4) parts.push_back({});
    // All four files are written for every input, empty where a part is absent, so no text carries
    // over from the previous input.
    write(dir + "Song.Ini", parts[0]);
    write(dir + "Song.seq", parts[1]);
    write(dir + "A.trk", parts[2]);
    write(dir + "B.trk", parts[3]);

    CheckingHost host;
    dv::Sequencer seq(host, dv::CompileOptions{1 << 14, 1 << 12});
    seq.LoadSong(dir + "Song.seq", 44100);
    if (seq.SongState() != dv::kSongLoaded && seq.SongState() != dv::kSongNone) __builtin_trap();
    seq.RunSong();
    // At most 64 ticks of 256 frames, 16384 frames or about 0.37 s at 44100; a song that did not
    // start skips the loop.
    for (int32_t k = 0; k < 64 && seq.SongState() == dv::kSongRunning; ++k) {
        seq.SequencerTick(CheckingHost::kFrame);
        if (k == 20) {
            seq.MeasureJumpForward();
            seq.SetSongTempo(host.Tempo * 2);
        }
        if (k == 40) seq.MeasureJumpBack();
    }
    (void)seq.SequencerStatusText();
    seq.StopSong();
    return 0;
}
