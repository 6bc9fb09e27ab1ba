#pragma once
// The row column of a modulation matrix, shared by the main matrix (Matrix/16, Matrix/32), the
// MIDI and note matrices (MIDI/Mod, Note/Mod) and the off and FX matrices of Spec/Mod. A matrix
// names its fields and hooks; the rows, their order, ranges and line sharing are the same for all.
// Tables are assembled at compile time into a fixed block of rows.
#include "engine/editor/pages/EditorPageRow.h"

#include <cstddef>
#include <span>

namespace mv {

// Rows appended one by one into a constexpr array.
template <size_t N>
struct XRowBlock {
    XPageRow Rows[N]{};
    size_t Count = 0;
    constexpr void Add(const XPageRow& r) { Rows[Count++] = r; }
    std::span<const XPageRow> View() const { return {Rows, Count}; }
};

enum class XMatrixKind : uint8_t { Main, Midi, Note, Off, Fx };

// The fields of one matrix (offsetof in XPatch; -1 where the matrix has none) and its hooks.
struct XMatrixFields {
    XMatrixKind Kind = XMatrixKind::Main;
    const char* Section = "";
    int32_t Unipolar = -1, Source = -1, Dest = -1, Dest2 = -1, Shift = -1, Scale = -1, CurvePositive = -1,
            Amount = -1, CurveLimit = -1, CurveNegative = -1, Curve = -1, Min = -1, FadeIn = -1, Max = -1,
            FadeOut = -1, FadeStart = -1, Offset = -1, Amount2 = -1, Offset2 = -1, Smooth = -1, Shape = -1,
            ShapeScale = -1;
    int32_t OscTrim = -1, FilterTrim = -1; // the voice slot's trims (Note/Mod)
    double FadeOutLo = -1000;              // the typed limit of FadeOut
    XHookId SourceChanged = XHookId::ModSourceChanged, DestChanged = XHookId::None,
            CurveChanged = XHookId::None, ShapeChanged = XHookId::None;
    int32_t FirstSourceDefault = 0; // the source combo's reset value at the first place
};

namespace matrixrows {

using namespace rows;

// " Unipolar": 3 x (W/8) + 3 wide at the right end of the header row.
inline constexpr XMeasure kUnipolarWidth{.Px = 3, .Eighth = 3};
inline constexpr XMeasure kUnipolarLeft{.W = 1, .Px = -3, .Eighth = -3};

template <size_t N>
constexpr void AddColumn(XRowBlock<N>& b, const XMatrixFields& f) {
    const bool fx = f.Kind == XMatrixKind::Fx;
    const XOptionList sources = fx ? XOptionList::FxSource : XOptionList::MatrixSource;
    const XOptionList dests = fx ? XOptionList::FxDest : XOptionList::MatrixDest;
    const XOptionList curves = fx ? XOptionList::TransformBase : XOptionList::Transform;
    const XStoredForm form = fx ? XStoredForm::FxSourceId : XStoredForm::SourceId;
    const bool laned = true;

    b.Add(Step(XRowStep::Column));
    b.Add(Section(f.Section));
    b.Add(AtHeader(kUnipolarLeft));
    b.Add(
        Button(" Unipolar", f.Unipolar, laned).OnOff(2147483647, -1).Wide(kUnipolarWidth).Indented(1).Alt());
    b.Add(Step(XRowStep::AfterHeader));
    const XPageRow source = Combo("Source / Destination", f.Source, sources, kListShared)
                                .Named("Source")
                                .Strong()
                                .Form(form)
                                .OnChange(f.SourceChanged);
    if (f.FirstSourceDefault != 0) {
        b.Add(source.Def(f.FirstSourceDefault).OnlyAt(1));
        b.Add(source.NotAt(1));
    } else {
        b.Add(source);
    }
    b.Add(Combo("Destination", f.Dest, dests, kListShared | kListNoCaption).Main().OnChange(f.DestChanged));
    b.Add(Combo("Destination2", f.Dest2, dests, kListShared | kListNoCaption).Alt().OnChange(f.DestChanged));
    b.Add(Slider("Shift", f.Shift).Range(-1, 1).Limits(-8, 8).Main());
    b.Add(Slider("Scale", f.Scale).Range(-1, 1).Limits(-8, 8).AltOnly());
    b.Add(Slider("CurvePositive", f.CurvePositive).Range(-1, 1).Limits(-1, 8).Def(1).Extra());
    b.Add(Slider("Amount", f.Amount).Range(-1, 1).Limits(-8, 8).Strong().Main());
    b.Add(Slider("CurveLimit", f.CurveLimit)
              .Range(0, 1)
              .Limits(-1, 1)
              .Def(1)
              .AltOnly()
              .OnChange(f.CurveChanged));
    b.Add(Slider("CurveNegative", f.CurveNegative).Range(-1, 1).Limits(-1, 8).Def(1).Extra());
    b.Add(Combo("Curve", f.Curve, curves, kListShared | kListNoCaption).OnChange(f.CurveChanged));

    // Min and Max: open ends beyond +-8; the fades (or the trims) share their lines.
    const XPageRow min = Slider("Min", f.Min).Range(-8.000001, 8).Def(-8).OnValueHook(XHookId::ClampOpenEnds);
    const XPageRow max = Slider("Max", f.Max).Range(-8, 8.000001).Def(8).OnValueHook(XHookId::ClampOpenEnds);
    switch (f.Kind) {
    case XMatrixKind::Main:
    case XMatrixKind::Midi:
        b.Add(min.Main());
        b.Add(Slider("FadeIn", f.FadeIn).Range(0, 10).Limits(0, 1000).Alt());
        b.Add(max.Main());
        b.Add(Slider("FadeOut", f.FadeOut).Range(0, 10).Limits(f.FadeOutLo, 1000).AltOnly());
        b.Add(Slider("FadeStart", f.FadeStart).Range(-1, 1).Limits(-100, 1).Extra());
        break;
    case XMatrixKind::Note:
        b.Add(min.Main());
        b.Add(Slider("OscTrim{n}", f.OscTrim, false)
                  .Every(24)
                  .Range(-1, 1)
                  .Limits(-48, 48)
                  .Tapered(10)
                  .Sym()
                  .Alt()
                  .OnChange(XHookId::VoiceModChanged));
        b.Add(max.Main());
        b.Add(Slider("FilterTrim{n}", f.FilterTrim, false)
                  .Every(24)
                  .Range(-1, 1)
                  .Limits(-48, 48)
                  .Alt()
                  .OnChange(XHookId::VoiceModChanged));
        break;
    case XMatrixKind::Off:
        b.Add(min);
        b.Add(max.Main());
        b.Add(Slider("FadeOut", f.FadeOut).Range(0, 10).Limits(f.FadeOutLo, 1000).Alt());
        break;
    case XMatrixKind::Fx:
        b.Add(min);
        b.Add(max);
        break;
    }

    b.Add(Slider("Offset", f.Offset).Range(-1, 1).Limits(-8, 8).Main());
    b.Add(Slider("Amount2", f.Amount2).Range(-1, 1).Limits(-8, 8).AltOnly());
    b.Add(Slider("Offset2", f.Offset2).Range(-1, 1).Limits(-8, 8).Extra());
    b.Add(Slider("Smooth", f.Smooth).Range(0, 0.99999).Def(0.995).Tapered(25).Main());
    b.Add(Combo("Shape", f.Shape, sources, kListShared)
              .Form(form)
              .AltOnly()
              .OnChange(fx ? f.SourceChanged : f.ShapeChanged));
    b.Add(Slider("ShapeScale", f.ShapeScale).Range(0, 2).Limits(-8, 8).Def(1).Extra());
    b.Add(Step(XRowStep::Merge));
}

} // namespace matrixrows

} // namespace mv
