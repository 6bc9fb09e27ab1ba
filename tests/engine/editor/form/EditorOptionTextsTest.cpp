// The option texts the page builder makes itself, read back through the combos' item grammar.
#include "engine/editor/form/EditorOptionTexts.h"
#include "gui/ComboItems.h"
#include "tests/gui/GuiTestKit.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using mv::XComboItem;

// Reading the text through the combos' own parser checks the captions and codes a combo would get,
// not the raw string.
std::vector<XComboItem> items(const std::string& text, bool sort = false) {
    return mv::ParseComboItems(text, false, sort);
}

class EditorOptionTexts : public ::testing::Test {
protected:
    EditorOptionTexts() {
        // Settings are shared by the whole process, so they go back to their defaults before any
        // text is built, and again in the destructor for the tests that follow.
        guitest::UseSettings();
        mv::BuildControllerTexts(texts);
        // The folder is a fresh temporary one without user waves, so the wave texts do not depend
        // on what is installed on the machine.
        mv::BuildWaveTexts(texts, dir.path(""));
        mv::BuildEnvelopeTexts(texts);
    }
    ~EditorOptionTexts() override { guitest::UseSettings(); }
    mvtest::TempDir dir;
    mv::EditorOptionTexts texts;
};

// The position counts from 0 in the parsed list; the value is the code behind the caption, which
// need not equal the position.
struct Probe {
    size_t position;
    const char* caption;
    int32_t value;
};

struct ListCase {
    const char* name;
    // A pointer to member lets one table name different strings of the same texts object; the loop
    // resolves it against the fixture's texts.
    std::string mv::EditorOptionTexts::*text;
    size_t count;
    std::vector<Probe> probes;
};

TEST_F(EditorOptionTexts, ItemCountsAndCodes) {
    // The probes sit where a range begins or ends, so an item lost or doubled in between shifts a
    // later one. The wave names, for example, are 33 + 33 + 300 + 256 + 95 = 717 items. Starting
    // the controllers at CC0 moves PitchBend from 127 to 128, and the coded list adds 641 to that,
    // giving 769.
    const ListCase cases[] = {
        {"controllers",
         &mv::EditorOptionTexts::ControllerItems,
         262,
         {{0, "CC1 ModWheel", 0},
          {126, "CC127", 126},
          {127, "PitchBend", 127},
          {130, "NRPN0", 130},
          {261, "TouchPadY Unipolar", 261}}},
        {"controllers from zero",
         &mv::EditorOptionTexts::ControllerItemsZero,
         263,
         {{0, "CC0", 0},
          {1, "CC1 ModWheel", 1},
          {128, "PitchBend", 128},
          {129, "Aftertouch/Pressure", 129},
          {130, "PolyPressure", 130},
          {131, "NRPN0", 131},
          {258, "NRPN127", 258},
          {259, "TouchPadX Bipolar", 259},
          {262, "TouchPadY Unipolar", 262}}},
        {"controller codes",
         &mv::EditorOptionTexts::ControllerCodeItems,
         263,
         {{0, "CC0", 641},
          {1, "CC1 ModWheel", 642},
          {128, "PitchBend", 769},
          {262, "TouchPadY Unipolar", 903}}},
        {"automation",
         &mv::EditorOptionTexts::AutoModItems,
         128,
         {{0, "AutoMod1-01", 313},
          {15, "AutoMod1-16", 328},
          {16, "AutoMod2-01", 329},
          {127, "AutoMod8-16", 440}}},
        {"wave names",
         &mv::EditorOptionTexts::WaveNameItems,
         717,
         {{0, "Q1 00", 1},
          {32, "Q1 32", 33},
          {33, "Q2 00", 34},
          {66, "XT 000", 67},
          {365, "XT 299", 366},
          {366, "MW 000", 367},
          {621, "MW 255", 622},
          {622, "VS 00", 623},
          {716, "VS 94", 717}}},
        {"envelope stages",
         &mv::EditorOptionTexts::EnvStageItems,
         11,
         {{0, "Stage0 [A]", 0}, {2, "Stage2 [S]", 2}, {8, "Stage8 [R]", 8}, {10, "Stop/End", 10}}},
        {"scale curves",
         &mv::EditorOptionTexts::ScaleCurveItems,
         4,
         {{0, "L: Linear / R: Linear", 0}, {3, "L: Exp / R: Exp", 3}}},
    };
    for (const ListCase& c : cases) {
        const auto list = items(texts.*c.text);
        // A wrong count ends the test here, before the probes index into a list that may be too
        // short.
        ASSERT_EQ(list.size(), c.count) << c.name;
        for (const Probe& p : c.probes) {
            EXPECT_EQ(list[p.position].Caption, p.caption) << c.name << " #" << p.position;
            EXPECT_EQ(list[p.position].Value, p.value) << c.name << " #" << p.position;
        }
    }
}

