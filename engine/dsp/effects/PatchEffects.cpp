#include "engine/dsp/effects/PatchEffects.h"

#include <algorithm>

#include "engine/dsp/effects/EffectLanes.h"

namespace mv {
namespace {

// No chain slot may name a block while the objects are rebuilt or replaced.
void DetachEffectChain(XPatch& p) {
    XFxChain& chain = p.DspSlots.FxChain;
    for (int i = 0; i < kFxStages; ++i) {
        chain.State[i] = nullptr;
        chain.Control[i] = EmptyFxRoutine;
        chain.Process[i] = EmptyFxRoutine;
        chain.Quiet[i] = nullptr;
        chain.Run[i] = nullptr;
    }
    chain.Sweep = nullptr;
    chain.SweepState = nullptr;
    chain.Idle = true;
}

bool EveryEffectExists(const XPatch& p) {
    for (const XEffectRow* row : EffectRows())
        if (!row->Exists(p)) return false;
    return true;
}

bool EveryEffectBuiltFor(const XPatch& p, float rate) {
    for (const XEffectRow* row : EffectRows())
        if (!row->BuiltFor(p, rate)) return false;
    return true;
}

// Whether the installed chain runs the effect's object (its block in a stage).
bool ChainRuns(const XPatch& p, const XEffectRow& row) {
    bool on[kFxStages] = {};
    on[row.Stage] = true;
    XFxChainChoice scratch{};
    const void* block = row.Choose(p, on, scratch).State;
    const XFxChain& chain = p.DspSlots.FxChain;
    for (int i = 0; i < kFxStages; ++i)
        if (block != nullptr && chain.State[i] == block) return true;
    return block != nullptr && chain.SweepState == block;
}

} // namespace

XFxChainChoice ComposeEffectChain(const XPatch& p) {
    XFxChainChoice choice{};
    std::copy(&p.Derived.DelayMatrix[0][0], &p.Derived.DelayMatrix[0][0] + 16, &choice.DelayMatrix[0][0]);
    // A stage runs only with its lines (TakeEffectLines takes them before a chain is composed).
    bool on[kFxStages] = {};
    for (const XEffectRow* row : EffectRows()) on[row->Stage] = row->On(p);
    XFxStageChoice stages[kFxStages]; // by XFxStage
    for (const XEffectRow* row : EffectRows()) stages[row->Stage] = row->Choose(p, on, choice);
    const XFxOrder& order = EffectOrder(p.FXConfig);
    for (int position = 0; position < kFxStages; ++position) {
        const XFxStageChoice& s = stages[int(order[position])];
        choice.Chain.State[position] = s.State;
        choice.Chain.Control[position] = s.Control;
        choice.Chain.Process[position] = s.Process;
        choice.Chain.Quiet[position] = s.Quiet;
        choice.Chain.Run[position] = s.Run;
    }
    bool idle = choice.Chain.Sweep == nullptr;
    for (int position = 0; position < kFxStages; ++position)
        idle = idle && !choice.Chain.Run[position] && choice.Chain.Process[position] == EmptyFxRoutine;
    choice.Chain.Idle = idle;
    return choice;
}

bool EffectChainInstalled(const XPatch& p, const XFxChainChoice& choice) {
    const XFxChain& chain = p.DspSlots.FxChain;
    for (int i = 0; i < kFxStages; ++i)
        if (chain.State[i] != choice.Chain.State[i] || chain.Control[i] != choice.Chain.Control[i] ||
            chain.Process[i] != choice.Chain.Process[i] || chain.Quiet[i] != choice.Chain.Quiet[i] ||
            chain.Run[i] != choice.Chain.Run[i])
            return false;
    if (chain.Sweep != choice.Chain.Sweep || chain.SweepState != choice.Chain.SweepState ||
        chain.Idle != choice.Chain.Idle)
        return false;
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
    return EveryEffectExists(p) && EffectLinesTaken(p) && EveryEffectBuiltFor(p, fx::EffectRate(p));
}

void CreatePatchEffects(XPatch& p, bool recreate) {
    // Effects sized for another effect rate (an oversampling or undersampling edit, a new sample
    // rate since they were built) are built anew.
    if (recreate || !EffectsBuiltForRate(p)) {
        DetachEffectChain(p);
        const auto rows = EffectRows();
        for (size_t i = 0; i < rows.size(); ++i) {
            try {
                rows[i]->Build(p);
            } catch (...) {
                // As when every object is made anew: those after the one that failed are gone too.
                for (size_t j = i + 1; j < rows.size(); ++j) rows[j]->Drop(p);
                throw;
            }
        }
    }
    for (const XEffectRow* row : EffectRows()) row->Update(p);
    SelectEffectChain(p);
}

bool EffectLinesTaken(const XPatch& p) {
    for (const XEffectRow* row : EffectRows())
        if (row->Exists(p) && !row->LinesFit(p)) return false;
    return true;
}

void TakeEffectLines(XPatch& p) {
    for (const XEffectRow* row : EffectRows())
        if (row->Exists(p) && !row->LinesFit(p)) row->TakeLines(p);
}

void TakeIdleEffectLines(XPatch& p) {
    for (const XEffectRow* row : EffectRows())
        if (row->Exists(p) && !row->LinesFit(p) && !ChainRuns(p, *row)) row->TakeLines(p);
}

void DerivePatchEffects(XPatch& p) {
    for (const XEffectRow* row : EffectRows())
        if (row->Derive) row->Derive(p);
}

void FitPatchEffects(XPatch& p) {
    if (!EveryEffectExists(p) || EffectLinesTaken(p)) return;
    if (EveryEffectBuiltFor(p, fx::EffectRate(p))) {
        // Only lines are missing (an effect switched on, a longer delay): the others ring on.
        SelectEffectChain(p);
        return;
    }
    CreatePatchEffects(p, true);
}

void ClearPatchEffects(XPatch& p) {
    for (const XEffectRow* row : EffectRows())
        if (row->Exists(p)) row->Clear(p);
    p.Render.FxClear.store(0, std::memory_order_relaxed);
}

void ResetPatchEffects(XPatch& p) {
    for (int stage = 0; stage < kFxStages; ++stage)
        for (const XEffectRow* row : EffectRows())
            if (row->Stage == stage && row->Exists(p)) row->Reset(p);
}

void ReleasePatchEffects(XPatch& p) {
    DetachEffectChain(p);
    for (const XEffectRow* row : EffectRows()) row->Drop(p);
}

} // namespace mv
