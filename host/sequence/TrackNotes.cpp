// Notes, rests, pattern recording and the step lines that play patterns.

#include "common/Numbers.h"
#include "host/sequence/SeqTime.h"
#include "host/sequence/TrackCompilerState.h"

#include <algorithm>

namespace dv {

namespace {

struct NoteNameValue {
    std::string_view name;
    int32_t semitone;
};

// Spellings must match exactly; CB, FB, E# and B# have no entry, so RunNote refuses them as
// commands.
constexpr NoteNameValue kNoteNames[] = {
    {"C", 0},  {"C#", 1}, {"DB", 1}, {"D", 2},  {"D#", 3}, {"EB", 3},  {"E", 4},   {"F", 5},  {"F#", 6},
    {"GB", 6}, {"G", 7},  {"G#", 8}, {"AB", 8}, {"A", 9},  {"A#", 10}, {"BB", 10}, {"B", 11},
};

bool AllUnderscores(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '_'; });
}

// Stops at 1, because a note-on with velocity 0 counts as a note-off in MIDI.
int64_t ClampVelocity(int64_t v) {
    return std::clamp<int64_t>(v, 1, 127);
}

} // namespace

std::optional<int32_t> TrackCompiler::NoteName(std::string_view name) const {
    for (const NoteNameValue& n : kNoteNames)
        if (n.name == name) return n.semitone;
    return std::nullopt;
}

// Octave, length and velocity carry over to later notes, and they are updated even when this line
// plays nothing.
void TrackCompiler::RunNote() {
    const ParsedLine& pl = *line_;
    if (!pl.word1.empty()) octave_ = std::clamp(Int(pl.word1, 0), -2, 8);
    defaultLength_ = Time(Arg(1), static_cast<int32_t>(defaultLength_), stretch_);

    const std::string& velocityText = Arg(2);
    if (!velocityText.empty() && velocityText != "-") {
        std::string_view v = velocityText;
        v = v.substr(0, v.find('*')); // a "*" and what follows have no effect
        if (size_t hash = v.find('#'); hash != std::string_view::npos) {
            const int64_t range = Int(v.substr(hash + 1), 0);
            const int64_t base = hash == 0 ? noteVelocity_ : Int(v.substr(0, hash), 0);
            // 80#20 gives 80 - 10 plus a random part drawn with range 20. The result is stored, so
            // #20 alone varies the last value and can drift from note to note.
            noteVelocity_ = base - range / 2 + song_.Random.Between0And(range);
        } else if (!v.empty()) {
            noteVelocity_ = Int(v, 0);
        }
    }

    int32_t semitone = 0;
    if (std::optional<int32_t> n = NoteName(pl.command)) {
        semitone = *n;
    } else if (int32_t number = 0; !pl.command.empty() && mv::TryParseInt(pl.command, number)) {
        semitone = number;
    } else {
        CompileError("Invalid Command: " + pl.statement);
    }
    // A zero length plays nothing and adds no step. The name was checked first, so an unknown word
    // still fails.
    if (defaultLength_ <= 0) return;

    // Octave -2 starts at note 0, so C3 is (3 + 2) * 12 + 0 = 60.
    const int64_t written = (int64_t(octave_) + 2) * 12 + semitone;
    const int64_t note = written + totalTranspose_;
    if (note < 0 || note > 127) CompileError("Invalid Note: " + pl.statement);
    // A negative velocity is absolute: -90 plays at 90 whatever the velocity offset is.
    const bool absolute = noteVelocity_ < 0;
    const int64_t velocity = ClampVelocity(absolute ? -noteVelocity_ : noteVelocity_ + velocityOffset_);
    // A note whose line ends with a bar and has no time leaves the step at 0, so the next line
    // starts together with it, as in a chord.
    if (lineAdvances_ && step_ == 0) step_ = defaultLength_;

    if (recording_) {
        // Entries past kMaxPattern are dropped without an error.
        if (pattern_.size() < kMaxPattern) {
            PatternEntry e;
            e.isNote = true;
            e.channel = channel_;
            e.note = written;
            e.velocity = absolute ? -noteVelocity_ : noteVelocity_;
            e.absoluteVelocity = absolute;
            e.length = defaultLength_;
            e.step = step_;
            pattern_.push_back(e);
        }
        return;
    }
    // The gate changes how long the note sounds, not the step: length 200 at gate 50 ends after
    // 100.
    EmitNote(PackMessage(0x90 | channel_, static_cast<int>(note), static_cast<int>(velocity)),
             CheckTime(currentTime_ + RoundDiv(defaultLength_ * gate_, 100)));
}

