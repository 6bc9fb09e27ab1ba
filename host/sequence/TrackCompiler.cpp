/*
 * Turns a track's prepared text lines into timed events by running them like a small program.
 * CompileTrack builds a TrackCompiler, whose Run passes line indexes to RunLine; each call returns
 * the index to run next, which is how loops, calls and returns jump. Block control is handled here
 * and other lines go to RunStatement, which leaves events in lineEvents_ and a step in step_.
 * RunLine then advances currentTime_, and PlaceLineEvents gives the events their times. blocks_,
 * active_ and condition_ carry nesting and IF state between lines. Finish must come last, because
 * it hands the complete list to InsertNoteOffs.
 */
#include "host/sequence/TrackCompiler.h"

#include "host/sequence/NoteOffPass.h"
#include "host/sequence/SeqTime.h"
#include "host/sequence/SequenceError.h"
#include "host/sequence/TrackCompilerState.h"
#include "host/sequence/TrackText.h"
#include "platform/os/AsciiText.h"

#include <algorithm>

namespace dv {

namespace {

// These characters are commands by themselves and need no blank after them: [64 reads as command [
// with word1 64 and no args.
bool IsCommandBracket(char c) {
    return c == '!' || c == '(' || c == '<' || c == '[' || c == '{';
}

} // namespace

std::vector<std::string> SplitStatementWords(std::string_view s) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            // Quotes with nothing between them still make a word, an empty one, so later arguments
            // keep their places.
            inWord = true;
        } else if (os::isBlank(c) && !quoted) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

// The cuts run from the right end inward: bar, time, then words. C3 12 100 / 24 | gives
// endsWithBar, timeText 24, rest 12 100, command C, word1 3, and args 12 and 100.
ParsedLine ParseLine(std::string_view line) {
    ParsedLine p;
    std::string_view s = os::trimmed(line);
    if (!s.empty() && s.back() == '|') {
        p.endsWithBar = true;
        s = os::trimmed(s.substr(0, s.size() - 1));
    }
    if (size_t slash = s.find('/'); slash != std::string_view::npos) {
        p.hasTime = true;
        p.timeText = std::string(os::trimmed(s.substr(slash + 1)));
        s = os::trimmed(s.substr(0, slash));
    }
    p.statement = std::string(s);
    auto blank = std::find_if(s.begin(), s.end(), os::isBlank);
    if (blank != s.end()) p.rest = std::string(os::trimmed(s.substr(blank - s.begin())));
    if (s.empty()) return p;

    if (IsCommandBracket(s[0])) {
        p.command = std::string(1, s[0]);
        p.word1 = std::string(os::trimmed(s.substr(1)));
        return p;
    }
    std::vector<std::string> words = SplitStatementWords(s);
    if (words.empty()) return p;
    for (size_t i = 1; i < words.size() && i <= 4; ++i) p.args[i - 1] = words[i];
    if (words.size() > 5) {
        // The sixth word takes the rest: the seventh joins it directly, later ones after a blank.
        std::string& a5 = p.args[4];
        a5 = words[5];
        for (size_t i = 6; i < words.size(); ++i) a5 += (i == 6 ? "" : " ") + words[i];
    }
    const std::string& w = words[0];
    // The first digit or minus ends the command: C#3 gives C# and 3, C-1 gives C and -1, and a
    // bare 60 gives an empty command with word1 60.
    size_t cut = w.find_first_of("0123456789-");
    if (cut == std::string::npos) {
        p.command = w;
    } else {
        p.command = w.substr(0, cut);
        p.word1 = w.substr(cut);
    }
    return p;
}

TrackCompiler::TrackCompiler(SongValues& song, TTrack& track, int32_t trackNumber,
                             std::vector<std::string>& lines, const CompileOptions& options)
    : song_(song), track_(track), trackNumber_(trackNumber), lines_(lines), options_(options) {
    channel_ = std::clamp(track.Channel, 0, 15);
    velocityOffset_ = track.Velocity;
    totalTranspose_ = int64_t(track.Transpose) + track.Shift + song.SongTranspose;
    shiftValue_ = track.Shift;
    offsetValue_ = track.Offset;
}

