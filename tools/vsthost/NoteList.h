// The notes that the test host plays: parsed from a short text on the command line or a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vsthost {

struct Note {
    int key = 60;       // MIDI note number 0..127
    int velocity = 100; // 1..127
    double start = 0.0; // seconds
    double end = -1.0;  // seconds; below 0: held to the end of the render
    int channel = 0;    // 0..15
};

// Entries separated by commas, blanks or line ends; a "#" at the start of a word comments
// out the rest of the line.
//   key[:velocity][@start[-end]][/channel]
// key is a number (60) or a name (C4, F#3, Bb2; C4 = 60); times are seconds; channel is 1..16.
// Example: "C4 E4:90 G4@0.5-2 72/2". Returns false and says why in error on the first bad entry.
bool parseNoteList(std::string_view text, std::vector<Note>& notes, std::string& error);

// A note name or number as a key, -1 when it is neither or outside 0..127.
int parseKey(std::string_view text);

} // namespace vsthost