void TrackCompiler::RunRest() {
    defaultLength_ = Time(Arg(1), static_cast<int32_t>(defaultLength_), stretch_);
    // Unlike a note, a rest advances even when its line ends with a bar.
    if (step_ == 0) step_ = defaultLength_;
    if (recording_ && pattern_.size() < kMaxPattern) {
        PatternEntry e;
        e.length = defaultLength_;
        e.step = step_;
        pattern_.push_back(e);
    }
}

void TrackCompiler::RunBegin() {
    recording_ = true;
    pattern_.clear();
    defaultLength_ = Time(Arg(1), static_cast<int32_t>(defaultLength_), stretch_);
    patternBase_ = defaultLength_;
    // Steps cycle from entry 2 on. In a longer pattern entry 1 is reached only by the digit 0.
    patternCursor_ = 2;
}

// Returns false when the line is not a step. Each underscore adds one more length: *__ has extra
// 2, while 3__ arrives in word1 with an empty command.
bool TrackCompiler::RunStep() {
    const ParsedLine& pl = *line_;
    const std::string& cmd = pl.command;
    char kind;
    int64_t extra;
    if (!cmd.empty() && (cmd[0] == '*' || cmd[0] == '\\' || cmd[0] == '.') && pl.word1.empty() &&
        AllUnderscores(std::string_view(cmd).substr(1))) {
        kind = cmd[0];
        extra = static_cast<int64_t>(cmd.size()) - 1;
    } else if (cmd.empty() && !pl.word1.empty() && pl.word1[0] >= '0' && pl.word1[0] <= '9' &&
               AllUnderscores(std::string_view(pl.word1).substr(1))) {
        kind = pl.word1[0];
        extra = static_cast<int64_t>(pl.word1.size()) - 1;
    } else {
        return false;
    }
    // Without a recorded pattern the line is accepted and does nothing.
    if (pattern_.empty()) return true;

    const int64_t count = static_cast<int64_t>(pattern_.size());
    if (kind == '.') {
        // A dot waits without playing or moving the cursor; .__ takes three times the length set
        // by BEGIN.
        step_ = CheckTime(patternBase_ * (extra + 1));
        return true;
    }
    bool useStepVelocity = false;
    if (kind >= '0' && kind <= '9') {
        // Digits count from 0: 3 picks entry 4, and a digit past the end picks the last entry.
        patternCursor_ = std::min<int64_t>(kind - '0' + 1, count);
        useStepVelocity = stepVelocity_ != 0;
    }
    // The cursor may point past a short pattern (BEGIN sets 2); it plays the nearest entry.
    patternCursor_ = std::clamp<int64_t>(patternCursor_, 1, count);
    PlayPatternEntry(pattern_[size_t(patternCursor_ - 1)], extra, useStepVelocity);
    if (kind == '\\') {
        if (--patternCursor_ < 2) patternCursor_ = count;
    } else {
        if (++patternCursor_ > count) patternCursor_ = 2;
    }
    return true;
}

void TrackCompiler::PlayPatternEntry(const PatternEntry& entry, int64_t extra, bool useStepVelocity) {
    const int64_t length = CheckTime(RoundDiv(entry.length * stretch_, 100) + extra * entry.length);
    // Replaces any step taken from the line's own time suffix.
    step_ = CheckTime(entry.step * stretch_ / 100 + extra * entry.step);
    if (!entry.isNote) return;
    // A transpose changed since recording can push the note out of range; it is clamped here,
    // where RunNote would fail.
    const int64_t note = std::clamp<int64_t>(entry.note + totalTranspose_, 0, 127);
    int64_t velocity;
    if (useStepVelocity)
        velocity = stepVelocity_ + velocityOffset_;
    else
        velocity = entry.absoluteVelocity ? entry.velocity : entry.velocity + velocityOffset_;
    EmitNote(
        PackMessage(0x90 | entry.channel, static_cast<int>(note), static_cast<int>(ClampVelocity(velocity))),
        CheckTime(currentTime_ + RoundDiv(length * gate_, 100)));
}

} // namespace dv
