#pragma once
// A page of the sound editor as data: a constexpr table of rows that one generic builder
// (engine/editor/form/EditorPageBuilder.h) walks through the toolkit's Add operations. A row is a
// control (section, slider, combo, button, edit, label) or a layout step; the builder owns the
// cursor, so a page holds no code. Rows bind their field by offsetof and a lane; the builder
// checks every binding against the part record's field table before it makes the control.
//
// Captions and names may hold "{n}": the lane (1..4) of the repeat group the row runs in; "{x}"
// the lane's cross partner (3, 4, 1, 2), "{g}" its lane pair ("1-2", "3-4") and "{c}" the chain
// into it from the lane before ("4>1", "1>2", "2>3", "3>4").
#include <bit>
#include <cstddef>
#include <cstdint>

#include "engine/editor/pages/EditorHookIds.h"

namespace mv {

enum class XRowKind : uint8_t {
    Step,    // a layout step, see XRowStep
    Section, // header; Arg: 0 section, 1 plain header, 2 hidden section
    Slider,  // float
    Rounded, // whole-number float
    Integer, // int32
    Combo,
    Button,
    Edit,
    Label,
    Command, // an unbound, unlatched button that runs its click hook: Width x Arg px scaled (0: the
             // button height), Top px scaled below it
};

// The toolkit's view variants (plain: no view group).
enum class XRowView : uint8_t { Plain, Main, Alt, AltOnly, MainAlt, Extra };

enum class XRowStep : uint8_t {
    None,
    Columns,      // a group of columns: first column Arg, top Top (px) or, with Below, MaxY + Top
    Column,       // the next column of the group: its left edge, the group's top, knob row
    Repeat,       // the rows up to EndRepeat run once per lane 1..Arg (default 4), a column each;
                  // Top: the operator group (0, or 1 for operators 5..8: numbers n + 4)
    EndRepeat,    //
    AtHeader,     // the cursor to the current header's row, X from the column's left edge
    AfterHeader,  // back below the current header at the column's left edge
    Merge,        // MergePendingParams
    Current,      // the last section of view Arg in the column Back columns to the left becomes
                  // the current section of view Top (and the views above it)
    RandomRows,   // Arg 0: the rows after get no randomizer companions; 1: the form's setting again
    Mark,         // remember the cursor's top (Top 1: the current header's bottom) as mark Arg
    ToMark,       // the cursor to mark Arg + Y, X from the column's left edge
    Divider,      // Arg + 5 px down, an unnamed header 5 px high, the cursor 5 px below its top
    Prefix,       // the name prefix of all three views: the row's caption ("" clears it)
    LaneSection,  // the lane's last plain or view-0 header becomes the current section of every view
    ColumnsBelow, // a group of columns from column Arg, its top Top px below the cursor; knob rows
                  // count from the group's first column less Back
    Knob,         // the controller's knob row Arg for the rows after
    Register,     // Arg 0: the rows after are not registered; 1: registered again
    MoveBehind,   // the registry entry Name moves right behind the entry Caption
    Resume,       // the cursor back to where the page's previous pass ended
    InfoLabels,   // the engine's information labels at the page's bottom
    BuildLabel,   // "Build " and the engine's build, right-aligned in the eighth column at the
                  // group's bottom
    DestList,     // the Edit/Mod destination list from the registry, into the destination combos
};

// Where a row's reset value comes from.
enum class XRowDefault : uint8_t {
    None,    // 0
    Fixed,   // Default
    Initial, // what a fresh patch holds in the bound cell
};

// The shown value differs from the stored word (integer sliders).
enum class XStoredForm : uint8_t {
    Plain,
    Quantize, // stored = 8191 - shown, bit 13 kept
    Derater,  // stored = shown - 1
    EnvStep,  // combos: stored = (shown - Arg) * 16, Arg the row's stage
    // Combos of voice sources: the codes 641..6999 (controllers and the like) are stored as
    // 640 - code, negative, as the engine reads them; a negative word -k shows as 640 + k.
    SourceId,
    // Combos of part-level sources: the controller codes 1..312 are stored negative.
    FxSourceId,
    // Integer sliders: stored = 8191 - shown with bit 13 set (the scaled form the engine keeps).
    QuantizeScaled,
};

// The option lists combos take their items from.
enum class XOptionList : uint8_t {
    None,
    Waveform,
    Spectrum,
    SyncMaster,
    SuperType,
    SuperShape,
    Window,
    OscMode,
    AuxOscMode,
    QfmMode,
    QfmAlgorithm,
    OversampleMode,
    InputSource,
    OperatorSource,
    EnvStage,   // the window's envelope stages
    ScaleCurve, // the window's left/right scale curves
    FOperator,
    Curve,
    PathChannel, // Channel+0 .. Channel+15
    LfoShape,
    Resolution,
    Path,
    MorphFilter,
    TransferCurve,
    FilterType,
    DiodeType,
    AuxLfo1Shape,
    SyncMode,
    AuxEnv1Curve,
    MatrixSource,
    MatrixDest,
    Transform,
    TransformBase,
    PhaseDest,
    Operation,
    MidiCurve,
    MidiModRate,
    FxSource, // the controller list as extended for the part-level sources
    FxDest,
    DirectModOsc, // the direct-modulation template, one list per module word
    DirectModAuxOsc,
    DirectModFilterA,
    DirectModFilterB,
    DirectModComb,
    DirectModAmplifier,
    // Effect, patch and sequencer pages
    FxShape, // the shape of an effect's LFO
    ClockDivision,
    NoteOffset,
    VocoderBands,
    VocoderDistribution,
    ReverbMatrix,
    FxOrder,
    ArpMode,
    Engine,
    DetuneType,
    ModType,
    AmpFilt,
    AudioMatrix,
    FastMatrix,
    Declicker,
    Priority,
    Channel,
    HyperEngine,
    Category,
    PatchList,     // "?": the patch list replaces it when the selector opens
    EditModDest,   // the registered bindings at the time the list is built
    EditModSource, // "None", the controllers from CC0 and the automation sources
    // Wavetable pages
    WaveSlot, // "-", the bank, contour, basic and generator waves and the user-wave slots
    WavetableSize,
    WavetableBandlimit,
    WavetableSource,
    GeneratorReduction,
};

// kListHeaderCaption: the column's view-0 header stands in for the missing caption label (a
// right click on it resets the combo, a double click undoes).
inline constexpr uint8_t kListShared = 1, kListHideTilde = 2, kListNoCaption = 4, kListHeaderCaption = 8;

// A size or position from the editor's metrics: W, W/2, W/3, W/4, W/5, W/8 (integer quotients),
// the control heights, the control's own default width, and pixels.
struct XMeasure {
    int8_t W = 0, Half = 0, Third = 0, Quarter = 0, Fifth = 0, Own = 0, Twelfth = 0;
    int8_t EditH = 0, SliderH = 0, ComboH = 0, ButtonH = 0;
    int16_t Px = 0;
    int8_t Eighth = 0;
    constexpr bool Empty() const {
        return !W && !Half && !Third && !Quarter && !Fifth && !Own && !Twelfth && !EditH && !SliderH &&
               !ComboH && !ButtonH && !Px && !Eighth;
    }
};

// Where the builder keeps a made control for the window.
enum class XFormSlot : uint8_t {
    None,
    OscHeader,
    ModulesHeader,
    ChorusWet,      // the Chorus/FX page's Wet slider
    PatchChorusWet, // the Patch/FX page's Chorus slider
    PatchSelector,
    MonoMode,
    Polyphony,
    Randomizator,
    CategoryCombo,
    PatchName, // the patch-name header
    LoadButton,
    SaveButton,
    BrowserCell,    // the browser table's button [lane - 1][column - 1]
    BrowserCommand, // Patch/FX's "Browser" ("Randomize" in the randomize mode)
    InitCommand,    // Patch/FX's "Init" ("Back" in the randomize mode)
    PatchCommand,   // the other patch command buttons (Prior, Next)
    ComboCaption,   // a label that becomes the caption of the combo after it
};

struct XPageRow {
    XRowKind Kind = XRowKind::Step;
    XRowStep Step = XRowStep::None;
    XRowView View = XRowView::Plain;
    const char* Caption = "";
    const char* Name = nullptr; // the registered name part when not the caption
    int32_t Field = -1;         // offsetof in XPatch of lane 1; -1: unbound
    bool Laned = false;         // the lane adds 4 bytes a lane
    int16_t Index = 0;          // row of four lanes (16 bytes each)
    int16_t GroupRows = 1;      // rows of four lanes between operator groups 1..4 and 5..8
    int16_t Stride = 0;         // bytes from place to place of a repeat group (0: lanes and groups)
    int8_t LaneAs = 0;          // the binding's lane number when not the place's lane (a bank mask)
    bool Compact = false;       // sliders: caption W/4, value W/4..W/2, bar W/2 wide
    uint8_t Unmarked = 0;       // 1: changes keep the part unmodified; 2: nor do they mark the engine
    bool Hidden = false;        // made invisible (for the page and the random page) once built
    int32_t SecondField = -1;   // the slider's derived-rate field (lane added like Field)
    double Lo = 0, Hi = 0;
    double LimitLo = 1e9, LimitHi = 1e9; // 1e9: the normal bounds
    XRowDefault DefaultKind = XRowDefault::None;
    double Default = 0;
    uint8_t Taper = 0, ControllerTaper = 0;
    bool Symmetric = false;
    const char* Format = nullptr;
    float Scale = 1.0f;
    int32_t OnValue = -1, OffValue = 0; // buttons: the stored words
    XOptionList List = XOptionList::None;
    uint8_t ListFlags = 0;
    XMeasure Width, X, Y; // Width: of sections and buttons; X, Y: of AtHeader and ToMark steps
    int32_t Arg = 0, Top = 0;
    int8_t Back = 0;             // Current: columns to the left
    int8_t Indent = 0;           // buttons: the caption's indent
    bool MaxWindowLimit = false; // the typed limit is the engine's MaxWindow
    bool Below = false;
    bool Bold = false;
    bool NoteEntry = false;
    bool Hex = false;
    XStoredForm Stored = XStoredForm::Plain;
    bool Stacked = false; // the cursor moves below the control also when its view keeps the row
    uint8_t Lanes = 0xF;  // the lanes (bit 0: lane 1) of a repeat group the row is built in
    uint8_t Excluded = 0; // combos: the last items the controller's stepping leaves out
    XHookId ValueHook = XHookId::None, ReadHook = XHookId::None, ChangeHook = XHookId::None,
            ClickHook = XHookId::None, ChangeHook2 = XHookId::None;
    XHookId EntryHook = XHookId::None; // sliders: turns a "#" number typed into the value field
    XFormSlot Slot = XFormSlot::None;
    int8_t Place = 0; // inside a repeat: > 0 the row exists at that place only, < 0 not there

