// The voice's modulation matrices (modulation, MIDI, note and note-off matrix), direct
// modulation and the part's effect matrix: when each row group runs and in which form, and what
// note starts and releases do to them.
#include <algorithm>

#include "engine/dsp/control/ControlModules.h"
#include "engine/dsp/control/ModRows.h"
#include "engine/dsp/voice/ControlLanes.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/VoiceGather.h"

namespace mv {
namespace {

using namespace control;

// The route values replace the previous ones; the destinations take the difference.
[[gnu::always_inline]] inline void Apply(XRouteGroup& g, F4 x, const XVoice* owner) {
    x = Bound(x, kLimit);
    const F4 delta = x - L(g.Output);
    x.Store(g.Output);
    AddToCells(g.Dest, delta, owner);
}

// A shape source of 1.0 stands in for a route without a binding.
inline F4 LoadShapes(const float* const cells[4]) {
    return F4(cells[0] ? LoadCell(cells[0]) : 1.0f, cells[1] ? LoadCell(cells[1]) : 1.0f,
              cells[2] ? LoadCell(cells[2]) : 1.0f, cells[3] ? LoadCell(cells[3]) : 1.0f);
}

// The route curve: the table read at (|x| or x) + offset, scaled, up to the highest position; the
// sign comes back for tables of 0..1, and the input is added where the curve says so.
F4 Curve(const XRouteGroup& g, F4 x, bool adds) {
    const XLaneTables tables = LaneTables(g.CurveBase);
    const I4 signMask = LoadLanesRelaxed(g.CurveSign);
    const I4 sign = AsInt(x) & signMask;
    const F4 magnitude = AsFloat(AsInt(x) ^ sign);
    const F4 highest = L(g.CurveMax) & tables.Present;
    const F4 position = Min(Max(magnitude + L(g.CurveOffset), F4(0.0f)) * L(g.CurveScale), highest);
    const F4 c = ReadCurve(tables, position, highest, I4(-1), M4(LoadLanesRelaxed(g.CurveInterp)));
    F4 y = AsFloat(AsInt(c) | sign);
    if (adds) y = y + AsFloat(AsInt(x) & LoadLanesRelaxed(g.CurveAdd));
    return y;
}

// The full form: scale and shift, curve, polarity, amount, fade, smoothing, limits, shape, then
// the destinations. owner is the voice whose cells are the voice's own (null: part level). Inline
// in the matrices' routines: a call took the group's keys and its run as records on every tick.
[[gnu::always_inline]] inline void FullRows(XRouteGroup& g, const XRowKeys& k, const XRowRun& run,
                                            const XVoice* owner) {
    F4 x = LoadCells(g.Source) * L(k.Scale) + L(k.Shift);
    if (run.UseCurve) x = Curve(g, x, run.CurveAdds);
    x = x * Select(x < F4(0.0f), L(k.CurveNegative), L(k.CurvePositive));
    x = AsFloat(AsInt(x) & LoadLanesRelaxed(k.Unipolar));
    x = x * (L(k.Amount) + run.AmountInput);

    F4 gain(1.0f);
    if (run.FadeProgress) {
        F4 progress = L(run.FadeProgress) + L(run.FadeIncrement);
        progress = run.FadeFromZero ? Clamp(progress, 0.0f, 1.0f) : Clamp(progress, -kLimit, 1.0f);
        progress.Store(run.FadeProgress);
        gain = Max(progress, F4(0.0f));
    }
    const F4 smooth = L(k.Smooth);
    const F4 state = Bound(x + smooth * L(run.SmoothState), kLimit);
    state.Store(run.SmoothState);
    x = state * (F4(1.0f) - smooth) * gain;
    x = Min(Max(x, L(k.Min)), L(k.Max)) + L(k.Offset);
    if (run.UseShape) x = x * L(k.ShapeScale) * LoadShapes(g.Shape);
    Apply(g, x, owner);

    if (run.UseDest2) {
        const F4 y = Bound(L(g.Output) * L(k.Amount2) + L(k.Offset2), kLimit);
        const F4 delta = y - L(g.Applied2);
        y.Store(g.Applied2);
        AddToCells(g.Dest2, delta, owner);
    }
}

// The simple form: source x (Amount + Amount input), then the destinations.
void SimpleRows(XRouteGroup& g, const float* amount, F4 amountInput, const XVoice* owner) {
    Apply(g, LoadCells(g.Source) * (L(amount) + amountInput), owner);
}

constexpr int kModGroups = 8;
constexpr int kSmallGroups = 4;

XRowRun RunOf(const XRouteGroupUse& use, const float* amountInput, float* smooth, float* progress,
              const float* increment) {
    XRowRun run{L(amountInput), smooth, progress, increment};
    run.UseCurve = use.Curve != 0;
    run.UseShape = use.Shape != 0;
    run.UseDest2 = use.Dest2 != 0;
    return run;
}

// Row group g of a voice matrix in the full form (fade: the matrix has one); inline in the control
// tick's loop over the groups.
template <int N>
[[gnu::always_inline]] inline void FullGroup(XVoice& v, XRouteGroup& routes, const XRowKeys& keys,
                                             const XRouteGroupUse& use, XRowState<N>& s, int g, bool fade) {
    FullRows(routes, keys,
             RunOf(use, s.AmountInput[g], s.SmoothState[g], fade ? s.FadeProgress[g] : nullptr,
                   s.FadeIncrement[g]),
             &v);
}

[[gnu::always_inline]] inline void FullMod(XVoice& v, const XPatch& p, int g) {
    FullGroup(v, v.Bind.ModRoutes[g], MV_ROW_KEYS(p, Mod, [g]), p.Derived.ModGroups[g], v.Matrix.Mod, g,
              true);
}

void SimpleMod(XVoice& v, const XPatch& p, int g) {
    SimpleRows(v.Bind.ModRoutes[g], p.ModAmount[g], L(v.Matrix.Mod.AmountInput[g]), &v);
}

void FullMidiMod(XVoice& v, const XPatch& p, int g) {
    FullGroup(v, v.Bind.MidiModRoutes[g], MV_ROW_KEYS(p, MidiMod, [g]), p.Derived.MidiModGroups[g],
              v.Matrix.MidiMod, g, true);
}

void FullNoteMod(XVoice& v, const XPatch& p, int g) {
    FullGroup(v, v.Bind.NoteModRoutes[g], MV_ROW_KEYS(p, NoteMod, [g]), p.Derived.NoteModGroups[g],
              v.Matrix.NoteMod, g, false);
}

// Direct modulation: lane n of the chosen four-lane source drives lane n of the target.
void DirectModulation(XVoice& v, const XPatch& p) {
    const XPatchDerived& d = p.Derived;
    // The amplifier's amount is the comb's field (the patch keeps one for both).
    const float* amounts[kDirectTargets] = {p.OscModAmount,       p.AuxOscModAmount, p.FilterModAmount,
                                            p.AuxFilterModAmount, p.CombModAmount,   p.CombModAmount};
    XMatrixBlock& m = v.Matrix;
    for (int i = 0; i < kDirectTargets; ++i) {
        const int32_t offset = d.DirectModOffset[i];
        if (offset <= 0 || offset > int32_t(sizeof(XVoice) - 16)) continue;
        const F4 source =
            F4::LoadUnaligned(reinterpret_cast<const float*>(reinterpret_cast<const char*>(&v) + offset));
        const F4 value = Bound((L(amounts[i]) + L(m.DirectInput[i])) * source, kLimit);
        const F4 delta = value - L(m.DirectApplied[i]);
        value.Store(m.DirectApplied[i]);
        AddToCells(v.Bind.DirectTarget[i], delta, &v);
    }
}

// The fade of a group at note-on: from FadeStart, reaching 1 after FadeIn.
void StartFade(float (&progress)[4], float (&increment)[4], const float (&start)[4], const float (&fadeIn)[4],
               float tick) {
    const F4 t(tick);
    Clamp(L(start), -kLimit, 1.0f).Store(progress);
    Bound(t / Max(L(fadeIn), t), 1.0f).Store(increment);
}

// The fade of a group after note-off: down by 1/FadeOut per second, none where FadeOut is 0.
void FadeOut(float (&increment)[4], const float (&fadeOut)[4], float tick) {
    const F4 out = L(fadeOut);
    (Bound(F4(-tick) / out, 1.0f) & (out != F4(0.0f))).Store(increment);
}

template <int N>
void StartRows(XRowState<N>& s, const int32_t (&declick)[4], int g) {
    const M4 keep = M4(I4::Load(declick));
    (L(s.SmoothState[g]) & keep).Store(s.SmoothState[g]);
}

} // namespace

void ModMatrixControl(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    const XPatch& p = *patch;
    const XPatchDerived& d = p.Derived;
    if (d.DirectModInUse) DirectModulation(v, p);
    // The matrix hooks store the group spans while voices run.
    const int audio = LoadRelaxed(d.ModAudioGroups);
    const int fast = LoadRelaxed(d.ModFastGroups);
    const int last = std::min(d.ModGroupCount, kModGroups);
    for (int g = audio; g < fast && g < last; ++g)
        if (d.ModGroups[g].InUse) SimpleMod(v, p, g);
    for (int g = std::max(audio, fast); g < last; ++g)
        if (d.ModGroups[g].InUse) FullMod(v, p, g);
}

void ModMatrixRender(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    const XPatch& p = *patch;
    const XPatchDerived& d = p.Derived;
    const int audio = std::min(LoadRelaxed(d.ModAudioGroups), kModGroups);
    const int fast = std::min(LoadRelaxed(d.ModFastGroups), kModGroups);
    for (int g = 0; g < fast; ++g)
        if (d.ModGroups[g].InUse) SimpleMod(v, p, g);
    for (int g = fast; g < audio; ++g)
        if (d.ModGroups[g].InUse) FullMod(v, p, g);
}

void ModMatrixNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    const XPatch& p = *patch;
    const XPatchDerived& d = p.Derived;
    XMatrixBlock& m = v.Matrix;
    XVoiceBindings& b = v.Bind;