// Does not return. It also works while line_ is still null and for a line with no entry in
// LineNumbers; the message then has no line prefix.
void TrackCompiler::CompileError(const std::string& message) const {
    // The message quotes the track's text whole; a line beyond any real one is cut to an excerpt.
    std::string text = message;
    if (text.size() > kMaxErrorText) text = text.substr(0, kMaxErrorText) + "...";
    // Where in the track file: the line the failing statement came from, when the loader knows it.
    if (line_ != nullptr && lineIndex_ < track_.LineNumbers.size() && track_.LineNumbers[lineIndex_] > 0)
        text = "line " + std::to_string(track_.LineNumbers[lineIndex_]) + ": " + text;
    throw SequenceError(track_.FileName + "[" + std::to_string(trackNumber_) + "]: " + text);
}

const ParsedLine& TrackCompiler::Parsed(size_t index) {
    // A line is taken apart when it first runs: lines that never run cost a pointer.
    if (parsed_.size() < lines_.size()) parsed_.resize(lines_.size());
    // Each result has its own heap block, so line_ stays good when parsed_ is resized for an
    // appended line.
    if (!parsed_[index]) parsed_[index] = std::make_unique<ParsedLine>(ParseLine(lines_[index]));
    return *parsed_[index];
}

void TrackCompiler::Run() {
    size_t i = 0;
    while (!stopped_ && i < lines_.size()) i = RunLine(i);
    // A kick cue left on is closed at the end, so the display shows where the kick stops.
    if (pendingKick_ != nullptr && pendingKick_->KickOn && !lastWasKick_) {
        lines_.emplace_back("KICK OFF");
        RunLine(lines_.size() - 1);
    }
    Finish();
}

size_t TrackCompiler::RunLine(size_t index) {
    line_ = &Parsed(index);
    lineIndex_ = index;
    const ParsedLine& pl = *line_;
    if (++lineRuns_ > options_.MaxLineRuns) CompileError("Endless Loop: " + pl.rest);
    lastWasKick_ = false;
    lineEvents_.clear();

    step_ = 0;
    if (pl.hasTime && skipDepth_ == 0) step_ = Time(pl.timeText, 0, stretch_);
    lineAdvances_ = !pl.endsWithBar || pl.hasTime;

    args_ = pl.args;
    if (std::optional<int64_t> counter = LoopCounter())
        for (std::string& a : args_)
            if (a == "I") a = std::to_string(*counter);

    // Events belong at the line's start, but currentTime_ moves on before PlaceLineEvents runs, so
    // the start is kept apart.
    statementTime_ = currentTime_;
    UpdateVelocityRamp(currentTime_);

    size_t next = index + 1;
    const std::string& cmd = pl.command;
    if (!cmd.empty() && cmd[0] == '@') {
        // A label does nothing.
    } else if (cmd == "END" || cmd == "RETURN") {
        BlockEnd(cmd == "RETURN", next);
    } else if (cmd == "ELSE") {
        // Inside an array body being skipped the ELSE belongs to that body, not to the open block.
        if (skipDepth_ == 0) active_ = false;
    } else if (active_ != condition_) {
        // Skipped.
    } else if (skipDepth_ > 0) {
        // Nested blocks in a skipped array body are counted, so that their END does not close the
        // body early.
        if (cmd == "IF" || cmd == "REPEAT") ++skipDepth_;
    } else if (cmd == "IF") {
        RunIf();
    } else if (cmd == "REPEAT") {
        RunRepeat(index);
    } else if (cmd == "ARRAY") {
        RunArray(index);
    } else if (cmd == "RECORD") {
        RunRecord(index, next);
    } else if (cmd == "CALL") {
        RunCall(index, next);
    } else {
        RunStatement();
    }

    // While a pattern is recorded the song time stands still; the steps go into the pattern
    // entries instead.
    if (!recording_) currentTime_ = CheckTime(currentTime_ + step_);
    PlaceLineEvents();
    return next;
}

std::optional<int64_t> TrackCompiler::LoopCounter() const {
    // IF and CALL entries hold no counter: "I" reads the innermost loop around them.
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
        if (it->kind == BlockKind::Repeat || it->kind == BlockKind::Record) return it->counter;
    return std::nullopt;
}

