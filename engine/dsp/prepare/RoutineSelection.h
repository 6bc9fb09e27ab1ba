#pragma once
// The selection tables: which routine each module mode puts into the part's routine slots. The
// tables map a mode to routine names (engine/dsp/DspRoutines.h); the Select functions store the
// routines installed under those names. Every value a patch can hold selects something defined:
// a mode without a row gives the empty routine and the basic start routine.
#include <cstdint>
#include <optional>

#include "engine/dsp/voice/DspRoutines.h"
#include "engine/patch/XPatch.h"

namespace mv {

// A slot's choice: a routine name, or none (the empty routine).
using XChoice = std::optional<XRoutine>;

struct XOscChoice {
    XChoice Render, Control, Start, Extra;
};

// By OscMode; hyperOversample 32 or more selects the Quant control routines of the hyper modes.
XOscChoice OscillatorChoice(int32_t oscMode, int32_t hyperOversample);
// By AuxOscMode (Extra is the kernel's per-sample aux routine of the morph mode).
XOscChoice AuxOscillatorChoice(int32_t auxOscMode, int32_t hyperOversample);
XChoice OscFmChoice(int32_t oscFmMode, int32_t oscMode);
XChoice AuxOscFmChoice(int32_t auxOscFmMode, int32_t auxOscMode);
XRoutine KernelChoice(int32_t auxFilterType);
// By the four modifier operations: the chain of the highest modifier in use.
XChoice ModifierChainChoice(const int32_t (&operations)[4]);
// By the comb delays of the four lanes (after PrepareCombDelays' lower limit).
XRoutine CombChoice(const float (&delays)[4]);

struct XOperatorChoice {
    XChoice Render, Control, Envelopes;
};
XOperatorChoice OperatorChoice(int32_t operatorMode, bool formantWave);

// The slot writers (run with the part locked).
void SelectOscillatorRoutines(XPatch& patch); // ends with SelectOscFMRoutine
void SelectOscFMRoutine(XPatch& patch);
void SelectAuxOscRoutines(XPatch& patch); // ends with SelectAuxOscFMRoutine
void SelectAuxOscFMRoutine(XPatch& patch);
void SelectKernel(XPatch& patch);
void SelectModifierRoutines(XPatch& patch); // the chain and the four operations
void SelectIdleRoutine(XPatch& patch);
// Raises comb delays between 0 and 0.001 to 0.001, picks the comb routine and derives each lane's
// delay in samples, bytes and last byte position.
void PrepareCombDelays(XPatch& patch);
// The formant waves and masks of both operator groups, then the operator routines.
void PrepareOperators(XPatch& patch);

} // namespace mv
