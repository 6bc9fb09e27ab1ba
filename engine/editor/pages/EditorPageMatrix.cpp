// Pages 16 and 17, Matrix/16 and Matrix/32: the 32 rows of the main modulation matrix, one column
// a row. A page holds four groups of four rows in two bands: groups 1 and 2 (5 and 6) side by side
// above, 3 and 4 (7 and 8) below; one table gives both pages from their first group.
#include "engine/editor/pages/EditorPageMatrixRows.h"
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/patch/XPatch.h"

#include <cstddef>

namespace mv {

namespace {

using namespace rows;

#define F(name) int32_t(offsetof(XPatch, name))

constexpr XMatrixFields kMainMatrix{
    .Kind = XMatrixKind::Main,
    .Section = "ModMatrix #{n}",
    .Unipolar = F(ModUnipolar),
    .Source = F(ModSource),
    .Dest = F(ModDest),
    .Dest2 = F(ModDest2),
    .Shift = F(ModShift),
    .Scale = F(ModScale),
    .CurvePositive = F(ModCurvePositive),
    .Amount = F(ModAmount),
    .CurveLimit = F(ModCurveLimit),
    .CurveNegative = F(ModCurveNegative),
    .Curve = F(ModCurve),
    .Min = F(ModMin),
    .FadeIn = F(ModFadeIn),
    .Max = F(ModMax),
    .FadeOut = F(ModFadeOut),
    .FadeStart = F(ModFadeStart),
    .Offset = F(ModOffset),
    .Amount2 = F(ModAmount2),
    .Offset2 = F(ModOffset2),
    .Smooth = F(ModSmooth),
    .Shape = F(ModShape),
    .ShapeScale = F(ModShapeScale),
    .DestChanged = XHookId::ModDestChanged,
    .CurveChanged = XHookId::ModCurveChanged,
    .ShapeChanged = XHookId::ModShapeChanged,
};

#undef F

// Two bands of eight columns; the repeat's group numbers the rows (places firstGroup * 4 + 1 ..).
constexpr auto MatrixPage(int32_t firstGroup) {
    XRowBlock<2 * 32 + 6> b;
    b.Add(Columns(1, 2));
    b.Add(Repeat(8, firstGroup));
    matrixrows::AddColumn(b, kMainMatrix);
    b.Add(Step(XRowStep::EndRepeat));
    b.Add(ColumnsBelow(1, 5));
    b.Add(Repeat(8, firstGroup + 2));
    matrixrows::AddColumn(b, kMainMatrix);
    b.Add(Step(XRowStep::EndRepeat));
    return b;
}

constexpr auto kMatrix16 = MatrixPage(0);
constexpr auto kMatrix32 = MatrixPage(4);

} // namespace

std::span<const XPageRow> Matrix16Rows() {
    return kMatrix16.View();
}

std::span<const XPageRow> Matrix32Rows() {
    return kMatrix32.View();
}

} // namespace mv
