#include "engine/dsp/effects/XChorus.h"

#include "common/RelaxedCells.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "engine/dsp/effects/EffectLanes.h"
#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/patch/PatchInit.h"

namespace mv {

using namespace fx;

namespace {

// Destination ids of the chorus cells.
constexpr int kWet = 134, kDry = 135, kPan = 136, kWidth = 137, kMixA = 138, kMixV = 139, kTime = 140,
              kSpeed1 = 141, kDepth1 = 142, kSpeed2 = 143, kDepth2 = 144, kFeedback = 145, kDamp = 146,
              kLevel = 147, kSizeA = 216, kSizeB = 217;
// The first per-tap cell of each setting; taps L1..L4, R1..R4 follow it.
constexpr int kTapTime = 148, kTapRate1 = 156, kTapDepth1 = 164, kTapRate2 = 172, kTapDepth2 = 180,
              kTapFeedback = 188, kTapDamp = 196, kTapLevel = 204;
// The tap of group g, lane l, as an offset from a setting's first per-tap cell.
constexpr int kTapOfLane[2][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}};

F4 TapCells(const XPatch& p, int first, int g, bool mod) {
    if (!mod) return Zero();
    const int* t = kTapOfLane[g];
    return CellLanes(p, first + t[0], first + t[1], first + t[2], first + t[3]);
}

// The control tick's values; mod false gives the settings alone, clamped alike.
void Derive(ChorusState& s, XPatch& p, bool mod) {
    auto cell = [&](int id) { return mod ? Cell(p, id) : 0.0f; };
    const F4 cmf = LoadLanesRelaxed(p.ControlModFactor);
    const float rate = s.Rate = EffectRate(p);
    const float sizes[2] = {LoadRelaxed(p.Chorusize[0]) + cell(kSizeA),
                            LoadRelaxed(p.Chorusize[1]) + cell(kSizeB)};
    const float speed1 = (LoadRelaxed(p.Choruspeed[0]) + cell(kSpeed1)) / rate;
    const float speed2 = (LoadRelaxed(p.Choruspeed[1]) + cell(kSpeed2)) / rate;
    for (int g = 0; g < 2; ++g) {
        ChorusGroup& c = s.Group[g];
        const F4 time = F4(sizes[g]) * LoadLanesRelaxed(p.ChorusTime[g]) *
                        (F4(1.0f) + (TapCells(p, kTapTime, g, mod) + F4(cell(kTime))) * cmf);
        time.Store(c.Time);
        (F4(speed1) * LoadLanesRelaxed(p.ChorusRate1[g]) * (F4(1.0f) + TapCells(p, kTapRate1, g, mod) * cmf))
            .Store(c.Increment1);
        (F4(speed2) * LoadLanesRelaxed(p.ChorusRate2[g]) * (F4(1.0f) + TapCells(p, kTapRate2, g, mod) * cmf))
            .Store(c.Increment2);
        (LoadLanesRelaxed(p.ChorusDepth1[g]) + TapCells(p, kTapDepth1, g, mod) + F4(cell(kDepth1)))
            .Store(c.Depth1);
        (LoadLanesRelaxed(p.ChorusDepth2[g]) + TapCells(p, kTapDepth2, g, mod) + F4(cell(kDepth2)))
            .Store(c.Depth2);
        Clamp(LoadLanesRelaxed(p.ChorusFeedback[g]) + TapCells(p, kTapFeedback, g, mod) + F4(cell(kFeedback)),
              -0.99f, 0.99f)
            .Store(c.Feedback);
        Clamp(LoadLanesRelaxed(p.ChorusDamp[g]) + TapCells(p, kTapDamp, g, mod) + F4(cell(kDamp)), 0.0f, 1.0f)
            .Store(c.Damp);
        (LoadLanesRelaxed(p.ChorusLevel[g]) + TapCells(p, kTapLevel, g, mod) + F4(cell(kLevel)))
            .Store(c.Level);
        // Above 1 the smoothing state grows without bound.
        Clamp(LoadLanesRelaxed(p.ChorusSmooth[g]), 0.0f, 1.0f).Store(c.Smooth);
        // An interpolation weight above 1 makes the all-pass read unstable.
        Clamp(LoadLanesRelaxed(p.ChorusInterpolate[g]), 0.0f, 1.0f).Store(c.Interpolate);
        c.Matrix = LoadRelaxed(p.MatrixChorus[g]) != 0;
    }
    const float pan = LoadRelaxed(p.ChorusPan[0]) + cell(kPan);
    const float gl = Hold((1.0f - pan) * 0.5f, -1.0f, 1.0f), gr = Hold((1.0f + pan) * 0.5f, -1.0f, 1.0f);
    const float m1 = LoadRelaxed(p.ChorusMix1[0]) + cell(kMixA),
                m2 = LoadRelaxed(p.ChorusMix2[0]) + cell(kMixV);
    F4(gl * m1, gr * m1, gl * m2, gr * m2).Store(s.PanMix);
    const float dry = LoadRelaxed(p.ChorusDry[0]) + cell(kDry);
    F4(dry, dry, 1.0f, 1.0f).Store(s.Dry);
    const float w = LoadRelaxed(p.ChorusWet[0]) + cell(kWet),
                width = LoadRelaxed(p.ChorusStereoWidth[0]) + cell(kWidth);
    s.WidthA = w * (1.0f + width) * 0.5f;
    s.WidthB = w * (1.0f - width) * 0.5f;
}

void BindShapes(ChorusState& s, XPatch& p) {
    for (int g = 0; g < 2; ++g) {
        ChorusGroup& c = s.Group[g];
        for (int l = 0; l < 4; ++l) {
            // A control thread binds them while a host's automation may store the cells.
            const Shape a =
                BindShape(p, LoadRelaxed(p.ChorusShape1[g][l]), LoadRelaxed(p.ChorusShapeLimit1[g][l]));
            const Shape b =
                BindShape(p, LoadRelaxed(p.ChorusShape2[g][l]), LoadRelaxed(p.ChorusShapeLimit2[g][l]));
            c.Shape1[l] = a.Table;
            c.ShapeScale1[l] = a.Scale;
            c.ShapeSize1[l] = a.Size;
            c.ShapeMask1[l] = a.Mask;
            c.Shape2[l] = b.Table;
            c.ShapeScale2[l] = b.Scale;
            c.ShapeSize2[l] = b.Size;
            c.ShapeMask2[l] = b.Mask;
        }
    }
}

// The start phases, reduced to a cycle so that the first read stays inside the shape.
void RestartLfos(ChorusState& s, const XPatch& p) {
    for (int g = 0; g < 2; ++g) {
        WrapPhase(LoadLanesRelaxed(p.ChorusStartPhase1[g])).Store(s.Group[g].Phase1);
        WrapPhase(LoadLanesRelaxed(p.ChorusStartPhase2[g])).Store(s.Group[g].Phase2);
    }
}

// The orthonormal feedback matrix of a group: rows (0, h, h, 0), (-h, 0, 0, -h), (h, 0, 0, -h),
// (0, h, -h, 0).
F4 MatrixMix(F4 y) {
    const F4 h(0.70710677f);
    const F4 a = Shuffle<1, 0, 0, 1>(y) * F4(1.0f, -1.0f, 1.0f, 1.0f);
    const F4 b = Shuffle<2, 3, 3, 2>(y) * F4(1.0f, -1.0f, -1.0f, -1.0f);
    return (a + b) * h;
}

} // namespace

