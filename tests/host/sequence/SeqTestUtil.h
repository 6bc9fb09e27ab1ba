#pragma once
// Compiling small track texts in tests: 44100 Hz, 125 beats per minute (882 samples per clock).

#include "host/sequence/EventText.h"
#include "host/sequence/SequenceError.h"
#include "host/sequence/TrackCompiler.h"
#include "host/sequence/TrackText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::test {

constexpr int32_t kClock = 882;
constexpr int32_t kQ = 24 * kClock;   // 21168
constexpr int32_t kE = 12 * kClock;   // 10584
constexpr int32_t kBar = 96 * kClock; // 84672

struct Compiled {
    SongValues song;
    TTrack track;
    std::vector<std::string> lines;

    std::vector<std::string> Text() const {
        std::vector<std::string> out;
        for (const TEvent& e : track.Events) out.push_back(FormatEventLine(e));
        return out;
    }
};

using Setup = std::function<void(SongValues&, TTrack&)>;

inline void Prepare(Compiled& c, std::string_view text, const Setup& setup) {
    c.song.SetTiming(44100, 125);
    c.song.Random.Seed(1);
    c.track.FileName = "T.TRK";
    c.track.SectionName = "DRUMS";
    c.track.Device = 0;
    if (setup) setup(c.song, c.track);
    c.lines = PrepareTrackText(text);
}

// Compiles text; a compile error fails the test.
inline Compiled Compile(std::string_view text, const Setup& setup = {}, const CompileOptions& options = {}) {
    Compiled c;
    Prepare(c, text, setup);
    try {
        CompileTrack(c.song, c.track, 1, c.lines, options);
    } catch (const SequenceError& e) {
        ADD_FAILURE() << "unexpected error: " << e.what();
    }
    return c;
}

// The error text of a compile that must fail ("" when it does not).
inline std::string CompileErrorOf(std::string_view text, const Setup& setup = {},
                                  const CompileOptions& options = {}) {
    Compiled c;
    Prepare(c, text, setup);
    try {
        CompileTrack(c.song, c.track, 1, c.lines, options);
    } catch (const SequenceError& e) {
        EXPECT_TRUE(c.track.Events.empty());
        return e.what();
    }
    return "";
}

// The events as text lines, note-offs included.
inline std::vector<std::string> Events(std::string_view text, const Setup& setup = {}) {
    return Compile(text, setup).Text();
}

// Only the lines whose bytes start with prefix (e.g. "B0" for controllers, "90" for notes on channel 1).
inline std::vector<std::string> EventsWith(std::string_view text, std::string_view prefix,
                                           const Setup& setup = {}) {
    std::vector<std::string> out;
    for (const std::string& s : Events(text, setup)) {
        size_t comma = s.find(", ");
        if (s.compare(comma + 2, prefix.size(), prefix) == 0) out.push_back(s);
    }
    return out;
}

} // namespace dv::test
