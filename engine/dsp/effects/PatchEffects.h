#pragma once
// The part's effects and its effect chain: the effect table's four stages, whose routines and
// state blocks XDspSlots.FxChain holds in the order FXConfig chooses. Both run on the GUI thread
// with the part locked; the chain is read without a lock by the thread that renders the part.
#include <cstdint>

#include "engine/dsp/effects/EffectTable.h"
#include "engine/patch/XPatch.h"

namespace mv {

// With recreate (or when the part has none yet, or they were sized for another effect rate) builds
// the four effect objects anew (in place, keeping lines that are long enough: they are cleared as
// new ones are); then brings them up to date with the patch (their LFOs restarted) and selects
// the chain. A failed build leaves that object and those after it freed.
void CreatePatchEffects(XPatch& patch, bool recreate);
// True when the four effect objects exist and were sized for the part's effect rate now.
bool EffectsBuiltForRate(const XPatch& patch);
// Re-creates the effect objects when their lines are shorter than the part's effect rate now asks
// for (the rate rose through an oversampling or undersampling edit); otherwise leaves them.
// The rows' derived cells (XEffectRow::Derive).
void DerivePatchEffects(XPatch& p);
void FitPatchEffects(XPatch& p);
// Effects take their lines when they are switched on (a wet level not 0), not before: true when
// every effect that is on holds its lines; TakeEffectLines takes the missing ones (the part locked,
// off the audio thread, before the chain is composed: a stage without lines stays out of it).
bool EffectLinesTaken(const XPatch& patch);
void TakeEffectLines(XPatch& patch);
// Takes the missing lines only of effects the installed chain does not run: no renderer reads
// their objects until a chain with their stage is installed, so a control thread may take them
// without the part's lock while the part plays (the caller keeps every other preparer out).
void TakeIdleEffectLines(XPatch& patch);
// The editor's reset of every effect, in chain-stage order (the part locked, off the audio thread).
void ResetPatchEffects(XPatch& patch);
// Frees the four effect objects and clears the chain (the record's release).
void ReleasePatchEffects(XPatch& patch);
// Empties the four effects' lines and signal states in place, their settings kept: what the
// part's renderer may do (nothing taken or freed).
void ClearPatchEffects(XPatch& patch);
// Chooses each stage's routines and places the stages in FXConfig's order. A stage is active when
// its wet levels are not all 0 and its object exists; an inactive stage holds the empty routines
// and a null block. Takes the lines of an effect switched on first (off the audio thread).
void SelectEffectChain(XPatch& patch);

// The chain (and the delay's mixing matrix) SelectEffectChain would install, composed aside.
XFxChainChoice ComposeEffectChain(const XPatch& patch);
bool EffectChainInstalled(const XPatch& patch, const XFxChainChoice& choice);
// Installs a composed chain (the part locked).
void InstallEffectChain(XPatch& patch, const XFxChainChoice& choice);

} // namespace mv
