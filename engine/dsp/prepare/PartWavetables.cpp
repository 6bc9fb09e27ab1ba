/*
 * Builds a part's wavetable in one of three ways chosen by its source: from referenced waves, from
 * slices of a sample, or as the sum of both. Build settles the wave count, size and levels, reuses
 * or takes a block, then writes the waves through BuildWaveLevels. The entry points copy the
 * settings out of the patch and hold the layer's lock during the build, because the summed mode
 * needs one shared scratch table. A build that is too large or gets no memory leaves a silent
 * one-wave table. The key and readiness functions build nothing.
 */
#include "engine/dsp/prepare/PartWavetables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/samples/WavImport.h"
#include "engine/dsp/tables/Resample.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/tables/XWaveSlot.h"
#include "engine/dsp/tables/XWavevaluator.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {
namespace {

// The process-wide sample layer: a heap table reused by every build of every part. Its buffer
// goes with the library: unloading it destroys this object.
struct SampleLayer {
    // Guards Buffer and Table together, since after a summed build Table.Data points into Buffer.
    std::mutex Lock;
    std::vector<float> Buffer;
    XWaveTable Table{};
};

SampleLayer& Layer() {
    static SampleLayer layer;
    return layer;
}

float* EmptyBlock() {
    alignas(16) static float zeros[4] = {};
    return zeros;
}

// The empty static table: one silent wave of size 0 on a shared zero block.
void MakeEmpty(XWaveTable& t) {
    // A static table borrows its data, so only an owned block is released, and that must happen
    // before the descriptor is overwritten or the block would be lost.
    if (!t.Static) ReleaseWaveData(t);
    t = XWaveTable{};
    t.Count = 1;
    t.First = 1;
    t.Last = 1;
    t.Static = 1;
    XDspTables* tables = PreparationTables();
    t.Data = tables ? tables->ZeroBlock() : EmptyBlock();
}

// Slots counted from 1 up to the highest one in use (1 when none is).
int HighestSlot(const int32_t* refs) {
    for (int i = kPartWaves - 1; i >= 0; --i)
        if (refs[i] != 0) return i + 1;
    return 1;
}

// The table and wave a reference below 1024 names in the built-in group and the part.
struct WaveSource {
    const XWaveTable* Table = nullptr;
    int Index = 0;
};

// A reference outside the ranges, such as 900, gives a null Table, which Build turns into silence.
// Built-in and file tables are built or loaded on demand here, so one call can do a lot of work.
WaveSource ReferencedWave(XPatch& p, int32_t r) {
    XDspTables* tables = PreparationTables();
    using B = XDspTables::BuiltIn;
    auto builtIn = [&](B k, int index) {
        if (tables) tables->BuildBuiltIn(k);
        return tables ? WaveSource{&tables->BuiltInTable(k), index} : WaveSource{};
    };
    if (r >= 1 && r <= 33) return builtIn(B::Frames46, r - 1);
    if (r >= 34 && r <= 66) return builtIn(B::Frames47, r - 34);
    if (r >= 67 && r <= 366) return builtIn(B::Frames300, r - 67);
    if (r >= 367 && r <= 622) return builtIn(B::Frames256, r - 367);
    if (r >= 623 && r <= 717) return builtIn(B::Frames95, r - 623);
    if (r >= 718 && r <= 817) return {GetContourWave(p, r - 718, false), 0};
    if (r >= 818 && r <= 832) return builtIn(B::BasicWaves, r - 818);
    if (r >= 833 && r <= 836) return {&p.GeneratorWaves[r - 833], 0};
    // Each file table takes 128 references, starting with table 51: 1200 is 176 past the base, so
    // it names table 52, wave 48.
    if (r >= 1024 && r <= 13823 && tables) {
        const int id = 51 + (r - 1024) / 128;
        tables->LoadWaveTable(id);
        return {tables->WaveTable(id), (r - 1024) % 128};
    }
    return {};
}

// The sample data a source reads: the file, a slot's loaded sample or its playback data.
std::vector<float> SourceSamples(XPatch& p, int index, int32_t source) {
    std::vector<float> samples;
    // Sources 1 to 9 and 10 to 18 name the same nine inputs; the upper set makes Build add the
    // referenced waves as well. Source 12 becomes s = 2, the loaded sample of slot 2.
    int s = source - 1;
    if (s >= 9) s -= 9;
    const XSampleSlots& slots = p.SampleSlots;
    if (s == 0) {
        const std::string_view file = p.PartWavetables.SampleFile[index].View();
        if (!file.empty()) ReadWaveForBuild(std::string(file), samples, 0, 0);
    } else if (s >= 1 && s <= 4) {
        const float* data = slots.SourceData[s - 1];
        if (data && slots.SourceLength[s - 1] > 0) samples.assign(data, data + slots.SourceLength[s - 1]);
    } else if (s >= 5 && s <= 8) {
        const float* data = slots.PlayData[s - 5].load(std::memory_order_acquire);
        const double length = slots.PlayLength[s - 5].load(std::memory_order_acquire);
        if (data && length >= 1.0) samples.assign(data, data + std::int64_t(length));
    }
    return samples;
}

// Runs of empty slots become even crossfades between the waves on either side.
void InterpolateEmptySlots(XWaveTable& t, const int32_t* refs) {
    // Only inner slots are filled. An empty first or last slot stays silent and still serves as
    // one end of a crossfade.
    const std::int64_t stride = WaveStride(t);
    int i = 1;
    while (i < t.Count - 1) {
        if (refs[i] != 0) {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < t.Count - 1 && refs[j] == 0) ++j;
        const int g = j - i;
        const float* a = WaveData(t, i - 1);
        const float* b = WaveData(t, j);
        for (int m = 1; m <= g; ++m) {
            // Two empty slots in a row get x = 1/3 and 2/3. Waves a and b lie outside the run, so
            // writing it does not disturb what is read.
            const float x = float(m) / float(g + 1);
            float* d = WaveData(t, i - 1 + m);
            for (std::int64_t k = 0; k < stride; ++k) d[k] = a[k] * (1.0f - x) + b[k] * x;
        }
        i = j;
    }
}

struct Formulas {
    std::unique_ptr<XWavevaluator> Reference, Sample;
};

// Reference formulas before the first ";", sample formulas after it; without ";" both are the text.
Formulas FormulasOf(std::string_view text) {
    // An empty side leaves its pointer null, which means no reshaping: ";x" shapes the sample
    // alone. Without a ";" the same text is set in two separate evaluators.
    Formulas f;
    const size_t cut = text.find(';');
    const std::string_view ref = cut == std::string_view::npos ? text : text.substr(0, cut);
    const std::string_view smp = cut == std::string_view::npos ? text : text.substr(cut + 1);
    if (!ref.empty()) {
        f.Reference = std::make_unique<XWavevaluator>();
        f.Reference->SetFormula(ref);
    }
    if (!smp.empty()) {
        f.Sample = std::make_unique<XWavevaluator>();
        f.Sample->SetFormula(smp);
    }
    return f;
}

// The caller holds the layer's lock and has checked w. Settings come from s rather than the live
// cells, so they cannot change halfway; the expression, sample file and source waves are still
// read from p.
void Build(XPatch& p, int w, XWaveTable& table, const XWavetableSettings& s) {
    XPartWavetables& pw = p.PartWavetables;
    const int32_t* refs = s.Refs;
    int32_t source = s.Source;
    if (source < 0 || source > 18) source = 0;
    // Widened before abs, because the lowest 32-bit value has no positive counterpart in 32 bits.
    std::int64_t count = std::abs(std::int64_t(s.Count));
    int k = std::min(s.Bits, kMaxBuildLog2Size);
    // 64-bit: the span of two stored 32-bit windows may not fit in 32 bits.
    std::int64_t first = s.MinWindow, last = s.MaxWindow;
    const int spacing = std::max(s.Bandlimit, 0);
    int n = 2;
    if (k > 1) {
        // Windows 1 to 32 with spacing 3 give last = 1 + 32 / 4 = 9.
        if (spacing != 0) last = first + (last - first + 1) / (std::int64_t(spacing) + 1);
        n = 1 << k;
        first = std::min<std::int64_t>(first, n / 2 - 1);
        last = std::min<std::int64_t>(last, n / 2 - 1);
    } else {
        k = 1;
        first = last = 1;
    }
    // Leaves at least one level, even when the window settings are negative or reversed.
    first = std::max<std::int64_t>(first, 1);
    last = std::max(last, first);
    // Each level stores n + 1 floats: 64 points with windows 1 to 31 take 31 * 65 * 4 = 8060 bytes
    // per wave.
    const std::int64_t waveBytes = std::int64_t(last - first + 1) * (n + 1) * 4;

    std::vector<float> samples;
    if (source != 0) samples = SourceSamples(p, w, source);
    std::int64_t length = std::int64_t(samples.size());
    const bool layered = source >= 10;
    if (source != 0) {
        // Count 0 makes as many waves as whole wave lengths fit: 48000 samples at 2048 points give
        // 23. Past 128 waves the rest of the sample is dropped.
        if (count == 0) {
            count = length / n;
            if (count > kPartWaves) {
                count = kPartWaves;
                length = kPartWaves * std::int64_t(n);
            }
        } else if (count > kPartWaves) {
            // A count above 128 is taken as a slice length instead: 600 on 48000 samples gives 80
            // waves.
            const std::int64_t q = length / count;
            if (q > kPartWaves) {
                length = kPartWaves * count;
                count = kPartWaves;
            } else {
                count = q;
            }
        }
        // Reached when the sample is missing or shorter than one slice.
        if (count == 0) count = layered ? HighestSlot(refs) : 1;
    } else if (count == 0 || count > kPartWaves) {
        count = HighestSlot(refs);
    }
    // BuildSampleWaves divides the sample size by the wave count, so a length capped above has to
    // be applied here or the slices would grow.
    samples.resize(size_t(std::min<std::int64_t>(length, std::int64_t(samples.size()))));

    const std::int64_t need = waveBytes * count;
    // An owned block that is large enough is reused with its old contents, so each wave has to be
    // written below, empty ones included.
    if (table.Static || !table.Data || table.Capacity < need) {
        const bool silent = count == 1 && source == 0 && refs[0] == 0;
        if ((!table.Data && silent) || need > kMaxPartWavetableBytes) {
            MakeEmpty(table);
            return;
        }
        if (table.Static) table = XWaveTable{};
        try {
            TakeWaveBlock(table, p.Memory ? *p.Memory : ProcessHeapWaveMemory(), need);
        } catch (const std::exception&) {
            // The wiped descriptor keeps MakeEmpty from seeing the old data pointer.
            table = XWaveTable{};
            MakeEmpty(table);
            return;
        }
    }
    // Set before a wave is written, because the wave helpers take their sizes and addresses from
    // the descriptor.
    table.Count = int32_t(count);
    table.Log2Size = k;
    table.Size = n;
    table.First = int32_t(first);
    table.Last = int32_t(last);
    table.LevelSpacing = spacing;
    table.SinePhase = 0;
    table.CommonNormalize = s.Normalize;

    const Formulas formulas = FormulasOf(pw.Expression[w].View());
    const bool synthetize = s.Synthetize != 0;
    if (source >= 1 && source <= 9) {
        BuildSampleWaves(table, samples, synthetize, formulas.Sample.get());
        return;
    }
    std::vector<float> dest(static_cast<size_t>(n));
    XWaveLevelWork work(table.Log2Size);
    for (int i = 0; i < table.Count; ++i) {
        if (refs[i] == 0) {
            // Clears what a reused block held; the crossfades overwrite inner slots later.
            std::memset(WaveData(table, i), 0, size_t(waveBytes));
            continue;
        }
        const WaveSource ws = ReferencedWave(p, refs[i]);
        // A reference without a table gives zeros but still goes through the formulas, and it
        // counts as a used slot, so no crossfade replaces it.
        if (ws.Table)
            CopyWaveFromTable(dest, ws.Index, *ws.Table);
        else
            std::fill(dest.begin(), dest.end(), 0.0f);
        BuildWaveLevels(table, i, dest.data(), formulas.Reference.get(), work);
    }
    // Runs before the sample layer is added, so the crossfades blend referenced waves only.
    InterpolateEmptySlots(table, refs);
    if (!layered) return;
    SampleLayer& layer = Layer();
    const size_t floats = size_t(need / 4);
    // The buffer only grows from build to build, until WaveUnitFinalization frees it.
    if (layer.Buffer.size() < floats) layer.Buffer.resize(floats);
    XWaveTable& l = layer.Table;
    // Copies the geometry, then replaces the fields tied to memory, so the layer writes to its own
    // buffer and never lays claim to the part's block.
    l = table;
    l.Data = layer.Buffer.data();
    l.RawBlock = nullptr;
    l.Owner = nullptr;
    l.Static = 1;
    l.Capacity = int32_t(std::min<std::int64_t>(need, INT32_MAX));
    BuildSampleWaves(l, samples, synthetize, formulas.Sample.get());
    // The layers are summed as they are, over all waves and levels; no scaling follows.
    for (size_t i = 0; i < floats; ++i) table.Data[i] += l.Data[i];
}

} // namespace

