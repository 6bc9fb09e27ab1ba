// A part wavetable built from whatever its settings hold: counts, sizes, levels, the source (a
// WAV file, a slot's sample, both added to referenced waves), wave references and formulas. The
// result is the empty static table or a table whose every level lies inside its block.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzPart.h"
#include "common/CommonUnit.h"
#include "engine/dsp/prepare/PartWavetables.h"
#include "engine/dsp/tables/HarmonicSum.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/dsp/tables/XWaveSlot.h"

namespace {

struct Setup {
    mv::fuzz::FuzzPart part{[] {}};
    std::vector<float> sample; // slot 1's loaded sample, with its guards
    std::string file = mv::fuzz::ScratchFile("mv-fuzz-table");
    ~Setup() { std::filesystem::remove(file); }
};

std::int32_t IntAt(const std::uint8_t* data) {
    std::int32_t v;
    std::memcpy(&v, data, 4);
    return v;
}

// Built before the first input (the tables take seconds under the sanitizers), so the run's
// time goes to inputs; released at exit.
Setup& Shared() {
    static Setup s;
    return s;
}

// The passes over a wave's points that the builder makes for levels first..last, spacing apart,
// of 2^log2Size points: its sums (one transform in place of many harmonics at once) and stores.
std::int64_t LevelPasses(int log2Size, std::int64_t first, std::int64_t last, int spacing) {
    const std::int64_t cap = (std::int64_t(1) << log2Size) / 2 - 1;
    const int from = mv::HarmonicAssignFrom(log2Size);
    std::int64_t passes = 0, summed = 0, h = first + spacing;
    for (std::int64_t level = first; level <= last; ++level, h += std::int64_t(spacing) + 1) {
        h = std::min(h, cap);
        passes += std::min<std::int64_t>(std::max<std::int64_t>(h - summed, 0), from) + 1;
        summed = std::max(summed, h);
    }
    return passes;
}

// Settings at full range may ask for a table of hundreds of megabytes, which the builder makes in
// time in proportion to its size (seconds under the sanitizers for the largest): the waves, and
// the levels where one wave alone would be over, are held to a budget of passes over their points,
// the windows and size as the builder takes them.
void LimitWaves(mv::XPartWavetables& w, int t) {
    constexpr std::int64_t kPointPasses = std::int64_t(1) << 21; // a fifth of a second under the sanitizers
    int k = std::min(w.Bits[t], mv::kMaxBuildLog2Size);
    std::int64_t first = w.MinWindow[t], last = w.MaxWindow[t];
    const int spacing = std::max(w.Bandlimit[t], 0);
    if (k > 1) {
        if (spacing != 0) last = first + (last - first + 1) / (std::int64_t(spacing) + 1);
        first = std::min<std::int64_t>(first, (1 << k) / 2 - 1);
        last = std::min<std::int64_t>(last, (1 << k) / 2 - 1);
    } else {
        k = 1;
        first = last = 1;
    }
    first = std::max<std::int64_t>(first, 1);
    last = std::max(last, first);
    const auto passes = [&](std::int64_t upTo) {
        return (std::int64_t(1) << k) * LevelPasses(k, first, upTo, spacing);
    };
    if (passes(last) > kPointPasses) {
        // One wave alone is over the budget (thousands of levels of the largest size): fewer levels,
        // the highest that fits, through the last level the table's windows give.
        std::int64_t lo = first, hi = last;
        while (lo < hi) {
            const std::int64_t mid = (lo + hi + 1) / 2;
            if (passes(mid) <= kPointPasses)
                lo = mid;
            else
                hi = mid - 1;
        }
        last = lo;
        w.MaxWindow[t] =
            std::int32_t(spacing != 0 ? first + (last - first) * (std::int64_t(spacing) + 1) : last);
    }
    const std::int64_t perWave = passes(last);
    const std::int64_t waves = std::max<std::int64_t>(kPointPasses / perWave, 1);
    if (waves < mv::kPartWaves && (w.Count[t] == 0 || std::abs(std::int64_t(w.Count[t])) > waves))
        w.Count[t] = std::int32_t(waves);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Shared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& s = Shared();
    // Head: the table (one byte, the top bit for settings at full range), eight settings of 32 bits (count,
    // bits, first and last level, level spacing, normalise, synthesise, source), the number of wave
    // references and of formula characters; then the references (16 bits each), the formula text, and the
    // rest serves both as the WAV file and as slot 1's sample (floats).
    constexpr std::size_t kHead = 1 + 8 * 4 + 2;
    if (size < kHead) return 0;
    mv::XPatch& p = *s.part.patch;
    mv::XPartWavetables& w = p.PartWavetables;
    const int t = data[0] % mv::kPartWavetableCount;
    std::int32_t* fields[8] = {&w.Count[t],     &w.Bits[t],      &w.MinWindow[t],  &w.MaxWindow[t],
                               &w.Bandlimit[t], &w.Normalize[t], &w.Synthetize[t], &w.Source[t]};
    for (int i = 0; i < 8; ++i) *fields[i] = IntAt(data + 1 + 4 * i);
    // Without the table byte's top bit the size and the last level stay small: a full-size table
    // of every level takes a second to build, and most inputs would spend their time there.
    if (!(data[0] & 0x80)) {
        w.Bits[t] %= 10;
        w.MaxWindow[t] %= 64;
    } else {
        LimitWaves(w, t);
    }
    std::size_t at = kHead;
    const std::size_t refs = std::min<std::size_t>(data[kHead - 2] % (mv::kPartWaves + 1), (size - at) / 2);
    std::memset(w.WaveRefs[t], 0, sizeof w.WaveRefs[t]);
    for (std::size_t i = 0; i < refs; ++i, at += 2)
        w.WaveRefs[t][i] = std::int32_t(data[at]) | std::int32_t(data[at + 1]) << 8;
    const std::size_t text = std::min<std::size_t>(data[kHead - 1], size - at);
    mv::SetText(w.Expression[t], std::string(reinterpret_cast<const char*>(data + at), text));
    at += text;

    std::ofstream(s.file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + at), std::streamsize(size - at));
    mv::SetText(w.SampleFile[t], s.file);
    const std::size_t frames = (size - at) / 4;
    s.sample.assign(frames + 6, 0.0f);
    std::memcpy(s.sample.data() + 2, data + at, frames * 4);
    p.SampleSlots.SourceData[0] = s.sample.data() + 2;
    p.SampleSlots.SourceLength[0] = std::int32_t(frames);

    mv::BuildPartWavetable(p, t);
    const mv::XWaveTable& table = w.Waves[t];
    if (w.Rebuild[t] != 0 || !table.Data) std::abort();
    if (!table.Static) {
        if (table.Count < 1 || table.Count > mv::kPartWaves || table.Size != (1 << table.Log2Size) ||
            table.First < 1 || table.Last < table.First || table.Last > std::max(table.Size / 2 - 1, 1))
            std::abort();
        // Touch every point of every level: a block smaller than the table shows here.
        volatile float sum = 0.0f;
        for (int i = 0; i < table.Count; ++i)
            for (int level = table.First; level <= table.Last; ++level) {
                const float* l = mv::LevelData(table, i, level);
                for (int k = 0; k <= table.Size; ++k) sum = sum + l[k];
            }
    }
    p.SampleSlots.SourceLength[0] = 0;
    return 0;
}