XChorus::XChorus(XPatch* patch) : patch_(patch), block_(new XEffectBlock(sizeof(ChorusState))) {}

XChorus::~XChorus() {
    FreeBuffers();
    delete block_;
}

XChorus* XChorus::Create(XPatch* patch) {
    return BuildEffect(new XChorus(patch), [](XChorus& e) { e.Rebuild(); });
}

void XChorus::Rebuild() {
    // The lines stay: what was written into them since their clear is still to clear.
    const int32_t advanced = State().Advanced;
    std::memset(block_->Data(), 0, sizeof(ChorusState));
    State().Advanced = advanced;
    builtRate_ = 0.0f;
    AllocBuffers();
}

void XChorus::ClearSignal() {
    ChorusState& s = State();
    lines_.Clear();
    std::memset(s.DCState, 0, sizeof s.DCState);
    for (ChorusGroup& g : s.Group) {
        std::memset(g.DampState, 0, sizeof g.DampState);
        std::memset(g.InterpState, 0, sizeof g.InterpState);
        std::memset(g.SmoothState, 0, sizeof g.SmoothState);
    }
    s.QuietRun = 0;
}

void* XChorus::Block() const {
    return block_->Data();
}
ChorusState& XChorus::State() const {
    return *static_cast<ChorusState*>(block_->Data());
}