    // Chained setters, so a table reads as its columns. With comes first: Clang instantiates it in
    // constant expressions only when its body is seen before the setters that use it.
private:
    template <class F>
    constexpr XPageRow With(F f) const {
        XPageRow r = *this;
        f(r);
        return r;
    }

public:
    constexpr XPageRow In(XRowView v) const {
        return With([&](XPageRow& r) { r.View = v; });
    }
    constexpr XPageRow Main() const { return In(XRowView::Main); }
    constexpr XPageRow Alt() const { return In(XRowView::Alt); }
    constexpr XPageRow AltOnly() const { return In(XRowView::AltOnly); }
    constexpr XPageRow MainAlt() const { return In(XRowView::MainAlt); }
    constexpr XPageRow Extra() const { return In(XRowView::Extra); }
    constexpr XPageRow Range(double lo, double hi) const {
        return With([&](XPageRow& r) { r.Lo = lo, r.Hi = hi; });
    }
    constexpr XPageRow Limits(double lo, double hi) const {
        return With([&](XPageRow& r) { r.LimitLo = lo, r.LimitHi = hi; });
    }
    constexpr XPageRow Def(double v) const {
        return With([&](XPageRow& r) { r.DefaultKind = XRowDefault::Fixed, r.Default = v; });
    }
    constexpr XPageRow InitialDefault() const {
        return With([&](XPageRow& r) { r.DefaultKind = XRowDefault::Initial; });
    }
    constexpr XPageRow Tapered(uint8_t t, uint8_t controller = 0) const {
        return With([&](XPageRow& r) { r.Taper = t, r.ControllerTaper = controller; });
    }
    constexpr XPageRow Sym() const {
        return With([&](XPageRow& r) { r.Symmetric = true; });
    }
    constexpr XPageRow Fmt(const char* f) const {
        return With([&](XPageRow& r) { r.Format = f; });
    }
    constexpr XPageRow Strong() const {
        return With([&](XPageRow& r) { r.Bold = true; });
    }
    constexpr XPageRow Notes() const {
        return With([&](XPageRow& r) { r.NoteEntry = true; });
    }
    constexpr XPageRow Second(int32_t field) const {
        return With([&](XPageRow& r) { r.SecondField = field; });
    }
    constexpr XPageRow OnOff(int32_t on, int32_t off) const {
        return With([&](XPageRow& r) { r.OnValue = on, r.OffValue = off; });
    }
    constexpr XPageRow OnOffF(float on, float off) const {
        return OnOff(std::bit_cast<int32_t>(on), std::bit_cast<int32_t>(off));
    }
    constexpr XPageRow Flags(uint8_t f) const {
        return With([&](XPageRow& r) { r.ListFlags = f; });
    }
    constexpr XPageRow Wide(XMeasure m) const {
        return With([&](XPageRow& r) { r.Width = m; });
    }
    constexpr XPageRow Form(XStoredForm f) const {
        return With([&](XPageRow& r) { r.Stored = f; });
    }
    constexpr XPageRow OnValueHook(XHookId h) const {
        return With([&](XPageRow& r) { r.ValueHook = h; });
    }
    constexpr XPageRow OnRead(XHookId h) const {
        return With([&](XPageRow& r) { r.ReadHook = h; });
    }
    constexpr XPageRow OnChange(XHookId h) const {
        return With([&](XPageRow& r) { r.ChangeHook = h; });
    }
    constexpr XPageRow OnChange2(XHookId h) const {
        return With([&](XPageRow& r) { r.ChangeHook2 = h; });
    }
    constexpr XPageRow OnEntry(XHookId h) const {
        return With([&](XPageRow& r) { r.EntryHook = h; });
    }
    constexpr XPageRow OnClick(XHookId h) const {
        return With([&](XPageRow& r) { r.ClickHook = h; });
    }
    constexpr XPageRow Keep(XFormSlot s) const {
        return With([&](XPageRow& r) { r.Slot = s; });
    }
    constexpr XPageRow At(int16_t index, int16_t groupRows = 1) const {
        return With([&](XPageRow& r) { r.Index = index, r.GroupRows = groupRows; });
    }
    constexpr XPageRow StepOf(int32_t stage) const {
        return With([&](XPageRow& r) { r.Stored = XStoredForm::EnvStep, r.Arg = stage; });
    }
    constexpr XPageRow Named(const char* n) const {
        return With([&](XPageRow& r) { r.Name = n; });
    }
    constexpr XPageRow Indented(int8_t i) const {
        return With([&](XPageRow& r) { r.Indent = i; });
    }
    constexpr XPageRow Scaled(float s) const {
        return With([&](XPageRow& r) { r.Scale = s; });
    }
    constexpr XPageRow OnlyLanes(uint8_t mask) const {
        return With([&](XPageRow& r) { r.Lanes = mask; });
    }
    constexpr XPageRow Exclude(uint8_t lastItems) const {
        return With([&](XPageRow& r) { r.Excluded = lastItems; });
    }
    constexpr XPageRow Stack() const {
        return With([&](XPageRow& r) { r.Stacked = true; });
    }
    constexpr XPageRow Every(int16_t bytes) const {
        return With([&](XPageRow& r) { r.Stride = bytes; });
    }
    constexpr XPageRow AsLane(int8_t lane) const {
        return With([&](XPageRow& r) { r.LaneAs = lane; });
    }
    constexpr XPageRow Small() const {
        return With([&](XPageRow& r) { r.Compact = true; });
    }
    constexpr XPageRow NoMarks() const {
        return With([&](XPageRow& r) { r.Unmarked = 2; });
    }
    constexpr XPageRow PartClean() const {
        return With([&](XPageRow& r) { r.Unmarked = 1; });
    }
    constexpr XPageRow Invisible() const {
        return With([&](XPageRow& r) { r.Hidden = true; });
    }
    constexpr XPageRow UpToMaxWindow() const {
        return With([&](XPageRow& r) { r.MaxWindowLimit = true; });
    }
    constexpr XPageRow OnlyAt(int8_t place) const {
        return With([&](XPageRow& r) { r.Place = place; });
    }
    constexpr XPageRow NotAt(int8_t place) const {
        return With([&](XPageRow& r) { r.Place = int8_t(-place); });
    }
    constexpr bool BuiltAt(int place) const {
        return Place == 0 || (Place > 0 ? place == Place : place != -Place);
    }