void CopyWaveFromTable(std::span<float> dest, int index, const XWaveTable& source) {
    const int n = int(dest.size());
    const int m = source.Size;
    if (!source.Data || m < 1 || index < 0 || index >= source.Count || LevelCount(source) < 1) {
        std::fill(dest.begin(), dest.end(), 0.0f);
        return;
    }
    const float* top = LevelData(source, index, source.Last);
    if (m == n) {
        std::copy(top, top + n, dest.begin());
        return;
    }
    auto wrap = [m](int i) { return i < 0 ? i + m : i >= m ? i - m : i; };
    for (int j = 0; j < n; ++j) {
        // Going from 64 to 256 points, j = 5 maps to x = 1.25, so i = 1 and z = -0.25, measured
        // from the middle between points 1 and 2.
        const double x = double(j) / n * m;
        const int i = int(x);
        const float z = float(x - i - 0.5);
        float y[6];
        // One wrap moves by a single period. With m = 2, point 1 plus 3 gives 4, then 2, then 0,
        // hence the second call.
        for (int d = -2; d <= 3; ++d) y[d + 2] = top[wrap(wrap((i & (m - 1)) + d))];
        dest[size_t(j)] = Interpolate6Point(y + 2, z);
    }
}

// The table needs its geometry and a large enough block beforehand; this only fills it.
void BuildSampleWaves(XWaveTable& table, std::span<const float> samples, bool synthetize,
                      XWavevaluator* evaluator) {
    const int c = table.Count;
    const int n = table.Size;
    // Samples left over by the division are ignored: 1000 samples in 3 waves give slices of 333.
    // With fewer samples than waves, q is 0 and the waves are silent.
    const std::int64_t q = c > 0 ? std::int64_t(samples.size()) / c : 0;
    std::vector<float> out(static_cast<size_t>(n));
    // Leaves two guard points before the slice and three after it.
    std::vector<float> padded(static_cast<size_t>(q + 5));
    XWaveLevelWork work(table.Log2Size);
    for (int i = 0; i < c; ++i) {
        if (q > 0) {
            // The resamplers write the slice's cyclic guards themselves.
            std::copy(samples.begin() + i * q, samples.begin() + (i + 1) * q, padded.begin() + 2);
            if (synthetize)
                AnalyseSpectrum(out, true, false, padded);
            else
                ResamplePolynomial(out, false, padded);
        } else {
            std::fill(out.begin(), out.end(), 0.0f);
        }
        BuildWaveLevels(table, i, out.data(), evaluator, work);
    }
}