bool XChorus::Wanted() const {
    const float* wet = patch_->ChorusWet;
    // A host's automation stores the cells meanwhile.
    return LoadRelaxed(wet[0]) != 0.0f || LoadRelaxed(wet[1]) != 0.0f || LoadRelaxed(wet[2]) != 0.0f ||
           LoadRelaxed(wet[3]) != 0.0f;
}

bool XChorus::LinesFit() const {
    // One float a line more than the chorus uses: the copy of position 0 (see ChorusRun).
    return !Wanted() || (lines_.Taken() && lines_.Length() > ChorusLineSpec(EffectRate(*patch_)).Length);
}

void XChorus::AllocBuffers() {
    ChorusState& s = State();
    const float rate = EffectRate(*patch_);
    XEffectLineSpec spec = ChorusLineSpec(rate);
    if (spec.Length < 2) spec.Length = 2;
    ++spec.Length; // the copy of position 0 after the end
    // Lines too short for a risen rate are given back by the take: no pointer may outlive them.
    for (float*& line : s.Line) line = nullptr;
    // A chorus that is off takes no lines (nothing runs it); lines it holds are kept and sized.
    if (lines_.Taken() && lines_.Count() == 8 && spec.Length <= lines_.Length()) {
        // Lines as long or longer, clear as far as they were used when last cleared: the runs
        // since wrote only their first Advanced positions and the copy of position 0 after the
        // end, so a reset after a short run clears little of a second of lines.
        const int32_t end = lines_.Length() - 1;
        int32_t used[8];
        for (int i = 0; i < 8; ++i) {
            lines_.Line(i)[end] = 0.0f;
            used[i] = std::min(s.Advanced, end);
        }
        lines_.Take(RecordMemory(*patch_), spec, used);
    } else if (Wanted() || lines_.Taken()) {
        lines_.Take(RecordMemory(*patch_), spec);
    }
    s.Advanced = 0;
    for (int i = 0; i < 8 && lines_.Taken(); ++i) s.Line[i] = lines_.Line(i);
    s.Length = lines_.Taken() ? lines_.Length() - 1 : 0;
    s.Write = 0;
    s.Rate = rate;
    builtRate_ = rate;
    s.MaxTime = 1.0f;
    RestartLfos(s, *patch_);
    for (ChorusGroup& c : s.Group) {
        std::memset(c.DampState, 0, sizeof c.DampState);
        std::memset(c.InterpState, 0, sizeof c.InterpState);
        std::memset(c.SmoothState, 0, sizeof c.SmoothState);
    }
    std::memset(s.DCState, 0, sizeof s.DCState);
}

void XChorus::FreeBuffers() {
    for (float*& line : State().Line) line = nullptr;
    lines_.Release();
}

void XChorus::UpdateParams() {
    ChorusState& s = State();
    BindShapes(s, *patch_);
    RestartLfos(s, *patch_);
    Derive(s, *patch_, false);
}

void XChorus::UpdateShapes() {
    BindShapes(State(), *patch_);
}

void XChorus::RestartLfoPhases() {
    RestartLfos(State(), *patch_);
}

void ChorusControl(void* state, XPatch* p) {
    ChorusState& s = *static_cast<ChorusState*>(state);
    Derive(s, *p, true);
}

void ChorusProcess(void* state, XPatch* p) {
    ChorusRun(state, p, reinterpret_cast<float(*)[4]>(p->Render.FxSample), 1);
}

