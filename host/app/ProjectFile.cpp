/*
 * Writes and reads project files, which are INI text with a section per plug-in slot and a
 * "Global" section. For saving, ProjectLines builds the lines and WriteProjectFile stores them;
 * for loading, ReadProjectSlot and ReadProjectGlobals take the values from an ini object and limit
 * several of them. Plug-in state travels as hex text split over numbered Data lines, written by
 * AppendBlobLines, gathered by ReadBlobText and checked by DecodeProjectBlob. KindOfText sorts
 * text into project, blank or other, and MaySaveOver refuses the last kind.
 */
#include "host/app/ProjectFile.h"

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "host/app/HostSettings.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

#include <algorithm>
#include <cmath>

namespace dv {

namespace {

// Counted in hex characters, so 128 of them stand for 64 bytes.
constexpr size_t kExtenderSkipped = 128;
constexpr std::string_view kExtenderTail = "00000000";
constexpr float kDefaultLevel = 0.5f;
constexpr double kMaxLevel = 8.0;
constexpr double kMaxTempoSmooth = 0.99;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string floatText(double x) {
    return mv::FormatDouble(mv::kFloatPattern, x);
}

std::string singleText(float x) {
    return mv::FormatSingle(mv::kFloatPattern, x);
}

// "/x", "\\x" or "C:\x": a name that does not depend on any folder.
bool isAbsoluteName(std::string_view name) {
    return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || (name.size() > 1 && name[1] == ':');
}

} // namespace

std::string ProjectSectionName(int32_t slot) {
    return slot == 0 ? "Synthesizer" : "FX" + std::to_string(slot);
}

// Size counts hex characters, not bytes: the three bytes 0A FF 10 give the text 0AFF10 and Size=6.
// An empty blob writes no Data line, just Count=0 and Size=0.
void AppendBlobLines(std::vector<std::string>& lines, std::span<const uint8_t> blob) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    int32_t count = 0;
    size_t size = 0;
    auto flush = [&] {
        lines.push_back("Data" + std::to_string(++count) + "=" + text);
        size += text.size();
        text.clear();
    };
    for (uint8_t b : blob) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
        // The text grows by two characters a byte, so kProjectDataLine has to be even for this
        // equality to be met.
        if (text.size() == kProjectDataLine) flush();
    }
    if (!text.empty()) flush();
    lines.push_back("Count=" + std::to_string(count));
    lines.push_back("Size=" + std::to_string(size));
}

std::vector<std::string> ProjectLines(const std::array<ProjectSlotRecord, 3>& slots,
                                      const ProjectGlobalRecord& g) {
    std::vector<std::string> lines;
    for (size_t s = 0; s < slots.size(); ++s) {
        const ProjectSlotRecord& slot = slots[s];
        // An effect slot without state leaves no section, while the synthesizer's is written even
        // when its blob is empty.
        if (s != 0 && slot.Blob.empty()) continue;
        lines.push_back("[" + ProjectSectionName(static_cast<int32_t>(s)) + "]");
        lines.push_back("Plugin=" + slot.Plugin);
        AppendBlobLines(lines, slot.Blob);
        if (slot.HasWindow) {
            lines.push_back("Left=" + std::to_string(slot.Left));
            lines.push_back("Top=" + std::to_string(slot.Top));
            lines.push_back(std::string("Visible=") + (slot.Visible ? "1" : "0"));
        }
    }
    lines.push_back("[Global]");
    if (g.ActiveSlot != 0) lines.push_back("ActiveSlot=" + std::to_string(g.ActiveSlot));
    // Zero stands for following the MIDI clock; without a TempoScale, ResolveProjectTempo reads it
    // back that way.
    lines.push_back("Tempo=" + (g.ClockFollow ? std::string("0") : floatText(g.Tempo)));
    if (g.TempoSmooth != 0.0f) lines.push_back("TempoSmooth=" + singleText(g.TempoSmooth));
    if (g.SampleRate > 0) lines.push_back("SampleRate=" + std::to_string(g.SampleRate));
    for (size_t k = 0; k < g.Levels.size(); ++k)
        if (g.Levels[k] != kDefaultLevel)
            lines.push_back("Output" + std::to_string(k + 1) + "Level=" + singleText(g.Levels[k]));
    lines.push_back("Song=" + g.Song);
    if (g.AutoStart != 0) lines.push_back("AutoStart=" + std::to_string(g.AutoStart));
    return lines;
}

// projectFolder has to end in a separator, or the relative name would keep a leading one. With
// "/p/Set/" the file "/p/Set/a/Intro.seq" becomes "a/Intro".
std::string SongKeyValue(const std::string& songFile, const std::string& projectFolder) {
    std::string song = songFile;
    // Inside the project's folder (or below it) the key is relative, so the folder can move.
    if (!projectFolder.empty() && song.size() > projectFolder.size() &&
        song.compare(0, projectFolder.size(), projectFolder) == 0)
        song.erase(0, projectFolder.size());
    if (song.size() >= 4 && os::equalsNoCase(std::string_view(song).substr(song.size() - 4), ".seq"))
        song.resize(song.size() - 4);
    return song;
}

