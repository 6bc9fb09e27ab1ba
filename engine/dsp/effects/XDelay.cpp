#include "engine/dsp/effects/XDelay.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/dsp/effects/EffectLanes.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/effects/XPhaser.h"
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
void Process(DelayState& s, XPatch& p) {
    XPartRender& r = p.Render;
    const F4 x = Load(r.FxSample);
    // Flanger: the phaser's sweep stretches the times of the lanes that ask for it. A lane without
    // it keeps its time as it is, so a delay without flanger or clocked lanes skips both.
    F4 t = Load(s.Time);
    const M4 clocked = ~(LoadLanesRelaxed(p.DelayClocked) == I4::Zero());
    if (clocked.Lanes() != 0) t = Select(clocked, t / F4(Tempo(p)), t);
    const M4 flanged = ~(LoadLanesRelaxed(p.PhaserFlanger) == I4::Zero());
    if (p.PhaserState && flanged.Lanes() != 0)
        t = t * (F4(1.0f) + (Load(static_cast<const PhaserState*>(p.PhaserState)->Modulation) & flanged));
    const F4 seconds = Min(Abs(t), Load(s.MaxTime));
    const I4 n = I4::Load(s.LineLength), w = I4::Load(s.WritePos);
    // The longest read takes the oldest sample of the line in use.
    const F4 d = Min(Max(seconds * F4(s.Rate) - F4(1.0f), F4(1.0f)), ToFloat(n - I4(1)));
    const I4 i = IndexOf(d, 1, s.Capacity);
    const F4 eta = (F4(1.0f) - (d - ToFloat(i))) * Load(s.Interpolate);

    const F4 u = x * Load(s.InputLevel) + HalfSwap(Load(r.DelayOutput)) * Load(s.Routing);
    u.Store(s.InputMix);
    const F4 a = u * Load(s.InputDirect) + PairSwap(u * Load(s.InputCross));
    const F4 lowIn = Load(s.InLowState) + (a - Load(s.InLowState)) * Load(s.InLowCoef);
    lowIn.Store(s.InLowState);
    const F4 h = lowIn - Load(s.InHighState);
    (Load(s.InHighState) + h * Load(s.InHighCoef)).Store(s.InHighState);

    // The samples k - 1 and k before the newest, k held inside the line in use.
    const I4 k = Min(i, n - I4(1));
    const float* const* lines = s.Line;
    const F4 newer = Gather(lines, WrapBelow(w - k, n));
    const F4 older = Gather(lines, WrapBelow(w - k - I4(1), n));
    const F4 y = older + eta * (newer - Load(s.InterpState));
    y.Store(s.InterpState);
    F4 source = y;
    if constexpr (Matrix) {
        const auto& m = p.Derived.DelayMatrix;
        alignas(16) float mixed[4];
        for (int j = 0; j < 4; ++j) mixed[j] = SumLanes(F4::Load(m[j]) * y);
        source = F4::Load(mixed);
    }
    const F4 z = source + (Load(s.DampState) - source) * Load(s.Damp);
    z.Store(s.DampState);
    const F4 b = z * Load(s.Feedback);
    M4 heard = M4::None();
    Scatter(s.Line, w, Heard(b * Load(s.FeedbackDirect) + PairSwap(b * Load(s.FeedbackCross)) + h, heard));
    CountQuiet(s.QuietRun, heard);
    NextWrite(w, n).Store(s.WritePos);
    const F4 lowOut = Load(s.OutLowState) + (y - Load(s.OutLowState)) * Load(s.OutLowCoef);
    lowOut.Store(s.OutLowState);
    const F4 e = lowOut - Load(s.OutHighState);
    (Load(s.OutHighState) + e * Load(s.OutHighCoef)).Store(s.OutHighState);
    const F4 q = e - Load(s.DCState);
    (Load(s.DCState) + q * Load(p.Derived.FxDCCoefficient)).Store(s.DCState);
    const F4 out = (q * Load(s.WetDirect) + PairSwap(q * Load(s.WetCross))) * Load(s.PanGain) +
                   Load(s.InputMix) * Load(s.Dry);
    out.Store(r.DelayOutput);
    (out * Load(s.OutputMix)).Store(r.FxSample);
}

} // namespace

XDelay::XDelay(XPatch* patch) : patch_(patch), block_(new XEffectBlock(sizeof(DelayState))) {}

XDelay::~XDelay() {
    FreeBuffers();
    delete block_;
}

XDelay* XDelay::Create(XPatch* patch) {
    return BuildEffect(new XDelay(patch), [](XDelay& e) { e.AllocBuffers(); });
}

void* XDelay::Block() const {
    return block_->Data();
}
DelayState& XDelay::State() const {
    return *static_cast<DelayState*>(block_->Data());
}

bool XDelay::LinesFit() const {
    return lines_.Taken() && lines_.Length() >= DelayLineSpec(EffectRate(*patch_)).Length;
}

void XDelay::AllocBuffers() {
    DelayState& s = State();
    XPatch& p = *patch_;
    const float rate = EffectRate(p);
    XEffectLineSpec spec = DelayLineSpec(rate);
    if (spec.Length < 2) spec.Length = 2;
    if (lines_.Taken() && lines_.Length() < spec.Length) {
        for (float*& line : s.Line) line = nullptr;
        lines_.Release();
    }
    lines_.Take(RecordMemory(p), spec);
    p.DelayLength = Hold(p.DelayLength, 0.0f, 10.0f);
    const int32_t capacity = lines_.Length();
    // A line of fewer than two samples would never let its write position wrap.
    const double want = std::trunc(double(rate) * double(p.DelayLength));
    const int32_t m = int32_t(want < 2.0 ? 2.0 : want > double(capacity) ? double(capacity) : want);
    for (int l = 0; l < 4; ++l) {
        s.Line[l] = lines_.Line(l);
        s.LineLength[l] = m;
        s.WritePos[l] = 0;
        s.MaxTime[l] = p.DelayLength;
    }
    s.Capacity = capacity;
    s.Rate = rate;
    for (float* f : {s.InLowState, s.OutLowState, s.InHighState, s.OutHighState, s.DampState, s.InterpState,
                     s.DCState, p.Render.DelayOutput})
        std::memset(f, 0, 4 * sizeof(float));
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
    Process<false>(*static_cast<DelayState*>(state), *p);
}

void DelayProcessMatrix(void* state, XPatch* p) {
    Process<true>(*static_cast<DelayState*>(state), *p);
}

XFxQuiet DelayQuiet(void* state, XPatch* p) {
    DelayState& s = *static_cast<DelayState*>(state);
    for (int32_t n : s.LineLength)
        if (s.QuietRun < n) return XFxQuiet::Loud;
    float* const states[] = {s.InLowState,  s.InHighState, s.OutLowState, s.OutHighState,       s.DampState,
                             s.InterpState, s.DCState,     s.InputMix,    p->Render.DelayOutput};
    return SettleStates(states, int(std::size(states)));
}

} // namespace mv