// The cells are loaded one by one, so an edit on another thread can be caught partway through. The
// index is not checked here.
XWavetableSettings WavetableSettingsOf(const XPatch& p, int w) {
    const XPartWavetables& pw = p.PartWavetables;
    XWavetableSettings s;
    s.Count = LoadRelaxed(pw.Count[w]);
    s.Bits = LoadRelaxed(pw.Bits[w]);
    s.MinWindow = LoadRelaxed(pw.MinWindow[w]);
    s.MaxWindow = LoadRelaxed(pw.MaxWindow[w]);
    s.Bandlimit = LoadRelaxed(pw.Bandlimit[w]);
    s.Normalize = LoadRelaxed(pw.Normalize[w]);
    s.Synthetize = LoadRelaxed(pw.Synthetize[w]);
    s.Source = LoadRelaxed(pw.Source[w]);
    for (int k = 0; k < kWaveRefCount; ++k) s.Refs[k] = LoadRelaxed(pw.WaveRefs[w][k]);
    return s;
}

// Covers the settings and the two texts, not the contents of the referenced waves or loaded
// samples.
uint64_t PartWavetableKey(const XPatch& p, int w) {
    const XWavetableSettings s = WavetableSettingsOf(p, w);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    // Hashing the raw bytes works because the members are all 32-bit integers, with no padding
    // between them.
    mix(&s, sizeof s);
    for (const std::string_view text :
         {p.PartWavetables.Expression[w].View(), p.PartWavetables.SampleFile[w].View()}) {
        mix(text.data(), text.size());
        // Marks the end of each text, so "ab" with "c" and "a" with "bc" feed different bytes.
        h = (h ^ 0xff) * 1099511628211ull;
    }
    return h | 1;
}

