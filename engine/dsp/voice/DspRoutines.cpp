#include "engine/dsp/voice/DspRoutines.h"

#include "engine/dsp/voice/VoiceEngine.h"

namespace mv {
namespace {

enum class XFamily : uint8_t { Oscillator, AuxOscillator, Kernel, Comb, Modifiers, Operator, Idle };

constexpr XFamily kFamilies[kRoutineCount] = {
#define MV_VOICE_ROUTINE(name, family) XFamily::family,
#include "engine/dsp/voice/DspRoutineList.inc"
#undef MV_VOICE_ROUTINE
};

constexpr const char* kNames[kRoutineCount] = {
#define MV_VOICE_ROUTINE(name, family) #name,
#include "engine/dsp/voice/DspRoutineList.inc"
#undef MV_VOICE_ROUTINE
};

XVoiceRoutine Placeholder(XRoutine id) {
    switch (kFamilies[int(id)]) {
    case XFamily::Oscillator:
        return PendingOscillator;
    case XFamily::AuxOscillator:
        return PendingAuxOscillator;
    case XFamily::Kernel:
        return PendingKernel;
    case XFamily::Comb:
        return PendingComb;
    case XFamily::Modifiers:
        return PendingModifiers;
    case XFamily::Operator:
        return PendingOperator;
    case XFamily::Idle:
        break;
    }
    return PendingIdle;
}

// The routines that exist from the start.
XVoiceRoutine Builtin(XRoutine id) {
    return id == XRoutine::VoiceIdleOscillate ? VoiceIdleOscillate : Placeholder(id);
}

struct Registry {
    XVoiceRoutine voice[kRoutineCount];
    XFxRoutine fx[kFxRoutineCount];
    XModifierOp ops[kModifierOpCount];

    Registry() { reset(); }
    void reset() {
        for (int i = 0; i < kRoutineCount; ++i) voice[i] = Builtin(XRoutine(i));
        for (XFxRoutine& r : fx) r = PendingEffect;
        ops[0] = EmptyModifierOp;
        for (int i = 1; i < kModifierOpCount; ++i) ops[i] = PendingModifierOp;
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace

void PendingOscillator(XVoice*, XPatch*, XSynthGlobals*) {}
void PendingAuxOscillator(XVoice*, XPatch*, XSynthGlobals*) {}
void PendingKernel(XVoice*, XPatch*, XSynthGlobals*) {}
void PendingComb(XVoice*, XPatch*, XSynthGlobals*) {}
void PendingModifiers(XVoice*, XPatch*, XSynthGlobals*) {}
void PendingOperator(XVoice*, XPatch*, XSynthGlobals*) {}
void PendingIdle(XVoice*, XPatch*, XSynthGlobals*) {}
void PendingEffect(void*, XPatch*) {}
float PendingModifierOp(float a, float) {
    return a;
}

XVoiceRoutine Routine(XRoutine id) {
    const int i = int(id);
    return i >= 0 && i < kRoutineCount ? registry().voice[i] : EmptyVoiceRoutine;
}

XFxRoutine FxRoutine(XFxRoutineId id) {
    const int i = int(id);
    return i >= 0 && i < kFxRoutineCount ? registry().fx[i] : EmptyFxRoutine;
}

XModifierOp ModifierOp(int32_t operation) {
    return operation >= 0 && operation < kModifierOpCount ? registry().ops[operation] : EmptyModifierOp;
}

const char* RoutineName(XRoutine id) {
    const int i = int(id);
    return i >= 0 && i < kRoutineCount ? kNames[i] : "";
}

void InstallRoutine(XRoutine id, XVoiceRoutine routine) {
    const int i = int(id);
    if (i < 0 || i >= kRoutineCount) return;
    registry().voice[i] = routine ? routine : Builtin(id);
}

void InstallFxRoutine(XFxRoutineId id, XFxRoutine routine) {
    const int i = int(id);
    if (i < 0 || i >= kFxRoutineCount) return;
    registry().fx[i] = routine ? routine : PendingEffect;
}

void InstallModifierOp(int32_t operation, XModifierOp op) {
    if (operation <= 0 || operation >= kModifierOpCount) return; // None stays None
    registry().ops[operation] = op ? op : PendingModifierOp;
}

void ResetRoutines() {
    registry().reset();
}

void FillDefaultSlots(XDspSlots& s) {
    s.AuxOscRender = Routine(XRoutine::AuxOscSawWaveRender);
    s.AuxOscControl = Routine(XRoutine::AuxOscSawWaveControl);
    s.Kernel = Routine(XRoutine::VoiceKernelFilterA);
    s.Comb = Routine(XRoutine::CombRender4);
    s.OscStart = Routine(XRoutine::OscBasicStart);
    s.AuxOscStart = Routine(XRoutine::AuxOscBasicStart);
}

} // namespace mv
