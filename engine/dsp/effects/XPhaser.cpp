#include "engine/dsp/effects/XPhaser.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/dsp/effects/EffectLanes.h"
#include "engine/dsp/effects/EffectTable.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/prepare/ModulationRates.h"
#include "engine/dsp/voice/PartVoicing.h"

namespace mv {

using namespace fx;

namespace {

// Destination ids: phaser 1's thirteen cells from 36, phaser 2's from 49, in this order; the
// filter cells of phaser 1 from 120, of phaser 2 from 124.
enum : int {
    kWet,
    kDry,
    kCross,
    kCenter,
    kSpacing,
    kFeedbackL,
    kFeedbackR,
    kRateL,
    kRateR,
    kWidth,
    kPan,
    kInput,
    kMix
};
constexpr int kPhaser1 = 36, kPhaser2 = 49, kRoutingCell = 62, kFilters1 = 120, kFilters2 = 124;

F4 Pair(const XPatch& p, int c, bool mod) {
    return mod ? CellPair(p, kPhaser1 + c, kPhaser2 + c) : Zero();
}
F4 Lanes2(const XPatch& p, int left, int right, bool mod) {
    return mod ? CellLanes(p, kPhaser1 + left, kPhaser1 + right, kPhaser2 + left, kPhaser2 + right) : Zero();
}

// Steps 5 and 7 of the tick: the sweep depth and the LFO increment.
void DeriveLfo(PhaserState& s, XPatch& p, bool mod) {
    (LoadLanesRelaxed(p.PhaserSpacing) + Pair(p, kSpacing, mod)).Store(s.Spacing);
    const M4 clocked = ~(LoadLanesRelaxed(p.PhaserClocked) == I4::Zero());
    const F4 tempo = Select(clocked, F4(Tempo(p)), F4(1.0f));
    const F4 inc = (F4(1.0f) + Lanes2(p, kRateL, kRateR, mod) * LoadLanesRelaxed(p.ControlModFactor)) *
                   LoadLanesRelaxed(p.Derived.PhaserLfoRate) * tempo * Load(p.Derived.FxRateInverse);
    inc.Store(p.Render.PhaserLfoIncrement);
    Clamp(LoadLanesRelaxed(p.PhaserSmooth), 0.0f, 1.0f).Store(s.Smooth);
}

// The control tick's values; mod false gives the settings alone, clamped alike.
void Derive(PhaserState& s, XPatch& p, bool mod) {
    auto filter = [&](int k) { return mod ? CellPair(p, kFilters1 + k, kFilters2 + k) : Zero(); };
    const F4 scale = Load(p.Derived.FxFilterScale);
    (LoadLanesRelaxed(p.PhaserInput) + Pair(p, kInput, mod)).Store(s.InputLevel);
    const float r = LoadRelaxed(p.PhaserRouting) + (mod ? Cell(p, kRoutingCell) : 0.0f);
    F4(0.0f, 0.0f, r, r).Store(s.Routing);
    FilterCoefficient(LoadLanesRelaxed(p.PhaserLowPass) + filter(0), scale).Store(s.InLowCoef);
    FilterCoefficient(LoadLanesRelaxed(p.PhaserLowPass2) + filter(1), scale).Store(s.OutLowCoef);
    FilterCoefficient(LoadLanesRelaxed(p.PhaserHighPass) + filter(2), scale).Store(s.InHighCoef);
    FilterCoefficient(LoadLanesRelaxed(p.PhaserHighPass2) + filter(3), scale).Store(s.OutHighCoef);
    (LoadLanesRelaxed(p.PhaserDry) + Pair(p, kDry, mod)).Store(s.Dry);
    const F4 c = LoadLanesRelaxed(p.PhaserCross) + Pair(p, kCross, mod);
    c.Store(s.InputCross);
    (F4(1.0f) - c).Store(s.InputDirect);
    (Max(LoadLanesRelaxed(p.PhaserCenter) * (F4(1.0f) + Pair(p, kCenter, mod)), F4(8.0f)) *
     Load(p.Derived.FxRateInverse))
        .Store(s.Center);
    Clamp(LoadLanesRelaxed(p.PhaserFeedback) + Lanes2(p, kFeedbackL, kFeedbackR, mod), -0.99f, 0.99f)
        .Store(s.Feedback);
    DeriveLfo(s, p, mod);
    PanGains(LoadLanesRelaxed(p.PhaserPan) + Pair(p, kPan, mod)).Store(s.PanGain);
    const F4 w = LoadLanesRelaxed(p.PhaserStereoWidth) + Pair(p, kWidth, mod);
    const F4 wet = LoadLanesRelaxed(p.PhaserWet) + Pair(p, kWet, mod);
    ((F4(0.5f) + F4(0.5f) * w) * wet).Store(s.WetDirect);
    (F4(0.5f) * (F4(1.0f) - w) * wet).Store(s.WetCross);
    (LoadLanesRelaxed(p.PhaserMix) + Pair(p, kMix, mod)).Store(s.OutputMix);
    s.Stages = std::clamp(LoadRelaxed(p.PhaserStages), 1, kMaxPhaserStages);
}

void BindShapes(PhaserState& s, XPatch& p) {
    for (int l = 0; l < 4; ++l) {
        const Shape sh = BindShape(p, p.PhaserShape[l], p.PhaserShapeLimit[l]);
        s.Shape[l] = sh.Table;
        s.ShapeScale[l] = sh.Scale;
        s.ShapeSize[l] = sh.Size;
        s.ShapeMask[l] = sh.Mask;
    }
}

// Step 3 without publishing and step 4 up to the sweep: advances the LFO, returns its output.
F4 StepLfo(PhaserState& s, XPatch& p, bool publish) {
    XPartRender& r = p.Render;
    const F4 phase = Load(r.PhaserLfoPhase);
    const F4 shape = ReadShapes(s.Shape, Load(s.ShapeScale), I4::Load(s.ShapeMask), Load(s.ShapeSize), phase);
    WrapPhase(phase + Load(r.PhaserLfoIncrement)).Store(r.PhaserLfoPhase);
    const F4 smooth = Load(s.Smooth);
    const F4 state = shape + smooth * Load(r.PhaserLfoState);
    state.Store(r.PhaserLfoState);
    const F4 out = state * (F4(1.0f) - smooth);
    if (publish) out.Store(r.PhaserLfo);
    const F4 l = out * Load(s.Spacing);
    return l * (l * Load(s.PitchCurveA) + Load(s.PitchCurveB));
}

// The LFO through a run of samples, recorded into Sweep.
void SweepRun(PhaserState& s, XPatch& p, int32_t frames, bool publish) {
    F4::Load(s.Modulation).Store(s.Sweep.Sweep[0]);
    F4 m = Load(s.Modulation);
    for (int32_t k = 0; k < frames; ++k) {
        m = StepLfo(s, p, publish);
        m.Store(s.Sweep.Sweep[k + 1]);
    }
    m.Store(s.Modulation);
    s.Sweep.At = 0;
}

} // namespace

XPhaser::XPhaser(XPatch* patch) : patch_(patch), block_(new XEffectBlock(sizeof(PhaserState))) {}

XPhaser::~XPhaser() {
    delete block_;
}

XPhaser* XPhaser::Create(XPatch* patch) {
    return new XPhaser(patch);
}

void* XPhaser::Block() const {
    return block_->Data();
}
PhaserState& XPhaser::State() const {
    return *static_cast<PhaserState*>(block_->Data());
}
float XPhaser::LfoPhase(int k) const {
    return patch_->Render.PhaserLfoPhase[k & 3];
}

void XPhaser::RestartLfo(const float (&phases)[4]) {
    // The start phases are automated cells, and a part cleared at a note restarts on the audio thread.
    WrapPhase(LoadLanesRelaxed(phases)).Store(patch_->Render.PhaserLfoPhase);
}

void XPhaser::UpdateParams() {
    PhaserState& s = State();
    BindShapes(s, *patch_);
    Derive(s, *patch_, false);
    RestartLfo(patch_->PhaserStartPhase);
}

void XPhaser::UpdateShapes() {
    BindShapes(State(), *patch_);
}

void XPhaser::UpdateDamping() {
    PhaserState& s = State();
    const XPatch& p = *patch_;
    (LoadLanesRelaxed(p.PhaserPitch) * F4(0.24264068711929f)).Store(s.PitchCurveA);
    (F4(1.0f) - LoadLanesRelaxed(p.PhaserPitch) * F4(0.29289321881345f)).Store(s.PitchCurveB);
    // Beyond -1..1 the second chain's all-passes would be unstable.
    Clamp(F4(1.0f) - LoadLanesRelaxed(p.PhaserDistance), -1.0f, 1.0f).Store(s.DistanceFactor);
}

void XPhaser::Reset() {
    PhaserState& s = State();
    RestartLfo(patch_->PhaserStartPhase);
    std::memset(patch_->Render.PhaserOutput, 0, sizeof patch_->Render.PhaserOutput);
    std::memset(s.FeedbackMemory, 0, sizeof s.FeedbackMemory);
    std::memset(s.DCState, 0, sizeof s.DCState);
    std::memset(s.StagesA, 0, sizeof s.StagesA);
    std::memset(s.StagesB, 0, sizeof s.StagesB);
}

void PhaserControl(void* state, XPatch* p) {
    Derive(*static_cast<PhaserState*>(state), *p, true);
}

void PhaserLfoControl(void* state, XPatch* p) {
    DeriveLfo(*static_cast<PhaserState*>(state), *p, true);
}

void PhaserLfoProcess(void* state, XPatch* p) {
    PhaserLfoSweep(state, p, nullptr, 1);
    PhaserLfoRun(state, p, nullptr, 1);
}

void PhaserProcess(void* state, XPatch* p) {
    PhaserSweep(state, p, nullptr, 1);
    PhaserRun(state, p, reinterpret_cast<float(*)[4]>(p->Render.FxSample), 1);
}

void PhaserSweep(void* state, XPatch* p, float (*)[4], int32_t frames) {
    SweepRun(*static_cast<PhaserState*>(state), *p, frames, true);
}

void PhaserLfoSweep(void* state, XPatch* p, float (*)[4], int32_t frames) {
    SweepRun(*static_cast<PhaserState*>(state), *p, frames, false);
}

void PhaserLfoRun(void* state, XPatch*, float (*)[4], int32_t) {
    static_cast<PhaserState*>(state)->Sweep.At = 1;
}

void PhaserRun(void* state, XPatch* p, float (*io)[4], int32_t frames) {
    PhaserState& s = *static_cast<PhaserState*>(state);
    XPartRender& r = p->Render;
    // What the control tick set holds through the run; the signal states live in locals.
    const F4 inputLevel = Load(s.InputLevel), routing = Load(s.Routing), inputDirect = Load(s.InputDirect),
             inputCross = Load(s.InputCross), inLowCoef = Load(s.InLowCoef), inHighCoef = Load(s.InHighCoef),
             center = Load(s.Center), distance = Load(s.DistanceFactor), feedback = Load(s.Feedback),
             outputMix = Load(s.OutputMix);
    WetOutput wetOut(s, p->Derived.FxDCCoefficient);
    F4 inLow = Load(s.InLowState), inHigh = Load(s.InHighState), memory = Load(s.FeedbackMemory),
       output = Load(r.PhaserOutput), inputMix = Load(s.InputMix);
    const int32_t stages = s.Stages;
    for (int32_t n = 0; n < frames; ++n) {
        const F4 in = F4::Load(io[n]);
        inputMix = in * inputLevel + HalfSwap(output) * routing;
        F4 x = inputMix * inputDirect + PairSwap(inputMix * inputCross);
        inLow = inLow + (x - inLow) * inLowCoef;
        x = inLow - inHigh;
        inHigh = inHigh + x * inHighCoef;

        const F4 mod = F4::Load(s.Sweep.Sweep[n + 1]);
        // A centre swept to 0 would put the all-pass poles on the unit circle.
        const F4 c = Clamp(Abs((F4(1.0f) + mod) * center), 1e-6f, 1.0f);
        const F4 a = (F4(1.0f) - c) / (F4(1.0f) + c);
        const F4 a2 = a * distance;
        x = x + memory * feedback;
        F4 u = x, v = x;
        for (int k = 0; k < stages; ++k) {
            const F4 za = Load(s.StagesA[k]);
            const F4 na = za * a + u;
            na.Store(s.StagesA[k]);
            u = za - na * a;
            const F4 zb = Load(s.StagesB[k]);
            const F4 nb = zb * a2 + v;
            nb.Store(s.StagesB[k]);
            v = zb - nb * a2;
        }
        memory = (u + v) * F4(0.5f);
        output = wetOut(memory, inputMix);
        (output * outputMix).Store(io[n]);
    }
    inLow.Store(s.InLowState);
    inHigh.Store(s.InHighState);
    wetOut.Store(s);
    memory.Store(s.FeedbackMemory);
    inputMix.Store(s.InputMix);
    output.Store(r.PhaserOutput);
    s.Sweep.At = 1;
}

// The phaser keeps no lines: its tail is in its states alone.
XFxQuiet PhaserQuiet(void* state, XPatch* p) {
    PhaserState& s = *static_cast<PhaserState*>(state);
    float* states[6 + 2 * kMaxPhaserStages + 2] = {s.InLowState,   s.InHighState,    s.OutLowState,
                                                   s.OutHighState, s.FeedbackMemory, s.DCState};
    int n = 6;
    for (int k = 0; k < kMaxPhaserStages; ++k) {
        states[n++] = s.StagesA[k];
        states[n++] = s.StagesB[k];
    }
    states[n++] = s.InputMix;
    states[n++] = p->Render.PhaserOutput;
    return SettleStates(states, n);
}

// The phaser in the effect table. It holds no lines and is not sized for a rate; its object is
// made anew rather than rebuilt in place.
namespace {

// The routines in the ids of its stage.
constexpr XFxRoutineId kProcessId = FxRoutineIdOf(int(XFxStage::Phaser), 0);
constexpr XFxRoutineId kControlId = FxRoutineIdOf(int(XFxStage::Phaser), 1);
constexpr XFxRoutineId kLfoProcessId = FxRoutineIdOf(int(XFxStage::Phaser), 2);
constexpr XFxRoutineId kLfoControlId = FxRoutineIdOf(int(XFxStage::Phaser), 3);

const XFxRoutineEntry kPhaserRoutines[] = {
    {kProcessId, PhaserProcess, "PhaserProcess"},
    {kControlId, PhaserControl, "PhaserControl"},
    {kLfoProcessId, PhaserLfoProcess, "PhaserLfoProcess"},
    {kLfoControlId, PhaserLfoControl, "PhaserLfoControl"},
};

// The block freed with the object: no pointer may outlive it.
void DropPhaser(XPatch& p) {
    p.FxSweep = nullptr;
    DropEffect(p.Phaser);
}

XFxStageChoice ChoosePhaser(const XPatch& p, const bool (&on)[kFxStages], XFxChainChoice& choice) {
    XFxStageChoice stage;
    XFxRunRoutine sweep = nullptr;
    if (on[int(XFxStage::Phaser)]) {
        stage = ActiveStage(p.Phaser->Block(), kControlId, kProcessId, PhaserQuiet, PhaserProcess, PhaserRun);
        sweep = PhaserSweep;
    } else if (p.Phaser && ((on[int(XFxStage::Delay)] && AnyLaneSet(p.PhaserFlanger)) ||
                            (on[int(XFxStage::Reverb)] && AnyLaneSet(p.PhaserReverbMod)))) {
        // The delay's flanger and the reverb's modulation read the phaser's LFOs.
        stage = ActiveStage(p.Phaser->Block(), kLfoControlId, kLfoProcessId, nullptr, PhaserLfoProcess,
                            PhaserLfoRun);
        sweep = PhaserLfoSweep;
    }
    // Sample by sample, the phaser's own routine steps its LFO.
    if (stage.Run) {
        choice.Chain.Sweep = sweep;
        choice.Chain.SweepState = stage.State;
    }
    return stage;
}

// The LFO steps of the four lanes (the rate, or its inverse while clocked).
void DeriveRates(XPatch& p) {
    for (int l = 0; l < 4; ++l)
        StoreRelaxed(p.Derived.PhaserLfoRate[l],
                     LfoRate(LoadRelaxed(p.PhaserRate[l]), LoadRelaxed(p.PhaserClocked[l])));
}

// What the editor does when a phaser control changes. Mirrors and rates are relaxed stores the
// next control tick picks up; shape bindings, the LFOs' running phases and the realtime sync pairs
// change under the part lock.
constexpr XFxEdit kPhaserEdits[] = {
    {.Name = "PhaserReset",
     .Apply =
         [](XPatch& p) {
             if (p.Phaser) p.Phaser->Reset();
         },
     .Locked = true},
    // The flanger and reverb-modulation buttons: the LFOs may have to run without the stage.
    {.Name = "PhaserModeChanged",
     .Mirror =
         [](XPatch& p) {
             MirrorHalves(p.PhaserFlanger);
             MirrorHalves(p.PhaserReverbMod);
         },
     .Chain = true,
     .KeepsBindings = true},
    {.Name = "PhaserRateChanged", .Apply = DeriveRates, .KeepsBindings = true},
    {.Name = "PhaserClockedChanged",
     .Mirror = [](XPatch& p) { MirrorHalves(p.PhaserClocked); },
     .Apply =
         [](XPatch& p) {
             DeriveRates(p);
             if (p.Phaser) p.Phaser->UpdateParams();
         },
     .Locked = true,
     .KeepsBindings = true},
    {.Name = "PhaserShapeChanged",
     .Mirror =
         [](XPatch& p) {
             MirrorHalves(p.PhaserShape);
             MirrorHalves(p.PhaserShapeLimit);
         },
     .Apply =
         [](XPatch& p) {
             if (p.Phaser) p.Phaser->UpdateShapes();
         },
     .Locked = true,
     .KeepsBindings = true},
    {.Name = "PhaserDampingChanged",
     .Apply =
         [](XPatch& p) {
             if (p.Phaser) p.Phaser->UpdateDamping();
         },
     .Locked = true,
     .KeepsBindings = true},
    // The running LFOs take the start phases at once.
    {.Name = "PhaserPhaseChanged",
     .Apply =
         [](XPatch& p) {
             if (p.Phaser) p.Phaser->RestartLfo(p.PhaserStartPhase);
         },
     .Locked = true,
     .KeepsBindings = true},
    // MIDI start, continue and measure read the mirrored pairs: never one half's two cells apart.
    {.Name = "RealtimeSyncChanged",
     .Mirror = [](XPatch& p) { MirrorHalves(p.PhaserRealtimeSync); },
     .Locked = true},
    {.Name = "PhaserSmoothChanged",
     .Mirror = [](XPatch& p) { MirrorHalves(p.PhaserSmooth); },
     .KeepsBindings = true},
};
static_assert(std::size(kPhaserEdits) == size_t(XPhaserEdit::Count) &&
              std::size(kPhaserEdits) <= kMaxFxEdits);

// The lanes whose realtime sync names the event restart at the L phase of their half.
void SyncRestartPhaser(XPatch& p, int32_t event) {
    for (int l = 0; l < 4; ++l) {
        const SyncKeepMasks keep = RealtimeSyncKeep(LoadRelaxed(p.PhaserRealtimeSync[l]));
        const int32_t kept = event == kSyncStart      ? keep.Start
                             : event == kSyncContinue ? keep.Continue
                                                      : keep.Measure;
        if (!kept) p.Render.PhaserLfoPhase[l] = LoadRelaxed(p.PhaserStartPhase[l & 2]);
    }
}

} // namespace

extern const XEffectRow kPhaserRow;
const XEffectRow kPhaserRow = {
    .Name = "Phaser",
    .Stage = uint8_t(XFxStage::Phaser),
    .Exists = [](const XPatch& p) { return p.Phaser != nullptr; },
    .Build =
        [](XPatch& p) {
            DropPhaser(p);
            p.Phaser = XPhaser::Create(&p);
        },
    .Drop = DropPhaser,
    .Update =
        [](XPatch& p) {
            PhaserState& s = p.Phaser->State();
            s.Sweep.DelayLanes = &p.PhaserFlanger;
            s.Sweep.ReverbLanes = &p.PhaserReverbMod;
            p.FxSweep = &s.Sweep;
            p.Phaser->UpdateDamping();
            p.Phaser->UpdateParams();
            p.Phaser->RestartLfo(p.PhaserStartPhase);
        },
    .Clear = [](XPatch& p) { p.Phaser->Reset(); },
    .Reset = [](XPatch& p) { p.Phaser->Reset(); },
    .LinesFit = [](const XPatch&) { return true; },
    .TakeLines = [](XPatch&) {},
    .BuiltFor = [](const XPatch&, float) { return true; },
    .On = [](const XPatch& p) { return p.Phaser && AnyLaneSet(p.PhaserWet); },
    .Choose = ChoosePhaser,
    .Routines = kPhaserRoutines,
    .RoutingMemory = [](XPatch& p) -> float* { return p.Render.PhaserOutput; },
    .SyncRestart = SyncRestartPhaser,
    .Derive = DeriveRates,
    .MirrorWet = [](XPatch& p) { MirrorHalves(p.PhaserWet); },
    .Edits = kPhaserEdits,
};

} // namespace mv
