// Page 7, Step/Seq: 16 step cells (view 0 steps 1..16, views 1 and 2 steps 17..32 in the same
// places), the step sequencer's size and key range, the chord memory (notes in view 0, key range in
// views 1 and 2), the arpeggiator's key range and free divisions, and the vocoder (main bands in
// view 0, morph bands in views 1 and 2).
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/pages/PageMeasures.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

// Rows name a patch member by its byte offset in XPatch, not by a pointer, so the table needs no
// patch to exist and stays constant data. For an array member F gives element 0; the helpers below
// add (n - 1) * 4 themselves, which holds only while the elements are 4 bytes wide. It is a macro
// because offsetof takes a member name, which a function could not receive.
#define F(name) int32_t(offsetof(XPatch, name))

// Gate and the four Ctrl sliders share this format, so the numbers within a cell look alike.
constexpr const char* kThree = "0.###";
// A third of the column width W. The positions in MV_NOTE_ROW and MV_CHORD_NOTE count on it: a
// wider value would push the combos of notes 1..4 under the labels of notes 5..8.
constexpr XMeasure kThird{.Third = 1};
// Width of the short labels " 5".." 8". It is exactly the gap between the left combo's end at 7/12
// of W and the right combo's start at 8/12.
constexpr XMeasure kTwelfth{.Twelfth = 1};
// W less a quarter: what remains of the line after the Clock label. With W = 120 the label takes
// 0..30 and the combo 30..120.
constexpr XMeasure kClockWidth{.W = 1, .Quarter = -1};

// A step's own cells: 4 bytes a step, the alternate half 16 steps on.
constexpr int16_t kStep = 4, kStepRow = 16, kNoteRow = 32;
// The alternate views edit the step 16 places after the main view's, so the first cell holds steps
// 1 and 17. The distance in bytes depends on the array: 16 * 4 = 64 for Clock, Gate and Velocity,
// 16 * 16 = 256 for the Ctrl values, 16 * 32 = 512 for the notes.
constexpr int32_t kAltSteps = 16;

// A note slot n (1..8) of a step: the combos of both halves, right of their label.
constexpr XPageRow StepNote(const char* name, int n) {
    // The field is that of the first step; Every(kNoteRow) moves it 32 bytes, eight notes, for
    // each further step. Note 3 of step 5 is thus at 4 * 32 + 2 * 4 = 136 bytes into StepSeqNote.
    // Slot 1 defaults to 0 and slots 2..8 to 127, the same defaults as the chord memory's notes.
    return Combo(name, F(StepSeqNote) + (n - 1) * 4, XOptionList::NoteOffset, kShared | kListNoCaption, false)
        .Every(kNoteRow)
        .Wide(kThird)
        .Def(n == 1 ? 0 : 127);
}
// Turns a main-view row into its twin for steps 17..32. The row comes in by value, so the caller
// builds the same row twice and passes one of them through here.
constexpr XPageRow AltHalf(XPageRow r, int16_t stride) {
    // The stride must be the one given to the row's Every. A note row passed with kStep would move
    // by 64 bytes, which is two steps of notes and not sixteen.
    r.Field += kAltSteps * stride;
    return r.Alt();
}

