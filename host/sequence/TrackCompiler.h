#pragma once
// Compiles one track's prepared lines into its event list.

#include "host/sequence/SeqSong.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dv {

// Bounds that keep any input from running away: a compile fails with "Endless Loop: " once this many
// lines have run (loops included), and with "Too Many Events" past this many events (note-offs
// included).
struct CompileOptions {
    int64_t MaxLineRuns = int64_t(1) << 24;
    int64_t MaxEvents = int64_t(1) << 20;
};

// Compiles lines (prepared by PrepareTrackText, may grow by an appended "KICK OFF") into
// track.Events; sets song.SongLength, song.StartPosition (GOTO), song.SongOptions (OPTION, UNDEF),
// song.AnySolo, the track's Mute, Solo and Device. Random choices come from song.Random.
// Throws SequenceError "<file>[<trackNumber>]: <message>" on the first error; the track's events
// are then left empty.
void CompileTrack(SongValues& song, TTrack& track, int32_t trackNumber, std::vector<std::string>& lines,
                  const CompileOptions& options = {});

} // namespace dv