TEST_F(EditorOptionTexts, TheAutomationListStartsOnAnEmptyLine) {
    // The empty first line adds no item: the parsed list in the test above still has AutoMod1-01
    // at position 0 and 128 entries in all.
    EXPECT_EQ(texts.AutoModItems.rfind("\rAutoMod1-01#+313\r", 0), 0u);
}

TEST_F(EditorOptionTexts, ContoursLeaveRoomForTheirFirstCode) {
    // The text carries a single placeholder for the first item's code, and the items after it
    // count on from there: with 151 filled in, Contour 99 gets 151 + 99 = 250. If the placeholder
    // were gone, replace would throw.
    const std::string coded =
        std::string(texts.ContourItems).replace(texts.ContourItems.find("%s"), 2, "#151");
    const auto list = items(coded);
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list[0].Caption, "Contour 00");
    EXPECT_EQ(list[0].Value, 151);
    EXPECT_EQ(list[99].Caption, "Contour 99");
    EXPECT_EQ(list[99].Value, 250);
}

TEST_F(EditorOptionTexts, UserWavesComeFromTheCatalogueBesideTheLibrary) {
    EXPECT_TRUE(texts.UserWaveItems.empty()) << "no user wave folder";
}

TEST(EditorOptionTextsSort, SortingKeepsEveryItemWithItsCodeAndPlainCaption) {
    for (const bool sort : {false, true}) {
        guitest::UseSettings(sort ? "ComboSort=1\r\n" : "ComboSort=0\r\n");
        mv::EditorOptionTexts texts;
        mv::BuildControllerTexts(texts);
        const auto list = items(texts.ControllerItemsZero, sort);
        ASSERT_EQ(list.size(), 263u) << sort;
        // Sorting changes the positions, so items are looked up by caption. Equal captions would
        // collapse into one entry, which is why the map's size also proves them unique.
        std::map<std::string, int32_t> byCaption;
        for (const auto& item : list) byCaption[item.Caption] = item.Value;
        EXPECT_EQ(byCaption.size(), 263u) << "captions are unique";
        // These are the numbers a plain text order would shuffle, such as CC10 ahead of CC2. Their
        // codes must stay the same either way: NRPN0 has 131, so NRPN9 has 140.
        for (const auto& [caption, value] : std::vector<std::pair<std::string, int32_t>>{
                 {"CC0", 0}, {"CC2", 2}, {"CC10", 10}, {"CC127", 127}, {"NRPN9", 140}, {"NRPN10", 141}})
            EXPECT_EQ(byCaption.count(caption) ? byCaption[caption] : -1, value)
                << caption << " sort " << sort;
        // Positions are fixed only for the unsorted list; with sorting on, just the pairing of
        // caption and code is checked.
        if (!sort) {
            EXPECT_EQ(list[2].Caption, "CC2");
            EXPECT_EQ(list[131].Caption, "NRPN0");
        }
    }
    guitest::UseSettings();
}

} // namespace

namespace {

// The phasers' shape list is the LFO page's (and the choruses'): the same items with the same
// codes, so a phaser and an LFO set to the same item play the same shape.
TEST_F(EditorOptionTexts, TheEffectShapeListIsTheLfoShapeList) {
    mv::EditorOptionLists lists;
    // The shape list is built from the user waves, contours and controller codes the fixture has
    // already made, and the effect texts below take the finished lists as input, so the order of
    // these calls matters.
    mv::BuildOptionLists(lists, mv::EditorOptionInputs{false, texts.UserWaveItems, texts.ContourItems,
                                                       texts.ControllerCodeItems});
    mv::BuildEffectTexts(texts, lists);
    const auto lfo = items(lists.LfoShapeItems);
    const auto fx = items(texts.LfoShapeItems);
    ASSERT_FALSE(lfo.empty());
    std::vector<XComboItem> named; // the filler "_" is no item one can pick
    for (const auto& it : fx)
        if (it.Caption != "_") named.push_back(it);
    ASSERT_EQ(named.size(), lfo.size());
    for (size_t i = 0; i < lfo.size(); ++i) {
        EXPECT_EQ(named[i].Caption, lfo[i].Caption) << i;
        EXPECT_EQ(named[i].Value, lfo[i].Value) << i << " " << lfo[i].Caption;
        // Stopping at the first difference keeps one missing item from reporting every item after
        // it as wrong.
        if (named[i] != lfo[i]) break;
    }
}

} // namespace
