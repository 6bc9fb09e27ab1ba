#pragma once
// The project file (".dvp"): an ini text with one section per slot ("Synthesizer", "FX1", "FX2":
// the plug-in's file, its state blob in hexadecimal lines, its window), [Global] (active slot,
// tempo, levels, song, ...) and optionally [Configuration]. This unit writes and reads the text;
// applying it to the host is the host's.
#include "common/IniFiles.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

constexpr size_t kProjectDataLine = 512;    // hexadecimal digits per Data line
constexpr int32_t kMaxProjectLines = 65536; // Data lines read at most (a 16 MB blob)

struct ProjectSlotRecord {
    std::string Plugin;
    std::vector<uint8_t> Blob;
    bool HasWindow = false;
    int32_t Left = 0, Top = 0;
    bool Visible = false;
};

struct ProjectGlobalRecord {
    int32_t ActiveSlot = 0;
    bool ClockFollow = false;
    double Tempo = 125.0;
    float TempoSmooth = 0.0f;
    int32_t SampleRate = 0; // written when above 0
    std::array<float, 5> Levels{0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    std::string Song; // as the key stores it
    int32_t AutoStart = 0;
};

// "Synthesizer", "FX1", "FX2".
std::string ProjectSectionName(int32_t slot);

// The slot sections and [Global], one line each; the configuration lines follow them.
std::vector<std::string> ProjectLines(const std::array<ProjectSlotRecord, 3>& slots,
                                      const ProjectGlobalRecord& global);
// Data1..DataN of 512 upper-case digits (the last shorter), Count and Size.
void AppendBlobLines(std::vector<std::string>& lines, std::span<const uint8_t> blob);
// The Song key: without folder when it lies in the project's folder, without ".seq".
std::string SongKeyValue(const std::string& songFile, const std::string& projectFolder);
// The song file a Song key names: a name without folder in the project's folder, ".seq" added.
std::string SongFileOfKey(const std::string& key, const std::string& projectFolder);
// Replaces the whole file by the lines once the new text is complete.
bool WriteProjectFile(const std::string& fileName, const std::vector<std::string>& lines);

// A slot's blob as stored: the joined Data lines and the Size they must have. Count is bounded, so
// a huge Count cannot keep the reader busy.
struct ProjectBlobText {
    std::string Text;
    int64_t Size = 0;
    bool Stored = false; // the section has Count, Size or Data lines
};
ProjectBlobText ReadBlobText(const mv::XIniFile& ini, const std::string& section);
// The synthesizer's blob with an [Extender] section's state appended, as older set-ups stored it.
void AppendExtender(const mv::XIniFile& ini, ProjectBlobText& blob);
// Strict hexadecimal pairs whose count matches Size; false for anything else.
bool DecodeProjectBlob(std::string_view text, int64_t size, std::vector<uint8_t>& bytes);

// What [Global] Tempo and TempoScale mean for the host.
struct ProjectTempo {
    bool ClockFollow = false;
    double HostTempo = 125.0; // the tempo the plug-ins are told
    double SongTempo = 125.0; // HostTempo of the sequencer (0: follow the clock)
    double TempoScale = 1.0;  // the speed factor behind the time information
    bool Modified = false;
    std::string FieldText;
};
ProjectTempo ResolveProjectTempo(double tempo, double tempoScale);

// [Global] as the reader takes it; absent keys keep what the host has (its tempo and levels).
struct ProjectGlobals {
    int32_t ActiveSlot = 0;     // 0..2
    bool Configuration = false; // the project carries the configuration
    std::string SongFile;       // "" none
    int32_t AutoStart = 0;
    int32_t SampleRate = 0; // above 0: the project's rate
    ProjectTempo Tempo;
    double TempoSmooth = 0.0;
    int32_t Frame = 0;
    std::array<float, 5> Levels{};
};
ProjectGlobals ReadProjectGlobals(const mv::XIniFile& ini, double currentTempo,
                                  const std::array<float, 5>& currentLevels,
                                  const std::string& projectFolder);

// A slot's section: its plug-in, its window and its blob (valid false: "Invalid project").
struct ProjectSlotData {
    std::string Plugin;
    int32_t Left = -1, Top = -1, Visible = 0;
    bool HasBlob = false;
    bool BlobValid = true;
    std::vector<uint8_t> Blob;
};
ProjectSlotData ReadProjectSlot(const mv::XIniFile& ini, int32_t slot);

// Is this the text of a project? Ini text with at least one of the project's sections. Binary
// bytes, nothing but blanks and comments, or text of another kind are not.
bool IsProjectText(std::string_view bytes);
// The file's text is a project's (false also when it cannot be read).
bool IsProjectFile(const std::string& fileName);
// The file holds a project or nothing but blanks: a save may replace it.
bool MaySaveOver(const std::string& fileName);

// TempoSmooth as a project gives it: not a number or negative is 0; 1 or more would stop the clock.
double LimitTempoSmooth(double smooth);
// An output level from a project: false when it is not a number or outside -8..8.
bool AcceptProjectLevel(double level);

} // namespace dv