    // Every destination restarts from nothing, then the trigger gates open (routes driving a
    // trigger add to 1.0).
    for (XRouteGroup& g : b.ModRoutes) ResetRows(g, &v);
    for (XRouteGroup& g : b.MidiModRoutes) ResetRows(g, &v);
    for (XRouteGroup& g : b.NoteModRoutes) ResetRows(g, &v);
    ResetRows(b.OffModRoutes, &v);
    for (float* trigger : {v.Lfo.Trigger, v.AuxLfo.Trigger, v.Env.Trigger, v.AuxEnv.Trigger, v.Lag.Trigger,
                           v.SampleHold.Trigger})
        F4(1.0f).Store(trigger);

    const float tick = d.ControlTick[0];
    for (int g = 0; g < kModGroups; ++g) {
        StartRows(m.Mod, v.DeclickMask, g);
        StartFade(m.Mod.FadeProgress[g], m.Mod.FadeIncrement[g], p.ModFadeStart[g], p.ModFadeIn[g], tick);
    }
    for (int g = 0; g < kSmallGroups; ++g) {
        StartRows(m.MidiMod, v.DeclickMask, g);
        StartFade(m.MidiMod.FadeProgress[g], m.MidiMod.FadeIncrement[g], p.MidiModFadeStart[g],
                  p.MidiModFadeIn[g], LoadRelaxed(d.MidiModStep));
    }
    StartRows(m.OffMod, v.DeclickMask, 0);
    F4::Zero().Store(m.OffMod.FadeProgress[0]);
    F4::Zero().Store(m.OffMod.FadeIncrement[0]);

