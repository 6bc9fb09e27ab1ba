/*
 * Turns one section of the settings file into the process-wide settings object that the scaling,
 * text and font helpers read. LoadEditorSettings runs the read once and fills in the display's
 * density when the context has none. ReadEditorSettings takes the keys in order, since some
 * defaults come from keys read before them, then scales font sizes and control metrics in place.
 * Both accessors return the same object, so a default set through EditorSettingsForSetup must be
 * in place before the load.
 */
#include "gui/EditorSettings.h"

#include "common/CommonUnit.h"
#include "common/IniFiles.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace mv {
namespace {

// Made on first use: a namespace-scope object would be built by the library's initializers, which
// run before the engine's processor test and so must not use the instructions it tests for.
XEditorSettings& processSettings() {
    static XEditorSettings settings;
    return settings;
}
std::once_flag processSettingsOnce;

// "Scale" is a percentage: 150 gives 1.5, and 800 or more gives 8. Zero fits the screen, so a
// width of 1920 gives 1.5; a negative value means unscaled, and 1 to 10 share the floor of 0.1.
double screenScale(int32_t n, int32_t screenWidth) {
    if (n < 0) return 1.0;
    if (n == 0) return screenWidth <= 1280 ? 1.0 : double(screenWidth) / 1280.0;
    if (n <= 10) return 0.1;
    return std::min(double(n) / 100.0, kMaxEditorScale);
}

// Zero has no automatic meaning here, unlike in screenScale: it falls to the 0.1 floor.
double fontScale(int32_t n) {
    if (n < 0) return 1.0;
    if (n <= 10) return 0.1;
    return std::min(double(n) / 100.0, kMaxEditorScale);
}

// Rounds toward zero: 151 at 1.5 is 226.5 and gives 226, and -3 gives -4.
int32_t scaled(int32_t n, double factor) {
    return int32_t(std::trunc(double(n) * factor));
}

// The factor of sizes and positions: the editor's scale on the display's pixels. At 96 ppi (or
// without DPIScaling) exactly Scale, so those windows stay as they were to the pixel.
double metricScale(const XEditorSettings& s) {
    return s.DisplayScale == 1.0 ? s.Scale : std::min(s.Scale * s.DisplayScale, kMaxEditorScale);
}

} // namespace

const XEditorSettings& EditorSettings() {
    return processSettings();
}

XEditorSettings& EditorSettingsForSetup() {
    return processSettings();
}

