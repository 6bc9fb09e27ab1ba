// Page 20, Spec/Mod: the part's special modulation units in two halves of four columns. Left: the
// off matrix, the modifiers with their sync and transition modulation, and the direct-modulation
// amounts of the oscillators and the comb with the response of the mod wheel, CC7 and CC10.
// Right: lag and sample-and-hold, the part-level FX matrix, and the filters' and amplifier's
// direct modulation with the response of channel and poly pressure, pitch bend and NRPN.
#include "engine/editor/pages/EditorPageMatrixRows.h"
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/editor/pages/PageMeasures.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;
using L = XOptionList;

// Turns a field of XPatch into its byte offset, which is how every row and matrix table on this
// page names its storage. A misspelt field fails to compile instead of pointing elsewhere. The
// macro is undefined again once the page is built.
#define F(name) int32_t(offsetof(XPatch, name))
// Pastes the prefix onto twelve lane names, so OffMod gives OffModUnipolar, OffModSource and so
// on. Designated initializers must follow the declaration order of XMatrixFields, so the macro has
// to stay between Section and Max in both tables, and a new entry must go in at its declared
// place.
#define MV_MATRIX_LANES(P)                                                                                   \
    .Unipolar = F(P##Unipolar), .Source = F(P##Source), .Dest = F(P##Dest), .Dest2 = F(P##Dest2),            \
    .Shift = F(P##Shift), .Scale = F(P##Scale), .CurvePositive = F(P##CurvePositive),                        \
    .Amount = F(P##Amount), .CurveLimit = F(P##CurveLimit), .CurveNegative = F(P##CurveNegative),            \
    .Curve = F(P##Curve), .Min = F(P##Min)

// Differs from the FX table in more than its prefix: only this one binds FadeOut and FadeOutLo,
// and it names a ShapeChanged hook but no SourceChanged hook. Members that a table leaves out keep
// the defaults of XMatrixFields.
constexpr XMatrixFields kOffMatrix{
    .Kind = XMatrixKind::Off,
    .Section = "OffMatrix #{n}",
    MV_MATRIX_LANES(OffMod),
    .Max = F(OffModMax),
    .FadeOut = F(OffModFadeOut),
    .Offset = F(OffModOffset),
    .Amount2 = F(OffModAmount2),
    .Offset2 = F(OffModOffset2),
    .Smooth = F(OffModSmooth),
    .Shape = F(OffModShape),
    .ShapeScale = F(OffModShapeScale),
    .FadeOutLo = 0,
    .DestChanged = H::OffModDestChanged,
    .CurveChanged = H::OffModCurveChanged,
    .ShapeChanged = H::OffModShapeChanged,
};

// Binds no fade-out field and no ShapeChanged hook, but does name a SourceChanged hook. The shared
// lanes come from the same macro as those of the off matrix, so an edit there changes both tables.
constexpr XMatrixFields kFxMatrix{
    .Kind = XMatrixKind::Fx,
    .Section = "FXMatrix #{n}",
    MV_MATRIX_LANES(FXMod),
    .Max = F(FXModMax),
    .Offset = F(FXModOffset),
    .Amount2 = F(FXModAmount2),
    .Offset2 = F(FXModOffset2),
    .Smooth = F(FXModSmooth),
    .Shape = F(FXModShape),
    .ShapeScale = F(FXModShapeScale),
    .SourceChanged = H::FxModSourceChanged,
    .DestChanged = H::FxModDestChanged,
    .CurveChanged = H::FxModCurveChanged,
};

#undef MV_MATRIX_LANES

constexpr uint8_t kNoCaption = kListNoCaption;
constexpr XMeasure kSlicerLeft{.W = 1, .Half = -1, .Px = -1};
// Used with kGroupTop in groups 3 and 6, so that the direct-modulation combos of both groups sit
// at the same height relative to the group's top.
constexpr XMeasure kUp2{.Px = -2};
// Marks of the direct-modulation groups: the group's top and the line below its header.
constexpr int32_t kBelowHeader = 0, kGroupTop = 1;

// The response of controller `ctrl`: Scale, Offset, Min or Max (k = 0..3).
constexpr int32_t Response(int32_t k, int32_t ctrl) {
    // The table holds four runs of 132 four-byte values, one run per parameter and not one record
    // per controller. CC7 Min is k = 2, ctrl = 7: (2 * 132 + 7) * 4 = 1084 bytes past the start.
    // ctrl must stay within 0..131, since 132 would already be entry 0 of the next run.
    return F(ControllerResponse) + (k * 132 + ctrl) * 4;
}

// Four sliders, one a column: "<prefix> Scale", "... Offset", "... Min", "... Max" of a controller.
template <size_t N>
constexpr void AddResponse(XRowBlock<N>& b, const char* const (&captions)[4], int32_t ctrl, double scale,
                           XRowView view) {
    // k picks the caption, the run in the table and the column all at once, so the captions must
    // be given in the order Scale, Offset, Min, Max. The call has to stand inside a Repeat over
    // four columns: OnlyAt(k + 1) then leaves one of the four sliders in each. Only Scale takes
    // the caller's default; the other three start at 0.
    for (int32_t k = 0; k < 4; ++k)
        b.Add(Slider(captions[k], Response(k, ctrl), false)
                  .Range(-1, 1)
                  .Limits(-8, 8)
                  .Def(k == 0 ? scale : 0.0)
                  .In(view)
                  .OnlyAt(int8_t(k + 1)));
}

constexpr const char* kMw[4] = {"MW Scale", "MW Offset", "MW Min", "MW Max"};
constexpr const char* kCc7[4] = {"CC7 Scale", "CC7 Offset", "CC7 Min", "CC7 Max"};
constexpr const char* kCc10[4] = {"CC10 Scale", "CC10 Offset", "CC10 Min", "CC10 Max"};
constexpr const char* kCat[4] = {"CAT Scale", "CAT Offset", "CAT Min", "CAT Max"};
constexpr const char* kPat[4] = {"PAT Scale", "PAT Offset", "PAT Min", "PAT Max"};
constexpr const char* kPb[4] = {"PB Scale", "PB Offset", "PB Min", "PB Max"};
constexpr const char* kNrpn[4] = {"NRPN Scale", "NRPN Offset", "NRPN Min", "NRPN Max"};

// Builds the page's rows at compile time. The order of the calls is the layout: a row is placed by
// the column, header and mark steps before it, so moving one shifts what follows. Rows that stand
// next to each other with different views share one place. Main is view 0, AltOnly view 1, Extra
// view 2, Alt covers views 1 and 2, and MainAlt covers 0 and 1.
constexpr auto SpecModPage() {
    // The capacity must cover each Add, including those made inside AddColumn and the four made by
    // each AddResponse call; the seven calls here account for 28 rows.
    XRowBlock<300> b;

    // Group 1, the off matrix: columns 1..4.
    b.Add(Columns(1, 2));
    b.Add(Repeat());
    // The same builder serves the off and the FX matrix. What differs between them comes from the
    // field table passed in, and the caller supplies the Repeat around it.
    matrixrows::AddColumn(b, kOffMatrix);
    b.Add(Step(S::EndRepeat));

    // Group 2, the modifiers, below it.
    b.Add(ColumnsBelow(1, 4));
    // The rows up to EndRepeat are written once and apply to each lane, which is why they name a
    // field without a lane index.
    b.Add(Repeat());
    b.Add(Step(S::Column));
    b.Add(Section("Modifier #{n}"));
    b.Add(AtHeader(kSlicerLeft));
    b.Add(
        Button("Slicer", F(ControlModSlicer)).Wide(kOwnPlusOne).Indented(1).Alt().OnChange(H::SlicerChanged));
    b.Add(Step(S::AfterHeader));
    // Source1, SyncMod and TransMod take the first place in views 0, 1 and 2, and their three
    // sources take the second. This caption names both combos of view 0, so Source2 below goes
    // without one, and Named keeps the control's own name apart from the longer caption.
    b.Add(Combo("Source1 / Source2", F(ModifierSource1), L::MatrixSource, kShared)
              .Named("Source1")
              .Strong()
              .Form(XStoredForm::SourceId)
              .Main()
              .OnChange(H::ModSourceChanged));
    b.Add(Combo("SyncMod", F(SyncModDest), L::PhaseDest, kShared)
              .Named("SyncModDest")
              .Strong()
              .AltOnly()
              .OnChange(H::SyncModDestChanged));
    b.Add(Slider("TransMod", F(TransModFilter))
              .Range(0, 1)
              .Limits(0, 4)
              .Def(0.5)
              .Tapered(1)
              .Extra()
              .OnChange(H::TransModFilterChanged));
    b.Add(Combo("Source2", F(ModifierSource2), L::MatrixSource, kShared | kNoCaption)
              .Form(XStoredForm::SourceId)
              .Main()
              .OnChange(H::ModSourceChanged));
    // The only input-source combos of the page: the list is theirs alone.
    b.Add(Combo("SyncModSource", F(SyncModSource), L::InputSource, kShared | kNoCaption | kListHideTilde)
              .Form(XStoredForm::SourceId)
              .AltOnly()
              .OnChange(H::SyncModSourceChanged));
    b.Add(Combo("TransModSource", F(TransModSource), L::MatrixSource, kShared | kNoCaption)
              .Form(XStoredForm::SourceId)
              .Extra()
              .OnChange(H::TransModSourceChanged));
    b.Add(Combo("Operation", F(ModifierOperation), L::Operation, kShared)
              .Strong()
              .OnChange(H::ModifierOperationChanged));
    b.Add(Slider("Constant1", F(ModifierConstant1)).Range(-1, 1).Limits(-8, 8));
    b.Add(Slider("Constant2", F(ModifierConstant2)).Range(-1, 1).Limits(-8, 8).Main());
    b.Add(Slider("ModFactor", F(ControlModFactor))
              .Range(1, 1000)
              .Limits(0, 100000)
              .Def(1)
              .Tapered(10, 30)
              .Fmt("#####0.###")
              .Alt()
              .OnChange(H::ModFactorChanged));
    // Merge stands inside the repeat here and so runs for each column. In groups 3 and 6, whose
    // headers span several columns, it follows EndRepeat and runs once for the group.
    b.Add(Step(S::Merge));
    b.Add(Step(S::EndRepeat));

    // Group 3, direct modulation of the oscillators and the comb, and the MW/CC7/CC10 response:
    // the headers over columns 1..2 (view 0) and 1..3 (views 1, 2), the combos in the header row.
    b.Add(ColumnsBelow(1, 3));
    b.Add(Repeat());
    b.Add(Step(S::Column));
    // Both marks are set in the first column only, around its headers. The other columns have no
    // header of their own, so they return to these marks to start level with column 1. Group 6
    // sets the same two marks again, so rows of group 3 can't refer to them after that.
    b.Add(Mark(kGroupTop).OnlyAt(1));
    b.Add(Section("Direct Modulation").Wide({.W = 2, .Px = 4}).Main().OnlyAt(1));
    b.Add(Section("MIDI MW/CC").Wide({.W = 3, .Px = 8}).Alt().OnlyAt(1));
    b.Add(Mark(kBelowHeader, true).OnlyAt(1));
    b.Add(ToMark(kGroupTop, kUp2));
    // View 0's header covers columns 1 and 2, which leaves 3 and 4 free for the two
    // direct-modulation combos. In the other views the header covers three columns, so MidiModRate
    // has only column 4. The closing false goes with fields that belong to the whole part and not
    // to a lane.
    b.Add(Combo("OscDirectMod", F(OscDirectMod), L::DirectModOsc, kNoCaption, false)
              .Main()
              .OnChange(H::DirectModChanged)
              .OnlyAt(3));
    b.Add(Combo("AuxOscDirectMod", F(AuxOscDirectMod), L::DirectModAuxOsc, kNoCaption, false)
              .Main()
              .OnChange(H::DirectModChanged)
              .OnlyAt(4));
    b.Add(Combo("MidiModRate", F(MidiModRate), L::MidiModRate, kNoCaption, false)
              .Alt()
              .OnChange(H::MidiModRateChanged)
              .OnlyAt(4));
    // Brings each column back under the header row, whether or not it held a combo there, so the
    // sliders line up across all four columns.
    b.Add(ToMark(kBelowHeader, {}));
    b.Add(Slider("Osc{n}Mod", F(OscModAmount)).Range(-1, 1).Limits(-8, 8).Main());
    // The default scale is 1/127, so with no offset a full controller value of 127 gives 1. CC7
    // uses the same figure.
    AddResponse(b, kMw, 1, 0.00787401572, XRowView::Alt);
    b.Add(Slider("AuxOsc{n}Mod", F(AuxOscModAmount)).Range(-1, 1).Limits(-8, 8).Main());
    AddResponse(b, kCc7, 7, 0.00787401572, XRowView::Alt);
    b.Add(Slider("Comb{n}Mod", F(CombModAmount)).Range(-1, 1).Limits(-8, 8).Main());
    // The default here is 1/64, so 64 steps of the controller make 1, where MW and CC7 need 127.
    // AltOnly leaves this place in view 2 to the four curve combos below.
    AddResponse(b, kCc10, 10, 0.015625, XRowView::AltOnly);
    b.Add(Combo("MW Curve", F(ModWheelCurve), L::MidiCurve, kShared, false).Extra().OnlyAt(1));
    b.Add(Combo("CAT Curve", F(AftertouchCurve), L::MidiCurve, kShared, false).Extra().OnlyAt(2));
    b.Add(Combo("PAT Curve", F(PolyPressureCurve), L::MidiCurve, kShared, false).Extra().OnlyAt(3));
    b.Add(Combo("Velocity Curve", F(VelocityCurve), L::MidiCurve, kShared, false).Extra().OnlyAt(4));
    b.Add(Step(S::EndRepeat));
    b.Add(Step(S::Merge));

    // Group 4, lag and sample-and-hold: columns 5..8 from the top, two half-width headers.
    b.Add(Columns(5, 2));
    b.Add(Repeat());
    b.Add(Step(S::Column));
    // The Lag header shows in views 0 and 1 and the S&H header in view 2. Each is half a column
    // wide, which leaves the right half for the one button that belongs to the view: Clocked,
    // Glide or the second Clocked.
    b.Add(Section("Lag #{n}").Wide(kHalf).MainAlt());
    b.Add(Section("S&H #{n}").Wide(kHalf).Extra());
    b.Add(AtHeader(kRightHalf));
    b.Add(Button("Clocked", F(LagClocked)).Main());
    b.Add(Button("Glide", F(LagGlide)).AltOnly());
    b.Add(Button("Clocked", F(SampleHoldClocked)).Extra());
    b.Add(Step(S::AfterHeader));
    b.Add(Slider("Time", F(LagTime))
              .Range(0, 1)
              .Limits(0, 100)
              .Fmt("####0.#####")
              .Strong()
              .MainAlt()
              .OnChange(H::LagTimeChanged));
    b.Add(Slider("Time", F(SampleHoldTime))
              .Range(0, 1)
              .Limits(0, 100)
              .Def(0.25)
              .Tapered(3)
              .Fmt("####0.#####")
              .Strong()
              .Extra()
              .OnChange(H::SampleHoldTimeChanged));
    b.Add(Slider("Level", F(LagLevel)).Range(-1, 1).Limits(-8, 8).Strong().Main());
    b.Add(Slider("CurveLimit", F(LagCurveLimit))
              .Range(0, 1)
              .Limits(-1, 1)
              .Def(1)
              .AltOnly()
              .OnChange(H::LagCurveChanged));
    b.Add(Slider("Level", F(SampleHoldLevel)).Range(-1, 1).Limits(-8, 8).Strong().Extra());
    // Calls the same hook as CurveLimit above, so an edit to either value is handled in one place.
    b.Add(Combo("Curve", F(LagCurve), L::Curve, kShared | kNoCaption).MainAlt().OnChange(H::LagCurveChanged));
    b.Add(Combo("Source", F(SampleHoldSource), L::MatrixSource, kShared | kNoCaption)
              .Form(XStoredForm::SourceId)
              .Extra()
              .OnChange(H::SampleHoldSourceChanged));
    b.Add(Slider("Offset", F(LagOffset)).Range(-1, 1).Limits(-8, 8).Main());
    b.Add(Slider("Smooth", F(LagSmooth)).Range(0, 0.99999).Def(0.999).Tapered(25).AltOnly());
    b.Add(Slider("Offset", F(SampleHoldOffset)).Range(-1, 1).Limits(-8, 8).Extra());
    b.Add(Integer("Quantize", F(LagQuantize)).Range(0, 8191).Form(XStoredForm::QuantizeScaled).Main());
    b.Add(Slider("LagDepth", F(LagDepth)).Range(0, 1).Limits(-8, 8).Def(1).Strong().AltOnly());
    b.Add(Slider("Smooth", F(SampleHoldSmooth)).Range(0, 0.99999).Def(0.999).Tapered(25).Extra());
    b.Add(Step(S::Merge));
    b.Add(Step(S::EndRepeat));

    // Group 5, the FX matrix, below it.
    b.Add(ColumnsBelow(5, 4));
    b.Add(Repeat());
    matrixrows::AddColumn(b, kFxMatrix);
    b.Add(Step(S::EndRepeat));

    // Group 6, direct modulation of the filters and the amplifier, and the CAT/PAT/PB/NRPN
    // response. View 0 has no header here: its controls stay named under "Direct Modulation".
    b.Add(ColumnsBelow(5, 3, 4));
    b.Add(Repeat());
    b.Add(Step(S::Column));
    b.Add(Mark(kGroupTop).OnlyAt(1));
    // The 4 reaches back from column 5 to column 1, where group 3 placed the header. OnlyAt counts
    // the columns of the repeat and not those of the page, so 1 here means column 5.
    b.Add(Current(0, 0, 4).OnlyAt(1));
    b.Add(Section("MIDI CAT/PAT/PB").Wide({.W = 4, .Px = 12}).Alt().OnlyAt(1));
    b.Add(Mark(kBelowHeader, true).OnlyAt(1));
    b.Add(ToMark(kGroupTop, kUp2));
    // View 0 has no header in this group, so the header row has room for a combo in all four
    // columns. In the other views the MIDI header fills that row.
    b.Add(Combo("FilterADirectMod", F(AuxFilterDirectMod), L::DirectModFilterA, kNoCaption, false)
              .Main()
              .OnChange(H::DirectModChanged)
              .OnlyAt(1));
    b.Add(Combo("FilterBDirectMod", F(FilterDirectMod), L::DirectModFilterB, kNoCaption, false)
              .Main()
              .OnChange(H::DirectModChanged)
              .OnlyAt(2));
    b.Add(Combo("CombDirectMod", F(CombDirectMod), L::DirectModComb, kNoCaption, false)
              .Main()
              .OnChange(H::DirectModChanged)
              .OnlyAt(3));
    b.Add(Combo("AmplifierDirectMod", F(AmplifierDirectMod), L::DirectModAmplifier, kNoCaption, false)
              .Main()
              .OnChange(H::DirectModChanged)
              .OnlyAt(4));
    b.Add(ToMark(kBelowHeader, {}));
    // Filter A is the aux filter's fields, filter B the main filter's.
    b.Add(Slider("FilterA{n}Mod", F(AuxFilterModAmount)).Range(-1, 1).Limits(-8, 8).Main());
    // Entries 128 to 131 follow the 128 MIDI controller numbers 0..127 and hold pitch bend,
    // channel pressure, poly pressure and NRPN in that order. They are the reason the runs in
    // Response are 132 long.
    AddResponse(b, kCat, 129, 0.00787401572, XRowView::Alt);
    b.Add(Slider("FilterB{n}Mod", F(FilterModAmount)).Range(-1, 1).Limits(-8, 8).Main());
    AddResponse(b, kPat, 130, 0.00787401572, XRowView::Alt);
    // The amplifier's amount is the comb's field: the part record keeps one for both.
    b.Add(Slider("Amplifier{n}Mod", F(CombModAmount)).Range(-1, 1).Limits(-8, 8).Main());
    // The default is 1/8192, so a bend of 8192 steps from the centre gives 1.
    AddResponse(b, kPb, 128, 0.0001220703125, XRowView::AltOnly);
    // The default is 1/16383, which takes the highest 14-bit value to 1. These sliders fill in
    // view 2 the place that pitch bend has in view 1.
    AddResponse(b, kNrpn, 131, 0.0000610388815, XRowView::Extra);
    b.Add(Step(S::EndRepeat));
    b.Add(Step(S::Merge));
    return b;
}

#undef F

// Held as a constant at namespace scope so that the rows outlive each call of SpecModRows, which
// hands out a view of them and not a copy.
constexpr auto kSpecMod = SpecModPage();

} // namespace

std::span<const XPageRow> SpecModRows() {
    return kSpecMod.View();
}

} // namespace mv
