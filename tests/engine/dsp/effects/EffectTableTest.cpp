// The effect table against what it stands for: every effect routine installed by its row in its
// stage's ids under its own name, and every row's stage the effect the chain orders name for it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/XEffects.h"

namespace mv {
namespace {

// The effect routines missing from the table now, as the start-up check lists them.
std::vector<std::string> MissingFxRoutines() {
    std::vector<std::string> missing, fx;
    ListMissingRoutines(missing);
    for (const std::string& m : missing)
        if (m.rfind("FxRoutines.", 0) == 0) fx.push_back(m);
    return fx;
}

TEST(EffectTable, EachRowInstallsItsRoutinesInItsStagesIdsUnderTheirNames) {
    InstallEffects();
    std::set<int> ids;
    std::set<std::string> names;
    for (const XEffectRow* row : EffectRows())
        for (const XFxRoutineEntry& entry : row->Routines) {
            SCOPED_TRACE(std::string(row->Name) + " " + entry.Name);
            EXPECT_EQ(int(entry.Id) / kFxRoutineSlots, int(row->Stage));
            EXPECT_TRUE(ids.insert(int(entry.Id)).second) << "id " << int(entry.Id) << " twice";
            EXPECT_TRUE(names.insert(entry.Name).second);
            EXPECT_EQ(FxRoutine(entry.Id), entry.Routine);
            // Put back to its placeholder, the id is missing under the name its row gives.
            const XRoutineTable saved = InstalledRoutines();
            InstallFxRoutine(entry.Id, nullptr);
            EXPECT_EQ(MissingFxRoutines(), std::vector<std::string>{"FxRoutines." + std::string(entry.Name)});
            InstallRoutines(saved);
        }
    EXPECT_EQ(ids.size(), size_t(2 + 3 + 4 + 3));
    EXPECT_TRUE(MissingFxRoutines().empty());
}

TEST(EffectTable, EachRowSitsAtTheStageTheOrdersNameForIt) {
    // The orders' abbreviations of the effects, as the editor lists them.
    const std::map<std::string, std::string> kAbbreviation = {
        {"Chorus", "Cho"}, {"Phaser", "Pha"}, {"Delay", "Dly"}, {"Reverb", "Rev"}};
    ASSERT_EQ(EffectRows().size(), size_t(kFxStages));
    for (int config = 0; config < 24; ++config) {
        const std::string name = EffectOrderName(config);
        const XFxOrder& order = EffectOrder(config);
        for (int position = 0; position < kFxStages; ++position) {
            const XEffectRow* atStage = nullptr;
            for (const XEffectRow* row : EffectRows())
                if (row->Stage == uint8_t(order[position])) {
                    EXPECT_EQ(atStage, nullptr) << "two rows at one stage";
                    atStage = row;
                }
            ASSERT_NE(atStage, nullptr) << "config " << config << " position " << position;
            ASSERT_TRUE(kAbbreviation.count(atStage->Name)) << atStage->Name;
            EXPECT_EQ(name.substr(size_t(position) * 6, 3), kAbbreviation.at(atStage->Name))
                << "config " << config << " position " << position;
        }
    }
}

} // namespace
} // namespace mv