    F4::Zero().Store(v.Modifier);
    for (auto& lanes : v.MultiMod) F4::Zero().Store(lanes);
    for (int i = 0; i < kDirectTargets; ++i) {
        for (int l = 0; l < 4; ++l) ResetCell(b.DirectTarget[i][l], m.DirectApplied[i][l], &v);
        F4::Zero().Store(m.DirectApplied[i]);
    }

    // Two vectors of the voice's noise: the control noise with the LFOs' first random values,
    // then the aux LFOs' random values.
    I4 state = XorShift32(LoadLanesRelaxed(b.NoiseState));
    const F4 first = NoiseOf(state);
    state = XorShift32(state);
    const F4 second = NoiseOf(state);
    state.Store(b.NoiseState);
    AsInt(second).Store(v.NoiseValue);
    first.Store(m.ControlNoise);
    first.Store(v.Lfo.RandomValue);
    second.Store(v.AuxLfo.RandomValue);
}

void NoteModNoteOn(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    const XPatch& p = *patch;
    const XPatchDerived& d = p.Derived;
    v.ReleaseVelocity = 0.0f;
    // A retuned voice keeps its other routes: the note rows take back only their own values.
    for (XRouteGroup& g : v.Bind.NoteModRoutes) WithdrawRows(g, &v);
    const int last = std::min(d.NoteModGroupCount, kSmallGroups);
    for (int g = 0; g < last; ++g)
        if (d.NoteModGroups[g].InUse) FullNoteMod(v, p, g);
}