void ReadEditorSettings(const XIniFile& ini, const EditorSettingsContext& context, XEditorSettings& s) {
    // One section serves the whole read: a key missing from "Editor.DAW" takes its default, not
    // the value in "Editor".
    const std::string section =
        (!context.OwnHost && ini.SectionExists("Editor.DAW")) ? "Editor.DAW" : "Editor";
    auto readInt = [&](const char* key, int32_t& v) { v = ini.ReadInteger(section, key, v); };
    auto readBool = [&](const char* key, bool& v) { v = ini.ReadBool(section, key, v); };
    auto readColor = [&](const char* key, ui::Color& v) {
        v = ui::Color(ReadIniColor(ini, section, key, int32_t(v)));
    };
    auto readText = [&](const char* key, std::string& v) { v = ini.ReadString(section, key, v); };

    s.OwnHost = context.OwnHost;
    readInt("AutoPatchSave", s.AutoPatchSave);
    readBool("BottomButtons", s.BottomButtons);
    readInt("BrowseDirs", s.BrowseDirs);
    readBool("ComboSort", s.ComboSort);
    if (s.ComboSort) s.ComboPad = "`";
    readBool("Detach", s.Detach);
    // Follows the "Detach" value just read when the key is absent, so it must come after it.
    s.Detached = ini.ReadBool(section, "Detached", s.Detach);
    if (context.SoundEditor) {
        readInt("ModMatrix", s.ModMatrix);
        readBool("ExternalControl", s.ExternalControl);
    }
    if (s.ExternalControl) {
        // The highest channel is also the default. With a limit of 32 and no key, n is 32: the
        // status becomes 0xBF (channel nibble 15) and the port 0x10, the second group of 16.
        const int32_t limit = context.PortSetting == 5                               ? 48
                              : context.PortSetting >= 2 && context.PortSetting <= 4 ? 32
                                                                                     : 16;
        const int32_t n = ini.ReadInteger(section, "ExternalChannel", limit);
        // An out-of-range channel leaves all three fields as they were, so a fresh object keeps
        // port 0xFF.
        if (n >= 1 && n <= limit) {
            s.ExternalChannel = n;
            s.ExternalStatus = uint8_t(0xB0 + ((n - 1) & 15));
            s.ExternalPort = uint8_t((n - 1) & 0xF0);
        }
        s.ExternalAutoFocus = ini.ReadBool(section, "ExternalAutoFocus", true);
    } else {
        // Without an external controller the flag is forced off, whatever the file says, and
        // FocusParentForm then reports no touches.
        s.ExternalAutoFocus = false;
    }
    readInt("FlatSliders", s.FlatSliders);
    readInt("KnobSensitivity", s.KnobSensitivity);
    readInt("ScrollSensitivity", s.ScrollSensitivity);
    readBool("LegacyParams", s.LegacyParams);
    readBool("LockRefresh", s.LockRefresh);
    if (context.PerformanceMode) s.LockRefresh = false;
    const double microscope = ini.ReadFloat(section, "Microscope", s.Microscope);
    // An infinity or NaN from the file is dropped and the earlier value stays.
    if (std::isfinite(microscope)) s.Microscope = microscope;
    readBool("MouseAutoFocus", s.MouseAutoFocus);
    readBool("ParamHints", s.ParamHints);
    readBool("Randomizer", s.Randomizer);
    s.Scale = screenScale(ini.ReadInteger(section, "Scale", 100), context.ScreenWidth);
    s.FontScale = fontScale(ini.ReadInteger(section, "FontScale", 100));
    // The default depends on the host, not on the field's current value, so changing the field
    // during set-up has no effect.
    s.DPIScaling = ini.ReadBool(section, "DPIScaling", !context.OwnHost);
    if (!context.OwnHost) readBool("Automation", s.Automation);
    readInt("SearchBounce", s.SearchBounce);
    readInt("SearchTime", s.SearchTime);
    readBool("Shortcuts", s.Shortcuts);
    readBool("Splashow", s.Splashow);
    readBool("TouchScreen", s.TouchScreen);
    readInt("WheelBounce", s.WheelBounce);
    readInt("WheelResolution", s.WheelResolution);
    readColor("EditColor", s.EditColor);
    readText("EditMask", s.EditMask);
    readText("Font", s.Font);
    readColor("FontColor", s.FontColor);
    readInt("FontSize", s.FontSize);
    // Falls back to the "Font" value read above, so one key can change both fonts.
    s.EditFont = ini.ReadString(section, "EditFont", s.Font);
    readInt("EditFontSize", s.EditFontSize);
    // The default of 1 is bold only; 2 is italic only and 3 is both.
    const int32_t style = ini.ReadInteger(section, "EditFontStyle", 1);
    s.EditBold = (style & 1) != 0;
    s.EditItalic = (style & 2) != 0;
    readText("FixedFont", s.FixedFont);
    readColor("FrameColor", s.FrameColor);
    readColor("FocusColor", s.FocusColor);
    readColor("OverflowColor", s.OverflowColor);
    readColor("SlideColor", s.SlideColor);
    readColor("SliderColor", s.SliderColor);
    readColor("SectionColor", s.SectionColor);
    readColor("HiddenColor", s.HiddenColor);
    readColor("AltHiddenColor", s.AltHiddenColor);
    // The hint text defaults to EditColor. A slider colour equal to it would make the text vanish
    // into its background, so the default background then changes.
    s.HintColor = ui::Color(ReadIniColor(
        ini, section, "HintColor", int32_t(s.SliderColor == s.EditColor ? s.WindowColor : s.SliderColor)));
    s.HintFontColor = ui::Color(ReadIniColor(ini, section, "HintFontColor", int32_t(s.EditColor)));
    readColor("ValueColor", s.ValueColor);
    readColor("WindowColor", s.WindowColor);
    readInt("AuxColor1", s.AuxColor1);

    // The display scale stays out of the font factor: size 9 at Scale 1.5 and FontScale 1 becomes
    // 13 at any density.
    const double fonts = s.Scale * s.FontScale;
    s.EditFontSize = scaled(s.EditFontSize, fonts);
    s.FontSize = scaled(s.FontSize, fonts);
    // The clamp bounds the factor to 0.25 to 10; 144 ppi gives 1.5.
    s.DisplayScale = s.DPIScaling ? double(std::clamp(context.Ppi, 24, 960)) / 96.0 : 1.0;
    // The sound editor is laid out for a screen 1280 pixels wide at the scale (as the automatic
    // scale takes it): a density that would make it wider than the screen is held to the one at
    // which it fits, never below 96 ppi.
    if (context.SoundEditor && s.DisplayScale > 1.0)
        s.DisplayScale = std::min(
            s.DisplayScale, std::max(1.0, double(context.ScreenWidth) / (kEditorScreenWidth * s.Scale)));
    // Taken after the limit above. On a screen 1920 wide with Scale 1.5 and 144 ppi, DisplayScale
    // drops from 1.5 to 1920 / (1280 x 1.5) = 1, so the metrics grow by 1.5 and not 2.25.
    const double metrics = metricScale(s);
    // Each height is multiplied in place, so a second read into the same object would scale it
    // twice.
    for (int32_t* height :
         {&s.ButtonHeight, &s.ComboHeight, &s.SectionHeight, &s.SliderHeight, &s.EditHeight, &s.LabelHeight})
        *height = scaled(*height, metrics);
    s.ComboInset = scaled(4, metrics);
    s.EditWidth = scaled(s.EditWidth, metrics);
    s.LabelWidth = scaled(s.LabelWidth, metrics);
    s.ControlWidth = scaled(s.ControlWidth, metrics);
    // The fractions divide the scaled width rather than being scaled themselves, so the parts
    // together never exceed it: 226 gives 113, 75 and 56.
    s.HalfWidth = s.ControlWidth / 2;
    s.ThirdWidth = s.ControlWidth / 3;
    s.QuarterWidth = s.ControlWidth / 4;
}