// Expands to five rows: move, label, move, main combo, alternate combo. It relies on a Mark(1) set
// earlier in the same column, since both moves count from there. (n - 1) % 4 puts note 5 back on
// the line of note 1. With W = 120, notes 1..4 have the label at 0..30 and the combo at 30..70,
// notes 5..8 the label at 70..80 and the combo at 80..120. n must be a literal, as #n makes the
// caption from it.
#define MV_NOTE_ROW(n, label)                                                                                \
    ToMark(1, {.ComboH = (n - 1) % 4, .Px = 2}, (n) <= 4 ? XMeasure{} : XMeasure{.Third = 1, .Quarter = 1}), \
        Label(label, (n) <= 4 ? kQuarter : kTwelfth),                                                        \
        ToMark(1, {.ComboH = (n - 1) % 4},                                                                   \
               (n) <= 4 ? XMeasure{.Quarter = 1} : XMeasure{.W = 1, .Third = -1}),                           \
        StepNote("Note" #n, n).Main(), AltHalf(StepNote("Note" #n, n), kNoteRow)

// Leaves the view open on purpose: the cell ends one copy with Main() and passes the other to
// AltHalf with the same stride of 16 bytes, four values a step. Ctrl3 of step 2 is at 16 + 8 = 24
// bytes into StepSeqValue, and its alternate twin, step 18, at 24 + 256 = 280.
#define MV_STEP_CTRL(c)                                                                                      \
    Slider("Ctrl" #c, F(StepSeqValue) + ((c)-1) * 4, false)                                                  \
        .Every(kStepRow)                                                                                     \
        .Range(-1, 1)                                                                                        \
        .Limits(-8, 8)                                                                                       \
        .Fmt(kThree)                                                                                         \
        .Small()

// One step cell: headers of step k and k + 16, then the Clock, eight notes, Gate and Velocity,
// Ctrl1..Ctrl4, each first for step k (view 0), then for step k + 16 (views 1 and 2).
#define MV_STEP_CELL                                                                                         \
    Step(S::Column), Section("StepSeq #{n}").Main(), Section("StepSeq #{n+16}").Alt(), Mark(0),              \
        ToMark(0, {.Px = 2}), Label("Clock", kQuarter), ToMark(0, {}, kQuarter),                             \
        Combo("Clock", F(StepSeqClock), XOptionList::ClockDivision, kShared | kListNoCaption, false)         \
            .Every(kStep)                                                                                    \
            .Wide(kClockWidth)                                                                               \
            .Def(2)                                                                                          \
            .Main(),                                                                                         \
        AltHalf(Combo("Clock", F(StepSeqClock), XOptionList::ClockDivision, kShared | kListNoCaption, false) \
                    .Every(kStep)                                                                            \
                    .Wide(kClockWidth)                                                                       \
                    .Def(2),                                                                                 \
                kStep),                                                                                      \
        Mark(1), MV_NOTE_ROW(1, "Note1"), MV_NOTE_ROW(2, "Note2"), MV_NOTE_ROW(3, "Note3"),                  \
        MV_NOTE_ROW(4, "Note4"), MV_NOTE_ROW(5, " 5"), MV_NOTE_ROW(6, " 6"), MV_NOTE_ROW(7, " 7"),           \
        MV_NOTE_ROW(8, " 8"), ToMark(1, {.ComboH = 4}), Mark(2),                                             \
        Slider("Gate", F(StepSeqGate), false).Every(kStep).Range(0, 1).Def(0.5).Fmt(kThree).Small().Main(),  \
        AltHalf(Slider("Gate", F(StepSeqGate), false).Every(kStep).Range(0, 1).Def(0.5).Fmt(kThree).Small(), \
                kStep),                                                                                      \
        Mark(3), ToMark(2, {}, {.Half = 1, .Px = 1}),                                                        \
        Integer("Velo", F(StepSeqVelocity), false)                                                           \
            .Named("Velocity")                                                                               \
            .Every(kStep)                                                                                    \
            .Range(1, 127)                                                                                   \
            .Def(100)                                                                                        \
            .Small()                                                                                         \
            .Main(),                                                                                         \
        AltHalf(Integer("Velo", F(StepSeqVelocity), false)                                                   \
                    .Named("Velocity")                                                                       \
                    .Every(kStep)                                                                            \
                    .Range(1, 127)                                                                           \
                    .Def(100)                                                                                \
                    .Small(),                                                                                \
                kStep),                                                                                      \
        ToMark(3, {}), MV_STEP_CTRL(1).Main(), AltHalf(MV_STEP_CTRL(1), kStepRow), MV_STEP_CTRL(2).Main(),   \
        AltHalf(MV_STEP_CTRL(2), kStepRow), ToMark(3, {}, {.Half = 1, .Px = 1}), MV_STEP_CTRL(3).Main(),     \
        AltHalf(MV_STEP_CTRL(3), kStepRow), MV_STEP_CTRL(4).Main(), AltHalf(MV_STEP_CTRL(4), kStepRow)

// One end of a key range. Callers pass 0 for the low key and 127 for the high one, so that a range
// covers all keys by default. No view is set here; the chord memory adds Alt() because its notes
// take the same column in the main view.
constexpr XPageRow NoteKey(const char* caption, int32_t field, double def) {
    return Integer(caption, field, false).Range(0, 127).Def(def);
}

// A chord-memory note: its label, then the combo W/3 wide right of it.
#define MV_CHORD_NOTE(n, label)                                                                              \
    ToMark(1, {.ComboH = (n - 1) % 4, .Px = 2}, (n) <= 4 ? XMeasure{} : XMeasure{.Third = 1, .Quarter = 1}), \
        Label(label, (n) <= 4 ? kQuarter : kTwelfth),                                                        \
        ToMark(1, {.ComboH = (n - 1) % 4},                                                                   \
               (n) <= 4 ? XMeasure{.Quarter = 1} : XMeasure{.W = 1, .Third = -1}),                           \
        Combo("Note" #n, F(ChordMemNote) + ((n)-1) * 4, XOptionList::NoteOffset, kShared | kListNoCaption,   \
              false)                                                                                         \
            .Wide(kThird)                                                                                    \
            .Def((n) == 1 ? 0 : 127)                                                                         \
            .Main()                                                                                          \
            .OnChange(H::ChordMemChanged)

// Division n of the arpeggiator, n = 1..8, at (n - 1) * 4 bytes into ArpDivision. The table lists
// them as 1, 5, 2, 6 and so on, so that each main-view slider is directly followed by the
// alternate one that shares its place.
constexpr XPageRow Division(const char* caption, int n) {
    // The default 0.0625 is 1/16. The slider's range ends at 1, while the limits reach up to 32.
    return Slider(caption, F(ArpDivision) + (n - 1) * 4, false)
        .Range(0, 1)
        .Limits(0, 32)
        .Def(0.0625)
        .Tapered(1);
}

// A lower or upper edge frequency of the vocoder, for the main or the morph bands; only caption,
// field and default differ, 220 for the low edges and 8000 for the high ones. The lane value 3 has
// both of the bits that Band's callers pass singly as 1 or 2, and all these rows report to the
// same hook.
constexpr XPageRow BandEdge(const char* caption, int32_t field, double def) {
    return Slider(caption, field, false)
        .Range(80, 12543.854)
        .Limits(8, 24000)
        .Def(def)
        .Tapered(5, 30)
        .Fmt(kHz)
        .AsLane(3)
        .OnChange(H::VocoderBandChanged);
}
// The ranges are parameters because the settings differ in kind: width and resonance run from -1
// to 1 around 0, the link from 0.0625 to 2 with default 1. Mind the order of the arguments:
// default and mask come last, and swapped numbers still compile. In BandLink's "1, 2" the default
// is 1 and the mask 2. A main row and its morph twin take the same numbers.
constexpr XPageRow Band(const char* caption, int32_t field, double lo, double hi, double limLo, double limHi,
                        double def, int8_t mask) {
    return Slider(caption, field, false)
        .Range(lo, hi)
        .Limits(limLo, limHi)
        .Def(def)
        .AsLane(mask)
        .OnChange(H::VocoderBandChanged);
}

// The order of the rows is the layout. Each Repeat needs its EndRepeat, and a ToMark needs the
// Mark of that number before it; a step cell sets marks 0 to 3 anew. Main and alternate rows that
// share a place stand next to each other. In the vocoder the header is 4W - 2 halves + 10 = 3W +
// 10 pixels wide, so FastMod starts one pixel after it at 3W + 11 and PostFilter half a column
// further at 3.5W + 12. Changing the header's width means changing both AtHeader rows.
constexpr XPageRow kRows[] = {
    // The grid: two rows of eight cells, a grid column per knob row.
    Columns(1, 2),
    Repeat(8),
    MV_STEP_CELL,
    Step(S::EndRepeat),
    Columns(1, 3, true),
    Repeat(8, 2),
    MV_STEP_CELL,
    Step(S::EndRepeat),
    Step(S::Merge),

    // Below the grid: the sequencer, chord memory, arpeggiator and divisions.
    Columns(1, 4, true),
    Step(S::Column),
    Knob(2),
    Section("StepSeq"),
    Integer("Steps", F(StepSeqLength), false)
        .Range(0, 32)
        .Limits(-32, 32)
        .Def(8)
        .OnChange(H::StepSeqSizeChanged),
    Integer("Sequencers", F(StepSequencers), false)
        .Range(0, 8)
        .Limits(0, 16)
        .Def(1)
        .OnChange(H::StepSeqSizeChanged),
    NoteKey("NoteLow", F(StepSeqNoteLow), 0),
    NoteKey("NoteHigh", F(StepSeqNoteHigh), 127),

    Step(S::Column),
    Knob(2),
    Section("ChordMem"),
    Mark(1),
    MV_CHORD_NOTE(1, "Note1"),
    MV_CHORD_NOTE(2, "Note2"),
    MV_CHORD_NOTE(3, "Note3"),
    MV_CHORD_NOTE(4, "Note4"),
    MV_CHORD_NOTE(5, " 5"),
    MV_CHORD_NOTE(6, " 6"),
    MV_CHORD_NOTE(7, " 7"),
    MV_CHORD_NOTE(8, " 8"),
    ToMark(1, {}),
    NoteKey("NoteLow", F(ChordMemNoteLow), 0).Alt(),
    NoteKey("NoteHigh", F(ChordMemNoteHigh), 127).Alt(),
    Step(S::Merge),

    Step(S::Column),
    Section("Arpeggiator"),
    NoteKey("NoteLow", F(ArpNoteLow), 0),
    NoteKey("NoteHigh", F(ArpNoteHigh), 127),

    Step(S::Column),
    Section("Divisions"),
    Division("Division1", 1).Main(),
    Division("Division5", 5).Alt(),
    Division("Division2", 2).Main(),
    Division("Division6", 6).Alt(),
    Division("Division3", 3).Main(),
    Division("Division7", 7).Alt(),
    Division("Division4", 4).Main(),
    Division("Division8", 8).Alt(),
    Step(S::Merge),

    // The vocoder: a header over four columns, its two switches in the header's row after its end.
    Step(S::Column),
    Section("Vocoder").Wide({.W = 4, .Half = -2, .Px = 10}),
    Mark(0, true),
    Knob(8),
    AtHeader({.W = 4, .Half = -2, .Px = 11}),
    Button("FastMod", F(VocoderFastMod), false).OnOff(1, 0).OnChange(H::VocoderRoutingChanged),
    AtHeader({.W = 4, .Half = -1, .Px = 12}),
    Button("PostFilter", F(VocoderPostFilter), false).OnOff(1, 0).OnChange(H::VocoderRoutingChanged),
    Knob(5),
    ToMark(0, {}),
    Combo("Bands", F(VocoderBands), XOptionList::VocoderBands, 0, false).OnChange(H::VocoderLayoutChanged),
    BandEdge("LowBand", F(VocoderLowBand), 220).Main(),
    BandEdge("MorphLow", F(VocoderMorphLowBand), 220).Alt(),
    BandEdge("HighBand", F(VocoderHighBand), 8000).Main(),
    BandEdge("MorphHigh", F(VocoderMorphHighBand), 8000).Alt(),
    Combo("Bandistribution", F(VocoderBandistrib), XOptionList::VocoderDistribution, kShared, false)
        .Def(15)
        .Main()
        .OnChange(H::VocoderLayoutChanged),
    Combo("MorphDistribution", F(VocoderMorphDistrib), XOptionList::VocoderDistribution, kShared, false)
        .Def(15)
        .Alt()
        .OnChange(H::VocoderLayoutChanged),
    Step(S::Column),
    ToMark(0, {}),
    Slider("BandFilter", F(VocoderBandFilter), false)
        .Range(0.0001, 0.3)
        .Limits(0.0001, 0.5)
        .Def(0.1)
        .Tapered(3),
    Band("Bandwidth", F(VocoderBandwidth), -1, 1, -2, 2, 0, 1).Main(),
    Band("MorphWidth", F(VocoderMorphWidth), -1, 1, -2, 2, 0, 1).Alt(),
    Band("BandLink", F(VocoderBandLink), 0.0625, 2, 0.0625, 8, 1, 2).Main(),
    Band("MorphLink", F(VocoderMorphLink), 0.0625, 2, 0.0625, 8, 1, 2).Alt(),
    Band("Resonance", F(VocoderResonance), -1, 1, -2, 2, 0, 2).Main(),
    Band("MorphReso", F(VocoderMorphResonance), -1, 1, -2, 2, 0, 2).Alt(),
    Step(S::Column),
    ToMark(0, {}),
    Repeat(4),
    Slider("Mix{n}", F(VocoderMix)).Range(0, 1).Limits(-8, 8).Def(1),
    Step(S::EndRepeat),
    Step(S::Column),
    ToMark(0, {}),
    Repeat(4),
    Slider("Thru{n}", F(VocoderThru)).Range(0, 1).Limits(-8, 8),
    Step(S::EndRepeat),
    Step(S::Merge),
};

#undef F

} // namespace

// Hands out a view of the constant table without copying it. The table has static storage, so the
// span stays valid for the whole run.
std::span<const XPageRow> StepSeqRows() {
    return kRows;
}

} // namespace mv
