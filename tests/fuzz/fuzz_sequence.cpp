// Compiles arbitrary text as a track file with small limits, and checks what comes out: times,
// data bytes, and every system-exclusive message whole (F0, data below 0x80, F7) and fitting the
// engine's event record.

#include "host/audio/QueueEventRecord.h"
#include "host/sequence/EventText.h"
#include "host/sequence/SequenceError.h"
#include "host/sequence/TrackCompiler.h"
#include "host/sequence/TrackText.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks a few song settings, the rest is the track file.
    const uint8_t flags = size > 0 ? data[0] : 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size > 0) text.remove_prefix(1);

    dv::SongValues song;
    song.SetTiming(flags & 1 ? 48000 : 44100, flags & 2 ? 60 : 125);
    song.Random.Seed(flags);
    song.SongOptions = {"FILL"};
    song.Devices[1].NoteOffStyle = (flags & 4) != 0;
    dv::TTrack track;
    track.FileName = "FUZZ.TRK";
    track.Device = 0;
    track.Transpose = flags & 8 ? 12 : 0;
    std::vector<std::string> lines = dv::PrepareTrackText(text);
    try {
        dv::CompileTrack(song, track, 1, lines, dv::CompileOptions{1 << 16, 1 << 14});
    } catch (const dv::SequenceError&) {
        if (!track.Events.empty()) __builtin_trap();
        return 0;
    }
    dv::QueueEventRecord record;
    dv::InitQueueRecord(record);
    for (const dv::TEvent& e : track.Events) {
        if (e.Time < 0) __builtin_trap();
        if (!e.SysEx.empty()) {
            if (e.SysEx.size() < 2 || e.SysEx.front() != 0xF0 || e.SysEx.back() != 0xF7) __builtin_trap();
            for (size_t i = 1; i + 1 < e.SysEx.size(); ++i)
                if (e.SysEx[i] >= 0x80) __builtin_trap();
            // Every compiled System Exclusive message fits the engine's event record.
            if (!dv::FillInlineSysEx(record, {e.SysEx.data() + 1, e.SysEx.size() - 2}, 0)) __builtin_trap();
        } else if (!e.Procedure) {
            for (int i = 1; i < dv::MessageLength(e.Message); ++i)
                if ((e.Message >> (8 * i) & 0x80) != 0 && dv::MessageStatus(e.Message) < 0xF0)
                    __builtin_trap();
        }
        (void)dv::FormatEventLine(e);
    }
    if (song.StartPosition < 0 || song.SongLength < 0) __builtin_trap();
    return 0;
}
