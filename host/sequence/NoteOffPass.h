#pragma once
// The pass after a track's last line that puts a note-off behind every note-on.

#include "host/sequence/SeqEvent.h"
#include "host/sequence/SeqSong.h"

#include <cstdint>
#include <vector>

namespace dv {

// For every note-on with velocity > 0 in list order, a note-off (NoteOffOf the device) is inserted:
// after the events that follow the note-on with a time below its note-off time (offTimes[i] for
// events[i]); in strict mode no later than just before the next note-on of the same channel and
// note, taking that note-on's time; then after the note-ons with velocity 0 at exactly that time.
// Runs in O(n log n) so that long notes over many events cost no more than short ones.
void InsertNoteOffs(std::vector<TEvent>& events, const std::vector<int32_t>& offTimes, bool strict,
                    const TDevice* device);

} // namespace dv