namespace {

// A group's settings and signal states through a run, in locals.
struct GroupRun {
    F4 Time, Depth1, Depth2, Smooth, Interpolate, Damp, Feedback, Level, Increment1, Increment2;
    F4 ShapeScale1, ShapeSize1, ShapeScale2, ShapeSize2;
    I4 ShapeMask1, ShapeMask2;
    F4 Phase1, Phase2, SmoothState, InterpState, DampState, Lfo;
    explicit GroupRun(const ChorusGroup& c)
        : Time(Load(c.Time)), Depth1(Load(c.Depth1)), Depth2(Load(c.Depth2)), Smooth(Load(c.Smooth)),
          Interpolate(Load(c.Interpolate)), Damp(Load(c.Damp)), Feedback(Load(c.Feedback)),
          Level(Load(c.Level)), Increment1(Load(c.Increment1)), Increment2(Load(c.Increment2)),
          ShapeScale1(Load(c.ShapeScale1)), ShapeSize1(Load(c.ShapeSize1)), ShapeScale2(Load(c.ShapeScale2)),
          ShapeSize2(Load(c.ShapeSize2)), ShapeMask1(I4::Load(c.ShapeMask1)),
          ShapeMask2(I4::Load(c.ShapeMask2)), Phase1(Load(c.Phase1)), Phase2(Load(c.Phase2)),
          SmoothState(Load(c.SmoothState)), InterpState(Load(c.InterpState)), DampState(Load(c.DampState)),
          Lfo(F4::Zero()) {}
    void Keep(ChorusGroup& c) const {
        Phase1.Store(c.Phase1);
        Phase2.Store(c.Phase2);
        SmoothState.Store(c.SmoothState);
        InterpState.Store(c.InterpState);
        DampState.Store(c.DampState);
    }
};

// Frames one group runs before the other takes its turn; the wet sums wait between on the stack.
constexpr int32_t kChunk = 64;

// One group through n frames from write position `write`: its lines written, its taps times their
// levels into wet (added when Add, the first group's there). Returns the last frame whose line
// writes were heard, -1 for none.
template <bool Add>
int32_t RunGroup(const ChorusGroup& c, GroupRun& u, float* const (&lines)[4], int32_t length, int32_t write,
                 const float (*io)[4], F4* wet, int32_t n, F4 rate, F4 maxTime) {
    // The longest read leaves the oldest sample of the line.
    const float maxDelay = float(length - 1);
    const I4 lineLength(length);
    int32_t lastHeard = -1;
    for (int32_t f = 0; f < n; ++f) {
        const F4 in = Shuffle<0, 0, 1, 1>(F4::Load(io[f])); // left taps take the left input, right the right
        const F4 lfo1 = ReadShapes(c.Shape1, u.ShapeScale1, u.ShapeMask1, u.ShapeSize1, u.Phase1);
        const F4 lfo2 = ReadShapes(c.Shape2, u.ShapeScale2, u.ShapeMask2, u.ShapeSize2, u.Phase2);
        u.Phase1 = WrapPhase(u.Phase1 + u.Increment1);
        u.Phase2 = WrapPhase(u.Phase2 + u.Increment2);
        const F4 m = lfo1 * u.Depth1 + lfo2 * u.Depth2;
        u.SmoothState = m + u.Smooth * u.SmoothState;
        const F4 o = (F4(1.0f) - u.Smooth) * u.SmoothState;
        u.Lfo = o;

        const F4 seconds = Min(Abs(u.Time * (F4(1.0f) + o)), maxTime);
        const F4 d = Clamp(seconds * rate - F4(1.0f), 1.0f, maxDelay);
        const I4 i = TruncToInt(d);
        const F4 eta = (F4(1.0f) - (d - ToFloat(i))) * u.Interpolate;
        // The samples i + 1 and i before the newest, side by side in a line: one 64-bit read a
        // lane. Position 0's copy after the end stands in for position 0 where the pair wraps.
        F4 past, newer;
        GatherPairsAt(lines, WrapBelow(I4(write) - i - I4(1), lineLength), past, newer);
        const F4 y = past + eta * (newer - u.InterpState);
        u.InterpState = y;
        const F4 source = c.Matrix ? MatrixMix(y) : y;
        u.DampState = source + u.Damp * (u.DampState - source);
        M4 heard = M4::None();
        alignas(16) float feed[4];
        Heard(u.DampState * u.Feedback + in, heard).Store(feed);
        for (int l = 0; l < 4; ++l) lines[l][write] = feed[l];
        if (write == 0)
            for (int l = 0; l < 4; ++l) lines[l][length] = feed[l];
        if (heard.Any()) lastHeard = f;
        write = write + 1 >= length ? 0 : write + 1;
        wet[f] = Add ? wet[f] + y * u.Level : y * u.Level;
    }
    return lastHeard;
}

} // namespace

