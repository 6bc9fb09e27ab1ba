#pragma once
// The voice engine's routines by name, as the patch preparation picks them into a part's routine
// slots (XDspSlots).
//
// How the slots work: a voice renders four module instances at once, one per lane of an SSE
// vector (lane n is module n of the patch: Osc 1..4, Filter 1..4 ...). The renderer never tests a
// patch's modes while it renders; it calls through the part's slots. Whenever a patch changes,
// PreparePatch maps each mode (OscMode, AuxOscMode, AuxFilterType, OperatorMode, the comb delays,
// the modifier operations, FXConfig ...) through its table to a routine name below and stores
// Routine(name) in the slot. A new mode adds a row to its selection table and, when it needs
// one, a name here; the module that implements a routine installs it under its name at start-up.
//
// Until a module lands, its names hold the family's silent placeholder (it renders nothing and
// leaves the voice as it is), so every slot always holds a callable routine and a later module
// replaces placeholders without touching the selection tables.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/patch/XDspSlots.h"

namespace mv {

enum class XRoutine : uint16_t {
#define MV_VOICE_ROUTINE(name, family) name,
#include "engine/dsp/voice/DspRoutineList.inc"
#undef MV_VOICE_ROUTINE
    Count
};
inline constexpr int kRoutineCount = int(XRoutine::Count);

// Effect-chain routines (process per effect sample, control per effect control tick). Each stage of
// the chain orders owns kFxRoutineSlots ids from stage * kFxRoutineSlots on; its effect's row names
// the routines it installs there, so this table names no effect.
inline constexpr int kFxRoutineStages = 4, kFxRoutineSlots = 4;
inline constexpr int kFxRoutineCount = kFxRoutineStages * kFxRoutineSlots;
enum class XFxRoutineId : uint8_t {};
constexpr XFxRoutineId FxRoutineIdOf(int stage, int slot) {
    return XFxRoutineId(stage * kFxRoutineSlots + slot);
}

// The modifier operations, indexed by ModifierOperation (entry 0 is None, EmptyModifierOp).
inline constexpr int kModifierOpCount = 26;

// The routine installed under a name; the family placeholder until a module installs its own.
XVoiceRoutine Routine(XRoutine id);
XFxRoutine FxRoutine(XFxRoutineId id);
XModifierOp ModifierOp(int32_t operation); // operations outside 0..25 act as None
const char* RoutineName(XRoutine id);

// Installing happens at start-up, before any engine prepares a patch. Null restores the
// placeholder.
void InstallRoutine(XRoutine id, XVoiceRoutine routine);
// A name given names the effect id from then on, in the log and in ListMissingRoutines.
void InstallFxRoutine(XFxRoutineId id, XFxRoutine routine, const char* name = nullptr);
void InstallModifierOp(int32_t operation, XModifierOp op);
// A chain step runs the named oscillator, aux oscillator and kernel routines in one call, the same
// code inline in the same order, so the voice step makes two calls fewer and keeps its pointers in
// registers. The voice plan takes it where its slots hold exactly these routines (installed, not
// placeholders) and nothing else generates.
// `run` (may be null) renders whole stretches of frames with the step's code for the patches it
// covers.
// `pairRun` (may be null) renders two voices' stretches at once, `packedRun` (may be null) up to
// four voices that each sound one lane.
void InstallChainStep(XRoutine osc, XRoutine auxOsc, XRoutine kernel, XVoiceRoutine step,
                      XChainRun run = nullptr, XChainPairRun pairRun = nullptr,
                      XChainPackedRun packedRun = nullptr);
// The chain step for these slot routines, or null.
XVoiceRoutine ChainStepFor(XVoiceRoutine osc, XVoiceRoutine auxOsc, XVoiceRoutine kernel);
// The run installed with a chain step, or null.
XChainRun ChainRunFor(XVoiceRoutine step);
// The pair run installed with a chain step, or null.
XChainPairRun ChainPairRunFor(XVoiceRoutine step);
// The packed run installed with a chain step, or null.
XChainPackedRun ChainPackedRunFor(XVoiceRoutine step);
// A kernel run renders whole stretches of frames for the named kernel routine, calling the plan's
// generators each step: the voice plan takes it where no chain step's run covers the slots.
// `packedRun` (may be null) renders up to four voices that each sound one lane, where every
// generator has a run form.
void InstallKernelRun(XRoutine kernel, XChainRun run, XChainPackedRun packedRun = nullptr);
// The run installed for this kernel routine (installed, not a placeholder), or null.
XChainRun KernelRunFor(XVoiceRoutine kernel);
// The packed run installed with it, or null.
XChainPackedRun KernelPackedRunFor(XVoiceRoutine kernel);
// A generator's run form (XGeneratorRun) for the named render routine, and its form for a group of
// voices (may be null).
void InstallGeneratorRun(XRoutine render, XGeneratorRun run, XGeneratorGroupRun groupRun = nullptr);
// The run form installed for this render routine (installed, not a placeholder), or null.
XGeneratorRun GeneratorRunFor(XVoiceRoutine render);
// The group form installed with it, or null.
XGeneratorGroupRun GeneratorGroupRunFor(XVoiceRoutine render);
// A generator's packed run form (XGeneratorPackedRun) beside its run form.
void InstallGeneratorPackedRun(XRoutine render, XGeneratorPackedRun packed);
// The packed run form installed for this render routine, or null.
XGeneratorPackedRun GeneratorPackedRunFor(XVoiceRoutine render);
// A control routine's group form (XGroupControl).
void InstallGroupControl(XRoutine control, XGroupControl group);
// The group form installed for this control routine (installed, not a placeholder), or null.
XGroupControl GroupControlFor(XVoiceRoutine control);
// Puts every name back to its placeholder and forgets the chain steps (tests).
void ResetRoutines();

// The whole table: what each name holds and the chain steps, in the order they were installed.
struct XRoutineTable {
    struct ChainStep {
        XRoutine Osc, AuxOsc, Kernel;
        XVoiceRoutine Step;
        XChainRun Run;
        XChainPairRun PairRun;
        XChainPackedRun PackedRun;
    };
    static constexpr int kMaxChainSteps = 4;
    struct KernelRun {
        XRoutine Kernel;
        XChainRun Run;
        XChainPackedRun PackedRun;
    };
    static constexpr int kMaxKernelRuns = 8;
    struct GeneratorRun {
        XRoutine Render;
        XGeneratorRun Run;
        XGeneratorGroupRun GroupRun;
        XGeneratorPackedRun PackedRun;
    };
    static constexpr int kMaxGeneratorRuns = 48;
    struct GroupControl {
        XRoutine Control;
        XGroupControl Group;
    };
    static constexpr int kMaxGroupControls = 8;