// An empty key stays empty instead of turning into the folder's name. With the folder "/p/Set/"
// the key "a/Intro" becomes "/p/Set/a/Intro.seq".
std::string SongFileOfKey(const std::string& key, const std::string& projectFolder) {
    std::string song(os::trimmed(key));
    if (song.empty()) return song;
    if (!isAbsoluteName(song)) song = projectFolder + song;
    const std::string name = mv::ExtractFileName(song);
    if (name.find('.') == std::string::npos) song += ".seq";
    return song;
}

bool WriteProjectFile(const std::string& fileName, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    mv::IniFileBase file(fileName);
    file.LoadFromText(text);
    return file.UpdateFile();
}

ProjectBlobText ReadBlobText(const mv::XIniFile& ini, const std::string& section) {
    ProjectBlobText blob;
    const bool hasCount = ini.ValueExists(section, "Count");
    // One of the three keys is enough to mark the blob as stored, so a damaged one is reported as
    // invalid rather than as absent.
    blob.Stored = hasCount || ini.ValueExists(section, "Size") || ini.ValueExists(section, "Data1");
    blob.Size = ini.ReadInteger(section, "Size", 0);
    const int32_t count = ini.ReadInteger(section, "Count", 0);
    // Count and Size follow the Data lines: a file cut short has lines without them.
    if (count < 0 || count > kMaxProjectLines || (!hasCount && blob.Stored)) {
        blob.Size = -1; // cannot match any text
        return blob;
    }
    // A missing Data line adds nothing, which leaves the text shorter than the Size written with
    // it, and DecodeProjectBlob then fails.
    for (int32_t i = 1; i <= count; ++i) blob.Text += ini.ReadString(section, "Data" + std::to_string(i), "");
    return blob;
}

void AppendExtender(const mv::XIniFile& ini, ProjectBlobText& blob) {
    if (!ini.SectionExists("Extender")) return;
    ProjectBlobText extender = ReadBlobText(ini, "Extender");
    blob.Stored = blob.Stored || extender.Stored;
    if (extender.Size < 0) {
        blob.Size = -1;
        return;
    }
    // Size gets the same change as the text, so that the length check in DecodeProjectBlob still
    // holds: an extender of 200 characters adds 200 - 128 + 8 = 80 to both. One shorter than 128
    // changes the two by different amounts.
    blob.Size += extender.Size - int64_t(kExtenderSkipped) + int64_t(kExtenderTail.size());
    if (extender.Text.size() > kExtenderSkipped) blob.Text += extender.Text.substr(kExtenderSkipped);
    blob.Text += kExtenderTail;
}

