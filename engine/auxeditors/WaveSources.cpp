/*
 * Offers the waves a contour or a generator can start from and fetches the chosen one.
 * BuildWaveSourceTree gives each leaf a tag and a wave number, and FindSourceWave takes that pair
 * back and returns a view into the table holding the wave. The view owns no points; PaddedWave
 * copies them into a guarded cycle, which SetGeneratorFromWave analyses into a generator's
 * harmonics. ListUserWaveSets comes before the tree, which needs the ids and counts it collects.
 */
#include "engine/auxeditors/WaveSources.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/CommonUnit.h"
#include "engine/dsp/prepare/PartWavetables.h"
#include "engine/dsp/tables/Resample.h"
#include "engine/dsp/tables/UserWaveCatalogue.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/patch/ContourStore.h"

namespace mv {
namespace {

WaveSourceItem Leaf(std::string caption, int32_t tag, int32_t wave) {
    return {std::move(caption), tag, wave, {}};
}

// firstNumber shifts only the caption, not the wave number: the TG bank starts at 2, so "TG 02" is
// wave 0 and "TG 16" is wave 14.
WaveSourceItem Bank(std::string caption, std::string prefix, int digits, int32_t tag, int count,
                    int firstNumber = 0) {
    WaveSourceItem menu{std::move(caption), tag, 0, {}};
    for (int w = 0; w < count; ++w)
        menu.Items.push_back(Leaf(prefix + ZeroPadInt(w + firstNumber, digits), tag, w));
    return menu;
}

int PartWaveCount(const XPatch& p, int t) {
    const XWaveTable& w = p.PartWavetables.Waves[t];
    if (w.Data && w.Count > 0) return std::min(w.Count, int32_t(kPartWaves));
    // A table without data still lists at least one wave, since an item without entries would
    // count as a leaf and not as a submenu.
    return std::clamp(p.PartWavetables.Count[t], 1, kPartWaves);
}

// Ids 51..150 have no letter and show 00..99. Above them each hundred takes the next letter, so an
// offset of 205 gives "UserWave C05".
std::string UserSetCaption(int32_t id) {
    if (id >= 51 && id <= 150) return "UserWave " + ZeroPadInt(id - 51, 2);
    const int k = id - XDspTables::kUserFirstId;
    return "UserWave " + std::string(1, char('A' + k / 100)) + ZeroPadInt(k % 100, 2);
}

// Each refusal returns an empty SourceWave, whose Points() is 0, so a caller needs to test only
// that.
SourceWave Top(const XWaveTable* t, int wave) {
    if (!t || !t->Data || wave < 0 || wave >= t->Count || t->Last < t->First) return {};
    SourceWave s;
    // A log2 size of 0 is read as 1, and the upper bound keeps the shift below within an int.
    s.Log2Size = std::clamp(t->Log2Size == 0 ? 1 : t->Log2Size, 1, 24);
    // A table's levels hold Size points; a descriptor whose size and log2 size disagree is not read.
    if (t->Size != (1 << s.Log2Size)) return {};
    s.TopLevel = t->Last;
    s.Data = LevelData(*t, wave, t->Last);
    return s;
}

} // namespace

std::vector<UserWaveSet> ListUserWaveSets(XDspTables& tables, const std::string& moduleFolder) {
    std::vector<UserWaveSet> sets;
    for (int folder = 0; folder <= 26; ++folder) {
        const std::string name = moduleFolder + "MervalundaWaves" +
                                 (folder == 0 ? std::string() : std::string(1, char('A' + folder - 1)));
        const std::array<std::string, 100> files = ListUserWaveFiles(name);
        for (int nn = 0; nn < 100; ++nn) {
            if (files[size_t(nn)].empty()) continue;
            // Folder 0 has no letter and fills ids 51..150; folders 1..26 are A..Z with a hundred
            // ids each. File 07 in folder C (3) becomes kUserFirstId + 207.
            const int32_t id = folder == 0 ? 51 + nn : XDspTables::kUserFirstId + 100 * (folder - 1) + nn;
            // The number of waves is known only after loading; a file that yields no data is left
            // out of the list.
            tables.LoadWaveTableAgain(id);
            const XWaveTable* t = tables.WaveTable(id);
            if (t && t->Data && t->Count > 0 && t->Size > 0) sets.push_back({id, t->Count});
        }
    }
    return sets;
}

std::vector<WaveSourceItem> BuildWaveSourceTree(const XPatch& p, bool generatorMode,
                                                const std::vector<UserWaveSet>& userSets) {
    std::vector<WaveSourceItem> menu;
    menu.push_back(Leaf("Analog Saw", 0, 0));
    // Tag -1 stands for table id 1; FindSourceWave turns it back.
    menu.push_back(Leaf("Digital Saw", -1, 0));
    menu.push_back(Leaf("Sine Wave", kSourceSine, 0));
    menu.push_back(Bank("Q1 Waves", "Q1 ", 2, 46, 33));
    menu.push_back(Bank("Q2 Waves", "Q2 ", 2, 47, 33));
    menu.push_back(Bank("XT Waves", "XT ", 3, 48, 300));
    menu.push_back(Bank("Mono Waves", "MW ", 3, 49, 256));
    menu.push_back(Bank("VS Waves", "VS ", 2, 50, 95));
    if (!generatorMode) menu.push_back(Bank("TG Waves", "TG ", 2, XDspTables::kBasicWavesId, 15, 2));
    WaveSourceItem generators{"Generators", kSourceGenerators, 0, {}};
    for (int g = 0; g < kGeneratorCount; ++g)
        generators.Items.push_back(Leaf("Generator " + std::to_string(g + 1), kSourceGenerators, g));
    menu.push_back(std::move(generators));
    menu.push_back(Bank("Contours", "Contour ", 2, kSourceContours, kContourCount));
    WaveSourceItem patch{"Patch", 0, 0, {}};
    for (int t = 0; t < kPartWavetableCount; ++t) {
        WaveSourceItem table{"Wavetable " + std::to_string(t + 1), kSourcePartWavetable1 + t, 0, {}};
        for (int w = 0; w < PartWaveCount(p, t); ++w)
            table.Items.push_back(Leaf("Wave " + ZeroPadInt(w + 1, 2), kSourcePartWavetable1 + t, w));
        patch.Items.push_back(std::move(table));
    }
    menu.push_back(std::move(patch));
    WaveSourceItem user{"User Waves", 0, 0, {}};
    // An empty set would have no entries and so turn into a clickable leaf.
    for (const UserWaveSet& s : userSets)
        if (s.Waves > 0) user.Items.push_back(Bank(UserSetCaption(s.Id), "Wave ", 2, s.Id, s.Waves));
    if (!user.Items.empty()) menu.push_back(std::move(user));
    return menu;
}

SourceWave FindSourceWave(XPatch& p, XDspTables* tables, int32_t tag, int32_t wave) {
    if (tag == kSourceContours)
        return wave >= 0 && wave < kContourCount ? Top(GetContourWave(p, wave, false), 0) : SourceWave{};
    if (tag == kSourceGenerators)
        return wave >= 0 && wave < kGeneratorCount ? Top(&p.GeneratorWaves[wave], 0) : SourceWave{};
    if (tag >= kSourcePartWavetable1 && tag < kSourcePartWavetable1 + kPartWavetableCount) {
        const int t = tag - kSourcePartWavetable1;
        XWaveTable& w = p.PartWavetables.Waves[t];
        if (!w.Data || p.PartWavetables.Rebuild[t]) BuildPartWavetable(p, t);
        return Top(&w, wave);
    }
    if (!tables) return {};
    // The sine and entry 1 carry negative tags in the menu and become table ids here; other tags
    // already are ids.
    const int32_t id = tag == kSourceSine ? XDspTables::kSineId : tag == -1 ? 1 : tag;
    const bool bank = id == 0 || id == 1 || (id >= 46 && id <= 50) || id == XDspTables::kSineId ||
                      id == XDspTables::kBasicWavesId;
    const bool user = (id >= 51 && id <= 150) || (id >= XDspTables::kUserFirstId &&
                                                  id < XDspTables::kUserFirstId + XDspTables::kUserIds);
    // An id outside the listed banks and user ranges ends here, before the table set is asked to
    // load it.
    if (!bank && !user) return {};
    tables->LoadWaveTableAgain(id); // a built-in set is built, a user set read, when first shown
    return Top(tables->WaveTable(id), wave);
}

std::vector<float> PaddedWave(const SourceWave& s) {
    const int n = s.Points();
    // Two zeros go in front of the points and three behind, so 256 points give 261 entries and an
    // empty wave gives five zeros.
    std::vector<float> padded(size_t(n) + 5, 0.0f);
    if (s.Data) std::copy_n(s.Data, n, padded.begin() + 2);
    return padded;
}

void SetGeneratorFromWave(XPatch& p, int g, std::span<float> padded) {
    if (g < 1 || g > kGeneratorCount) return;
    std::array<float, 128> amplitudes{};
    AnalyseSpectrum(amplitudes, false, true, padded);
    // Generators count from 1 and the array from 0. A non-finite amplitude is stored as 0 so that
    // it does not get into the harmonics.
    for (int k = 1; k < 128; ++k)
        p.GeneratorHarmonics[g - 1][k] = std::isfinite(amplitudes[size_t(k)]) ? amplitudes[size_t(k)] : 0.0f;
}

} // namespace mv
