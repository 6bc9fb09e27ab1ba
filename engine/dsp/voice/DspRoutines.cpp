#include "engine/dsp/voice/DspRoutines.h"

#include "common/InstallNotes.h"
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

constexpr const char* kFxNames[kFxRoutineCount] = {
    "ChorusProcess", "ChorusControl", "DelayProcess",        "DelayProcessMatrix",
    "DelayControl",  "ReverbProcess", "ReverbProcessMatrix", "ReverbControl",
    "PhaserProcess", "PhaserControl", "PhaserLfoProcess",    "PhaserLfoControl",
};

constexpr const char* kOpNames[kModifierOpCount] = {
    "None",        "Operation1",  "Operation2",  "Operation3",  "Operation4",  "Operation5",  "Operation6",
    "Operation7",  "Operation8",  "Operation9",  "Operation10", "Operation11", "Operation12", "Operation13",
    "Operation14", "Operation15", "Operation16", "Operation17", "Operation18", "Operation19", "Operation20",
    "Operation21", "Operation22", "Operation23", "Operation24", "Operation25",
};

// Names asked for while they still hold their placeholder.
constinit XInstallNotes<kRoutineCount> routineNotes = MakeInstallNotes("Routines", kNames);
constinit XInstallNotes<kFxRoutineCount> fxNotes = MakeInstallNotes("FxRoutines", kFxNames);
constinit XInstallNotes<kModifierOpCount> opNotes = MakeInstallNotes("ModifierOps", kOpNames);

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

struct ChainStep {
    XRoutine Osc, AuxOsc, Kernel;
    XVoiceRoutine Step;
    XChainRun Run;
};
constexpr int kMaxChainSteps = 4;

struct Registry {
    XVoiceRoutine voice[kRoutineCount];
    XFxRoutine fx[kFxRoutineCount];
    XModifierOp ops[kModifierOpCount];
    ChainStep chains[kMaxChainSteps];
    int chainCount;

    Registry() { reset(); }
    void reset() {
        chainCount = 0;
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
    if (i < 0 || i >= kRoutineCount) return EmptyVoiceRoutine;
    const XVoiceRoutine r = registry().voice[i];
    if (r == Placeholder(id)) NoteUninstalled(routineNotes[i]);
    return r;
}

XFxRoutine FxRoutine(XFxRoutineId id) {
    const int i = int(id);
    if (i < 0 || i >= kFxRoutineCount) return EmptyFxRoutine;
    const XFxRoutine r = registry().fx[i];
    if (r == PendingEffect) NoteUninstalled(fxNotes[i]);
    return r;
}

XModifierOp ModifierOp(int32_t operation) {
    if (operation < 0 || operation >= kModifierOpCount) return EmptyModifierOp;
    const XModifierOp op = registry().ops[operation];
    if (op == PendingModifierOp) NoteUninstalled(opNotes[operation]);
    return op;
}

void ListMissingRoutines(std::vector<std::string>& missing) {
    const Registry& r = registry();
    for (int i = 0; i < kRoutineCount; ++i)
        ListIfMissing(r.voice[i] != Placeholder(XRoutine(i)), routineNotes[i], missing);
    for (int i = 0; i < kFxRoutineCount; ++i) ListIfMissing(r.fx[i] != PendingEffect, fxNotes[i], missing);
    for (int i = 1; i < kModifierOpCount; ++i)
        ListIfMissing(r.ops[i] != PendingModifierOp, opNotes[i], missing);
}

const char* RoutineName(XRoutine id) {
    const int i = int(id);
    return i >= 0 && i < kRoutineCount ? kNames[i] : "";
}

void InstallChainStep(XRoutine osc, XRoutine auxOsc, XRoutine kernel, XVoiceRoutine step, XChainRun run) {
    Registry& r = registry();
    for (int i = 0; i < r.chainCount; ++i)
        if (r.chains[i].Osc == osc && r.chains[i].AuxOsc == auxOsc && r.chains[i].Kernel == kernel) {
            r.chains[i].Step = step;
            r.chains[i].Run = run;
            return;
        }
    if (r.chainCount < kMaxChainSteps) r.chains[r.chainCount++] = {osc, auxOsc, kernel, step, run};
}

XVoiceRoutine ChainStepFor(XVoiceRoutine osc, XVoiceRoutine auxOsc, XVoiceRoutine kernel) {
    const Registry& r = registry();
    // A placeholder in a slot is not the routine the step inlines, even where the name holds it.
    auto holds = [&](XRoutine id, XVoiceRoutine slot) {
        return slot == r.voice[int(id)] && slot != Placeholder(id);
    };
    for (int i = 0; i < r.chainCount; ++i) {
        const ChainStep& c = r.chains[i];
        if (c.Step && holds(c.Osc, osc) && holds(c.AuxOsc, auxOsc) && holds(c.Kernel, kernel)) return c.Step;
    }
    return nullptr;
}

XChainRun ChainRunFor(XVoiceRoutine step) {
    const Registry& r = registry();
    for (int i = 0; step && i < r.chainCount; ++i)
        if (r.chains[i].Step == step) return r.chains[i].Run;
    return nullptr;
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