bool PartWavetableReadsOnlyReady(XPatch& p, int w) {
    const XWavetableSettings s = WavetableSettingsOf(p, w);
    // References past the wave count are checked too, so one of them can also make the answer
    // false.
    for (const int32_t r : s.Refs) {
        if (r >= 718 && r <= 817) {
            const int c = r - 718;
            if (!p.Contours.Waves[c].Data || !p.Contours.Built[c]) return false;
        } else if (r >= 833 && r <= 836) {
            const int g = r - 833;
            if (!p.GeneratorWaves[g].Data || p.Derived.GeneratorKey[g] != GeneratorWaveKey(p, g))
                return false;
        }
    }
    return true;
}

void BuildPartWavetableInto(XPatch& p, int index, XWaveTable& table) {
    if (index < 0 || index >= kPartWavetableCount) return;
    const XWavetableSettings settings = WavetableSettingsOf(p, index);
    std::lock_guard lock(Layer().Lock);
    Build(p, index, table, settings);
}

void BuildPartWavetable(XPatch& p, int index) {
    if (index < 0 || index >= kPartWavetableCount) return;
    const XWavetableSettings settings = WavetableSettingsOf(p, index);
    std::lock_guard lock(Layer().Lock);
    Build(p, index, p.PartWavetables.Waves[index], settings);
    // Cleared after the build returns, so an exception leaves the request standing; a fallback to
    // the silent table clears it as well.
    p.PartWavetables.Rebuild[index] = 0;
}

void WaveUnitFinalization() {
    SampleLayer& layer = Layer();
    std::lock_guard lock(layer.Lock);
    // Swapping with an empty vector gives the memory back, which clear() would not. The table is
    // reset next because its Data may point there.
    std::vector<float>().swap(layer.Buffer);
    layer.Table = XWaveTable{};
}

void InstallPartWavetables() {
    // Starts from the installed services so that the other entries are kept.
    XPatchServices services = PatchServices();
    services.BuildPartWavetable = BuildPartWavetable;
    InstallPatchServices(services);
}

} // namespace mv
