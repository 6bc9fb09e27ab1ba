/*
 * Reads one named section of an ini-style text into a value and copies that value into a patch, or
 * writes a patch record back out as such text. Loading goes from file text to key/value lines,
 * then to a parsed value with clamped settings, and the patch is touched only in the last step.
 * Bits is settled before anything else in a contour, since the window limit and the number of
 * points follow from it. The text builders mirror the parsers, so the two sides have to change
 * together.
 */
#include "engine/auxeditors/ContourFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/Numbers.h"
#include "engine/patch/ContourStore.h"
#include "platform/os/AsciiText.h"
#include "platform/os/Files.h"

namespace mv {
namespace {

// Both views point into the text given to SectionLines, so that text must outlive the list.
struct KeyValue {
    std::string_view Key;
    std::string_view Value;
};

// The key=value lines of section name (case-insensitive), in file order.
std::vector<KeyValue> SectionLines(std::string_view text, std::string_view name) {
    std::vector<KeyValue> lines;
    bool inside = false;
    size_t start = 0;
    while (start < text.size()) {
        // Either character ends a line, so CR LF yields an extra empty line, which is skipped
        // below.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = os::trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // A header without a closing bracket ends the current section. A second section of the
            // same name adds its lines to the same list.
            inside = close != std::string_view::npos &&
                     os::equalsNoCase(os::trimmed(line.substr(1, close - 1)), name);
            continue;
        }
        const size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        // Splitting at the first '=' lets an expression contain more of them. The value is not
        // trimmed here; TextOf does that for texts.
        lines.push_back({os::trimmed(line.substr(0, eq)), line.substr(eq + 1)});
    }
    return lines;
}

const KeyValue* Find(const std::vector<KeyValue>& lines, std::string_view key) {
    for (const KeyValue& l : lines)
        if (os::equalsNoCase(l.Key, key)) return &l;
    return nullptr;
}

// A missing key leaves out untouched, which is how the callers' defaults survive.
bool IntOf(const std::vector<KeyValue>& lines, std::string_view key, int32_t& out) {
    const KeyValue* l = Find(lines, key);
    return l && TryParseInt(l->Value, out);
}

// A number that does not read or does not fit a float is 0.
float FloatOf(std::string_view text) {
    double x = 0.0;
    if (!TryParseFloat(text, x)) return 0.0f;
    // The finiteness test follows the narrowing because 1e300 is a finite double but has no finite
    // float.
    const float f = float(x);
    return std::isfinite(f) ? f : 0.0f;
}

// A point key: decimal digits only, below count; -1 otherwise.
int PointKey(std::string_view key, int count) {
    // Five digits keep k at 99999 or less, so it cannot overflow. Leading zeros are accepted:
    // "007" is point 7.
    if (key.empty() || key.size() > 5) return -1;
    int k = 0;
    for (char ch : key) {
        if (ch < '0' || ch > '9') return -1;
        k = k * 10 + (ch - '0');
    }
    return k < count ? k : -1;
}

// Calls take(k, value) for the first line of each point key below count.
template <class Take>
void ForEachPoint(const std::vector<KeyValue>& lines, int count, Take take) {
    // Marks go by index, not by spelling, so "7" and "07" are duplicates. The first line claims
    // the point even if its number does not read and becomes 0.
    std::vector<bool> seen(size_t(count), false);
    for (const KeyValue& l : lines) {
        const int k = PointKey(l.Key, count);
        if (k < 0 || seen[size_t(k)]) continue;
        seen[size_t(k)] = true;
        take(k, l.Value);
    }
}

// An expression stays on its one line.
std::string OneLine(std::string_view text) {
    // A line break left inside an expression would make SectionLines see its remainder as another
    // line. "a", CR LF, "b" becomes a and b with two blanks between.
    std::string s(text);
    std::replace_if(
        s.begin(), s.end(), [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
    return s;
}

// An expression as the record keeps it (up to a zero byte) and as a line of the file reads back
// (no blanks or control characters at its ends).
std::string TextOf(std::string_view value) {
    // The cut comes before the trim, so blanks that stood in front of the zero byte are removed as
    // well.
    return std::string(os::trimmed(value.substr(0, value.find('\0'))));
}

std::string FloatText(float x) {
    return FormatDouble(kFloatPattern, double(x));
}

} // namespace

int32_t ContourWindowLimit(int32_t bits, int32_t maxWindowSetting) {
    bits = std::clamp(bits, 1, kContourFileMaxBits);
    // With 7 bits, 128 / 2 - 1 gives 63, and a setting of 50 lowers that to 50. One bit gives 0,
    // which the outer max raises to 1.
    return std::max(std::min((int32_t(1) << bits) / 2 - 1, maxWindowSetting), 1);
}

ContourFileValue ParseContourFile(std::string_view text, int32_t maxWindowSetting) {
    const std::vector<KeyValue> lines = SectionLines(text, "Contour");
    ContourFileValue v;
    IntOf(lines, "Bits", v.Bits);
    v.Bits = std::clamp(v.Bits, 1, kContourFileMaxBits);
    const int32_t limit = ContourWindowLimit(v.Bits, maxWindowSetting);
    // Set before the key is read, so a file without MaxWindow gets the limit and not the struct's
    // 1.
    v.MaxWindow = limit;
    IntOf(lines, "Bandlimit", v.Bandlimit);
    IntOf(lines, "MinWindow", v.MinWindow);
    IntOf(lines, "MaxWindow", v.MaxWindow);
    v.Bandlimit = std::clamp(v.Bandlimit, 0, 255);
    // MinWindow is settled first because it is the lower bound for MaxWindow. With a limit of 3,
    // MinWindow=9 and MaxWindow=2 both end up as 3.
    v.MinWindow = std::clamp(v.MinWindow, 1, limit);
    v.MaxWindow = std::clamp(v.MaxWindow, v.MinWindow, limit);
    if (const KeyValue* l = Find(lines, "Waveform")) v.Waveform = TextOf(l->Value);
    if (const KeyValue* l = Find(lines, "Harmonics")) v.Harmonics = TextOf(l->Value);
    const int size = 1 << v.Bits;
    v.Points.assign(size_t(size), 0.0f);
    ForEachPoint(lines, size, [&](int k, std::string_view value) { v.Points[size_t(k)] = FloatOf(value); });
    return v;
}

GeneratorFileValue ParseGeneratorFile(std::string_view text) {
    const std::vector<KeyValue> lines = SectionLines(text, "Generator");
    GeneratorFileValue v;
    int32_t reduction = 0;
    IntOf(lines, "Reduction", reduction);
    // Reduction 0 to 3 becomes 11 to 8 bits; Reduction=5 counts as 3 and gives 8.
    v.Bits = 11 - std::clamp(reduction, 0, 3);
    IntOf(lines, "Normalize", v.Normalize);
    v.Normalize = v.Normalize != 0 ? 1 : 0;
    if (const KeyValue* l = Find(lines, "Harmonics")) v.Harmonics = TextOf(l->Value);
    ForEachPoint(lines, kGeneratorAmplitudes,
                 [&](int k, std::string_view value) { v.Amplitudes[size_t(k)] = FloatOf(value); });
    return v;
}

void ApplyContourFile(XPatch& p, int c, const ContourFileValue& v) {
    if (c < 0 || c >= kContourCount) return;
    float* points = ContourPoints(p, c);
    XContours& s = p.Contours;
    // Clearing the whole table keeps points of a longer earlier contour from remaining behind a
    // shorter new one.
    std::memset(points, 0, sizeof(XTable));
    const int bits = std::clamp(v.Bits, 1, kContourFileMaxBits);
    const size_t size = size_t(1) << bits;
    std::copy_n(v.Points.begin(), std::min(size, v.Points.size()), points);
    // The first point is repeated right behind the last. At 13 bits this is index 8192, still
    // inside the table.
    points[size] = points[0];
    s.Bits[c] = bits;
    s.Bandlimit[c] = v.Bandlimit;
    s.MinWindow[c] = v.MinWindow;
    s.MaxWindow[c] = v.MaxWindow;
    SetText(s.Waveform[c], v.Waveform);
    SetText(s.Harmonics[c], v.Harmonics);
    s.Built[c] = 0;
}

void ApplyGeneratorFile(XPatch& p, int g, const GeneratorFileValue& v) {
    // Generators count from 1, hence g - 1 below, while contours count from 0.
    if (g < 1 || g > kGeneratorCount) return;
    p.GeneratorBits[g - 1] = v.Bits;
    p.GeneratorNormalize[g - 1] = v.Normalize;
    SetText(p.GeneratorHarmonicsText[g - 1], v.Harmonics);
    std::copy(v.Amplitudes.begin(), v.Amplitudes.end(), p.GeneratorHarmonics[g - 1]);
}

std::string ContourFileText(XPatch& p, int c) {
    if (c < 0 || c >= kContourCount) return {};
    const XContours& s = p.Contours;
    // The clamped value is both written as Bits and used as the point count, so the two agree in
    // the file.
    const int bits = std::clamp(s.Bits[c], 1, kContourFileMaxBits);
    const float* points = ContourPoints(p, c);
    std::string t = "[Contour]\r\n";
    t += "Bits=" + std::to_string(bits) + "\r\n";
    t += "Bandlimit=" + std::to_string(s.Bandlimit[c]) + "\r\n";
    t += "MinWindow=" + std::to_string(s.MinWindow[c]) + "\r\n";
    t += "MaxWindow=" + std::to_string(s.MaxWindow[c]) + "\r\n";
    // An empty text gets no line, and the parser's default for a missing key is again empty.
    if (!s.Waveform[c].Empty()) t += "Waveform=" + OneLine(s.Waveform[c].View()) + "\r\n";
    if (!s.Harmonics[c].Empty()) t += "Harmonics=" + OneLine(s.Harmonics[c].View()) + "\r\n";
    for (int k = 0; k < (1 << bits); ++k) t += std::to_string(k) + "=" + FloatText(points[k]) + "\r\n";
    return t;
}

std::string GeneratorFileText(const XPatch& p, int g) {
    if (g < 1 || g > kGeneratorCount) return {};
    std::string t = "[Generator]\r\n";
    // Inverse of the parser's step: 9 bits are written as Reduction=2.
    t += "Reduction=" + std::to_string(std::clamp(11 - p.GeneratorBits[g - 1], 0, 3)) + "\r\n";
    t += "Normalize=" + std::string(p.GeneratorNormalize[g - 1] != 0 ? "1" : "0") + "\r\n";
    for (int k = 0; k < kGeneratorAmplitudes; ++k)
        t += std::to_string(k) + "=" + FloatText(p.GeneratorHarmonics[g - 1][k]) + "\r\n";
    if (!p.GeneratorHarmonicsText[g - 1].Empty())
        t += "Harmonics=" + OneLine(p.GeneratorHarmonicsText[g - 1].View()) + "\r\n";
    return t;
}

bool LoadContourFile(XPatch& p, int c, const std::string& path, int32_t maxWindowSetting) {
    std::string text;
    if (!os::readFile(path, text)) return false;
    ApplyContourFile(p, c, ParseContourFile(text, maxWindowSetting));
    return true;
}

bool LoadGeneratorFile(XPatch& p, int g, const std::string& path) {
    std::string text;
    if (!os::readFile(path, text)) return false;
    ApplyGeneratorFile(p, g, ParseGeneratorFile(text));
    return true;
}

bool SaveContourFile(XPatch& p, int c, const std::string& path) {
    return os::writeFileAtomic(path, ContourFileText(p, c));
}

bool SaveGeneratorFile(const XPatch& p, int g, const std::string& path) {
    return os::writeFileAtomic(path, GeneratorFileText(p, g));
}

} // namespace mv