// An END closes a skipped array body first, then a recording, and only then the top of blocks_.
// With nothing open, END stops the track and RETURN does nothing.
void TrackCompiler::BlockEnd(bool isReturn, size_t& next) {
    if (skipDepth_ > 0) {
        --skipDepth_;
        return;
    }
    if (recording_) {
        recording_ = false;
        return;
    }
    if (blocks_.empty()) {
        if (!isReturn) stopped_ = true;
        return;
    }
    // b refers into blocks_, so what is needed from it must be read before pop_back.
    BlockEntry& b = blocks_.back();
    switch (b.kind) {
    case BlockKind::Call:
        active_ = b.savedActive;
        condition_ = b.savedCondition;
        next = size_t(b.returnLine) + 1;
        blocks_.pop_back();
        break;
    case BlockKind::If:
        if (isReturn) CompileError("Invalid Return");
        active_ = b.savedActive;
        condition_ = b.savedCondition;
        blocks_.pop_back();
        break;
    case BlockKind::Record:
    case BlockKind::Repeat:
        // The test comes after the body, so a loop runs at least once. With counter 1, end 3 and
        // step 1 the body sees 1, 2 and 3; at 4 the entry is popped.
        b.counter += b.step;
        if ((b.step > 0 && b.counter <= b.end) || (b.step < 0 && b.counter >= b.end)) {
            next = size_t(b.startLine) + 1;
        } else {
            if (b.kind == BlockKind::Record) next = size_t(b.returnLine) + 1;
            blocks_.pop_back();
        }
        break;
    }
}

// The limit also stops a label that keeps calling itself, since each level holds an entry.
void TrackCompiler::PushBlock(const BlockEntry& entry, const char* kindName) {
    if (blocks_.size() >= kMaxBlocks)
        CompileError(std::string("Stack Full for ") + kindName + ": " + line_->rest);
    blocks_.push_back(entry);
}

void TrackCompiler::RunIf() {
    const bool negate = Arg(1) == "NOT";
    const std::string& word = negate ? Arg(2) : Arg(1);
    bool value;
    if (word == "STRICT")
        value = strict_;
    else if (word == "TRUE")
        value = true;
    else if (word == "FALSE")
        value = false;
    else
        value = song_.SongOptions.Contains(word);
    BlockEntry e;
    e.kind = BlockKind::If;
    e.savedActive = active_;
    e.savedCondition = condition_;
    PushBlock(e, "If");
    // A line runs when active_ equals condition_. IF makes active_ true, so its lines run if the
    // test held; ELSE makes it false, so the lines after it run if the test failed.
    condition_ = negate ? !value : value;
    active_ = true;
}

void TrackCompiler::RunRepeat(size_t index) {
    const int64_t from = Int(Arg(1), 0);
    int64_t to = Int(Arg(2), 0);
    int64_t step = Int(Arg(3), 0);
    if (to == 0) to = 1;
    if (step == 0) step = 1;
    // Turns the step so that it leads from the first value to the last. From 5 with end 0 and step
    // 0, the end becomes 1 and the step -1, so the body sees 5, 4, 3, 2, 1.
    if ((step > 0 && to < from) || (step < 0 && to > from)) step = -step;
    BlockEntry e;
    e.kind = BlockKind::Repeat;
    e.savedActive = active_;
    e.savedCondition = condition_;
    e.startLine = static_cast<int32_t>(index);
    e.counter = from;
    e.end = to;
    e.step = step;
    PushBlock(e, "Repeat");
}

void TrackCompiler::RunArray(size_t index) {
    const std::string& name = Arg(1);
    if (name.empty()) CompileError("Invalid Array: " + line_->rest);
    // Only the place is stored; the body is skipped now and run by RECORD, which therefore needs
    // the ARRAY line to have run earlier. A repeated name takes the newer line.
    arrays_[os::upperAscii(name)] = static_cast<int32_t>(index);
    skipDepth_ = 1;
}

void TrackCompiler::RunRecord(size_t index, size_t& next) {
    if (!Arg(1).empty()) recordName_ = Arg(1);
    const std::string& name = recordName_;
    const auto it = name.empty() ? arrays_.end() : arrays_.find(os::upperAscii(name));
    if (it == arrays_.end()) CompileError("Invalid Record: " + line_->rest);
    int64_t count = Int(Arg(2), 0);
    if (count == 0) count = 1;
    BlockEntry e;
    e.kind = BlockKind::Record;
    e.savedActive = active_;
    e.savedCondition = condition_;
    e.startLine = it->second;
    e.counter = 1;
    e.end = count;
    e.step = 1;
    e.returnLine = static_cast<int32_t>(index);
    PushBlock(e, "Record");
    next = size_t(it->second) + 1;
}