    XVoiceRoutine Voice[kRoutineCount];
    XFxRoutine Fx[kFxRoutineCount];
    XModifierOp Ops[kModifierOpCount];
    ChainStep Chains[kMaxChainSteps];
    int ChainCount;
    KernelRun KernelRuns[kMaxKernelRuns];
    int KernelRunCount;
    GeneratorRun GeneratorRuns[kMaxGeneratorRuns];
    int GeneratorRunCount;
    GroupControl GroupControls[kMaxGroupControls];
    int GroupControlCount;
};
// A copy of the table as installed now (reading it notes no placeholder), and putting such a copy
// back: whoever installs routines of its own for a while restores the process's afterwards.
XRoutineTable InstalledRoutines();
void InstallRoutines(const XRoutineTable& table);
// "Routines.<name>", "FxRoutines.<name>" and "ModifierOps.<name>" for every name that still holds
// its placeholder (of the effect ids, those an install named). Asking for such a name (Routine, FxRoutine,
// ModifierOp) notes it for the log.
void ListMissingRoutines(std::vector<std::string>& missing);

// The silent placeholders, one per family.
void PendingOscillator(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void PendingAuxOscillator(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void PendingKernel(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void PendingComb(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void PendingModifiers(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void PendingOperator(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void PendingIdle(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void PendingEffect(void* state, XPatch* patch); // leaves the stage sample as it is
float PendingModifierOp(float a, float b);      // returns a

// The slots a patch holds after InitPatch, from the routines installed now.
void FillDefaultSlots(XDspSlots& slots);

} // namespace mv