void OffModNoteOff(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    const XPatch& p = *patch;
    const XPatchDerived& d = p.Derived;
    XMatrixBlock& m = v.Matrix;
    const float tick = d.ControlTick[0];
    for (int g = 0; g < std::min(d.ModGroupCount, kModGroups); ++g)
        FadeOut(m.Mod.FadeIncrement[g], p.ModFadeOut[g], tick);
    for (int g = 0; g < std::min(d.MidiModGroupCount, kSmallGroups); ++g)
        FadeOut(m.MidiMod.FadeIncrement[g], p.MidiModFadeOut[g], LoadRelaxed(d.MidiModStep));
    // The note-off rows fade in.
    const F4 t(tick);
    Bound(t / Max(L(p.OffModFadeOut), t), 1.0f).Store(m.OffMod.FadeIncrement[0]);
    F4::Zero().Store(m.OffMod.FadeProgress[0]);
}

void OffModControl(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    const XPatch& p = *patch;
    XRowState<1>& s = v.Matrix.OffMod;
    XRowRun run = RunOf(p.Derived.OffModGroup, s.AmountInput[0], s.SmoothState[0], s.FadeProgress[0],
                        s.FadeIncrement[0]);
    run.FadeFromZero = true;
    FullRows(v.Bind.OffModRoutes, MV_ROW_KEYS(p, OffMod), run, &v);
}

void MidiModControl(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    XVoice& v = *voice;
    const XPatch& p = *patch;
    const XPatchDerived& d = p.Derived;
    v.PolyPressure = LoadCell(v.PolyPressureSource);
    const int last = std::min(d.MidiModGroupCount, kSmallGroups);
    for (int g = 0; g < last; ++g)
        if (d.MidiModGroups[g].InUse) FullMidiMod(v, p, g);
}

void FxModControl(XPatch& p) {
    XPatchDerived& d = p.Derived;
    XRouteGroupUse use{};
    for (int l = 0; l < 4; ++l) {
        use.Curve |= LoadRelaxed(p.FXModCurve[l]) != 0;
        use.Shape |= LoadRelaxed(p.FXModShape[l]) != 0;
        use.Dest2 |= LoadRelaxed(p.FXModDest2[l]) != 0;
    }
    // The amount inputs are effect cells that the voices' routes may drive.
    const XFxModCells& cells = p.FxMod;
    alignas(16) const float amountInput[4] = {
        LoadCell(&cells.FXModMatrix1Amount), LoadCell(&cells.FXModMatrix2Amount),
        LoadCell(&cells.FXModMatrix3Amount), LoadCell(&cells.FXModMatrix4Amount)};
    XRowRun run = RunOf(use, amountInput, p.Render.FxModSmooth, nullptr, nullptr);
    run.CurveAdds = false;
    FullRows(d.FxRoute, MV_ROW_KEYS(p, FXMod), run, nullptr);
}

} // namespace mv