// The text must have exactly size characters, and an even number of them, before anything is
// converted: "0AFF10" with size 6 gives the bytes 0A FF 10, with size 5 it fails. A bad digit also
// returns false, but the bytes decoded up to there stay in the vector, so callers have to go by
// the result.
bool DecodeProjectBlob(std::string_view text, int64_t size, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (size < 0 || static_cast<uint64_t>(size) != text.size() || text.size() % 2 != 0) return false;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

ProjectTempo ResolveProjectTempo(double tempo, double tempoScale) {
    ProjectTempo t;
    if (std::isfinite(tempoScale) && tempoScale > 0.0) {
        // A positive TempoScale becomes the tempo itself and Tempo only supplies the ratio: Tempo
        // 120 with TempoScale 100 gives a host tempo of 100 and a ratio of 1.2. An unusable ratio,
        // or one within 0.001 of 1, becomes exactly 1.
        double ratio = tempo / tempoScale;
        if (!std::isfinite(ratio) || !(ratio > 0.0) || std::fabs(ratio - 1.0) < 0.001) ratio = 1.0;
        t.TempoScale = ratio;
        t.HostTempo = t.SongTempo = tempoScale;
        t.FieldText = floatText(tempoScale);
        t.Modified = true;
        return t;
    }
    // Written as a negation so that NaN also selects the clock.
    t.ClockFollow = !(tempo > 0.0);
    if (t.ClockFollow) {
        t.SongTempo = 0.0;
        t.FieldText = "MIDI";
    } else {
        t.HostTempo = t.SongTempo = tempo;
        t.FieldText = floatText(tempo);
    }
    return t;
}

// A missing tempo or level key keeps the caller's current value, whereas the other keys fall back
// to fixed defaults. A level outside the accepted range is refused, not clamped: 9.0 leaves the
// current level in place.
ProjectGlobals ReadProjectGlobals(const mv::XIniFile& ini, double currentTempo,
                                  const std::array<float, 5>& currentLevels,
                                  const std::string& projectFolder) {
    static constexpr std::string_view g = "Global";
    ProjectGlobals globals;
    globals.ActiveSlot = ini.ReadInteger(g, "ActiveSlot", 0);
    if (globals.ActiveSlot < 0 || globals.ActiveSlot > 2) globals.ActiveSlot = 0; // a slot number from a file
    globals.Configuration = ini.ReadInteger(g, "Configuration", 0) != 0;
    globals.SongFile = SongFileOfKey(ini.ReadString(g, "Song", ""), projectFolder);
    globals.AutoStart = ini.ReadInteger(g, "AutoStart", 0);
    globals.SampleRate = std::max(ini.ReadInteger(g, "SampleRate", 0), 0);
    globals.Tempo =
        ResolveProjectTempo(ini.ReadFloat(g, "Tempo", currentTempo), ini.ReadFloat(g, "TempoScale", 0.0));
    globals.TempoSmooth = LimitTempoSmooth(ini.ReadFloat(g, "TempoSmooth", 0.0));
    globals.Frame = LimitFrame(ini.ReadInteger(g, "Frame", 0));
    for (size_t k = 0; k < globals.Levels.size(); ++k) {
        const double level = ini.ReadFloat(g, "Output" + std::to_string(k + 1) + "Level", currentLevels[k]);
        globals.Levels[k] = AcceptProjectLevel(level) ? static_cast<float>(level) : currentLevels[k];
    }
    return globals;
}

// HasBlob and BlobValid are separate so that a slot without state differs from one whose state is
// damaged: an effect slot with Size=6 and only four characters of data has HasBlob true and
// BlobValid false.
ProjectSlotData ReadProjectSlot(const mv::XIniFile& ini, int32_t slot) {
    const std::string section = ProjectSectionName(slot);
    ProjectSlotData data;
    data.Plugin = ini.ReadString(section, "Plugin", "");
    data.Left = ini.ReadInteger(section, "Left", -1);
    data.Top = ini.ReadInteger(section, "Top", -1);
    data.Visible = ini.ReadInteger(section, "Visible", slot == 0 ? 1 : 0);
    ProjectBlobText blob = ReadBlobText(ini, section);
    if (slot == 0) AppendExtender(ini, blob);
    // Count=0 and Size=0 is a stored empty state; any other stored blob must decode whole.
    data.HasBlob = blob.Stored && !(blob.Text.empty() && blob.Size == 0);
    if (data.HasBlob) data.BlobValid = DecodeProjectBlob(blob.Text, blob.Size, data.Blob);
    return data;
}

namespace {

enum class TextKind { Project, Blank, Other };

// One known section heading makes the text a project, whatever other printable lines it holds, but
// the loop still runs to the end because a control character further down makes it Other. Text of
// empty lines and comments alone is Blank.
TextKind KindOfText(std::string_view bytes) {
    bool section = false, blank = true;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view raw = bytes.substr(start, end - start);
        start = end + 1;
        // The cast keeps bytes from 0x80 up out of the test where char is signed, so accented
        // names pass.
        for (const char c : raw)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r')
                return TextKind::Other; // binary
        const std::string_view line = os::trimmed(raw);
        if (line.empty() || line[0] == ';') continue;
        blank = false;
        if (line.front() == '[' && line.back() == ']') {
            const std::string_view name = line.substr(1, line.size() - 2);
            for (const char* known : {"Synthesizer", "FX1", "FX2", "Global", "Configuration", "Extender"})
                if (os::equalsNoCase(name, known)) section = true;
        }
    }
    return section ? TextKind::Project : blank ? TextKind::Blank : TextKind::Other;
}

TextKind KindOfFile(const std::string& fileName) {
    std::string bytes;
    // A project is a few hundred KB at most; a larger file is something else.
    constexpr size_t kMaxProjectBytes = size_t(64) << 20;
    // Other also covers a file that could not be read, so MaySaveOver refuses it.
    if (!os::readFile(fileName, bytes, kMaxProjectBytes)) return TextKind::Other;
    return KindOfText(bytes);
}

} // namespace

bool IsProjectText(std::string_view bytes) {
    return KindOfText(bytes) == TextKind::Project;
}

bool IsProjectFile(const std::string& fileName) {
    return KindOfFile(fileName) == TextKind::Project;
}

bool MaySaveOver(const std::string& fileName) {
    return KindOfFile(fileName) != TextKind::Other;
}

// Infinity and NaN become 0 like negative values, and 1 or more becomes 0.99, so the result stays
// below 1.
double LimitTempoSmooth(double smooth) {
    if (!std::isfinite(smooth) || smooth < 0.0) return 0.0;
    return smooth < 1.0 ? smooth : kMaxTempoSmooth;
}

bool AcceptProjectLevel(double level) {
    return std::isfinite(level) && level >= -kMaxLevel && level <= kMaxLevel;
}

} // namespace dv
