#pragma once
// What the oscillators' packed control ticks share besides the voices' gather (VoicePack): the
// preparation's lane-0 values in every lane, whether nothing hears a module's lanes past the first,
// and the group form over both.
#include <cstdint>

#include "engine/dsp/oscillators/VoicePack.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XPatch.h"
#include "platform/simd/Lanes.h"

namespace mv::osc {

// The preparation's lane-0 values in every lane (the patch's: LaneZeroCell, LaneZeroIntCell).
inline F4 Derived0(const float* lanes) {
    return F4(lanes[0]);
}
inline I4 IntDerived0(const int32_t* lanes) {
    return I4(lanes[0]);
}

// Whether nothing hears an oscillator's lanes past the first whatever its control step leaves
// there: `mute` (the module's mixer mute) mutes them and no other stage takes them (ring
// modulation, mixer modes, sync to or from them) - the patch's part, the same for every voice of a
// group - nor does a source read the voice's generator states (FM inputs and matrix sources mark
// kReadsRunState when bound), nor an operator input read an oscillator: where the part renders
// operators, each of their inputs reads an operator's output or FM sum or a cell that holds still
// (OpInputsHeld), as the render's packed oscillator runs ask.
inline bool PatchLeavesLaterLanesUnheard(const XPatch& p, const int32_t* mute) {
    const XPatchDerived& d = p.Derived;
    const I4 m = LoadLanesRelaxed(mute);
    return (M4(m == I4::Zero()).Lanes() & 0xE) == 0xE && LoadRelaxed(p.RingModMode) == 0 &&
           LoadRelaxed(p.MixerMode) == 0 && !d.OscSyncUsed && !d.AuxOscSyncUsed;
}
inline bool VoiceLeavesLaterLanesUnheard(const XVoice& v, bool operators) {
    return (v.Bind.ReadMarks & kReadsRunState) == 0 && (!operators || v.Bind.OpInputsHeld != 0);
}
inline bool OperatorsRendered(const XPatch& p) {
    return LoadRelaxed(p.OperatorMode) != 0;
}

// A control step's group form: `packed` on the voices whose later lanes nothing hears (one
// vector, two or more of them), `own` on each of the others.
template <void (*Own)(XVoice*, XPatch*, XSynthGlobals*), void (*Packed)(XVoice* const*, int, XPatch*)>
inline void GroupTick(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals,
                      const int32_t* mute) {
    XVoice* packed[4];
    int n = 0;
    const bool patchFits = count > 1 && PatchLeavesLaterLanesUnheard(*patch, mute);
    const bool operators = OperatorsRendered(*patch);
    for (int32_t i = 0; i < count; ++i) {
        if (patchFits && n < 4 && VoiceLeavesLaterLanesUnheard(*voices[i], operators))
            packed[n++] = voices[i];
        else
            Own(voices[i], patch, globals);
    }
    if (n == 1) Own(packed[0], patch, globals);
    if (n > 1) Packed(packed, n, patch);
}

} // namespace mv::osc
