#include "engine/dsp/effects/XDelay.h"

#include "common/RelaxedCells.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/dsp/effects/EffectLanes.h"
#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/patch/PatchInit.h"

namespace mv {

using namespace fx;

namespace {

// Destination ids: delay 1's seventeen cells from 1, delay 2's from 18, in this order.
enum : int {
    kWet,
    kDry,
    kCross,
    kTimeL,
    kTimeR,
    kFeedbackL,
    kFeedbackR,
    kCrossFeed,
    kDamp,
    kLowPass,
    kLowPass2,
    kHighPass,
    kHighPass2,
    kWidth,
    kPan,
    kInput,
    kMix
};
constexpr int kDelay1 = 1, kDelay2 = 18, kRoutingCell = 35;

// The control tick's values; mod false gives the settings alone, clamped alike.
void Derive(DelayState& s, const XPatch& p, bool mod) {
    s.Rate = EffectRate(p);
    auto pair = [&](int c) { return mod ? CellPair(p, kDelay1 + c, kDelay2 + c) : Zero(); };
    const F4 scale = Load(p.Derived.FxFilterScale);
    (LoadLanesRelaxed(p.DelayInput) + pair(kInput)).Store(s.InputLevel);
    const float r = LoadRelaxed(p.DelayRouting) + (mod ? Cell(p, kRoutingCell) : 0.0f);
    F4(0.0f, 0.0f, r, r).Store(s.Routing);
    FilterCoefficient(LoadLanesRelaxed(p.DelayLowPass) + pair(kLowPass), scale).Store(s.InLowCoef);
    FilterCoefficient(LoadLanesRelaxed(p.DelayLowPass2) + pair(kLowPass2), scale).Store(s.OutLowCoef);
    FilterCoefficient(LoadLanesRelaxed(p.DelayHighPass) + pair(kHighPass), scale).Store(s.InHighCoef);
    FilterCoefficient(LoadLanesRelaxed(p.DelayHighPass2) + pair(kHighPass2), scale).Store(s.OutHighCoef);
    const F4 timeCells =
        mod ? CellLanes(p, kDelay1 + kTimeL, kDelay1 + kTimeR, kDelay2 + kTimeL, kDelay2 + kTimeR) : Zero();
    (LoadLanesRelaxed(p.DelayTime) * (F4(1.0f) + timeCells * LoadLanesRelaxed(p.ControlModFactor)))
        .Store(s.Time);
    const F4 feedbackCells = mod ? CellLanes(p, kDelay1 + kFeedbackL, kDelay1 + kFeedbackR,
                                             kDelay2 + kFeedbackL, kDelay2 + kFeedbackR)
                                 : Zero();
    Clamp(LoadLanesRelaxed(p.DelayFeedback) + feedbackCells, -0.99f, 0.99f).Store(s.Feedback);
    Clamp(LoadLanesRelaxed(p.DelayDamp) + pair(kDamp), 0.0f, 1.0f).Store(s.Damp);
    (LoadLanesRelaxed(p.DelayDry) + pair(kDry)).Store(s.Dry);
    const F4 c = LoadLanesRelaxed(p.DelayCross) + pair(kCross);
    c.Store(s.InputCross);
    (F4(1.0f) - c).Store(s.InputDirect);
    const F4 cf = Clamp(LoadLanesRelaxed(p.DelayCrossFeedback) + pair(kCrossFeed), 0.0f, 1.0f);
    cf.Store(s.FeedbackCross);
    (F4(1.0f) - cf).Store(s.FeedbackDirect);
    const F4 g = (LoadLanesRelaxed(p.DelayWet) + pair(kWet)) * LoadLanesRelaxed(p.DelayLevel);
    PanGains(LoadLanesRelaxed(p.DelayPan) + pair(kPan)).Store(s.PanGain);
    const F4 w = LoadLanesRelaxed(p.DelayStereoWidth) + pair(kWidth);
    ((F4(0.5f) + F4(0.5f) * w) * g).Store(s.WetDirect);
    (F4(0.5f) * (F4(1.0f) - w) * g).Store(s.WetCross);
    (LoadLanesRelaxed(p.DelayMix) + pair(kMix)).Store(s.OutputMix);
    // An interpolation weight above 1 makes the all-pass read unstable.
    Clamp(LoadLanesRelaxed(p.DelayInterpolate), 0.0f, 1.0f).Store(s.Interpolate);
}

template <bool Matrix>
void Run(DelayState& s, XPatch& p, float (*io)[4], int32_t frames) {
    XPartRender& r = p.Render;
    // Flanger: the chain's LFO sweep stretches the times of the lanes that ask for it. A lane without
    // it keeps its time as it is, so a delay without flanger or clocked lanes skips both.
    F4 time = Load(s.Time);
    const M4 clocked = ~(LoadLanesRelaxed(p.DelayClocked) == I4::Zero());
    if (clocked.Lanes() != 0) time = Select(clocked, time / F4(Tempo(p)), time);
    const XFxSweep* sweep = p.FxSweep;
    const M4 flanged = sweep ? ~(LoadLanesRelaxed(*sweep->DelayLanes) == I4::Zero()) : M4::None();
    if (flanged.Lanes() == 0) sweep = nullptr;
    const F4 maxTime = Load(s.MaxTime), rate(s.Rate), interpolate = Load(s.Interpolate);
    const I4 n = I4::Load(s.LineLength);
    const F4 longest = ToFloat(n - I4(1));
    const F4 inputLevel = Load(s.InputLevel), routing = Load(s.Routing), inputDirect = Load(s.InputDirect),
             inputCross = Load(s.InputCross), inLowCoef = Load(s.InLowCoef), inHighCoef = Load(s.InHighCoef),
             damp = Load(s.Damp), feedback = Load(s.Feedback), feedbackDirect = Load(s.FeedbackDirect),
             feedbackCross = Load(s.FeedbackCross), outputMix = Load(s.OutputMix);
    WetOutput wetOut(s, p.Derived.FxDCCoefficient);
    F4 inLow = Load(s.InLowState), inHigh = Load(s.InHighState), dampState = Load(s.DampState),
       interp = Load(s.InterpState), output = Load(r.DelayOutput), inputMix = Load(s.InputMix),
       lastRead = Load(s.LastRead);
    I4 w = I4::Load(s.WritePos);
    int32_t quietRun = s.QuietRun;
    // Where a time t reads: d samples back, the whole samples i and the all-pass weight eta.
    struct Read {
        F4 d, eta;
        I4 i;
    };
    auto readAt = [&](F4 t) {
        const F4 seconds = Min(Abs(t), maxTime);
        // The longest read takes the oldest sample of the line in use.
        const F4 d = Min(Max(seconds * rate - F4(1.0f), F4(1.0f)), longest);
        const I4 i = IndexOf(d, 1, s.Capacity);
        return Read{d, (F4(1.0f) - (d - ToFloat(i))) * interpolate, i};
    };
    // Without the flanger's sweep the times hold through the run, and so does the read.
    const Read held = readAt(time);
    for (int32_t f = 0; f < frames; ++f) {
        const F4 x = F4::Load(io[f]);
        const Read read =
            sweep ? readAt(time * (F4(1.0f) + (F4::Load(FxSweepAt(*sweep, f)) & flanged))) : held;
        const F4 d = read.d, eta = read.eta;
        const I4 i = read.i;

        inputMix = x * inputLevel + HalfSwap(output) * routing;
        const F4 a = inputMix * inputDirect + PairSwap(inputMix * inputCross);
        inLow = inLow + (a - inLow) * inLowCoef;
        const F4 h = inLow - inHigh;
        inHigh = inHigh + h * inHighCoef;

        // The samples k - 1 and k before the newest, k held inside the line in use.
        // Side by side in the line: one 64-bit read a lane, the copy of position 0 after the line's
        // end standing in where the pair wraps.
        const I4 k = Min(i, n - I4(1));
        F4 older, newer;
        GatherPairsAt(s.Line, WrapBelow(w - k - I4(1), n), older, newer);
        // At a weight of 1 the all-pass has its pole at half the rate: where the read stands still,
        // a residue there (rounding, or what a move left) would ring for ever, so the read is then
        // the newer sample itself, which the filter gives but for that residue.
        const M4 still = (eta >= F4(1.0f)) & (d == lastRead);
        const F4 y = Select(still, newer, older + eta * (newer - interp));
        lastRead = d;
        interp = y;
        F4 source = y;
        if constexpr (Matrix) {
            const auto& m = p.Derived.DelayMatrix;
            alignas(16) float mixed[4];
            for (int j = 0; j < 4; ++j) mixed[j] = SumLanes(F4::Load(m[j]) * y);
            source = F4::Load(mixed);
        }
        dampState = source + (dampState - source) * damp;
        const F4 b = dampState * feedback;
        M4 heard = M4::None();
        ScatterWithCopy(s.Line, w, n, Heard(b * feedbackDirect + PairSwap(b * feedbackCross) + h, heard));
        CountQuiet(quietRun, heard);
        w = NextWrite(w, n);
        output = wetOut(y, inputMix);
        (output * outputMix).Store(io[f]);
    }
    inLow.Store(s.InLowState);
    inHigh.Store(s.InHighState);
    wetOut.Store(s);
    dampState.Store(s.DampState);
    interp.Store(s.InterpState);
    lastRead.Store(s.LastRead);
    inputMix.Store(s.InputMix);
    output.Store(r.DelayOutput);
    w.Store(s.WritePos);
    s.QuietRun = quietRun;
    s.Advanced = int32_t(std::min<int64_t>(int64_t(s.Advanced) + std::max(frames, 0), kDelayRunCap));
}

} // namespace

XDelay::XDelay(XPatch* patch) : patch_(patch), block_(new XEffectBlock(sizeof(DelayState))) {}

XDelay::~XDelay() {
    FreeBuffers();
    delete block_;
}

XDelay* XDelay::Create(XPatch* patch) {
    return BuildEffect(new XDelay(patch), [](XDelay& e) { e.Rebuild(); });
}

void XDelay::Rebuild() {
    // The lines stay: what was written into them since their clear is still to clear.
    const int32_t advanced = State().Advanced;
    std::memset(block_->Data(), 0, sizeof(DelayState));
    State().Advanced = advanced;
    builtRate_ = 0.0f;
    AllocBuffers();
}

void XDelay::ClearSignal() {
    DelayState& s = State();
    lines_.Clear();
    for (float* state :
         {s.InLowState, s.OutLowState, s.InHighState, s.OutHighState, s.DampState, s.InterpState, s.DCState})
        std::memset(state, 0, 4 * sizeof(float));
    s.QuietRun = 0;
}

void* XDelay::Block() const {
    return block_->Data();
}
DelayState& XDelay::State() const {
    return *static_cast<DelayState*>(block_->Data());
}

namespace {

// The samples a line holds for DelayLength (held to 0..10 s) at the rate: at least two, so that its
// write position wraps, and no more than ten seconds.
int32_t DelayLineSamples(float rate, float length) {
    const int32_t most = std::max(DelayLineSpec(rate).Length, 2);
    const double want = std::trunc(double(rate) * double(Hold(length, 0.0f, 10.0f)));
    return int32_t(want < 2.0 ? 2.0 : want > double(most) ? double(most) : want);
}

// The floats used per line: what DelayLength needs rather than ten seconds, so an instance opens
// without clearing lines it does not use; powers of two, so a new object finds the blocks an old
// one gave back.
int32_t DelayLineFloats(float rate, float length) {
    // One more float: the copy of position 0 after the line's end.
    return int32_t(std::bit_ceil(uint32_t(DelayLineSamples(rate, length) + 1)));
}

} // namespace

bool XDelay::Wanted() const {
    const float* wet = patch_->DelayWet;
    // A host's automation stores the cells meanwhile.
    return LoadRelaxed(wet[0]) != 0.0f || LoadRelaxed(wet[1]) != 0.0f || LoadRelaxed(wet[2]) != 0.0f ||
           LoadRelaxed(wet[3]) != 0.0f;
}

bool XDelay::LinesFit() const {
    return !Wanted() ||
           (lines_.Taken() &&
            lines_.Length() >= DelayLineFloats(EffectRate(*patch_), LoadRelaxed(patch_->DelayLength)));
}

void XDelay::AllocBuffers() {
    DelayState& s = State();
    XPatch& p = *patch_;
    const float rate = EffectRate(p);
    // Held in place; a host may read the cell meanwhile.
    const float length = Hold(LoadRelaxed(p.DelayLength), 0.0f, 10.0f);
    StoreRelaxed(p.DelayLength, length);
    XEffectLineSpec spec = DelayLineSpec(rate);
    spec.Length = DelayLineFloats(rate, length);
    // Longer lines held are kept and cleared as far as this length reaches; shorter ones are given
    // back by the take: no pointer may outlive them.
    for (float*& line : s.Line) line = nullptr;
    const int32_t m = DelayLineSamples(rate, length);
    int32_t used[4] = {m + 1, m + 1, m + 1, m + 1}; // the lines read and write no further
    const int32_t old = clearedSamples_;
    if (lines_.Taken() && lines_.Count() == 4 && spec.Length <= lines_.Capacity() && m <= old &&
        old < lines_.Capacity()) {
        // Kept lines no longer in use than when last cleared: the runs since wrote only their first
        // Advanced positions and the copy of position 0 after the end, so a reset after a short run
        // clears little of ten seconds of lines.
        for (int l = 0; l < 4; ++l) {
            lines_.Line(l)[old] = 0.0f;
            used[l] = std::min(s.Advanced, old);
        }
    }
    // A delay that is off takes no lines (nothing runs it); lines it holds are kept and sized.
    if (Wanted() || lines_.Taken()) lines_.Take(RecordMemory(p), spec, used);
    resetState(length, rate);
}

void XDelay::resetState(float length, float rate) {
    DelayState& s = State();
    XPatch& p = *patch_;
    const int32_t m = DelayLineSamples(rate, length);
    clearedSamples_ = lines_.Taken() ? m : 0;
    s.Advanced = 0;
    const int32_t capacity = lines_.Length();
    for (int l = 0; l < 4; ++l) {
        s.Line[l] = lines_.Taken() ? lines_.Line(l) : nullptr;
        s.LineLength[l] = m;
        s.WritePos[l] = 0;
        s.MaxTime[l] = length;
    }
    s.Capacity = capacity;
    s.Rate = rate;
    builtRate_ = rate;
    for (float* f : {s.InLowState, s.OutLowState, s.InHighState, s.OutHighState, s.DampState, s.InterpState,
                     s.LastRead, s.DCState, p.Render.DelayOutput})
        std::memset(f, 0, 4 * sizeof(float));
}

void XDelay::StageBuffers() {
    ReleaseSpentBuffers();
    asideLines_.Release();
    aside_ = Aside::None;
    XPatch& p = *patch_;
    const float rate = EffectRate(p);
    const float length = Hold(LoadRelaxed(p.DelayLength), 0.0f, 10.0f);
    if (Wanted() || lines_.Taken()) {
        XEffectLineSpec spec = DelayLineSpec(rate);
        spec.Length = DelayLineFloats(rate, length);
        // Lines new to this object: cleared whole.
        asideLines_.Take(RecordMemory(p), spec);
    }
    asideLength_ = length;
    asideRate_ = rate;
    aside_ = Aside::Staged;
}

bool XDelay::InstallStagedBuffers() {
    if (aside_ != Aside::Staged) return false;
    XPatch& p = *patch_;
    const float length = Hold(LoadRelaxed(p.DelayLength), 0.0f, 10.0f);
    StoreRelaxed(p.DelayLength, length);
    lines_.Swap(asideLines_);
    aside_ = Aside::Spent;
    resetState(asideLength_, asideRate_);
    return asideLength_ == length && asideRate_ == EffectRate(p) && (lines_.Taken() || !Wanted());
}

bool XDelay::StagedCurrent() const {
    const XPatch& p = *patch_;
    return aside_ == Aside::Staged && asideLength_ == Hold(LoadRelaxed(p.DelayLength), 0.0f, 10.0f) &&
           asideRate_ == EffectRate(p) && asideLines_.Taken() == (Wanted() || lines_.Taken());
}

bool XDelay::StagedFits() const {
    const XPatch& p = *patch_;
    if (aside_ != Aside::Staged || asideRate_ != EffectRate(p)) return false;
    if (!asideLines_.Taken()) return !Wanted();
    return asideLines_.Length() >= DelayLineFloats(asideRate_, Hold(LoadRelaxed(p.DelayLength), 0.0f, 10.0f));
}

void XDelay::DropStaged() {
    if (aside_ != Aside::Staged) return;
    asideLines_.Release();
    aside_ = Aside::None;
}

bool XDelay::ReleaseSpentBuffers() {
    if (aside_ != Aside::Spent) return false;
    asideLines_.Release();
    aside_ = Aside::None;
    return true;
}

bool XDelay::ResetTakesNothing() const {
    return !lines_.Taken() && !Wanted();
}

void XDelay::FreeBuffers() {
    for (float*& line : State().Line) line = nullptr;
    lines_.Release();
}

void XDelay::UpdateParams() {
    Derive(State(), *patch_, false);
}

void DelayControl(void* state, XPatch* p) {
    Derive(*static_cast<DelayState*>(state), *p, true);
}

void DelayProcess(void* state, XPatch* p) {
    Run<false>(*static_cast<DelayState*>(state), *p, reinterpret_cast<float(*)[4]>(p->Render.FxSample), 1);
}

void DelayProcessMatrix(void* state, XPatch* p) {
    Run<true>(*static_cast<DelayState*>(state), *p, reinterpret_cast<float(*)[4]>(p->Render.FxSample), 1);
}

void DelayRun(void* state, XPatch* p, float (*x)[4], int32_t frames) {
    Run<false>(*static_cast<DelayState*>(state), *p, x, frames);
}

void DelayRunMatrix(void* state, XPatch* p, float (*x)[4], int32_t frames) {
    Run<true>(*static_cast<DelayState*>(state), *p, x, frames);
}

XFxQuiet DelayQuiet(void* state, XPatch* p) {
    DelayState& s = *static_cast<DelayState*>(state);
    for (int32_t n : s.LineLength)
        if (s.QuietRun < n) return XFxQuiet::Loud;
    float* const states[] = {s.InLowState,  s.InHighState, s.OutLowState, s.OutHighState,       s.DampState,
                             s.InterpState, s.DCState,     s.InputMix,    p->Render.DelayOutput};
    return SettleStates(states, int(std::size(states)));
}

// The delay in the effect table.
namespace {

// The routines in the ids of its stage.
constexpr XFxRoutineId kProcessId = FxRoutineIdOf(int(XFxStage::Delay), 0);
constexpr XFxRoutineId kProcessMatrixId = FxRoutineIdOf(int(XFxStage::Delay), 1);
constexpr XFxRoutineId kControlId = FxRoutineIdOf(int(XFxStage::Delay), 2);

const XFxRoutineEntry kDelayRoutines[] = {
    {kProcessId, DelayProcess, "DelayProcess"},
    {kProcessMatrixId, DelayProcessMatrix, "DelayProcessMatrix"},
    {kControlId, DelayControl, "DelayControl"},
};

// The delay's mixing matrix (rows of four), k = 0.71424925.
void FillDelayMatrix(const XPatch& p, float (&out)[4][4]) {
    const float k = std::bit_cast<float>(0x3F36D90Au);
    const bool main = LoadRelaxed(p.MatrixDelay) != 0, aux = LoadRelaxed(p.AuxMatrixDelay) != 0;
    float m[4][4];
    if (main && !aux) {
        const float rows[4][4] = {{0, k, 0, 0}, {-k, 0, 0, 0}, {k, 0, 1, 0}, {0, k, 0, 1}};
        std::copy(&rows[0][0], &rows[0][0] + 16, &m[0][0]);
    } else if (!main && aux) {
        const float rows[4][4] = {{1, 0, k, 0}, {0, 1, 0, -k}, {0, 0, 0, -k}, {0, 0, -k, 0}};
        std::copy(&rows[0][0], &rows[0][0] + 16, &m[0][0]);
    } else {
        const float rows[4][4] = {{0, k, k, 0}, {-k, 0, 0, -k}, {k, 0, 0, -k}, {0, k, -k, 0}};
        std::copy(&rows[0][0], &rows[0][0] + 16, &m[0][0]);
    }
    std::copy(&m[0][0], &m[0][0] + 16, &out[0][0]);
}

XFxStageChoice ChooseDelay(const XPatch& p, const bool (&on)[kFxStages], XFxChainChoice& choice) {
    if (!on[int(XFxStage::Delay)]) return {};
    const bool matrix = LoadRelaxed(p.MatrixDelay) != 0 || LoadRelaxed(p.AuxMatrixDelay) != 0;
    FillDelayMatrix(p, choice.DelayMatrix);
    return matrix ? ActiveStage(p.Delay->Block(), kControlId, kProcessMatrixId, DelayQuiet,
                                DelayProcessMatrix, DelayRunMatrix)
                  : ActiveStage(p.Delay->Block(), kControlId, kProcessId, DelayQuiet, DelayProcess, DelayRun);
}

} // namespace

extern const XEffectRow kDelayRow;
const XEffectRow kDelayRow = {
    .Name = "Delay",
    .Stage = uint8_t(XFxStage::Delay),
    .Exists = [](const XPatch& p) { return p.Delay != nullptr; },
    .Build = [](XPatch& p) { RebuildEffect(p.Delay, p); },
    .Drop = [](XPatch& p) { DropEffect(p.Delay); },
    .Update = [](XPatch& p) { p.Delay->UpdateParams(); },
    .Clear = [](XPatch& p) { p.Delay->ClearSignal(); },
    .Reset = [](XPatch& p) { p.Delay->AllocBuffers(); },
    .LinesFit = [](const XPatch& p) { return p.Delay->LinesFit(); },
    .TakeLines =
        [](XPatch& p) {
            p.Delay->AllocBuffers();
            p.Delay->UpdateParams();
        },
    .BuiltFor = [](const XPatch& p, float rate) { return p.Delay->BuiltRate() == rate; },
    .On = [](const XPatch& p) { return p.Delay && AnyLaneSet(p.DelayWet) && p.Delay->LinesFit(); },
    .Choose = ChooseDelay,
    .Routines = kDelayRoutines,
    .RoutingMemory = [](XPatch& p) -> float* { return p.Render.DelayOutput; },
    .SyncRestart = nullptr,
    .MirrorWet = [](XPatch& p) { MirrorHalves(p.DelayWet); },
};

} // namespace mv