void TrackCompiler::RunCall(size_t index, size_t& next) {
    const std::string& label = Arg(1);
    if (label.empty()) return;
    if (!labelsBuilt_) {
        // The key is a line's whole text, so a label line must hold nothing else, and of equal
        // lines the first is kept. An empty or unknown label makes CALL do nothing.
        for (size_t i = 0; i < lines_.size(); ++i) labels_.emplace(os::upperAscii(lines_[i]), i);
        labelsBuilt_ = true;
    }
    auto it = labels_.find(os::upperAscii(label));
    if (it == labels_.end()) return;
    BlockEntry e;
    e.kind = BlockKind::Call;
    e.savedActive = active_;
    e.savedCondition = condition_;
    e.returnLine = static_cast<int32_t>(index);
    PushBlock(e, "Call");
    // Equal flags let the called lines run; the caller's flags come back from the entry at END or
    // RETURN.
    active_ = false;
    condition_ = false;
    next = it->second + 1;
}

void TrackCompiler::UpdateVelocityRamp(int64_t now) {
    if (!rampActive_ || rampStep_ == 0) return;
    if ((rampStep_ > 0 && rampValue_ >= rampEnd_) || (rampStep_ < 0 && rampValue_ <= rampEnd_)) {
        rampActive_ = false;
        return;
    }
    if (rampNextTime_ < now) {
        // Rounded up, so a step falls as soon as time passes rampNextTime_: with period 10, next
        // time 0 and now 25 this is (25 + 9) / 10 = 3 steps, and the next time becomes 30.
        int64_t steps = (now - rampNextTime_ + rampPeriod_ - 1) / rampPeriod_;
        // Stop at the first value at or past the end, however far the time has moved.
        const int64_t toEnd = (rampEnd_ - rampValue_ + rampStep_ - (rampStep_ > 0 ? 1 : -1)) / rampStep_;
        // toEnd is rounded up too, so the value may pass the end: from 0 to 10 by 4 takes 3 steps
        // and stops at 12.
        steps = std::min(steps, toEnd);
        rampNextTime_ += steps * rampPeriod_;
        rampValue_ += steps * rampStep_;
    }
    velocityOffset_ = rampValue_;
}

void TrackCompiler::PlaceLineEvents() {
    const int64_t shift = latencyValue_ + delay_ + offsetValue_;
    for (LineEvent& le : lineEvents_) {
        const bool noteOn = IsNoteOn(le.event.Message);
        // A note-on counts as two, which keeps room for the note-off that the final pass adds.
        if (int64_t(events_.size()) + noteOnCount_ + (noteOn ? 2 : 1) > options_.MaxEvents)
            CompileError("Too Many Events");
        le.event.Time = static_cast<int32_t>(CheckTime(std::max<int64_t>(statementTime_ + shift, 0)));
        int32_t offTime = 0;
        if (noteOn) {
            offTime = static_cast<int32_t>(CheckTime(std::max<int64_t>(le.offTime + shift, 0)));
            ++noteOnCount_;
        }
        events_.push_back(std::move(le.event));
        // offTimes_ runs parallel to events_; for anything but a note-on it holds 0.
        offTimes_.push_back(offTime);
    }
    lineEvents_.clear();
}

void TrackCompiler::Finish() {
    song_.SongLength = static_cast<int32_t>(std::max<int64_t>(song_.SongLength, currentTime_));
    const TDevice* device = track_.Device >= 0 && size_t(track_.Device) < song_.Devices.size()
                                ? &song_.Devices[size_t(track_.Device)]
                                : nullptr;
    InsertNoteOffs(events_, offTimes_, strict_, device);
}

// Holding times within plus or minus INT32_MAX makes the later narrowing casts lossless. line_
// must be set, because the message quotes it.
int64_t TrackCompiler::CheckTime(int64_t value) const {
    if (value > INT32_MAX || value < -int64_t(INT32_MAX)) CompileError("Invalid Time: " + line_->statement);
    return value;
}

void CompileTrack(SongValues& song, TTrack& track, int32_t trackNumber, std::vector<std::string>& lines,
                  const CompileOptions& options) {
    // Filled again only after Run returns, so an error leaves the list empty. Settings already
    // written to song and track are not undone.
    track.Events.clear();
    TrackCompiler compiler(song, track, trackNumber, lines, options);
    try {
        compiler.Run();
    } catch (const SeqParseError& e) {
        // Number texts are read through the compiler's helpers; this only guards a missed one.
        throw SequenceError(track.FileName + "[" + std::to_string(trackNumber) + "]: " + e.what());
    }
    track.Events = std::move(compiler.events());
}

} // namespace dv
