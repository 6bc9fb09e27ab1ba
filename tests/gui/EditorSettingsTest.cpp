// The editor settings: section choice, scales and their caps, scaled metrics and fonts, the
// external controller's channel, the colour keys and their computed defaults.
#include "tests/gui/GuiTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using mv::EditorSettingsContext;
using mv::XEditorSettings;

XEditorSettings read(const std::string& text, EditorSettingsContext context = {}) {
    mv::XIniFile ini("settings.ini");
    ini.LoadFromText(text);
    XEditorSettings s;
    mv::ReadEditorSettings(ini, context, s);
    return s;
}

struct ScaleCase {
    const char* keys;
    int screenWidth;
    double scale, fontScale;
    int controlWidth, editWidth, buttonHeight, fontSize;
    int ppi = 96; // the display's
};

TEST(EditorSettings, ScalesAndMetrics) {
    const ScaleCase cases[] = {
        {"", 1920, 1.0, 1.0, 151, 64, 16, 9},
        {"Scale=0\r\n", 1920, 1.5, 1.0, 226, 96, 24, 13},
        {"Scale=0\r\n", 1280, 1.0, 1.0, 151, 64, 16, 9},
        {"Scale=5\r\n", 1920, 0.1, 1.0, 15, 6, 1, 0},
        {"Scale=-1\r\n", 1920, 1.0, 1.0, 151, 64, 16, 9},
        {"FontScale=0\r\n", 1920, 1.0, 0.1, 151, 64, 16, 0},
        {"Scale=150\r\nFontScale=120\r\n", 1920, 1.5, 1.2, 226, 96, 24, 16},
        // Huge scales would overflow window sizes and the editor rectangle: capped at 8.
        {"Scale=100000\r\nFontScale=99999\r\n", 1920, 8.0, 8.0, 1208, 512, 128, 576},
        // Denser displays: the metrics grow by ppi / 96 as the fonts do, which are drawn at the
        // display's ppi (so their sizes in points stay); without DPIScaling neither.
        {"", 1920, 1.0, 1.0, 226, 96, 24, 9, 144},
        {"", 2560, 1.0, 1.0, 302, 128, 32, 9, 192},
        {"Scale=150\r\n", 2880, 1.5, 1.0, 339, 144, 36, 13, 144},
        {"DPIScaling=0\r\n", 1920, 1.0, 1.0, 151, 64, 16, 9, 144},
        {"Scale=800\r\n", 1920, 8.0, 1.0, 1208, 512, 128, 72, 144},
        // A density that would make the editor wider than the screen (laid out for 1280 pixels at
        // the scale) is held to the one at which it fits, and never below 96 ppi.
        {"", 1280, 1.0, 1.0, 151, 64, 16, 9, 192},
        {"", 1920, 1.0, 1.0, 226, 96, 24, 9, 192},
        {"Scale=150\r\n", 1920, 1.5, 1.0, 226, 96, 24, 13, 144},
        {"Scale=0\r\n", 1920, 1.5, 1.0, 226, 96, 24, 13, 192},
        {"", 1024, 1.0, 1.0, 151, 64, 16, 9, 144},
    };
    for (const ScaleCase& c : cases) {
        EditorSettingsContext context;
        context.ScreenWidth = c.screenWidth;
        context.Ppi = c.ppi;
        const XEditorSettings s = read(std::string("[Editor]\r\n") + c.keys, context);
        SCOPED_TRACE(std::string(c.keys) + " at " + std::to_string(c.ppi) + " ppi");
        EXPECT_DOUBLE_EQ(s.Scale, c.scale);
        EXPECT_DOUBLE_EQ(s.FontScale, c.fontScale);
        EXPECT_EQ(s.ControlWidth, c.controlWidth);
        EXPECT_EQ(s.EditWidth, c.editWidth);
        EXPECT_EQ(s.ButtonHeight, c.buttonHeight);
        EXPECT_EQ(s.FontSize, c.fontSize);
        EXPECT_EQ(s.HalfWidth, c.controlWidth / 2);
        EXPECT_EQ(s.QuarterWidth, c.controlWidth / 4);
    }
}

TEST(EditorSettings, SectionByHost) {
    const std::string both = "[Editor]\r\nFlatSliders=1\r\n[Editor.DAW]\r\nFlatSliders=2\r\n";
    EditorSettingsContext foreign, own;
    own.OwnHost = true;
    EXPECT_EQ(read(both, foreign).FlatSliders, 2);
    EXPECT_EQ(read(both, own).FlatSliders, 1);
    EXPECT_EQ(read("[Editor]\r\nFlatSliders=3\r\n", foreign).FlatSliders, 3);
    // "Automation" and the DPI default depend on the host.
    EXPECT_TRUE(read("[Editor]\r\nAutomation=1\r\n", foreign).Automation);
    EXPECT_FALSE(read("[Editor]\r\nAutomation=1\r\n", own).Automation);
    EXPECT_TRUE(read("", foreign).DPIScaling);
    EXPECT_FALSE(read("", own).DPIScaling);
}

