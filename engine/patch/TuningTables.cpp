#include "engine/patch/TuningTables.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "common/CommonUnit.h"
#include "common/Numbers.h"

namespace mv {
namespace {

alignas(16) float defaultLookup[kPitchLookupBlockFloats];
std::once_flag defaultLookupOnce;

int SanitizedCenter(int center) {
    return center >= 0 && center <= 127 ? center : kDefaultCenter;
}
int SanitizedOctave(int octave) {
    return octave >= kOctaveOff && octave <= 8 ? octave : kOctaveOff;
}

void PublishLookup(XPatch& p, float* lookup) {
    std::atomic_ref<float*>(p.PitchLookup).store(lookup, std::memory_order_release);
}

} // namespace

const float* DefaultPitchLookup() {
    std::call_once(defaultLookupOnce, [] {
        for (int k = 0; k <= 32768; ++k)
            defaultLookup[k] = float(std::exp2(double(k - kPitchLookupCentre) * 11.0 / 8192.0));
        defaultLookup[32769] = defaultLookup[32768];
        defaultLookup[kPitchLookupCentreScale] = 1.0f;
    });
    return defaultLookup;
}

const float* BuiltDefaultPitchLookup() {
    return defaultLookup;
}

void CopyNoteFrequencies(float* table) {
    for (int n = 0; n < kTuningNotes; ++n) table[n] = NoteFrequency(n);
}

namespace {

// The table's frequency at a position in notes (whole or not), the outer octaves repeated below
// note 0 and from note 136 up; the interpolation held to what a table may hold, so a neighbour
// of 1 Hz beside one of 24 kHz gives no negative or silent pitch where it reaches past a note.
double TableAt(const float* t, double p) {
    const int i = int(std::trunc(float(p)));
    const double f = p - i;
    const auto between = [&](int n) {
        return std::clamp((1.0 - f) * t[n] + f * t[n + 1], kLowestTuningFrequency, kHighestTuningFrequency);
    };
    if (i < 0) {
        const int m = -i - 1;
        return between(11 - m % 12) / std::exp2(m / 12 + 1);
    }
    if (i < 136) return between(i);
    const int m = i - 136;
    return between(124 + m % 12) * std::exp2(m / 12 + 1);
}

} // namespace

void BuildPitchTable(float* lookup, const float* t, int center) {
    const int c = std::clamp(center, 0, kTuningNotes - 1);
    const double r = t[c];
    const auto position = [c](int k) { return c + 12.0 * (double(k) * 11.0 / 8192.0 - 22.0); };
    for (int k = 0; k <= 32768; ++k) lookup[k] = float(TableAt(t, position(k)) / r);
    // The entries next to each whole note take the note's own value: read at the note, the
    // linear step between two entries would otherwise blend in a part of the next note's entry
    // (a neighbour at 24 kHz moved A4 from 440 to 523 Hz).
    const double perNote = 8192.0 / (11.0 * 12.0); // entries per semitone
    for (int m = int(std::ceil(position(0))); m <= int(std::floor(position(32768))); ++m) {
        const double at = (m - c) * perNote + kPitchLookupCentre;
        const float v = float(TableAt(t, m) / r);
        for (int k = int(std::ceil(at - 1.0)); k <= int(std::floor(at + 1.0)); ++k)
            if (k >= 0 && k <= 32768) lookup[k] = v;
    }
    lookup[32769] = lookup[32768];
}

void ExpandOctaveTuning(float* t, int o) {
    if (o < -2 || o > 8) return;
    int s = (o + 2) * 12;
    for (int i = -2; i <= 9; ++i) {
        if (i == o) continue;
        float factor = float(std::exp2(i - o));
        for (int j = 0; j < 12; ++j) {
            int note = (i + 2) * 12 + j;
            if (note >= kTuningNotes) return;
            t[note] = t[s + j] * factor;
        }
    }
}

void TemperOctave(float* t, int n) {
    if (n < 0 || n >= kTuningNotes) return;
    int b = (n / 12) * 12;
    for (int j = 0; j < 12; ++j) {
        int k = b + j;
        if (k >= kTuningNotes) return;
        // Held to what a tuning file may hold: an octave tempered past 24 kHz or below 1 Hz would
        // save a file that no load takes back.
        if (k != n)
            t[k] =
                float(std::clamp((long double)t[n] * std::exp2((long double)(k - n) / 12.0L),
                                 (long double)kLowestTuningFrequency, (long double)kHighestTuningFrequency));
    }
}

XTuningLine ReadTuningLine(std::string_view line) {
    XTuningLine t;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return t;
    int32_t note = -1;
    if (!TryParseInt(line.substr(0, eq), note) || note < 0 || note >= kTuningNotes) return t;
    t.Note = note;
    double value = 0;
    t.Number = TryParseFloat(line.substr(eq + 1), value);
    // NaN fails both comparisons; the range keeps the float finite.
    t.Usable = t.Number && value >= kLowestTuningFrequency && value <= kHighestTuningFrequency;
    if (t.Usable) t.Frequency = float(value);
    return t;
}

void ApplyTuningLines(XPatch& p, const XStringList& lines) {
    for (const std::string& line : lines)
        if (const XTuningLine t = ReadTuningLine(line); t.Usable) p.TuningTable[t.Note] = t.Frequency;
    p.Center = SanitizedCenter(p.Center);
    p.Octave = SanitizedOctave(p.Octave);
    if (p.Octave >= -2) ExpandOctaveTuning(p.TuningTable, p.Octave);

    // A centre entry that is zero, negative or not finite would turn every ratio into nonsense.
    float r = p.TuningTable[p.Center];
    if (!(std::isfinite(r) && r > 0.0f)) {
        PublishLookup(p, const_cast<float*>(DefaultPitchLookup()));
        return;
    }
    // Build into the block no voice is reading, then publish it.
    int spare = (p.PitchLookup == p.OwnPitchLookup[0]) ? 1 : 0;
    if (!p.OwnPitchLookup[spare]) {
        void* raw = nullptr;
        p.OwnPitchLookup[spare] =
            static_cast<float*>(AlignedAlloc(raw, kPitchLookupBlockFloats * sizeof(float)));
        p.OwnPitchLookupBlocks[spare] = raw;
        if (!p.OwnPitchLookup[spare]) return;
    }
    BuildPitchTable(p.OwnPitchLookup[spare], p.TuningTable, p.Center);
    p.OwnPitchLookup[spare][kPitchLookupCentreScale] = r / NoteFrequency(p.Center);
    PublishLookup(p, p.OwnPitchLookup[spare]);
}

void UseDefaultPitchLookup(XPatch& p) {
    PublishLookup(p, const_cast<float*>(DefaultPitchLookup()));
}

void FreePitchLookups(XPatch& p) {
    p.PitchLookup = nullptr;
    for (int i = 0; i < 2; ++i) {
        FreeBlock(p.OwnPitchLookupBlocks[i]);
        p.OwnPitchLookup[i] = nullptr;
    }
}

XStringList BuildTuningLines(const XPatch& p) {
    XStringList lines;
    if (p.Center != kDefaultCenter) lines.push_back("Center=" + std::to_string(p.Center));
    auto noteLine = [&](int n) {
        lines.push_back(std::to_string(n) + "=" + FormatDouble(kFloatPattern, p.TuningTable[n]));
    };
    if (p.Octave >= -2 && p.Octave <= 8) {
        lines.push_back("Octave=" + std::to_string(p.Octave));
        int s = (p.Octave + 2) * 12;
        for (int j = 0; j < 12; ++j) noteLine(s + j);
    } else {
        for (int n = 0; n < kTuningNotes; ++n) {
            float v = p.TuningTable[n];
            if (!(v == NoteFrequency(n))) noteLine(n); // a NaN entry differs too
        }
    }
    return lines;
}

void RebuildTuningLines(XPatch& p) {
    if (!p.TuningLines) p.TuningLines = new XStringList;
    *p.TuningLines = BuildTuningLines(p);
}

} // namespace mv