void LoadEditorSettings(const XIniFile& ini, const EditorSettingsContext& context) {
    // Concurrent callers wait here until the first has finished, so none returns with half-read
    // settings.
    std::call_once(processSettingsOnce, [&] {
        InitNoteFrequencies();
        EditorSettingsContext resolved = context;
        // Resolved here because ReadEditorSettings asks no display: it would clamp a 0 to 24 ppi
        // and shrink the metrics.
        if (resolved.Ppi <= 0) resolved.Ppi = ui::Application::displayPpi();
        ReadEditorSettings(ini, resolved, processSettings());
    });
}

int32_t ScaleMetric(int32_t n) {
    return scaled(n, metricScale(processSettings()));
}

int32_t ScaleHeight(int32_t n) {
    return scaled(n, metricScale(processSettings()));
}

int32_t ScaleFontSize(int32_t n) {
    return scaled(n, processSettings().Scale * processSettings().FontScale);
}

std::string ComboNumberText(int32_t n, int32_t width) {
    std::string text = std::to_string(n);
    // Compared as signed numbers, so a negative width pads nothing instead of wrapping to a huge
    // count. With width 3, 7 becomes "``7"; longer text is never cut.
    if (processSettings().ComboSort && int32_t(text.size()) < width)
        text.insert(0, size_t(width) - text.size(), '`');
    return text;
}

ui::FontSpec SettingsFont(int32_t size, bool bold, ui::Color color) {
    ui::FontSpec f;
    f.name = processSettings().Font;
    // Small scales can truncate a size to 0 (9 at 0.1), so at least 1 is kept.
    f.size = std::max(1, size);
    f.bold = bold;
    f.color = color;
    return f;
}

ui::FontSpec SettingsEditFont() {
    ui::FontSpec f;
    f.name = processSettings().EditFont;
    f.size = std::max(1, processSettings().EditFontSize);
    f.bold = processSettings().EditBold;
    f.italic = processSettings().EditItalic;
    f.color = processSettings().EditColor;
    return f;
}

} // namespace mv
