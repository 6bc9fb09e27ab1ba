#pragma once
// The compile state of one track (internal to the compiler's sources).

#include "host/sequence/SeqEvent.h"
#include "host/sequence/SeqSong.h"
#include "host/sequence/TrackCompiler.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dv {

// A line split into its parts once; "I" arguments are put in each time the line runs.
struct ParsedLine {
    std::string statement; // without a trailing "|" and the time suffix
    std::string timeText;
    bool hasTime = false;
    bool endsWithBar = false;
    std::string rest; // the text after the statement's first blank
    std::string command;
    std::string word1;
    std::array<std::string, 5> args;
};

ParsedLine ParseLine(std::string_view line);

// Words split at runs of blanks; a double quote switches quoting on and off and is dropped.
std::vector<std::string> SplitStatementWords(std::string_view s);

enum class BlockKind : uint8_t { Call, If, Record, Repeat };

struct BlockEntry {
    BlockKind kind = BlockKind::If;
    bool savedActive = false;
    bool savedCondition = false;
    int32_t startLine = 0;
    int64_t counter = 0;
    int64_t end = 0;
    int64_t step = 0;
    int32_t returnLine = 0;
};

// A recorded pattern entry; notes keep their written pitch and velocity so that playback applies
// the transpose and velocity offset once.
struct PatternEntry {
    bool isNote = false;
    int32_t channel = 0;
    int64_t note = 0;
    int64_t velocity = 0;
    bool absoluteVelocity = false;
    int64_t length = 0;
    int64_t step = 0;
};

class TrackCompiler {
public:
    TrackCompiler(SongValues& song, TTrack& track, int32_t trackNumber, std::vector<std::string>& lines,
                  const CompileOptions& options);
    // Compiles every line and runs the note-off pass; the events are left in events().
    void Run();
    std::vector<TEvent>& events() { return events_; }

private:
    static constexpr size_t kMaxBlocks = 64;
    static constexpr size_t kMaxPattern = 255;
    // Longer than any real line: an ordinary message is quoted whole; only a runaway one is cut.
    static constexpr size_t kMaxErrorText = 1024;

    struct LineEvent {
        TEvent event;
        int64_t offTime = 0; // note-ons: the note-off time before placement
    };

    // Frame (TrackCompiler.cpp).
    [[noreturn]] void CompileError(const std::string& message) const;
    const ParsedLine& Parsed(size_t index);
    size_t RunLine(size_t index);
    void BlockEnd(bool isReturn, size_t& next);
    void PushBlock(const BlockEntry& entry, const char* kindName);
    void RunIf();
    void RunRepeat(size_t index);
    void RunArray(size_t index);
    void RunRecord(size_t index, size_t& next);
    void RunCall(size_t index, size_t& next);
    std::optional<int64_t> LoopCounter() const;
    void UpdateVelocityRamp(int64_t now);
    void PlaceLineEvents();
    void Finish();

    // Statements (TrackStatements.cpp, TrackNotes.cpp).
    void RunStatement();
    bool RunSetting(std::string_view cmd);
    bool RunMessage(std::string_view cmd);
    bool RunSysEx(std::string_view cmd);
    bool RunProcedure(std::string_view cmd);
    bool RunRamp(std::string_view cmd);
    bool RunCue(std::string_view cmd);
    void RunVelocityRamp();
    void RunNote();
    void RunRest();
    void RunBegin();
    bool RunStep();
    void PlayPatternEntry(const PatternEntry& entry, int64_t extra, bool useStepVelocity);

    // Helpers.
    int32_t Time(std::string_view text, int32_t previous, int32_t stretch,
                 bool negativesAllowed = false) const;
    int32_t Int(std::string_view text, int32_t def) const;
    int64_t Clocks(std::string_view text) const;
    float Float(std::string_view text, float def) const;
    int32_t NoteNumber(std::string_view text) const;
    int32_t ControllerNumber(std::string_view text) const;
    int32_t ParsePort(std::string_view text) const;
    std::optional<int32_t> NoteName(std::string_view name) const;
    int64_t CheckTime(int64_t value) const;
    void CheckStep(int64_t start, int64_t end, int64_t step) const;
    int64_t QuarterFloor() const;
    void Emit(int32_t message);
    void EmitNote(int32_t message, int64_t offTime);
    void EmitSysEx(std::vector<uint8_t> bytes);
    TProcedure& EmitProcedure(ProcedureClass c);
    const std::string& Arg(int n) const { return args_[n - 1]; }

    SongValues& song_;
    TTrack& track_;
    int32_t trackNumber_;
    std::vector<std::string>& lines_;
    CompileOptions options_;

    std::vector<std::unique_ptr<ParsedLine>> parsed_;
    std::unordered_map<std::string, size_t> labels_;
    bool labelsBuilt_ = false;

    // The line being run.
    const ParsedLine* line_ = nullptr;
    size_t lineIndex_ = 0; // of line_ in lines_
    std::array<std::string, 5> args_;
    bool lineAdvances_ = true;
    bool lastWasKick_ = false;
    std::vector<LineEvent> lineEvents_;

    // Compile state.
    int64_t currentTime_ = 0;
    int64_t statementTime_ = 0;
    int64_t step_ = 0;
    int32_t channel_ = 0;
    int64_t velocityOffset_ = 0;
    int64_t noteVelocity_ = 100;
    int32_t octave_ = 3;
    int64_t defaultLength_ = 6; // samples; read as whole clocks this gives a silent first note
    int64_t gate_ = 100;
    int32_t stretch_ = 100;
    int64_t totalTranspose_ = 0;
    int64_t shiftValue_ = 0;
    int64_t delay_ = 0;
    int64_t offsetValue_ = 0;
    int64_t latencyValue_ = 0;
    bool strict_ = false;
    bool active_ = false;
    bool condition_ = false;
    int32_t skipDepth_ = 0;
    bool stopped_ = false;
    std::vector<BlockEntry> blocks_;
    std::unordered_map<std::string, int32_t> arrays_; // upper-case name: its line
    std::string recordName_;

    std::array<int32_t, 3> bracketControllers_ = {1, 2, 10};
    int64_t stepVelocity_ = 0;
    bool recording_ = false;
    std::vector<PatternEntry> pattern_;
    int64_t patternBase_ = 0;
    int64_t patternCursor_ = 0;
    TProcedure* pendingHit_ = nullptr;
    TProcedure* pendingKey_ = nullptr;
    TProcedure* pendingKick_ = nullptr;

    // Velocity ramp.
    bool rampActive_ = false;
    int64_t rampNextTime_ = 0;
    int64_t rampPeriod_ = 0;
    int64_t rampValue_ = 0;
    int64_t rampEnd_ = 0;
    int64_t rampStep_ = 1;

    int64_t lineRuns_ = 0;
    int64_t noteOnCount_ = 0;
    std::vector<TEvent> events_;
    std::vector<int32_t> offTimes_;
};

} // namespace dv
