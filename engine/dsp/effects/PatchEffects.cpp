#include "engine/dsp/effects/PatchEffects.h"

#include <algorithm>
#include <bit>

#include "engine/dsp/effects/EffectLanes.h"
#include "engine/dsp/effects/XEffects.h"
#include "engine/dsp/voice/DspRoutines.h"

namespace mv {
namespace {

using S = XFxStage;

struct OrderRow {
    const char* Name;
    XFxOrder Order;
};

// The 24 orders, by FXConfig.
const OrderRow kOrders[24] = {
    {"Cho > Pha > Dly > Rev", {S::Chorus, S::Phaser, S::Delay, S::Reverb}},
    {"Cho > Dly > Pha > Rev", {S::Chorus, S::Delay, S::Phaser, S::Reverb}},
    {"Cho > Pha > Rev > Dly", {S::Chorus, S::Phaser, S::Reverb, S::Delay}},
    {"Cho > Rev > Pha > Dly", {S::Chorus, S::Reverb, S::Phaser, S::Delay}},
    {"Cho > Dly > Rev > Pha", {S::Chorus, S::Delay, S::Reverb, S::Phaser}},
    {"Cho > Rev > Dly > Pha", {S::Chorus, S::Reverb, S::Delay, S::Phaser}},
    {"Pha > Cho > Dly > Rev", {S::Phaser, S::Chorus, S::Delay, S::Reverb}},
    {"Dly > Cho > Pha > Rev", {S::Delay, S::Chorus, S::Phaser, S::Reverb}},
    {"Pha > Cho > Rev > Dly", {S::Phaser, S::Chorus, S::Reverb, S::Delay}},
    {"Rev > Cho > Pha > Dly", {S::Reverb, S::Chorus, S::Phaser, S::Delay}},
    {"Dly > Cho > Rev > Pha", {S::Delay, S::Chorus, S::Reverb, S::Phaser}},
    {"Rev > Cho > Dly > Pha", {S::Reverb, S::Chorus, S::Delay, S::Phaser}},
    {"Pha > Dly > Cho > Rev", {S::Phaser, S::Delay, S::Chorus, S::Reverb}},
    {"Dly > Pha > Cho > Rev", {S::Delay, S::Phaser, S::Chorus, S::Reverb}},
    {"Pha > Rev > Cho > Dly", {S::Phaser, S::Reverb, S::Chorus, S::Delay}},
    {"Rev > Pha > Cho > Dly", {S::Reverb, S::Phaser, S::Chorus, S::Delay}},
    {"Dly > Rev > Cho > Pha", {S::Delay, S::Reverb, S::Chorus, S::Phaser}},
    {"Rev > Dly > Cho > Pha", {S::Reverb, S::Delay, S::Chorus, S::Phaser}},
    {"Pha > Dly > Rev > Cho", {S::Phaser, S::Delay, S::Reverb, S::Chorus}},
    {"Dly > Pha > Rev > Cho", {S::Delay, S::Phaser, S::Reverb, S::Chorus}},
    {"Pha > Rev > Dly > Cho", {S::Phaser, S::Reverb, S::Delay, S::Chorus}},
    {"Rev > Pha > Dly > Cho", {S::Reverb, S::Phaser, S::Delay, S::Chorus}},
    {"Dly > Rev > Pha > Cho", {S::Delay, S::Reverb, S::Phaser, S::Chorus}},
    {"Rev > Dly > Pha > Cho", {S::Reverb, S::Delay, S::Phaser, S::Chorus}},
};

const OrderRow& RowOf(int32_t fxConfig) {
    return kOrders[fxConfig >= 0 && fxConfig < 24 ? fxConfig : 0];
}

bool AnyNonZero(const float (&pair)[4]) {
    return pair[0] != 0.0f || pair[1] != 0.0f || pair[2] != 0.0f || pair[3] != 0.0f;
}
bool AnyNonZero(const int32_t (&pair)[4]) {
    return pair[0] != 0 || pair[1] != 0 || pair[2] != 0 || pair[3] != 0;
}

struct Stage {
    void* State = nullptr;
    XFxRoutine Control = EmptyFxRoutine;
    XFxRoutine Process = EmptyFxRoutine;
    XFxQuietRoutine Quiet = nullptr;
    XFxRunRoutine Run = nullptr;
};

// The run form goes with the effect's own sample routine only: a routine installed in its place
// runs sample by sample.
Stage Active(void* state, XFxRoutineId control, XFxRoutineId process, XFxQuietRoutine quiet, XFxRoutine own,
             XFxRunRoutine run) {
    const XFxRoutine p = FxRoutine(process);
    return {state, FxRoutine(control), p, quiet, p == own ? run : nullptr};
}

// The delay's mixing matrix (rows of four), k = 0.71424925.
void FillDelayMatrix(const XPatch& p, float (&out)[4][4]) {
    const float k = std::bit_cast<float>(0x3F36D90Au);
    const bool main = p.MatrixDelay != 0, aux = p.AuxMatrixDelay != 0;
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

template <class T>
void Replace(T*& object, XPatch& p) {
    delete object;
    object = nullptr;
    object = T::Create(&p);
}

// An object built anew in place keeps its lines where they are long enough: a rate change or a
// part's reset then takes and frees nothing. One that fails is gone, as a failed Create leaves it.
template <class T>
void Rebuild(T*& object, XPatch& p) {
    if (!object) {
        object = T::Create(&p);
        return;
    }
    try {
        object->Rebuild();
    } catch (...) {
        delete object;
        object = nullptr;
        throw;
    }
}

template <class T>
void Drop(T*& object) {
    delete object;
    object = nullptr;
}

// No chain slot may name a block while the objects are rebuilt or replaced.
void DetachEffectChain(XPatch& p) {
    XFxChain& chain = p.DspSlots.FxChain;
    for (int i = 0; i < 4; ++i) {
        chain.State[i] = nullptr;
        chain.Control[i] = EmptyFxRoutine;
        chain.Process[i] = EmptyFxRoutine;
        chain.Quiet[i] = nullptr;
        chain.Run[i] = nullptr;
    }
    chain.Sweep = nullptr;
    p.PhaserState = nullptr;
}

} // namespace

const XFxOrder& EffectOrder(int32_t fxConfig) {
    return RowOf(fxConfig).Order;
}

const char* EffectOrderName(int32_t fxConfig) {
    return RowOf(fxConfig).Name;
}

XFxChainChoice ComposeEffectChain(const XPatch& p) {
    XFxChainChoice choice{};
    std::copy(&p.Derived.DelayMatrix[0][0], &p.Derived.DelayMatrix[0][0] + 16, &choice.DelayMatrix[0][0]);
    Stage stages[4]; // by XFxStage
    // A stage runs only with its lines (TakeEffectLines takes them before a chain is composed).
    const bool chorus = p.Chorus && AnyNonZero(p.ChorusWet) && p.Chorus->LinesFit();
    const bool delay = p.Delay && AnyNonZero(p.DelayWet) && p.Delay->LinesFit();
    const bool reverb = p.Reverb && AnyNonZero(p.ReverbWet) && p.Reverb->LinesFit();
    const bool phaser = p.Phaser && AnyNonZero(p.PhaserWet);
    if (chorus)
        stages[int(S::Chorus)] = Active(p.Chorus->Block(), XFxRoutineId::ChorusControl,
                                        XFxRoutineId::ChorusProcess, ChorusQuiet, ChorusProcess, ChorusRun);
    if (delay) {
        const bool matrix = p.MatrixDelay != 0 || p.AuxMatrixDelay != 0;
        FillDelayMatrix(p, choice.DelayMatrix);
        stages[int(S::Delay)] =
            matrix ? Active(p.Delay->Block(), XFxRoutineId::DelayControl, XFxRoutineId::DelayProcessMatrix,
                            DelayQuiet, DelayProcessMatrix, DelayRunMatrix)
                   : Active(p.Delay->Block(), XFxRoutineId::DelayControl, XFxRoutineId::DelayProcess,
                            DelayQuiet, DelayProcess, DelayRun);
    }
    if (reverb)
        stages[int(S::Reverb)] =
            p.MatrixReverb < 16
                ? Active(p.Reverb->NetworkBlock(), XFxRoutineId::ReverbControl,
                         XFxRoutineId::ReverbProcessMatrix, ReverbQuiet, ReverbProcessMatrix, ReverbRunMatrix)
                : Active(p.Reverb->NetworkBlock(), XFxRoutineId::ReverbControl, XFxRoutineId::ReverbProcess,
                         ReverbQuiet, ReverbProcess, ReverbRun);
    XFxRunRoutine sweep = nullptr;
    if (phaser) {
        stages[int(S::Phaser)] = Active(p.Phaser->Block(), XFxRoutineId::PhaserControl,
                                        XFxRoutineId::PhaserProcess, PhaserQuiet, PhaserProcess, PhaserRun);
        sweep = PhaserSweep;
    } else if (p.Phaser &&
               ((delay && AnyNonZero(p.PhaserFlanger)) || (reverb && AnyNonZero(p.PhaserReverbMod)))) {
        // The delay's flanger and the reverb's modulation read the phaser's LFOs.
        stages[int(S::Phaser)] =
            Active(p.Phaser->Block(), XFxRoutineId::PhaserLfoControl, XFxRoutineId::PhaserLfoProcess, nullptr,
                   PhaserLfoProcess, PhaserLfoRun);
        sweep = PhaserLfoSweep;
    }
    // Sample by sample, the phaser's own routine steps its LFO.
    if (!stages[int(S::Phaser)].Run) sweep = nullptr;
    choice.Chain.Sweep = sweep;
    const XFxOrder& order = EffectOrder(p.FXConfig);
    for (int position = 0; position < 4; ++position) {
        const Stage& s = stages[int(order[position])];
        choice.Chain.State[position] = s.State;
        choice.Chain.Control[position] = s.Control;
        choice.Chain.Process[position] = s.Process;
        choice.Chain.Quiet[position] = s.Quiet;
        choice.Chain.Run[position] = s.Run;
    }
    return choice;
}

bool EffectChainInstalled(const XPatch& p, const XFxChainChoice& choice) {
    const XFxChain& chain = p.DspSlots.FxChain;
    for (int i = 0; i < 4; ++i)
        if (chain.State[i] != choice.Chain.State[i] || chain.Control[i] != choice.Chain.Control[i] ||
            chain.Process[i] != choice.Chain.Process[i] || chain.Quiet[i] != choice.Chain.Quiet[i] ||
            chain.Run[i] != choice.Chain.Run[i])
            return false;
    if (chain.Sweep != choice.Chain.Sweep) return false;
    return std::equal(&choice.DelayMatrix[0][0], &choice.DelayMatrix[0][0] + 16,
                      &p.Derived.DelayMatrix[0][0]);
}

void InstallEffectChain(XPatch& p, const XFxChainChoice& choice) {
    std::copy(&choice.DelayMatrix[0][0], &choice.DelayMatrix[0][0] + 16, &p.Derived.DelayMatrix[0][0]);
    p.DspSlots.FxChain = choice.Chain;
    // A stage new to the chain may hold a tail: the part asks the effects again before it rests.
    p.Render.FxClear.store(0, std::memory_order_relaxed);
}

void SelectEffectChain(XPatch& p) {
    TakeEffectLines(p);
    InstallEffectChain(p, ComposeEffectChain(p));
}

bool EffectsBuiltForRate(const XPatch& p) {
    const float rate = fx::EffectRate(p);
    return p.Chorus && p.Delay && p.Phaser && p.Reverb && p.Chorus->LinesFit() && p.Delay->LinesFit() &&
           p.Reverb->LinesFit() && p.Chorus->BuiltRate() == rate && p.Delay->BuiltRate() == rate &&
           p.Reverb->BuiltRate() == rate;
}

void CreatePatchEffects(XPatch& p, bool recreate) {
    // Effects sized for another effect rate (an oversampling or undersampling edit, a new sample
    // rate since they were built) are built anew.
    const bool fit = EffectsBuiltForRate(p);
    if (recreate || !fit || !p.Phaser) {
        DetachEffectChain(p);
        int built = 0;
        try {
            Rebuild(p.Chorus, p);
            ++built;
            Rebuild(p.Delay, p);
            ++built;
            Replace(p.Phaser, p);
            ++built;
            Rebuild(p.Reverb, p);
        } catch (...) {
            // As when every object is made anew: those after the one that failed are gone too.
            if (built < 2) Drop(p.Delay);
            if (built < 3) Drop(p.Phaser);
            Drop(p.Reverb);
            throw;
        }
    }
    p.Chorus->UpdateParams();
    p.PhaserState = p.Phaser->Block();
    p.Delay->UpdateParams();
    p.Phaser->UpdateDamping();
    p.Phaser->UpdateParams();
    p.Phaser->RestartLfo(p.PhaserStartPhase);
    p.Reverb->UpdateParams();
    p.Reverb->UpdateTimeverb();
    SelectEffectChain(p);
}

bool EffectLinesTaken(const XPatch& p) {
    return (!p.Chorus || p.Chorus->LinesFit()) && (!p.Delay || p.Delay->LinesFit()) &&
           (!p.Reverb || p.Reverb->LinesFit());
}

void TakeEffectLines(XPatch& p) {
    if (p.Chorus && !p.Chorus->LinesFit()) {
        p.Chorus->AllocBuffers();
        p.Chorus->UpdateParams();
    }
    if (p.Delay && !p.Delay->LinesFit()) {
        p.Delay->AllocBuffers();
        p.Delay->UpdateParams();
    }
    if (p.Reverb) p.Reverb->TakeLines();
}

void FitPatchEffects(XPatch& p) {
    if (!p.Chorus || !p.Delay || !p.Phaser || !p.Reverb) return;
    if (p.Chorus->LinesFit() && p.Delay->LinesFit() && p.Reverb->LinesFit()) return;
    const float rate = fx::EffectRate(p);
    if (p.Chorus->BuiltRate() == rate && p.Delay->BuiltRate() == rate && p.Reverb->BuiltRate() == rate) {
        // Only lines are missing (an effect switched on, a longer delay): the others ring on.
        SelectEffectChain(p);
        return;
    }
    CreatePatchEffects(p, true);
}

void ClearPatchEffects(XPatch& p) {
    if (p.Chorus) p.Chorus->ClearSignal();
    if (p.Delay) p.Delay->ClearSignal();
    if (p.Phaser) p.Phaser->Reset();
    if (p.Reverb) p.Reverb->ClearSignal();
    p.Render.FxClear.store(0, std::memory_order_relaxed);
}

void ReleasePatchEffects(XPatch& p) {
    DetachEffectChain(p);
    Drop(p.Chorus);
    Drop(p.Delay);
    Drop(p.Phaser);
    Drop(p.Reverb);
}

} // namespace mv
