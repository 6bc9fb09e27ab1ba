// The item-list grammar of the combos: every example and edge case, and malformed lines.
#include "gui/ComboItems.h"

#include <gtest/gtest.h>

namespace {

using Items = std::vector<mv::XComboItem>;

struct Case {
    const char* text;
    bool hideTilde;
    Items expected;
};

TEST(ComboItems, Grammar) {
    const Case cases[] = {
        {"Off#0\rMain#1\rSub1#2", false, {{"Off", 0}, {"Main", 1}, {"Sub1", 2}}},
        {"A\r_\rB", false, {{"A", 0}, {"B", 2}}},
        {"Off#$7f", false, {{"Off", 127}}},
        {"Low#10\rMid\rHigh", false, {{"Low", 10}, {"Mid", 11}, {"High", 12}}},
        {"Three#3\rX#^+4\rY", false, {{"Three", 3}, {"X", 7}, {"Y", 8}}},
        {"A#5\rB\r~C\rD", false, {{"A", 5}, {"B", 6}, {"C", 7}, {"D", 8}}},
        {"A#5\rB\r~C\rD", true, {{"A", 5}, {"B", 6}, {"D", 7}}},
        {"Note\\#1#3", false, {{"Note#1#3", 0}}},
        {"One#10@+2\rTwo", false, {{"One", 12}, {"Two", 1}}},
        {"A#3\rB#^\rC", false, {{"A", 3}, {"B", 1}, {"C", 4}}},
        // Line feeds and CR LF split lines too; a final break adds no line.
        {"A\r\nB\nC\r\n", false, {{"A", 0}, {"B", 1}, {"C", 2}}},
        // An empty value part keeps the line number and leaves the running value alone.
        {"A#4\rB#\rC", false, {{"A", 4}, {"B", 1}, {"C", 5}}},
        // A lone "~" is a caption; "~x" without HideTilde loses the tilde.
        {"~\r~x", false, {{"~", 0}, {"x", 1}}},
        // "+n" and "-n" count from the base an earlier caret or at-sign line left (0 at the start).
        {"A#+3\rB#-1", false, {{"A", 3}, {"B", -1}}},
        {"A#20@\rB#+5", false, {{"A", 0}, {"B", 25}}},
        {"A#@+7", false, {{"A", 6}}},
        {"A#^-2\rB#^", false, {{"A", -2}, {"B", 1}}},
        {"A#^7\rB", false, {{"A", 7}, {"B", 8}}},
        // Malformed value parts are no error: the text after the last "#" decides.
        {"05 Bright#2#56", false, {{"05 Bright#2", 56}}},
        {"Bright#2x", false, {{"Bright#2x", 0}}},
        {"A#1\rBad#q\rC", false, {{"A", 1}, {"Bad#q", 1}, {"C", 2}}},
        {"X#1@\rY#zz@3", false, {{"X", 0}, {"Y#zz@3", 1}}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mv::ParseComboItems(c.text, c.hideTilde, false), c.expected);
    }
}

TEST(ComboItems, SortingKeepsValuesWithCaptionsAndDropsPads) {
    EXPECT_EQ(mv::ParseComboItems("b#1\ra#2", false, true), (Items{{"a", 2}, {"b", 1}}));
    EXPECT_EQ(mv::ParseComboItems("B#1\ra#2\rb#3", false, true), (Items{{"a", 2}, {"B", 1}, {"b", 3}}));
    // Number texts padded with grave accents sort numerically; the pads go afterwards.
    EXPECT_EQ(mv::ParseComboItems("``9#9\r`10#10\r``2#2", false, true),
              (Items{{"2", 2}, {"9", 9}, {"10", 10}}));
    EXPECT_EQ(mv::ParseComboItems("``9#9", false, false), (Items{{"``9", 9}}));
}

} // namespace
