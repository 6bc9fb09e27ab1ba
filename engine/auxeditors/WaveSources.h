#pragma once
// Wave sources: the pop-up menu of waves a contour or a generator can start from (as a tree of
// captions and ids, which the windows turn into menus) and the lookup of the wave an item names.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/patch/XPatch.h"

namespace mv {

class XDspTables;

// Source ids (an item's Tag) besides the bank ids 0, -1 (entry 1), 46..50, 252 and the user-wave
// ids 51..150 and 2000..4599.
inline constexpr int32_t kSourceSine = -251;
inline constexpr int32_t kSourceGenerators = 253;
inline constexpr int32_t kSourceContours = 254;
inline constexpr int32_t kSourcePartWavetable1 = 512; // 512..515

struct WaveSourceItem {
    std::string Caption;
    int32_t Tag = 0;  // source id; a submenu of submenus has 0 and no wave
    int32_t Wave = 0; // wave number within the source
    std::vector<WaveSourceItem> Items;
    bool IsMenu() const { return !Items.empty(); }
};

struct UserWaveSet {
    int32_t Id = 0;
    int32_t Waves = 0;
};

// The user-wave sets that hold waves: their files listed in the folders beside the library,
// loaded into the table set to count their waves.
std::vector<UserWaveSet> ListUserWaveSets(XDspTables& tables, const std::string& moduleFolder);

// The whole menu: Analog Saw, Digital Saw, Sine Wave, the banks, TG Waves (not in generator
// mode), Generators, Contours, Patch (one submenu per part wavetable with its waves), User Waves
// (only when a set holds waves).
std::vector<WaveSourceItem> BuildWaveSourceTree(const XPatch& patch, bool generatorMode,
                                                const std::vector<UserWaveSet>& userSets);

// One wave of a source at its top level: Points points (a power of two) at Data, the table's
// top band-limit level beside it.
struct SourceWave {
    const float* Data = nullptr;
    int32_t Log2Size = 0;
    int32_t TopLevel = 1;
    int32_t Points() const { return Data ? int32_t(1) << Log2Size : 0; }
};

// The wave an item names; none when the table has no data or the wave number is at or above its
// wave count (a menu built earlier may name a wave its table no longer has). Part wavetables are
// built first when they have no data or are flagged (the caller holds the part's lock).
SourceWave FindSourceWave(XPatch& patch, XDspTables* tables, int32_t tag, int32_t wave);

// The wave as a guarded cycle (entries 0, 1 and the last three 0, the points from entry 2).
std::vector<float> PaddedWave(const SourceWave& wave);

// The 128 amplitudes of a guarded cycle, analysed and normalised; entries 1..127 go into
// generator g (1..4); entry 0 stays.
void SetGeneratorFromWave(XPatch& patch, int generator, std::span<float> padded);

} // namespace mv
