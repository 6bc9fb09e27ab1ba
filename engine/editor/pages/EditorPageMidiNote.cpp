// Pages 18 and 19, MIDI/Mod and Note/Mod: the 16 rows of the MIDI and of the note modulation
// matrix, one column a row in two bands (groups 1 and 2 above, 3 and 4 below). One table for both:
// MIDI/Mod rows carry the fades, Note/Mod rows the oscillator and filter trims of voice slot m in
// their place. The first MIDI/Mod row's source resets to CC1 ModWheel.
#include "engine/editor/pages/EditorPageMatrixRows.h"
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;

#define F(name) int32_t(offsetof(XPatch, name))
#define MV_MATRIX_COMMON(P)                                                                                  \
    .Unipolar = F(P##Unipolar), .Source = F(P##Source), .Dest = F(P##Dest), .Dest2 = F(P##Dest2),            \
    .Shift = F(P##Shift), .Scale = F(P##Scale), .CurvePositive = F(P##CurvePositive),                        \
    .Amount = F(P##Amount), .CurveLimit = F(P##CurveLimit), .CurveNegative = F(P##CurveNegative),            \
    .Curve = F(P##Curve), .Min = F(P##Min)

// The code of CC1 ModWheel among the matrix sources' controller items.
constexpr int32_t kModWheelSource = 642;

constexpr XMatrixFields kMidiMatrix{
    .Kind = XMatrixKind::Midi,
    .Section = "MIDIMatrix #{n}",
    MV_MATRIX_COMMON(MidiMod),
    .FadeIn = F(MidiModFadeIn),
    .Max = F(MidiModMax),
    .FadeOut = F(MidiModFadeOut),
    .FadeStart = F(MidiModFadeStart),
    .Offset = F(MidiModOffset),
    .Amount2 = F(MidiModAmount2),
    .Offset2 = F(MidiModOffset2),
    .Smooth = F(MidiModSmooth),
    .Shape = F(MidiModShape),
    .ShapeScale = F(MidiModShapeScale),
    .DestChanged = XHookId::MidiModDestChanged,
    .CurveChanged = XHookId::MidiModCurveChanged,
    .ShapeChanged = XHookId::MidiModShapeChanged,
    .FirstSourceDefault = kModWheelSource,
};

constexpr XMatrixFields kNoteMatrix{
    .Kind = XMatrixKind::Note,
    .Section = "NoteMatrix #{n}",
    MV_MATRIX_COMMON(NoteMod),
    .Max = F(NoteModMax),
    .Offset = F(NoteModOffset),
    .Amount2 = F(NoteModAmount2),
    .Offset2 = F(NoteModOffset2),
    .Smooth = F(NoteModSmooth),
    .Shape = F(NoteModShape),
    .ShapeScale = F(NoteModShapeScale),
    .OscTrim = F(Trimmers),
    .FilterTrim = F(Trimmers) + 4,
    .DestChanged = XHookId::NoteModDestChanged,
    .CurveChanged = XHookId::NoteModCurveChanged,
    .ShapeChanged = XHookId::NoteModShapeChanged,
};

#undef MV_MATRIX_COMMON
#undef F

constexpr auto SmallMatrixPage(const XMatrixFields& f) {
    XRowBlock<2 * 32 + 6> b;
    b.Add(Columns(1, 2));
    b.Add(Repeat(8, 0));
    matrixrows::AddColumn(b, f);
    b.Add(Step(XRowStep::EndRepeat));
    b.Add(ColumnsBelow(1, 5));
    b.Add(Repeat(8, 2));
    matrixrows::AddColumn(b, f);
    b.Add(Step(XRowStep::EndRepeat));
    return b;
}

constexpr auto kMidiMod = SmallMatrixPage(kMidiMatrix);
constexpr auto kNoteMod = SmallMatrixPage(kNoteMatrix);

} // namespace

std::span<const XPageRow> MidiModRows() {
    return kMidiMod.View();
}

std::span<const XPageRow> NoteModRows() {
    return kNoteMod.View();
}

} // namespace mv
