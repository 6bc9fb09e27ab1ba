#pragma once
// The editor settings: how every editor window looks and behaves. One set per process, read once
// from the [Editor.DAW] section (in a foreign host, when the settings file has one) or [Editor] of
// the engine's (or the host's) settings file, then never written again; every control reads it.
// Each field is named after its key. The control metrics are not keys: they are fixed base sizes
// scaled once by the screen scale when the settings are read.
//
// Reading keeps a field's current value as the default of most keys, so whoever sets the process
// up before the first engine reads its settings (the sound editor's unit, tools, tests) may change
// defaults through EditorSettingsForSetup().
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"

#include <cstdint>
#include <string>

namespace mv {

class XIniFile;

struct XEditorSettings {
    int32_t AutoPatchSave = 0;
    bool BottomButtons = false;
    int32_t BrowseDirs = 1;
    bool ComboSort = false;
    std::string ComboPad; // "`" with ComboSort on: the sorting pad of ComboNumberText
    bool Detach = false;
    bool Detached = false;
    int32_t ModMatrix = 10;
    bool ExternalControl = false;
    int32_t ExternalChannel = 0; // as read; 0 until a channel was read
    uint8_t ExternalStatus = 0xBF;
    uint8_t ExternalPort = 0xFF; // matches no event until a valid channel was read
    bool ExternalAutoFocus = true;
    int32_t FlatSliders = 0;
    int32_t KnobSensitivity = 500;
    int32_t ScrollSensitivity = 10;
    bool LegacyParams = false;
    bool LockRefresh = false;
    double Microscope = 0.01;
    bool MouseAutoFocus = true;
    bool ParamHints = false;
    bool Randomizer = true;
    double Scale = 1.0;
    double FontScale = 1.0;
    bool DPIScaling = true;
    // With DPIScaling, the display's ppi / 96: folded into the metrics, not into the font sizes,
    // since fonts are drawn at the display's ppi already; so both grow by one factor.
    double DisplayScale = 1.0;
    bool Automation = false;
    int32_t SearchBounce = 50;
    int32_t SearchTime = 2000;
    bool Shortcuts = false;
    bool Splashow = true;
    bool TouchScreen = false;
    int32_t WheelBounce = 200;
    int32_t WheelResolution = 0;
    ui::Color EditColor = 0x22D6F6;
    std::string EditMask = "####0.######";
    std::string Font = "Arial";
    ui::Color FontColor = 0x12EA40;
    int32_t FontSize = 9;
    std::string EditFont = "Arial";
    int32_t EditFontSize = 9;
    bool EditBold = true;    // "EditFontStyle" bit 0
    bool EditItalic = false; // "EditFontStyle" bit 1
    std::string FixedFont = "Courier New";
    ui::Color FrameColor = 0x505050;
    ui::Color FocusColor = 0xC02080;
    ui::Color OverflowColor = 0x0000FF;
    ui::Color SlideColor = 0x20D080;
    ui::Color SliderColor = 0xFF4040;
    ui::Color SectionColor = 0x12EA40;
    // The view marks: captions on the selected page button, whose face is FontColor. The lighter
    // 0xF09090 and 0x909090 gave 1.75:1 and 1.98:1 there; these are the same hues darkened just
    // enough for 3:1.
    ui::Color HiddenColor = 0xB16A6A;
    ui::Color AltHiddenColor = 0x717171;
    ui::Color HintColor = 0xFF4040;
    ui::Color HintFontColor = 0x22D6F6;
    ui::Color ValueColor = 0x22D6F6;
    ui::Color WindowColor = 0x000000;
    int32_t AuxColor1 = 0x22D6F6;

    // Not keys: what the loader was told about the process.
    bool OwnHost = false;

    // Control metrics, scaled by the loader.
    int32_t ButtonHeight = 16;
    int32_t ComboHeight = 16;
    int32_t SectionHeight = 16;
    int32_t SliderHeight = 16;
    int32_t EditHeight = 14;
    int32_t LabelHeight = 14;
    int32_t EditWidth = 64;
    int32_t ControlWidth = 151;
    int32_t LabelWidth = 87;
    int32_t ComboInset = 4;
    int32_t HalfWidth = 75;
    int32_t ThirdWidth = 50;
    int32_t QuarterWidth = 37;
};

// What the reader must know of the program it runs in.
struct EditorSettingsContext {
    bool OwnHost = false;
    bool PerformanceMode = false;
    // False in the host program's build of the toolkit: the editor's timer and the external
    // controller settings are then not read.
    bool SoundEditor = true;
    int32_t PortSetting = 0;    // the engine's port setting: 2..4 and 5 allow 32 and 48 controller channels
    int32_t ScreenWidth = 1280; // for the automatic scale ("Scale" = 0)
    int32_t Ppi = 96;           // the display's pixels per inch; 0: asked of the display at the load
};

// Largest screen and font scale taken: bigger ones overflow window sizes and the editor rectangle.
inline constexpr double kMaxEditorScale = 8.0;
// The screen width the sound editor is laid out for at scale 1 and 96 ppi.
inline constexpr double kEditorScreenWidth = 1280.0;

const XEditorSettings& EditorSettings();
// The process's settings for its set-up before any window exists (defaults of the sound editor's
// unit, tools and tests). Not for use while windows exist.
XEditorSettings& EditorSettingsForSetup();

// Reads every key from one section into settings, each with its current value as the default
// unless the key has a fixed default, and scales the metrics; the metrics must hold their base
// values (a fresh XEditorSettings).
void ReadEditorSettings(const XIniFile& ini, const EditorSettingsContext& context, XEditorSettings& settings);
// Once per process (a second call does nothing): fills the note frequency table, then reads the
// process's settings.
void LoadEditorSettings(const XIniFile& ini, const EditorSettingsContext& context);

// Sizes and positions, heights: trunc(n x Scale x DisplayScale). Fonts: trunc(n x Scale x FontScale)
// points, drawn at the display's ppi.
int32_t ScaleMetric(int32_t n);
int32_t ScaleHeight(int32_t n);
int32_t ScaleFontSize(int32_t n);

// The decimal text of n, padded on the left with grave accents to width with ComboSort on.
std::string ComboNumberText(int32_t n, int32_t width);

// The fonts of the settings: windows and controls, and value edits.
ui::FontSpec SettingsFont(int32_t size, bool bold = false, ui::Color color = EditorSettings().FontColor);
ui::FontSpec SettingsEditFont();

} // namespace mv