TEST(EditorSettings, ExternalChannel) {
    struct Case {
        const char* keys;
        int port;
        uint8_t status, portValue;
        bool autoFocus;
    } cases[] = {
        {"", 0, 0xBF, 0xFF, false},                     // controller off: nothing matches, no auto focus
        {"ExternalControl=1\r\n", 0, 0xBF, 0x00, true}, // the default channel is the limit, 16
        {"ExternalControl=1\r\nExternalChannel=0\r\n", 0, 0xBF, 0xFF, true},
        {"ExternalControl=1\r\nExternalChannel=17\r\n", 0, 0xBF, 0xFF, true},
        {"ExternalControl=1\r\nExternalChannel=17\r\n", 2, 0xB0, 0x10, true},
        {"ExternalControl=1\r\nExternalChannel=48\r\n", 5, 0xBF, 0x20, true},
        {"ExternalControl=1\r\nExternalChannel=3\r\nExternalAutoFocus=0\r\n", 0, 0xB2, 0x00, false},
    };
    for (const Case& c : cases) {
        EditorSettingsContext context;
        context.PortSetting = c.port;
        const XEditorSettings s = read(std::string("[Editor]\r\n") + c.keys, context);
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(s.ExternalStatus, c.status);
        EXPECT_EQ(s.ExternalPort, c.portValue);
        EXPECT_EQ(s.ExternalAutoFocus, c.autoFocus);
    }
    // The host's build reads neither the timer nor the controller.
    EditorSettingsContext host;
    host.SoundEditor = false;
    const XEditorSettings s = read("[Editor]\r\nExternalControl=1\r\nModMatrix=50\r\n", host);
    EXPECT_FALSE(s.ExternalControl);
    EXPECT_EQ(s.ModMatrix, 10);
}

TEST(EditorSettings, ColoursAndComputedDefaults) {
    EXPECT_EQ(read("[Editor]\r\nFontColor=#102030\r\n").FontColor, 0x302010u);
    EXPECT_EQ(read("[Editor]\r\nFontColor=$123456\r\n").FontColor, 0x123456u);
    EXPECT_EQ(read("[Editor]\r\nFontColor=\r\n").FontColor, 0x12EA40u);
    // The hint takes the slider colour, or the window colour when slider and edit colours agree.
    EXPECT_EQ(read("").HintColor, 0xFF4040u);
    EXPECT_EQ(read("[Editor]\r\nSliderColor=$22D6F6\r\nWindowColor=$101010\r\n").HintColor, 0x000000u);
    EXPECT_EQ(read("[Editor]\r\nEditColor=$123456\r\n").HintFontColor, 0x123456u);
    const XEditorSettings s = read("[Editor]\r\nFont=Courier New\r\nEditFontStyle=2\r\nComboSort=1\r\n");
    EXPECT_EQ(s.EditFont, "Courier New");
    EXPECT_FALSE(s.EditBold);
    EXPECT_TRUE(s.EditItalic);
    EXPECT_EQ(s.ComboPad, "`");
    EditorSettingsContext performance;
    performance.PerformanceMode = true;
    EXPECT_FALSE(read("[Editor]\r\nLockRefresh=1\r\n", performance).LockRefresh);
    EXPECT_TRUE(read("[Editor]\r\nLockRefresh=1\r\n").LockRefresh);
}

// WCAG contrast ratio of two colours.
double contrast(ui::Color a, ui::Color b) {
    const auto luminance = [](ui::Color c) {
        const auto channel = [](uint32_t v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) +
               0.0722 * channel((c >> 16) & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The view marks are captions on the selected page button, whose face takes the font colour: by
// default both stay readable there (3:1, the least for large or bold text and controls).
TEST(EditorSettings, DefaultViewMarksReadOnTheSelectedButton) {
    const XEditorSettings s = read("");
    for (const auto& [name, colour] :
         {std::pair{"HiddenColor", s.HiddenColor}, {"AltHiddenColor", s.AltHiddenColor}})
        EXPECT_GE(contrast(colour, s.FontColor), 3.0) << name;
    EXPECT_NEAR(contrast(0x000000, 0xFFFFFF), 21.0, 1e-9);
}

TEST(EditorSettings, ComboNumberTextPadsOnlyWhenSorting) {
    guitest::UseSettings("ComboSort=1\r\n");
    EXPECT_EQ(mv::ComboNumberText(7, 3), "``7");
    EXPECT_EQ(mv::ComboNumberText(1234, 3), "1234");
    guitest::UseSettings();
    EXPECT_EQ(mv::ComboNumberText(7, 3), "7");
}

TEST(EditorSettings, LoadRunsOncePerProcess) {
    mv::XIniFile first("a.ini"), second("b.ini");
    first.LoadFromText("[Editor]\r\nWheelBounce=333\r\n");
    second.LoadFromText("[Editor]\r\nWheelBounce=444\r\n");
    mv::LoadEditorSettings(first, {});
    mv::LoadEditorSettings(second, {});
    EXPECT_EQ(mv::EditorSettings().WheelBounce, 333);
}

} // namespace
