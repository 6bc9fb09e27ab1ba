// The effect table against what it stands for: every effect routine name installed by exactly one
// row with that row's routine, and every row's stage the effect the chain orders name for it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/XEffects.h"

namespace mv {
namespace {

TEST(EffectTable, EveryRoutineNameIsInstalledByOneRowWithItsRoutine) {
    InstallEffects();
    std::map<int, int> rowsNaming;
    for (const XEffectRow* row : EffectRows())
        for (const XFxRoutineEntry& entry : row->Routines) {
            ++rowsNaming[int(entry.Id)];
            EXPECT_EQ(FxRoutine(entry.Id), entry.Routine) << row->Name << " routine " << int(entry.Id);
        }
    for (int id = 0; id < kFxRoutineCount; ++id) EXPECT_EQ(rowsNaming[id], 1) << "routine " << id;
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
