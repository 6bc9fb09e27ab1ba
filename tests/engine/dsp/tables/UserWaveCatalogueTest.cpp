#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dsp/memory/XGlobalMemory.h"
#include "engine/dsp/memory/XPoolWaveMemory.h"
#include "engine/dsp/tables/UserWaveCatalogue.h"
#include "engine/dsp/tables/XDspTables.h"
#include "tests/support/TempDir.h"

namespace mv {
namespace {

using mvtest::TempDir;

// A one-wave user file of 128 points holding harmonic h.
std::string WaveBytes(int harmonic) {
    std::string bytes(12 + 128 * 4, '\0');
    const std::uint32_t head[3] = {1, 8, 7};
    std::memcpy(bytes.data(), head, sizeof head);
    for (int i = 0; i < 128; ++i) {
        const float v = float(std::sin(2.0 * 3.141592653589793 * harmonic * i / 128.0));
        std::memcpy(bytes.data() + 12 + 4 * i, &v, 4);
    }
    return bytes;
}

// The ids the catalogue text names, in order.
std::vector<int> ListedIds(const std::string& list) {
    std::vector<int> ids;
    for (std::size_t hash = list.find('#'); hash != std::string::npos; hash = list.find('#', hash + 1))
        ids.push_back(std::stoi(list.substr(hash + 1)));
    return ids;
}

// Folders as users fill them: names in User.ini or User.txt, odd file names, several files for
// one number, the extension in any case, a names file that would break the combo text.
class UserWaveFolders : public ::testing::Test {
protected:
    UserWaveFolders() {
        for (const char* file :
             {"MervalundaWaves/Wave05.wave", "MervalundaWaves/Wave03.WAVE", "MervalundaWaves/Abcd05.wave",
              "MervalundaWaves/User07.wave", "MervalundaWaves/Zzzz07.wave", "MervalundaWavesA/Soft01.wave",
              "MervalundaWavesB/Wave99.wave", "mervalundawavesc/Loud00.Wave"})
            dir.write(file, WaveBytes(1));
        // Never listed: too short, one digit, three digits, no number, another extension.
        for (const char* file :
             {"MervalundaWaves/W1.wave", "MervalundaWaves/Wave7.wave", "MervalundaWaves/Wave123.wave",
              "MervalundaWaves/Wavexy.wave", "MervalundaWaves/Wave-1.wave", "MervalundaWaves/Wave08.wav",
              "MervalundaWaves/Wave09.wave.bak"})
            dir.write(file, WaveBytes(1));
        dir.write("MervalundaWaves/User.ini", "05=Bright\r\n3=Hash#Name\r\n07=\r\n");
        dir.write("MervalundaWaves/User.txt", "05=Ignored\n");
        dir.write("MervalundaWavesA/User.txt", "01=Soft\n");
    }
    std::string module() const { return dir.path() + "/"; }
    TempDir dir;
};

TEST_F(UserWaveFolders, CatalogueText) {
    // Base folder: 03 named by the key without a leading zero ("#" dropped), 05 named, 07 with an
    // empty name; then the letters A, B and C (its folder spelled in lower case).
    EXPECT_EQ(BuildUserWaveList(module()), "\r03 HashName#54"
                                           "\r05 Bright#56"
                                           "\rUserWave 07#58"
                                           "\rA01 Soft#2001"
                                           "\rUserWave B99#2199"
                                           "\rUserWave C00#2200");
    TempDir empty;
    EXPECT_EQ(BuildUserWaveList(empty.path() + "/"), "");
}

TEST_F(UserWaveFolders, FileOfEachListedNumber) {
    struct Case {
        int id;
        const char* file; // "" when none is listed
    };
    const Case cases[] = {
        {54, "MervalundaWaves/Wave03.WAVE"},
        {56, "MervalundaWaves/Abcd05.wave"}, // first in name order
        {58, "MervalundaWaves/User07.wave"}, // the name patches store wins
        {57, ""},
        {2001, "MervalundaWavesA/Soft01.wave"},
        {2199, "MervalundaWavesB/Wave99.wave"},
        {2200, "mervalundawavesc/Loud00.Wave"},
        {50, ""},
        {151, ""},
        {4600, ""},
    };
    for (const Case& c : cases) {
        const std::string listed = ListedUserWaveFile(module(), c.id);
        if (*c.file == '\0')
            EXPECT_EQ(listed, "") << c.id;
        else
            EXPECT_EQ(std::filesystem::path(listed), std::filesystem::path(dir.path(c.file))) << c.id;
    }
}

TEST_F(UserWaveFolders, EveryListedWavePlays) {
    XGlobalMemory pool(ProcessAddressSpace(), 256 * XGlobalMemory::kMiB);
    XPoolWaveMemory memory(pool);
    XDspTables tables(memory, XDspTableSettings{}, module());
    const std::vector<int> ids = ListedIds(BuildUserWaveList(module()));
    ASSERT_EQ(ids.size(), 6u);
    for (int id : ids) {
        tables.LoadWaveTable(id);
        EXPECT_TRUE(tables.WaveTableLoaded(id)) << id;
        EXPECT_EQ(tables.WaveTable(id)->Size, 128) << id;
        EXPECT_NE(tables.WaveTable(id)->Data, tables.ZeroBlock()) << id;
    }
    tables.LoadWaveTable(57); // nothing listed: silence, and no error
    EXPECT_FALSE(tables.WaveTableLoaded(57));
}

} // namespace
} // namespace mv
