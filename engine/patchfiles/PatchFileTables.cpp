// The contour, wavetable and generator tables of a patch file.
#include <algorithm>
#include <vector>

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "engine/patch/ContourStore.h"
#include "engine/patchfiles/PatchFileSections.h"
#include "engine/patchfiles/TReadPatchFile.h"
#include "engine/patchfiles/XPatchText.h"

namespace mv {
namespace {

// Contour and wavetable sizes run from 2 to 8,192 points; generator waves from 2 to 2,048.
constexpr int kTableMaxBits = kContourMaxBits;
constexpr int kGeneratorMaxBits = 11;
// Generator sections store the distance below this value: 9 bits are written as Reduction 2, and a
// generator at 11 bits needs no Reduction line.
constexpr int kDefaultGeneratorBits = 11;
// A wavetable's Count is a wave count up to 128 or a slice length in samples.
constexpr int32_t kMaxWaveCount = 1 << 24;
// Bounds the harmonic loops of the writer and the point keys the reader accepts, so a row of
// GeneratorHarmonics must hold at least this many floats.
constexpr int kHarmonics = 128;

// Writer and reader both take the name from here. The number is the index from 0, while wavetable
// and generator sections count from 1.
std::string ContourSection(int c) {
    return "Contour" + ZeroPadInt(c, 2);
}

bool IsEmptyContour(const XContours& c, int i) {
    if (c.Bits[i] != 1 || c.MinWindow[i] != 1 || c.MaxWindow[i] != 1 || c.Bandlimit[i] != 0) return false;
    // Bits is known to be 1 here, so points 0 and 1 are the whole table. The null test comes first
    // because a contour need not own a point block.
    return !c.Data[i] ||
           (SamePatchFloatText(c.Data[i]->Points[0], 0.0f) && SamePatchFloatText(c.Data[i]->Points[1], 0.0f));
}

void WriteContours(XPatchText& out, const XPatch& p) {
    const XContours& c = p.Contours;
    for (int i = 0; i < kContourCount; ++i) {
        // Dropping Bits below 1 also keeps the shift further down from getting a negative count.
        if (c.Bits[i] < 1 || IsEmptyContour(c, i)) continue;
        out.Section(ContourSection(i));
        out.Put("Bits", PatchIntText(c.Bits[i]));
        if (c.MinWindow[i] != 1) out.Put("MinWindow", PatchIntText(c.MinWindow[i]));
        if (c.MaxWindow[i] != 1) out.Put("MaxWindow", PatchIntText(c.MaxWindow[i]));
        if (c.Bandlimit[i] != 0) out.Put("Bandlimit", PatchIntText(c.Bandlimit[i]));
        if (!c.Waveform[i].Empty()) out.Put("Waveform", c.Waveform[i].View());
        if (!c.Harmonics[i].Empty()) out.Put("Harmonics", c.Harmonics[i].View());
        if (!c.Data[i]) continue;
        // Capped so that the loop stays inside the point block. It ends before the guard point at
        // index size, which the reader rebuilds from point 0.
        const int size = 1 << std::min(c.Bits[i], kTableMaxBits);
        const float* points = c.Data[i]->Points;
        // Zero points are left out; the reader clears the table before it fills in the points it
        // finds.
        for (int k = 0; k < size; ++k)
            if (!SamePatchFloatText(points[k], 0.0f)) out.Put(PatchIntText(k), PatchFloatText(points[k]));
    }
}

// The defaults tested here are the ones WriteWavetables leaves keys out for. Change one in both
// places, or a changed value could lose its section.
bool WavetableStored(const XPartWavetables& w, int t) {
    for (int32_t ref : w.WaveRefs[t])
        if (ref != 0) return true;
    return w.Count[t] != 1 || w.Bits[t] != 7 || w.MinWindow[t] != 1 || w.MaxWindow[t] != 63 ||
           w.Bandlimit[t] != 0 || w.Normalize[t] != 1 || w.Synthetize[t] != 0 || w.Source[t] != 0 ||
           !w.Expression[t].Empty() || !w.SampleFile[t].Empty();
}

void WriteWavetables(XPatchText& out, const XPatch& p, std::string_view fileName) {
    const XPartWavetables& w = p.PartWavetables;
    for (int t = 0; t < kPartWavetableCount; ++t) {
        if (!WavetableStored(w, t)) continue;
        out.Section("Wavetable" + PatchIntText(t + 1));
        // Written even at the default of 1, unlike the other keys, so a stored wavetable has at
        // least one line and its section makes the reader set Rebuild.
        out.Put("Count", PatchIntText(w.Count[t]));
        if (w.Bits[t] != 7) out.Put("Bits", PatchIntText(w.Bits[t]));
        if (w.MinWindow[t] != 1) out.Put("MinWindow", PatchIntText(w.MinWindow[t]));
        if (w.MaxWindow[t] != 63) out.Put("MaxWindow", PatchIntText(w.MaxWindow[t]));
        if (w.Bandlimit[t] != 0) out.Put("Bandlimit", PatchIntText(w.Bandlimit[t]));
        if (w.Normalize[t] != 1) out.Put("Normalize", PatchIntText(w.Normalize[t]));
        if (w.Synthetize[t] != 0) out.Put("Synthetize", PatchIntText(w.Synthetize[t]));
        if (!w.Expression[t].Empty()) out.Put("Expression", w.Expression[t].View());
        if (w.Source[t] != 0) out.Put("Source", PatchIntText(w.Source[t]));
        if (!w.SampleFile[t].Empty())
            out.Put("SampleFile", MakeRelativeBackslashPath(w.SampleFile[t].View(), fileName));
        // References go out as unsigned numbers: a stored -1 becomes 4294967295.
        for (int k = 0; k < kWaveRefCount; ++k)
            if (w.WaveRefs[t][k] != 0) out.Put(PatchIntText(k), std::to_string(uint32_t(w.WaveRefs[t][k])));
    }
}

// Harmonics are compared with cmp, but bits and Normalize with fixed defaults. The comparison is
// by text, so a difference too small to show in the written digits does not store a generator.
void WriteGenerators(XPatchText& out, const XPatch& p, const XPatch& cmp) {
    for (int g = 0; g < kGeneratorCount; ++g) {
        const float* h = p.GeneratorHarmonics[g];
        const float* d = cmp.GeneratorHarmonics[g];
        bool stored = p.GeneratorBits[g] != kDefaultGeneratorBits || p.GeneratorNormalize[g] != 1;
        for (int k = 0; k < kHarmonics && !stored; ++k) stored = !SamePatchFloatText(h[k], d[k]);
        if (!stored) continue;
        out.Section("Generator." + PatchIntText(g + 1));
        if (p.GeneratorBits[g] != kDefaultGeneratorBits)
            out.Put("Reduction", PatchIntText(kDefaultGeneratorBits - p.GeneratorBits[g]));
        if (p.GeneratorNormalize[g] != 1) out.Put("Normalize", PatchIntText(p.GeneratorNormalize[g]));
        if (!p.GeneratorHarmonicsText[g].Empty()) out.Put("Harmonics", p.GeneratorHarmonicsText[g].View());
        // A harmonic of zero is written when cmp has another value there, because the reader does
        // not clear harmonics first.
        for (int k = 0; k < kHarmonics; ++k)
            if (!SamePatchFloatText(h[k], d[k])) out.Put(PatchIntText(k), PatchFloatText(h[k]));
    }
}

// Without the key the text keeps what the record already held.
void ReadText(const TReadPatchFile& r, std::string_view key, XOwnedText& text) {
    if (const std::string* v = r.Find(key)) SetText(text, *v);
}

// Calls take(index, value) for the first line of each point key below count.
template <class Take>
void ForEachPoint(const TReadPatchFile::Section* section, int count, Take take) {
    if (!section) return;
    std::vector<bool> seen(size_t(count), false);
    for (const TReadPatchFile::Line& l : section->lines) {
        const int k = PointIndex(l.key);
        // The range test keeps the callers' array writes in bounds. With 5=0.2 followed by 5=0.7,
        // index 5 stays 0.2; a first line whose value does not parse still uses up its index.
        if (k < 0 || k >= count || seen[size_t(k)]) continue;
        seen[size_t(k)] = true;
        take(k, l.value);
    }
}

void ReadContours(TReadPatchFile& r, XPatch& p) {
    XContours& c = p.Contours;
    for (int i = 0; i < kContourCount; ++i) {
        const std::string name = ContourSection(i);
        r.SetSection(name);
        r.ReadInt("Bits", c.Bits[i]);
        r.ReadInt("MinWindow", c.MinWindow[i]);
        r.ReadInt("MaxWindow", c.MaxWindow[i]);
        r.ReadInt("Bandlimit", c.Bandlimit[i]);
        ReadText(r, "Waveform", c.Waveform[i]);
        ReadText(r, "Harmonics", c.Harmonics[i]);
        // The table holds 8,192 points and the guard point.
        c.Bits[i] = std::clamp(c.Bits[i], 1, kTableMaxBits);
        // A contour takes its point block when the file gives it a section; others stay zero.
        if (!c.Data[i] && !r.SectionExists(name)) continue;
        // Relies on the clamp above: the shift is valid and size cannot pass the end of the block.
        const int size = 1 << c.Bits[i];
        float* points = ContourPoints(p, i);
        // A block that already exists is cleared even if the file has no section for this contour.
        std::fill(points, points + size, 0.0f);
        ForEachPoint(r.FindSection(name), size,
                     [&](int k, const std::string& v) { points[k] = PatchFloat(v); });
        // Has to follow the point lines, since one of them may set point 0. With Bits 3, point 8
        // repeats point 0.
        points[size] = points[0];
        c.Built[i] = 0;
    }
}

void ReadWavetables(TReadPatchFile& r, XPatch& p, std::string_view fileName) {
    XPartWavetables& w = p.PartWavetables;
    for (int t = 0; t < kPartWavetableCount; ++t) {
        const std::string name = "Wavetable" + PatchIntText(t + 1);
        r.SetSection(name);
        // Only ever set here, so a request already pending on a wavetable without a section
        // survives.
        if (r.SectionExists(name)) w.Rebuild[t] = 1;
        r.ReadInt("Count", w.Count[t]);
        r.ReadInt("Bits", w.Bits[t]);
        // The limit is symmetric, so a negative Count keeps its sign.
        w.Count[t] = std::clamp(w.Count[t], -kMaxWaveCount, kMaxWaveCount);
        w.Bits[t] = std::clamp(w.Bits[t], 1, kTableMaxBits);
        // Size has no key in the file and is derived after the clamp: Bits 7 gives 128.
        w.Size[t] = 1 << w.Bits[t];
        r.ReadInt("MinWindow", w.MinWindow[t]);
        r.ReadInt("MaxWindow", w.MaxWindow[t]);
        r.ReadInt("Bandlimit", w.Bandlimit[t]);
        r.ReadInt("Normalize", w.Normalize[t]);
        r.ReadInt("Synthetize", w.Synthetize[t]);
        ReadText(r, "Expression", w.Expression[t]);
        r.ReadInt("Source", w.Source[t]);
        ReadText(r, "SampleFile", w.SampleFile[t]);
        // Runs for each wavetable, whether or not the file named a sample. The resolved path is a
        // string of its own, so replacing the text it was made from is fine.
        SetText(w.SampleFile[t], ResolveSamplePath(w.SampleFile[t].View(), fileName));
        int32_t* refs = w.WaveRefs[t];
        std::fill(refs, refs + kWaveRefCount, 0);
        ForEachPoint(r.FindSection(name), kWaveRefCount,
                     [&](int k, const std::string& v) { refs[k] = PatchWaveRef(v); });
    }
}

void ReadGenerators(TReadPatchFile& r, XPatch& p) {
    for (int g = 0; g < kGeneratorCount; ++g) {
        const std::string name = "Generator." + PatchIntText(g + 1);
        r.SetSection(name);
        // Starting from 0 means a missing key gives 11 bits, not the record's current value. The
        // subtraction is done in 64 bits so that an extreme negative number cannot overflow;
        // Reduction 20 gives -9, held at 1.
        int32_t reduction = 0;
        r.ReadInt("Reduction", reduction);
        // The synthesis works on waves of 2^1 .. 2^11 points.
        p.GeneratorBits[g] =
            int32_t(std::clamp<int64_t>(int64_t(kDefaultGeneratorBits) - reduction, 1, kGeneratorMaxBits));
        r.ReadInt("Normalize", p.GeneratorNormalize[g]);
        ReadText(r, "Harmonics", p.GeneratorHarmonicsText[g]);
        float* h = p.GeneratorHarmonics[g];
        // Harmonics without a line keep the record's values. For a saved file to read back the
        // same, the record must start from the patch the writer compared with.
        ForEachPoint(r.FindSection(name), kHarmonics, [&](int k, const std::string& v) {
            double x = 0;
            if (TryParseFloat(v, x)) h[k] = float(x); // a harmonic that is no number stays
        });
    }
}

// Takes a leading slash of either kind or a colon as the second character, so "C:a.wav" counts as
// absolute too.
bool IsAbsolute(std::string_view path) {
    return (!path.empty() && (path.front() == '\\' || path.front() == '/')) ||
           (path.size() >= 2 && path[1] == ':');
}

} // namespace

// Undoes the relative form WriteWavetables stores. The folder and the path are joined without
// adding a separator, so the folder text must bring its own.
std::string ResolveSamplePath(std::string_view stored, std::string_view patchFileName) {
    std::string path = ExpandRelativeBackslashPath(stored, patchFileName);
    // "@" paths and bare names are expanded above; a relative path with folders of its own is
    // below the patch file's folder too.
    if (!stored.empty() && stored.front() != '@' && ExtractFileName(stored) != stored && !IsAbsolute(path))
        path = ExtractFilePath(patchFileName) + path;
    return path;
}

void WritePatchTables(XPatchText& out, const XPatch& p, const XPatch& cmp, std::string_view fileName) {
    WriteContours(out, p);
    WriteWavetables(out, p, fileName);
    WriteGenerators(out, p, cmp);
}

// Each table reader selects its own sections, which leaves the reader on the last generator
// section; a caller that goes on reading must select a section again.
void ReadPatchTables(TReadPatchFile& r, XPatch& p, std::string_view fileName) {
    ReadContours(r, p);
    ReadWavetables(r, p, fileName);
    ReadGenerators(r, p);
}

} // namespace mv
