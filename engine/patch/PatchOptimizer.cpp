/*
 * Rewrites a patch's modulation routes in place: it clears those without effect, moves others to
 * the matrix that suits their source, closes gaps, and converts old routings. RouteView gives the
 * four matrices one shape, so generic code can walk them all. Other fields refer to a route by id,
 * and RouteOutputUsed searches them before a pass clears, moves or overwrites a route, because
 * output ids are not renumbered. Amount ids are, but only by PackMatrix. OptimizePatch fixes the
 * order of the passes, as later ones use the routes that earlier ones freed.
 */
#include "engine/patch/PatchOptimizer.h"

#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/RelaxedCells.h"
#include "engine/patch/IdSpaces.h"

namespace mv {
namespace {

constexpr float kMinDefault = -9999999.0f;
constexpr float kMaxDefault = 9999999.0f;
constexpr int32_t kModWheel = -2;
constexpr int32_t kSignalSourceShift = 128; // SignalSourceId s names ModSourceId s - 128
constexpr int32_t kRouteExtraB = 8008;      // extra-table id of ModMatrix route 1's output
// A waveform field can name one route or a whole row of four. The Signal bases take the route
// number counted through all matrices (0..67), the Row bases take the row number (5..21).
constexpr int32_t kOscWaveSignal = 1267;
constexpr int32_t kOscWaveRow = 1044;
constexpr int32_t kWaveSignal = 2291;
constexpr int32_t kWaveRow = 2068;

// Indexed by XMatrix, so the order must match the enum. Output ids run on without a gap from 52 to
// 119, which RouteOutputUsed relies on. Amount ids follow another order: NoteMod 285..300 and
// OffMod 301..304 lie before MidiMod 305..320.
const XMatrixInfo kInfo[4] = {
    {32, 52, 253, 5},   // ModMatrix: rows 1..8, direct rows 5..12
    {16, 84, 305, 13},  // MidiModMatrix
    {16, 100, 285, 17}, // NoteModMatrix
    {4, 116, 301, 21},  // OffModMatrix
};

template <class T>
std::span<T> Flat(T* first, size_t bytes) {
    return std::span<T>(first, bytes / sizeof(T));
}
// Needs a patch named p in scope. The length comes from the field's byte size, so single values,
// lane arrays and rows of lanes all work; 8 rows of 4 give 32 ids.
#define MV_FLAT(field) Flat(&reinterpret_cast<const int32_t&>(p.field), sizeof(p.field))

// The fields of one matrix as flat route arrays (route k at index k); null where a matrix lacks
// the field.
struct RouteView {
    // These point into the patch itself: a write through a view changes the patch, and the view
    // must not outlive it.
    int32_t *Source, *Dest, *Dest2, *Shape, *Curve, *Unipolar;
    float *Scale, *Shift, *Amount, *Min, *Max, *Offset, *Smooth, *CurveLimit, *CurvePositive, *CurveNegative,
        *FadeIn, *FadeOut, *FadeStart, *Amount2, *Offset2, *ShapeScale;
};

// The first value of a lane array or of rows of lane arrays.
template <class A>
std::remove_all_extents_t<A>* First(A& a) {
    // With rows of four lanes, row r and lane l become index 4 * r + l, which relies on the rows
    // being contiguous.
    return reinterpret_cast<std::remove_all_extents_t<A>*>(&a);
}

// Pastes the matrix prefix P onto each field name. The fades are passed separately because not
// every matrix has them.
#define MV_VIEW(P, FADEIN, FADEOUT, FADESTART)                                                               \
    RouteView {                                                                                              \
        First(p.P##Source), First(p.P##Dest), First(p.P##Dest2), First(p.P##Shape), First(p.P##Curve),       \
            First(p.P##Unipolar), First(p.P##Scale), First(p.P##Shift), First(p.P##Amount), First(p.P##Min), \
            First(p.P##Max), First(p.P##Offset), First(p.P##Smooth), First(p.P##CurveLimit),                 \
            First(p.P##CurvePositive), First(p.P##CurveNegative), FADEIN, FADEOUT, FADESTART,                \
            First(p.P##Amount2), First(p.P##Offset2), First(p.P##ShapeScale)                                 \
    }

RouteView View(XPatch& p, XMatrix m) {
    switch (m) {
    case XMatrix::Mod:
        return MV_VIEW(Mod, First(p.ModFadeIn), First(p.ModFadeOut), First(p.ModFadeStart));
    case XMatrix::MidiMod:
        return MV_VIEW(MidiMod, First(p.MidiModFadeIn), First(p.MidiModFadeOut), First(p.MidiModFadeStart));
    case XMatrix::NoteMod:
        return MV_VIEW(NoteMod, nullptr, nullptr, nullptr);
    case XMatrix::OffMod:
        break;
    }
    // OffMod is built after the switch so that every path returns a view.
    return MV_VIEW(OffMod, nullptr, First(p.OffModFadeOut), nullptr);
}
#undef MV_VIEW

RouteView View(const XPatch& p, XMatrix m) {
    // The view's pointers are writable even for a const patch, so callers that come through here
    // must only read.
    return View(const_cast<XPatch&>(p), m);
}

constexpr XMatrix kMatrices[4] = {XMatrix::Mod, XMatrix::MidiMod, XMatrix::NoteMod, XMatrix::OffMod};

// ---- What refers to a route's output ---------------------------------------------------------

template <class F>
void ForEachSourceField(const XPatch& p, F&& f) {
    // These fields can hold a route's output as a source id. A new field of that kind must be
    // added here, or a route it reads could be cleared or moved away from it.
    for (auto s : {MV_FLAT(OscFMInput1),      MV_FLAT(OscFMInput2),        MV_FLAT(AuxOscFMInput1),
                   MV_FLAT(AuxOscFMInput2),   MV_FLAT(OPFMInput1),         MV_FLAT(OPFMInput2),
                   MV_FLAT(RingModInput1),    MV_FLAT(RingModInput2),      MV_FLAT(MixerInput1),
                   MV_FLAT(MixerInput2),      MV_FLAT(MixerInput3),        MV_FLAT(MixerInput4),
                   MV_FLAT(AuxFilterFMInput), MV_FLAT(AuxFilterSideInput), MV_FLAT(FilterFMInput),
                   MV_FLAT(FilterSideInput),  MV_FLAT(CombFMInput),        MV_FLAT(CombSideInput),
                   MV_FLAT(PostFilterInput),  MV_FLAT(EnvModSource),       MV_FLAT(AuxEnvModSource),
                   MV_FLAT(ModSource),        MV_FLAT(MidiModSource),      MV_FLAT(NoteModSource),
                   MV_FLAT(OffModSource),     MV_FLAT(ModShape),           MV_FLAT(MidiModShape),
                   MV_FLAT(NoteModShape),     MV_FLAT(OffModShape),        MV_FLAT(SampleHoldSource),
                   MV_FLAT(ModifierSource1),  MV_FLAT(ModifierSource2),    MV_FLAT(SyncModSource),
                   MV_FLAT(TransModSource),   MV_FLAT(AveragerSource),     MV_FLAT(AuxAveragerSource),
                   MV_FLAT(VolumeModSource)})
        for (int32_t id : s) f(id);
}

template <class F>
void ForEachWaveField(const XPatch& p, F&& f) {
    // OscWaveform is not in this list because it numbers route outputs from other bases;
    // RouteOutputUsed checks it separately.
    for (auto s : {MV_FLAT(AuxOscWaveform), MV_FLAT(EnvCurve), MV_FLAT(AuxEnvCurve), MV_FLAT(LagCurve),
                   MV_FLAT(OPXCurve), MV_FLAT(OPEnvCurve), MV_FLAT(AuxFilterFeedback12Curve),
                   MV_FLAT(AuxFilterFeedback24Curve), MV_FLAT(FilterFeedbackCurve),
                   MV_FLAT(CombFeedbackCurve), MV_FLAT(DriverCurve), MV_FLAT(ShaperCurve),
                   MV_FLAT(CompressorCurve), MV_FLAT(ModCurve), MV_FLAT(MidiModCurve), MV_FLAT(NoteModCurve),
                   MV_FLAT(OffModCurve), MV_FLAT(LfoShape), MV_FLAT(AuxLfoShape)})
        for (int32_t id : s) f(id);
}

int32_t RowNumber(XMatrix m, int32_t k) {
    // Four routes make a row: ModMatrix route 9 lies in row 5 + 9 / 4 = 7.
    return MatrixInfo(m).FirstRow + k / 4;
}

// ---- Destinations ----------------------------------------------------------------------------

template <class F>
void ForEachDest(XPatch& p, F&& f) {
    for (XMatrix m : kMatrices) {
        RouteView v = View(p, m);
        for (int32_t k = 0; k < MatrixInfo(m).Routes; ++k) {
            f(v.Dest[k]);
            f(v.Dest2[k]);
        }
    }
}

bool AnyRouteTargets(const XPatch& p, int32_t first, int32_t last) {
    bool hit = false;
    // Both ends of the range count. A route's amount is not looked at, so even one with amount 0
    // is a hit unless it was cleared before.
    ForEachDest(const_cast<XPatch&>(p), [&](int32_t& d) { hit = hit || (d >= first && d <= last); });
    return hit;
}

bool AmountTargeted(const XPatch& p, XMatrix m, int32_t k) {
    // MidiModMatrix route 3, for example, has amount id 305 + 3 = 308.
    const int32_t id = MatrixInfo(m).AmountId + k;
    return AnyRouteTargets(p, id, id);
}

bool HasContent(const RouteView& v, int32_t k) {
    // Amounts, offsets and curves do not count as content, since without source and destinations
    // they reach nothing.
    return v.Source[k] != 0 || v.Dest[k] != 0 || v.Dest2[k] != 0;
}

// A route a move may overwrite: no source, no destinations and nothing reads its output (a
// route without destinations can still be a constant source of another route).
bool IsFree(const XPatch& p, XMatrix m, int32_t k) {
    return !HasContent(View(p, m), k) && !RouteOutputUsed(p, m, k);
}

bool IsInert(const XPatch& p, XMatrix m, int32_t k) {
    // A stored amount of 0 proves nothing when another route modulates it, and a route without
    // destinations still matters when its output is read.
    if (RouteOutputUsed(p, m, k) || AmountTargeted(p, m, k)) return false;
    const RouteView v = View(p, m);
    // Shift and offsets can act without a source or amount, so a nonzero one keeps a route that
    // has a destination.
    const bool noOffsets = v.Shift[k] == 0.0f && v.Offset[k] == 0.0f && v.Offset2[k] == 0.0f;
    if (v.Dest[k] == 0 && v.Dest2[k] == 0) return true;
    if (v.Source[k] == 0 && noOffsets) return true;
    // Amount2 is ignored while the marker is set. ConvertOldRoutings resets the marker, so it must
    // not run before this test.
    const bool amount2Zero = p.Optimize != 0 || v.Amount2[k] == 0.0f;
    return v.Amount[k] == 0.0f && amount2Zero && noOffsets;
}

void CopyRoute(const RouteView& from, int32_t k, const RouteView& to, int32_t j) {
    const std::pair<int32_t*, int32_t*> ints[] = {{from.Source, to.Source}, {from.Dest, to.Dest},
                                                  {from.Dest2, to.Dest2},   {from.Shape, to.Shape},
                                                  {from.Curve, to.Curve},   {from.Unipolar, to.Unipolar}};
    // The source route is left as it was; the callers clear it afterwards.
    for (const auto& [a, b] : ints) StoreRelaxed(b[j], a[k]);
    const std::pair<float*, float*> floats[] = {{from.Scale, to.Scale},
                                                {from.Shift, to.Shift},
                                                {from.Amount, to.Amount},
                                                {from.Min, to.Min},
                                                {from.Max, to.Max},
                                                {from.Offset, to.Offset},
                                                {from.Smooth, to.Smooth},
                                                {from.CurveLimit, to.CurveLimit},
                                                {from.CurvePositive, to.CurvePositive},
                                                {from.CurveNegative, to.CurveNegative},
                                                {from.FadeIn, to.FadeIn},
                                                {from.FadeOut, to.FadeOut},
                                                {from.FadeStart, to.FadeStart},
                                                {from.Amount2, to.Amount2},
                                                {from.Offset2, to.Offset2},
                                                {from.ShapeScale, to.ShapeScale}};
    // A fade that one of the two matrices lacks is skipped, so its value is lost in a move to
    // NoteMod. MoveRoutes therefore holds back routes with fades.
    for (const auto& [a, b] : floats)
        if (a && b) StoreRelaxed(b[j], a[k]);
}

// Looks only below the given index: MoveRoutes passes the size of the target matrix, PackMatrix
// the route's own index, so packing never moves a route up.
int32_t FirstFree(const XPatch& p, XMatrix m, int32_t below) {
    for (int32_t j = 0; j < below; ++j)
        if (IsFree(p, m, j)) return j;
    return -1;
}

// Steps 3 and 4: a ModMatrix route of the selected sources moves into the first free route of
// the target matrix. Routes whose amount another route modulates stay, as do routes whose fades,
// smoothing or shape source the note matrix (evaluated once at note-on, without fades) would
// lose: moving them would change the sound.
template <class Pred>
void MoveRoutes(XPatch& p, XMatrix to, Pred selects) {
    const RouteView mod = View(p, XMatrix::Mod);
    const RouteView target = View(p, to);
    for (int32_t k = 0; k < MatrixInfo(XMatrix::Mod).Routes; ++k) {
        // Because nothing refers to the output or amount of a route that passes this test, the
        // move needs no renumbering.
        if (!selects(mod.Source[k]) || RouteOutputUsed(p, XMatrix::Mod, k) ||
            AmountTargeted(p, XMatrix::Mod, k))
            continue;
        if (to == XMatrix::NoteMod &&
            (mod.FadeIn[k] != 0.0f || mod.FadeOut[k] != 0.0f || mod.FadeStart[k] != 0.0f ||
             mod.Smooth[k] != 0.0f || mod.Shape[k] != 0))
            continue;
        const int32_t j = FirstFree(p, to, MatrixInfo(to).Routes);
        // The target matrix is full, so the remaining routes stay in ModMatrix, where they work as
        // before.
        if (j < 0) return;
        CopyRoute(mod, k, target, j);
        ClearRoute(p, XMatrix::Mod, k);
    }
}

// Step 5 (one matrix) with the renumbering of step 6.
void PackMatrix(XPatch& p, XMatrix m) {
    const RouteView v = View(p, m);
    const XMatrixInfo& info = MatrixInfo(m);
    std::vector<std::pair<int32_t, int32_t>> moved; // old amount id, new amount id
    for (int32_t k = 1; k < info.Routes; ++k) {
        // A route whose output is read keeps its place, because only amount ids are renumbered
        // below.
        if (!HasContent(v, k) || RouteOutputUsed(p, m, k)) continue;
        const int32_t j = FirstFree(p, m, k);
        // Goes on rather than stopping: route k may stay while a later empty route opens a gap for
        // those after it.
        if (j < 0) continue;
        CopyRoute(v, k, v, j);
        ClearRoute(p, m, k);
        // If ModMatrix route 5 moves to 2, the pair is 258 and 255, and each destination 258
        // becomes 255.
        moved.emplace_back(info.AmountId + k, info.AmountId + j);
    }
    if (moved.empty()) return;
    // Walks the destinations of all four matrices, since a route in one matrix can modulate an
    // amount in another.
    ForEachDest(p, [&](int32_t& d) {
        for (const auto& [from, to] : moved)
            if (d == from) {
                StoreRelaxed(d, to);
                break;
            }
    });
}

// ---- The old-marker conversions ----------------------------------------------------------------

bool AnySourceIs(const XPatch& p, int32_t id) {
    for (XMatrix m : kMatrices) {
        const RouteView v = View(p, m);
        for (int32_t k = 0; k < MatrixInfo(m).Routes; ++k)
            if (v.Source[k] == id) return true;
    }
    // The effects have modulation sources of their own, outside the matrices.
    for (int32_t s : p.FXModSource)
        if (s == id) return true;
    return false;
}

void AddModWheelRoute(XPatch& p, int32_t dest, int32_t dest2) {
    // Tries the MIDI matrix first, in keeping with the move of controller routes there; when
    // neither matrix has a usable route, nothing is added.
    for (XMatrix m : {XMatrix::MidiMod, XMatrix::Mod}) {
        const RouteView v = View(p, m);
        for (int32_t k = 0; k < MatrixInfo(m).Routes; ++k) {
            // A route that has only a source may be taken, as without destinations or readers it
            // does nothing.
            if (v.Dest[k] != 0 || v.Dest2[k] != 0 || RouteOutputUsed(p, m, k)) continue;
            StoreRelaxed(v.Source[k], kModWheel);
            StoreRelaxed(v.Dest[k], dest);
            if (dest2) StoreRelaxed(v.Dest2[k], dest2);
            // Only source, destinations and amount are written; the other fields keep what the
            // route holds, which after step 2 is normally the defaults of ClearRoute.
            StoreRelaxed(v.Amount[k], 0.1f);
            return;
        }
    }
}

void ConvertOldRoutings(XPatch& p) {
    // Makes the conversion happen once: the next OptimizePatch finds no marker and skips it.
    StoreRelaxed(p.Optimize, 0);
    // External inputs no longer feed the FM inputs.
    for (auto* lanes : {&p.OscFMInput1, &p.OscFMInput2, &p.AuxOscFMInput1, &p.AuxOscFMInput2,
                        &p.FilterFMInput, &p.AuxFilterFMInput, &p.CombFMInput})
        for (int32_t& id : *lanes)
            if (id >= 47 && id <= 50) StoreRelaxed(id, 0);

    // Ring modulators used as filter taps become modulation-wheel routes on the cutoffs.
    if (!AnySourceIs(p, kModWheel)) {
        // Must be read before the folds below, which can set these same inputs to 0. A patch that
        // already has a modulation-wheel source gets no extra route.
        const bool a = p.RingModInput1[1] == 29;
        const bool b = p.RingModInput1[2] == 30;
        if (a && b)
            AddModWheelRoute(p, 25, 26);
        else if (a)
            AddModWheelRoute(p, 25, 0);
        else if (b)
            AddModWheelRoute(p, 26, 0);
    }

    // Constant-fed ring modulators on the post-filter input fold into the path mixes.
    if (p.RingModInput2[1] == kConstantId && p.RingModInput2[2] == kConstantId &&
        p.PostFilterInput[0] == 10 && p.PostFilterInput[1] == 11) {
        // Each ring modulator is tested by itself; one fed by neither the filter nor the comb id
        // is left unchanged.
        auto fold = [&](int ring, int post, int32_t filterId, int32_t combId) {
            // The three gains in series become one: levels 0.5 and 0.8 with an input mix of 0.5
            // add 0.2 to the path's mix.
            const float g = p.RingModLevel2[ring] * p.RingModLevel1[ring] * p.PostFilterInputMix[post];
            const int32_t in = p.RingModInput1[ring];
            if (in == filterId)
                StoreRelaxed(p.AuxFilterMix[post], p.AuxFilterMix[post] + g);
            else if (in == combId)
                StoreRelaxed(p.CombMix[post], p.CombMix[post] + g);
            else
                return;
            // With its gain now in the path mix, the old way must be emptied completely, or the
            // signal would be heard twice.
            StoreRelaxed(p.RingModInput1[ring], 0);
            StoreRelaxed(p.RingModInput2[ring], 0);
            StoreRelaxed(p.RingModLevel1[ring], 0.0f);
            StoreRelaxed(p.RingModLevel2[ring], 0.0f);
            StoreRelaxed(p.PostFilterInput[post], 0);
            StoreRelaxed(p.PostFilterInputMix[post], 0.0f);
        };
        // The pairs follow the condition above: ring 1 feeds post-filter input 0 (id 10), ring 2
        // feeds input 1 (id 11).
        fold(1, 0, 29, 37);
        fold(2, 1, 30, 38);
    }

    auto allZero = [](const float(&a)[4], const float(&b)[4]) {
        for (int l = 0; l < 4; ++l)
            if (a[l] != 0.0f || b[l] != 0.0f) return false;
        return true;
    };
    // Comes after the folds, whose zeroed levels may leave the whole module silent. A route to one
    // of these destinations could raise a level from 0, so it keeps the mode on.
    if (allZero(p.RingModLevel1, p.RingModLevel2) && !AnyRouteTargets(p, 113, 120))
        StoreRelaxed(p.RingModMode, 0);
    if (allZero(p.OscFMLevel1, p.OscFMLevel2) && !AnyRouteTargets(p, 121, 128)) StoreRelaxed(p.OscFMMode, 0);

    for (int l = 0; l < 2; ++l) {
        // Lane 0 is checked against destination 137 and lane 1 against 138; the comb uses 837 and
        // 838 in the same way.
        if (p.AuxFilterFMLevel[l] == 0.0f && !AnyRouteTargets(p, 137 + l, 137 + l))
            StoreRelaxed(p.AuxFilterFMInput[l], 0);
        if (p.CombFMLevel[l] == 0.0f && !AnyRouteTargets(p, 837 + l, 837 + l))
            StoreRelaxed(p.CombFMInput[l], 0);
    }
    // Only lane 1 of the side inputs is handled; lane 0 stays as set.
    if (p.AuxFilterSideLevel[1] == 0.0f && !AnyRouteTargets(p, 668, 668))
        StoreRelaxed(p.AuxFilterSideInput[1], 0);
    if (p.CombSideLevel[1] == 0.0f && !AnyRouteTargets(p, 672, 672)) StoreRelaxed(p.CombSideInput[1], 0);

    // Modes 5..8 become 1..4, so 7 turns into 3, provided that no route targets either group of
    // destinations.
    if (p.OscMode >= 5 && p.OscMode <= 8 && !AnyRouteTargets(p, 5, 8) && !AnyRouteTargets(p, 597, 600))
        StoreRelaxed(p.OscMode, p.OscMode - 4);
}

} // namespace

const XMatrixInfo& MatrixInfo(XMatrix m) {
    return kInfo[int(m)];
}

bool RouteOutputUsed(const XPatch& p, XMatrix m, int32_t k) {
    const int32_t source = MatrixInfo(m).OutputId + k; // its ModSourceId
    // Counts routes through all matrices: MidiModMatrix route 3 has source 87 and number 35, so
    // its extra-table id is 8043 and its row is 13.
    const int32_t route = source - MatrixInfo(XMatrix::Mod).OutputId;
    const int32_t row = RowNumber(m, k);
    bool used = false;
    ForEachSourceField(p, [&](int32_t id) {
        used = used || id == source || id == source + kSignalSourceShift || id == kRouteExtraB + route;
    });
    if (used) return true;
    for (int32_t id : p.OscWaveform)
        if (id == kOscWaveSignal + route || id == kOscWaveRow + row) return true;
    ForEachWaveField(p,
                     [&](int32_t id) { used = used || id == kWaveSignal + route || id == kWaveRow + row; });
    if (used) return true;
    // Direct modulation reads a whole row, so all four of its routes count as used, even empty
    // ones, and none is moved or filled.
    for (int32_t target : {p.OscDirectMod, p.AuxOscDirectMod, p.FilterDirectMod, p.AuxFilterDirectMod,
                           p.CombDirectMod, p.AmplifierDirectMod})
        if (target == row) return true;
    return false;
}

void ClearRoute(XPatch& p, XMatrix m, int32_t k) {
    const RouteView v = View(p, m);
    for (int32_t* i : {v.Source, v.Dest, v.Dest2, v.Shape, v.Curve}) StoreRelaxed(i[k], 0);
    // Unlike the ids above, the default here is -1, not 0.
    StoreRelaxed(v.Unipolar[k], -1);
    for (float* f : {v.Amount, v.Shift, v.Offset, v.Offset2, v.Smooth, v.FadeIn, v.FadeOut, v.FadeStart})
        if (f) StoreRelaxed(f[k], 0.0f);
    // These are factors, so their neutral value is 1. All four matrices have them, so no null
    // check is needed, unlike for the fades.
    for (float* f : {v.Amount2, v.Scale, v.CurveLimit, v.CurvePositive, v.CurveNegative, v.ShapeScale})
        StoreRelaxed(f[k], 1.0f);
    StoreRelaxed(v.Min[k], kMinDefault);
    StoreRelaxed(v.Max[k], kMaxDefault);
}

// The order matters: step 1 leaves routes without destinations for step 2 to clear, the cleared
// routes give room for the moves, and the moves leave gaps for the packing. Step 7 comes last
// because steps 1 and 2 still read the marker and its tests should not be held up by inert routes.
void OptimizePatch(XPatch& p) {
    // 1. Without a comb the old marker's comb-frequency routes go nowhere.
    if (p.Optimize == 1 && p.CombMode == 0)
        ForEachDest(p, [](int32_t& d) {
            // Only this destination is dropped; the route's other one, if set, keeps working.
            if (d == 331 || d == 332) StoreRelaxed(d, 0);
        });

    // 2. Inert routes, lane by lane.
    for (int32_t lane = 0; lane < 4; ++lane)
        for (XMatrix m : kMatrices)
            for (int32_t k = lane; k < MatrixInfo(m).Routes; k += 4)
                if (IsInert(p, m, k)) ClearRoute(p, m, k);

    // 3, 4. Controller routes to the MIDI matrix, note routes to the note matrix.
    MoveRoutes(p, XMatrix::MidiMod, [](int32_t source) { return source < 0; });
    // Sources 33..38 qualify. A route is tested again after each step, so one that found no room
    // in an earlier move is simply still here.
    MoveRoutes(p, XMatrix::NoteMod, [](int32_t source) { return source >= 33 && source <= 38; });

    // 5, 6. Pack each matrix towards its first routes.
    PackMatrix(p, XMatrix::Mod);
    PackMatrix(p, XMatrix::MidiMod);
    // OffModMatrix is not packed; its four routes form a single row.
    PackMatrix(p, XMatrix::NoteMod);

    // 7. The old marker.
    if (p.Optimize == 1) ConvertOldRoutings(p);
}

} // namespace mv

#undef MV_FLAT
