// Page 5, Chorus/FX: eight chorus sections, one chorus side each (the section data of
// EditorOptionChorus run for every side in the page's order, each side's own defaults), and the
// chorus' global row under a hidden "Chorus" header.
#include "engine/editor/pages/EditorOptionChorus.h"
#include "engine/editor/pages/EditorPageTables.h"
#include "engine/patch/XPatch.h"

#include <array>
#include <cstddef>

namespace mv {

namespace {

using namespace rows;
using H = XHookId;
using S = XRowStep;

#define F(name) int32_t(offsetof(XPatch, name))

constexpr const char* kSectionCaptions[8] = {"Chorus #1 [A]", "Chorus #2 [A]", "Chorus #3 [A]",
                                             "Chorus #4 [A]", "Chorus #1 [B]", "Chorus #2 [B]",
                                             "Chorus #3 [B]", "Chorus #4 [B]"};

constexpr XPageRow Level(const char* caption, int32_t field) {
    return Slider(caption, field, false).Range(0, 1).Limits(-8, 8).Def(1);
}
constexpr XPageRow Scale8(const char* caption, int32_t field) {
    return Slider(caption, field, false).Range(0, 8).Limits(0, 1024).Def(1).Main();
}

constexpr XPageRow kGlobalRow[] = {
    // Under the columns: the hidden header names the row, which sits where the header would be.
    Columns(1, 2, true), Step(S::Column), Section("Chorus", 2), AtHeader({}),
    Slider("Wet", F(ChorusWet), false)
        .Range(0, 1)
        .Limits(-8, 8)
        .Def(0.5)
        .Strong()
        .Keep(XFormSlot::ChorusWet)
        .OnChange(H::ChorusWetChanged),
    Step(S::Column),
    Slider("Dry", F(ChorusDry), false)
        .Range(0, 1)
        .Limits(-8, 8)
        .Def(0.5)
        .Strong()
        .OnChange(H::ChorusLevelsChanged),
    Step(S::Column),
    Slider("Pan", F(ChorusPan), false).Range(-1, 1).Strong().OnChange(H::ChorusLevelsChanged),
    Step(S::Column),
    Slider("StereoWidth", F(ChorusStereoWidth), false)
        .Range(0, 1)
        .Def(1)
        .Strong()
        .OnChange(H::ChorusLevelsChanged),
    Step(S::Column), Scale8("Speed1", F(Choruspeed)),
    Level("MixA", F(ChorusMix1)).Strong().Alt().OnChange(H::ChorusLevelsChanged), Step(S::Column),
    Scale8("Speed2", F(Choruspeed) + 4),
    Level("MixB", F(ChorusMix2)).Strong().Alt().OnChange(H::ChorusLevelsChanged),
    // Main keeps the row, so each Matrix button lies on its Size slider's row.
    Step(S::Column), Scale8("SizeA", F(Chorusize)),
    Button("Matrix 1+2", F(MatrixChorus), false).OnOff(1, 0).Wide({.W = 1}).Alt(), Step(S::Column),
    Scale8("SizeB", F(Chorusize) + 4),
    Button("Matrix 3+4", F(MatrixChorus) + 4, false).OnOff(1, 0).Wide({.W = 1}).Alt(), Step(S::Merge)};

#undef F

// The sections' rows: the controls' fields and defaults are those of the section's side.
std::array<XPageRow, 2 + 8 * (2 + kChorusControlCount) + std::size(kGlobalRow)> MakeRows() {
    std::array<XPageRow, 2 + 8 * (2 + kChorusControlCount) + std::size(kGlobalRow)> out{};
    size_t n = 0;
    out[n++] = Columns(1, 2);
    out[n++] = Step(S::None);
    for (size_t i = 0; i < 8; ++i) {
        const XChorusSection& section = kChorusSections[i];
        out[n++] = Step(S::Column);
        out[n++] = Section(kSectionCaptions[i]).OnClick(H::ChorusBuffersReset);
        for (const XChorusControl& c : kChorusControls) {
            XPageRow r = c;
            r.Field = ChorusFieldOffset(c, section);
            if (c.DefaultKind != XRowDefault::None) r = r.Def(ChorusControlDefault(c, section));
            if (r.Kind == XRowKind::Combo) r.ListFlags |= kListShared;
            out[n++] = r;
        }
    }
    for (const XPageRow& r : kGlobalRow) out[n++] = r;
    return out;
}

} // namespace

std::span<const XPageRow> ChorusRows() {
    static const auto rows = MakeRows();
    return rows;
}

} // namespace mv