    constexpr bool IsControl() const { return Kind != XRowKind::Step; }
    constexpr bool Bound() const { return Field >= 0; }
    // The byte offset of the row's field for a place 1..8: lanes 1..4 of operator group 0, then
    // lanes 1..4 of group 1 (operators 5..8).
    constexpr int32_t OffsetFor(int place) const {
        const int lane = (place - 1) % 4, group = (place - 1) / 4;
        if (Field >= 0 && Stride) return Field + Index * 16 + (place - 1) * Stride;
        return Field < 0 ? -1 : Field + (Index + group * GroupRows) * 16 + (Laned ? lane * 4 : 0);
    }
    constexpr int32_t SecondOffsetFor(int lane) const {
        return SecondField < 0 ? -1 : SecondField + Index * 16 + (Laned ? (lane - 1) * 4 : 0);
    }
};

// Row makers. Field positions come as offsetof(XPatch, F); a lane field adds the lane.
namespace rows {

constexpr XPageRow Control(XRowKind k, const char* caption, int32_t field, bool laned) {
    XPageRow r;
    r.Kind = k;
    r.Caption = caption;
    r.Field = field;
    r.Laned = laned;
    return r;
}
constexpr XPageRow Section(const char* caption, int kind = 0) {
    XPageRow r = Control(XRowKind::Section, caption, -1, false);
    r.Arg = kind;
    return r;
}
constexpr XPageRow Slider(const char* c, int32_t f, bool laned = true) {
    return Control(XRowKind::Slider, c, f, laned);
}
constexpr XPageRow Rounded(const char* c, int32_t f, bool laned = true) {
    return Control(XRowKind::Rounded, c, f, laned);
}
constexpr XPageRow Integer(const char* c, int32_t f, bool laned = true) {
    return Control(XRowKind::Integer, c, f, laned);
}
constexpr XPageRow Combo(const char* c, int32_t f, XOptionList list, uint8_t flags = 0, bool laned = true) {
    XPageRow r = Control(XRowKind::Combo, c, f, laned);
    r.List = list;
    r.ListFlags = flags;
    return r;
}
constexpr XPageRow Button(const char* c, int32_t f, bool laned = true) {
    return Control(XRowKind::Button, c, f, laned);
}
constexpr XPageRow Step(XRowStep s, int32_t arg = 0, int32_t top = 0, bool below = false) {
    XPageRow r;
    r.Step = s;
    r.Arg = arg;
    r.Top = top;
    r.Below = below;
    return r;
}
// A group of columns from column `first`, its top at `top` px or `top` px below the lowest point.
constexpr XPageRow Columns(int32_t first, int32_t top, bool below = false) {
    return Step(XRowStep::Columns, first, top, below);
}
constexpr XPageRow Repeat(int32_t lanes = 4, int32_t group = 0) {
    return Step(XRowStep::Repeat, lanes, group);
}
constexpr XPageRow AtHeader(XMeasure x, XMeasure y = {}) {
    XPageRow r = Step(XRowStep::AtHeader);
    r.X = x;
    r.Y = y;
    return r;
}
constexpr XPageRow Mark(int32_t slot, bool headerBottom = false) {
    return Step(XRowStep::Mark, slot, headerBottom ? 1 : 0);
}
constexpr XPageRow ToMark(int32_t slot, XMeasure y, XMeasure x = {}) {
    XPageRow r = Step(XRowStep::ToMark, slot);
    r.X = x;
    r.Y = y;
    return r;
}
constexpr XPageRow Knob(int32_t row) {
    return Step(XRowStep::Knob, row);
}
// A group of columns from column `first`, its top `top` px below the cursor (the bottom of the
// column built last); its knob rows count from `first` - `knobShift`.
constexpr XPageRow ColumnsBelow(int32_t first, int32_t top, int8_t knobShift = 0) {
    XPageRow r = Step(XRowStep::ColumnsBelow, first, top);
    r.Back = knobShift;
    return r;
}
// The name prefix for the rows after it (placeholders as in captions); "" clears it.
constexpr XPageRow Prefix(const char* prefix) {
    XPageRow r = Step(XRowStep::Prefix);
    r.Caption = prefix;
    return r;
}
// A thin unnamed header between rows; `extra` px more space above it.
constexpr XPageRow Divider(int32_t extra = 0) {
    return Step(XRowStep::Divider, extra);
}
constexpr XPageRow Registered(bool on) {
    return Step(XRowStep::Register, on ? 1 : 0);
}
// The registry entry `name` moves right behind the entry `anchor`.
constexpr XPageRow MoveBehind(const char* anchor, const char* name) {
    XPageRow r = Step(XRowStep::MoveBehind);
    r.Caption = anchor;
    r.Name = name;
    return r;
}
// A command button W x height scaled px (0: the button height) at the cursor, the cursor `gap`
// below it after; click: the hook.
constexpr XPageRow Command(const char* caption, XMeasure width, int32_t height, XHookId click,
                           int32_t gap = 0) {
    XPageRow r = Control(XRowKind::Command, caption, -1, false);
    r.Width = width;
    r.Arg = height;
    r.Top = gap;
    r.ClickHook = click;
    return r;
}
constexpr XPageRow Label(const char* caption, XMeasure width = {}) {
    XPageRow r = Control(XRowKind::Label, caption, -1, false);
    r.Width = width;
    return r;
}
// The last section of view `from` in the column `back` columns to the left becomes current for `to`.
constexpr XPageRow Current(int32_t from, int32_t to, int8_t back = 0) {
    XPageRow r = Step(XRowStep::Current, from, to);
    r.Back = back;
    return r;
}

} // namespace rows

} // namespace mv