void ChorusRun(void* state, XPatch* p, float (*io)[4], int32_t frames) {
    ChorusState& s = *static_cast<ChorusState*>(state);
    const F4 k = Load(p->Derived.FxDCCoefficient);
    const F4 rate(s.Rate), maxTime(s.MaxTime), panMix = Load(s.PanMix), dry = Load(s.Dry);
    const int32_t length = s.Length;
    const float widthA = s.WidthA, widthB = s.WidthB;
    GroupRun group[2] = {GroupRun(s.Group[0]), GroupRun(s.Group[1])};
    float* const lines[2][4] = {{s.Line[0], s.Line[1], s.Line[2], s.Line[3]},
                                {s.Line[4], s.Line[5], s.Line[6], s.Line[7]}};
    F4 dcState = Load(s.DCState);
    int32_t write = s.Write, quietRun = s.QuietRun;
    // The groups share nothing but the input and the wet sum, so each runs a chunk alone: one
    // group's settings and states fit the registers, two do not.
    F4 wet[kChunk];
    for (int32_t from = 0; from < frames; from += kChunk) {
        const int32_t n = std::min(frames - from, kChunk);
        float(*x)[4] = io + from;
        const int32_t heard0 =
            RunGroup<false>(s.Group[0], group[0], lines[0], length, write, x, wet, n, rate, maxTime);
        const int32_t heard1 =
            RunGroup<true>(s.Group[1], group[1], lines[1], length, write, x, wet, n, rate, maxTime);
        write = (write + n) % length;
        // Counted as a sample at a time would: reset at the last heard frame, else on to the cap.
        const int32_t lastHeard = std::max(heard0, heard1);
        quietRun = lastHeard >= 0 ? n - 1 - lastHeard : std::min(quietRun + n, kQuietCap);
        for (int32_t f = 0; f < n; ++f) {
            // DC removal of the summed taps per lane.
            const F4 e = wet[f] - dcState;
            dcState = dcState + e * k;
            const float left = e[0] + e[1], right = e[2] + e[3];
            const float wetL = widthA * left + widthB * right, wetR = widthA * right + widthB * left;
            (F4(wetL, wetR, wetL, wetR) * panMix + F4::Load(x[f]) * dry).Store(x[f]);
        }
    }
    for (int g = 0; g < 2; ++g) {
        group[g].Keep(s.Group[g]);
        if (frames > 0) group[g].Lfo.Store(p->Render.ChorusLfo[g]);
    }
    dcState.Store(s.DCState);
    s.Write = write;
    s.QuietRun = quietRun;
    s.Advanced = int32_t(std::min<int64_t>(int64_t(s.Advanced) + std::max(frames, 0), kChorusRunCap));
}

XFxQuiet ChorusQuiet(void* state, XPatch*) {
    ChorusState& s = *static_cast<ChorusState*>(state);
    if (s.QuietRun < s.Length) return XFxQuiet::Loud;
    ChorusGroup(&g)[2] = s.Group;
    float* const states[] = {g[0].DampState, g[0].InterpState, g[1].DampState, g[1].InterpState, s.DCState};
    return SettleStates(states, int(std::size(states)));
}

// The chorus in the effect table.
namespace {

// The routines in the ids of its stage.
constexpr XFxRoutineId kChorusProcessId = FxRoutineIdOf(int(XFxStage::Chorus), 0);
constexpr XFxRoutineId kChorusControlId = FxRoutineIdOf(int(XFxStage::Chorus), 1);

const XFxRoutineEntry kChorusRoutines[] = {
    {kChorusProcessId, ChorusProcess, "ChorusProcess"},
    {kChorusControlId, ChorusControl, "ChorusControl"},
};

XFxStageChoice ChooseChorus(const XPatch& p, const bool (&on)[kFxStages], XFxChainChoice&) {
    if (!on[int(XFxStage::Chorus)]) return {};
    return ActiveStage(p.Chorus->Block(), kChorusControlId, kChorusProcessId, ChorusQuiet, ChorusProcess,
                       ChorusRun);
}

} // namespace

extern const XEffectRow kChorusRow;
const XEffectRow kChorusRow = {
    .Name = "Chorus",
    .Stage = uint8_t(XFxStage::Chorus),
    .Exists = [](const XPatch& p) { return p.Chorus != nullptr; },
    .Build = [](XPatch& p) { RebuildEffect(p.Chorus, p); },
    .Drop = [](XPatch& p) { DropEffect(p.Chorus); },
    .Update = [](XPatch& p) { p.Chorus->UpdateParams(); },
    .Clear = [](XPatch& p) { p.Chorus->ClearSignal(); },
    .Reset = [](XPatch& p) { p.Chorus->AllocBuffers(); },
    .LinesFit = [](const XPatch& p) { return p.Chorus->LinesFit(); },
    .TakeLines =
        [](XPatch& p) {
            p.Chorus->AllocBuffers();
            p.Chorus->UpdateParams();
        },
    .BuiltFor = [](const XPatch& p, float rate) { return p.Chorus->BuiltRate() == rate; },
    .On = [](const XPatch& p) { return p.Chorus && AnyLaneSet(p.ChorusWet) && p.Chorus->LinesFit(); },
    .Choose = ChooseChorus,
    .Routines = kChorusRoutines,
    .RoutingMemory = nullptr,
    .SyncRestart = nullptr,
};

} // namespace mv
