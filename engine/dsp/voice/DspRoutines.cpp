/*
 * Keeps one process-wide table of DSP routines and answers lookups by id or by function pointer.
 * Slots start out with callable placeholders, so a routine that is not installed can still be
 * called and has no effect. Install functions overwrite slots or register run forms beside them;
 * the run forms are found by comparing a pointer with what the table holds at that moment. Looking
 * up a slot that still has its placeholder leaves a note. Nothing here takes a lock, so installs
 * must not overlap with lookups on other threads.
 */
#include "engine/dsp/voice/DspRoutines.h"

#include "common/InstallNotes.h"
#include "engine/dsp/voice/VoiceEngine.h"

namespace mv {
namespace {

// The enumerators are pasted from the family column of the routine list, so a new family there
// needs an enumerator here and a case in Placeholder.
enum class XFamily : uint8_t { Oscillator, AuxOscillator, Kernel, Comb, Modifiers, Operator, Idle };

// This array and kNames expand the same list and are indexed by int(id), so the order of the list
// has to match the values of XRoutine.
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

// The effect ids' names until an effect's install names them.
#define MV_FX_SLOTS(s)                                                                                       \
    "Stage" #s "Routine0", "Stage" #s "Routine1", "Stage" #s "Routine2", "Stage" #s "Routine3"
// The stages and slots are written out by hand below, so other counts have to be reflected in the
// macro and its uses.
static_assert(kFxRoutineStages == 4 && kFxRoutineSlots == 4);
// Ordered by stage, then slot: index 5 is Stage1Routine1.
constexpr const char* kFxNames[kFxRoutineCount] = {MV_FX_SLOTS(0), MV_FX_SLOTS(1), MV_FX_SLOTS(2),
                                                   MV_FX_SLOTS(3)};
#undef MV_FX_SLOTS

// The index is the operation number.
constexpr const char* kOpNames[kModifierOpCount] = {
    "None",        "Operation1",  "Operation2",  "Operation3",  "Operation4",  "Operation5",  "Operation6",
    "Operation7",  "Operation8",  "Operation9",  "Operation10", "Operation11", "Operation12", "Operation13",
    "Operation14", "Operation15", "Operation16", "Operation17", "Operation18", "Operation19", "Operation20",
    "Operation21", "Operation22", "Operation23", "Operation24", "Operation25",
};

// Names asked for while they still hold their placeholder.
constinit XInstallNotes<kRoutineCount> routineNotes = MakeInstallNotes("Routines", kNames);
constinit XInstallNotes<kFxRoutineCount> fxNotes = MakeInstallNotes("FxRoutines", kFxNames);
// The effect ids an install named; written at start-up, before any engine renders.
constinit bool fxNamed[kFxRoutineCount] = {};
constinit XInstallNotes<kModifierOpCount> opNotes = MakeInstallNotes("ModifierOps", kOpNames);

// The family's placeholder, which doubles as the mark of an empty slot: lookups compare a slot
// with it to tell whether anything was installed. It indexes kFamilies unchecked, so callers must
// pass a valid id.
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
    // The idle oscillator differs from its family's placeholder, so it counts as installed from
    // the start.
    return id == XRoutine::VoiceIdleOscillate ? VoiceIdleOscillate : Placeholder(id);
}

// Zeroing the counts is enough to empty the lists, since entries past a count are not read. Notes,
// effect names and the dropped count live outside the table and survive a reset.
void ResetTable(XRoutineTable& t) {
    t.ChainCount = 0;
    t.KernelRunCount = 0;
    t.GeneratorRunCount = 0;
    t.GroupControlCount = 0;
    for (int i = 0; i < kRoutineCount; ++i) t.Voice[i] = Builtin(XRoutine(i));
    for (XFxRoutine& r : t.Fx) r = PendingEffect;
    // Operation 0 gets a real routine rather than the pending one, so it is not noted as
    // uninstalled.
    t.Ops[0] = EmptyModifierOp;
    for (int i = 1; i < kModifierOpCount; ++i) t.Ops[i] = PendingModifierOp;
}

XRoutineTable& registry() {
    // Built on the first call, so an install that runs during static initialisation already finds
    // a filled table.
    static XRoutineTable t = [] {
        XRoutineTable fresh;
        ResetTable(fresh);
        return fresh;
    }();
    return t;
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
// Passes the first operand through: inputs 0.5 and 0.2 give 0.5.
float PendingModifierOp(float a, float) {
    return a;
}

// An id out of range gives a callable empty routine and leaves no note. A placeholder is noted but
// still returned, so the caller can use the result either way.
XVoiceRoutine Routine(XRoutine id) {
    const int i = int(id);
    if (i < 0 || i >= kRoutineCount) return EmptyVoiceRoutine;
    const XVoiceRoutine r = registry().Voice[i];
    if (r == Placeholder(id)) NoteUninstalled(routineNotes[i]);
    return r;
}

XFxRoutine FxRoutine(XFxRoutineId id) {
    const int i = int(id);
    if (i < 0 || i >= kFxRoutineCount) return EmptyFxRoutine;
    const XFxRoutine r = registry().Fx[i];
    if (r == PendingEffect) NoteUninstalled(fxNotes[i]);
    return r;
}

XModifierOp ModifierOp(int32_t operation) {
    if (operation < 0 || operation >= kModifierOpCount) return EmptyModifierOp;
    const XModifierOp op = registry().Ops[operation];
    if (op == PendingModifierOp) NoteUninstalled(opNotes[operation]);
    return op;
}

// Goes by the table as it stands now, whether or not a routine was ever looked up.
void ListMissingRoutines(std::vector<std::string>& missing) {
    const XRoutineTable& r = registry();
    for (int i = 0; i < kRoutineCount; ++i)
        ListIfMissing(r.Voice[i] != Placeholder(XRoutine(i)), routineNotes[i], missing);
    // Effect ids that no install has named are passed over. One that was named but has no routine
    // is still checked.
    for (int i = 0; i < kFxRoutineCount; ++i)
        if (fxNamed[i]) ListIfMissing(r.Fx[i] != PendingEffect, fxNotes[i], missing);
    for (int i = 1; i < kModifierOpCount; ++i)
        ListIfMissing(r.Ops[i] != PendingModifierOp, opNotes[i], missing);
}

const char* RoutineName(XRoutine id) {
    const int i = int(id);
    return i >= 0 && i < kRoutineCount ? kNames[i] : "";
}

// The three ids together are the key. A repeated install replaces the whole entry, so passing null
// for a run form removes the earlier one.
void InstallChainStep(XRoutine osc, XRoutine auxOsc, XRoutine kernel, XVoiceRoutine step, XChainRun run,
                      XChainPairRun pairRun, XChainPackedRun packedRun) {
    XRoutineTable& r = registry();
    for (int i = 0; i < r.ChainCount; ++i)
        if (r.Chains[i].Osc == osc && r.Chains[i].AuxOsc == auxOsc && r.Chains[i].Kernel == kernel) {
            r.Chains[i].Step = step;
            r.Chains[i].Run = run;
            r.Chains[i].PairRun = pairRun;
            r.Chains[i].PackedRun = packedRun;
            return;
        }
    if (r.ChainCount < XRoutineTable::kMaxChainSteps)
        r.Chains[r.ChainCount++] = {osc, auxOsc, kernel, step, run, pairRun, packedRun};
}

// Finds the combined step for three slots, which must all hold what the table has for the ids of
// one entry. The comparison uses the current table, so a slot filled before a routine was replaced
// no longer matches.
XVoiceRoutine ChainStepFor(XVoiceRoutine osc, XVoiceRoutine auxOsc, XVoiceRoutine kernel) {
    const XRoutineTable& r = registry();
    // A placeholder in a slot is not the routine the step inlines, even where the name holds it.
    auto holds = [&](XRoutine id, XVoiceRoutine slot) {
        return slot == r.Voice[int(id)] && slot != Placeholder(id);
    };
    for (int i = 0; i < r.ChainCount; ++i) {
        const XRoutineTable::ChainStep& c = r.Chains[i];
        // An entry whose Step is null is skipped, and the search goes on.
        if (c.Step && holds(c.Osc, osc) && holds(c.AuxOsc, auxOsc) && holds(c.Kernel, kernel)) return c.Step;
    }
    return nullptr;
}

// A null step ends the loop at once; otherwise it would match an entry installed without a step.
// If several entries share a step, the first one decides.
XChainRun ChainRunFor(XVoiceRoutine step) {
    const XRoutineTable& r = registry();
    for (int i = 0; step && i < r.ChainCount; ++i)
        if (r.Chains[i].Step == step) return r.Chains[i].Run;
    return nullptr;
}

XChainPairRun ChainPairRunFor(XVoiceRoutine step) {
    const XRoutineTable& r = registry();
    for (int i = 0; step && i < r.ChainCount; ++i)
        if (r.Chains[i].Step == step) return r.Chains[i].PairRun;
    return nullptr;
}

XChainPackedRun ChainPackedRunFor(XVoiceRoutine step) {
    const XRoutineTable& r = registry();
    for (int i = 0; step && i < r.ChainCount; ++i)
        if (r.Chains[i].Step == step) return r.Chains[i].PackedRun;
    return nullptr;
}

// Keyed by the kernel alone, for use with any oscillators; a repeated install replaces both forms.
void InstallKernelRun(XRoutine kernel, XChainRun run, XChainPackedRun packedRun) {
    XRoutineTable& r = registry();
    for (int i = 0; i < r.KernelRunCount; ++i)
        if (r.KernelRuns[i].Kernel == kernel) {
            r.KernelRuns[i].Run = run;
            r.KernelRuns[i].PackedRun = packedRun;
            return;
        }
    if (r.KernelRunCount < XRoutineTable::kMaxKernelRuns)
        r.KernelRuns[r.KernelRunCount++] = {kernel, run, packedRun};
}

namespace {
// Resolves a routine pointer to its entry through the id's current slot. The result points into
// the table, so it is meant for immediate use and not for keeping across installs or a reset.
const XRoutineTable::KernelRun* KernelRunEntry(XVoiceRoutine kernel) {
    const XRoutineTable& r = registry();
    for (int i = 0; kernel && i < r.KernelRunCount; ++i) {
        const XRoutine id = r.KernelRuns[i].Kernel;
        // Ids of one family share a placeholder, so without the second test a pending kernel would
        // match the entry of another pending kernel.
        if (kernel == r.Voice[int(id)] && kernel != Placeholder(id)) return &r.KernelRuns[i];
    }
    return nullptr;
}
} // namespace

XChainRun KernelRunFor(XVoiceRoutine kernel) {
    const XRoutineTable::KernelRun* e = KernelRunEntry(kernel);
    return e ? e->Run : nullptr;
}

XChainPackedRun KernelPackedRunFor(XVoiceRoutine kernel) {
    const XRoutineTable::KernelRun* e = KernelRunEntry(kernel);
    return e ? e->PackedRun : nullptr;
}

// A run form that finds its table full would quietly leave its mode on the per-step path; the
// count lets a test see that the tables' sizes keep up with the forms installed.
static int droppedInstalls = 0;

// Shares its entry with InstallGeneratorPackedRun, and the two may come in either order: an
// existing entry keeps its PackedRun here.
void InstallGeneratorRun(XRoutine render, XGeneratorRun run, XGeneratorGroupRun groupRun) {
    XRoutineTable& r = registry();
    for (int i = 0; i < r.GeneratorRunCount; ++i)
        if (r.GeneratorRuns[i].Render == render) {
            r.GeneratorRuns[i].Run = run;
            r.GeneratorRuns[i].GroupRun = groupRun;
            return;
        }
    if (r.GeneratorRunCount < XRoutineTable::kMaxGeneratorRuns)
        r.GeneratorRuns[r.GeneratorRunCount++] = {render, run, groupRun, nullptr};
    else
        ++droppedInstalls;
}

void InstallGeneratorPackedRun(XRoutine render, XGeneratorPackedRun packed) {
    XRoutineTable& r = registry();
    for (int i = 0; i < r.GeneratorRunCount; ++i)
        if (r.GeneratorRuns[i].Render == render) {
            r.GeneratorRuns[i].PackedRun = packed;
            return;
        }
    // Arriving first, the packed form waits in an entry without a run form, and
    // GeneratorPackedRunFor gives null until InstallGeneratorRun fills it in.
    if (r.GeneratorRunCount < XRoutineTable::kMaxGeneratorRuns)
        r.GeneratorRuns[r.GeneratorRunCount++] = {render, nullptr, nullptr, packed};
    else
        ++droppedInstalls;
}

namespace {
const XRoutineTable::GeneratorRun* GeneratorRunEntry(XVoiceRoutine render) {
    const XRoutineTable& r = registry();
    for (int i = 0; render && i < r.GeneratorRunCount; ++i) {
        const XRoutine id = r.GeneratorRuns[i].Render;
        // The same placeholder test as for kernels: one pending generator must not pick up the run
        // of another.
        if (render == r.Voice[int(id)] && render != Placeholder(id)) return &r.GeneratorRuns[i];
    }
    return nullptr;
}
} // namespace

XGeneratorRun GeneratorRunFor(XVoiceRoutine render) {
    const XRoutineTable::GeneratorRun* e = GeneratorRunEntry(render);
    return e ? e->Run : nullptr;
}

XGeneratorGroupRun GeneratorGroupRunFor(XVoiceRoutine render) {
    const XRoutineTable::GeneratorRun* e = GeneratorRunEntry(render);
    return e ? e->GroupRun : nullptr;
}

XGeneratorPackedRun GeneratorPackedRunFor(XVoiceRoutine render) {
    const XRoutineTable::GeneratorRun* e = GeneratorRunEntry(render);
    // A packed form serves only beside the run form it packs.
    return e && e->Run ? e->PackedRun : nullptr;
}

// A null routine uninstalls: the slot returns to its starting content. Pointers already copied out
// of the table are not changed.
void InstallRoutine(XRoutine id, XVoiceRoutine routine) {
    const int i = int(id);
    if (i < 0 || i >= kRoutineCount) return;
    registry().Voice[i] = routine ? routine : Builtin(id);
}

void InstallFxRoutine(XFxRoutineId id, XFxRoutine routine, const char* name) {
    const int i = int(id);
    if (i < 0 || i >= kFxRoutineCount) return;
    registry().Fx[i] = routine ? routine : PendingEffect;
    // A null name keeps the earlier one, so a routine can be swapped without renaming its id.
    if (name != nullptr) {
        fxNotes[i].Entry = name;
        fxNamed[i] = true;
    }
}

void InstallModifierOp(int32_t operation, XModifierOp op) {
    if (operation <= 0 || operation >= kModifierOpCount) return; // None stays None
    registry().Ops[operation] = op ? op : PendingModifierOp;
}

void InstallGroupControl(XRoutine control, XGroupControl group) {
    XRoutineTable& r = registry();
    for (int i = 0; i < r.GroupControlCount; ++i)
        if (r.GroupControls[i].Control == control) {
            r.GroupControls[i].Group = group;
            return;
        }
    if (r.GroupControlCount < XRoutineTable::kMaxGroupControls)
        r.GroupControls[r.GroupControlCount++] = {control, group};
    else
        ++droppedInstalls;
}

// Counts since the program started; ResetRoutines does not clear it.
int DroppedRoutineInstalls() {
    return droppedInstalls;
}

// Null means the control has no group form or is still a placeholder.
XGroupControl GroupControlFor(XVoiceRoutine control) {
    const XRoutineTable& r = registry();
    for (int i = 0; control && i < r.GroupControlCount; ++i) {
        const XRoutine id = r.GroupControls[i].Control;
        if (control == r.Voice[int(id)] && control != Placeholder(id)) return r.GroupControls[i].Group;
    }
    return nullptr;
}

void ResetRoutines() {
    ResetTable(registry());
}

// Returns a copy, so a caller can save the table, install other routines and put the saved state
// back with InstallRoutines.
XRoutineTable InstalledRoutines() {
    return registry();
}

void InstallRoutines(const XRoutineTable& table) {
    registry() = table;
}

// Sets six slots and leaves the others alone. Going through Routine means a default that is not
// installed gets noted. The slots hold copies of the pointers, so after a later install they have
// to be filled again to pick it up.
void FillDefaultSlots(XDspSlots& s) {
    s.AuxOscRender = Routine(XRoutine::AuxOscSawWaveRender);
    s.AuxOscControl = Routine(XRoutine::AuxOscSawWaveControl);
    s.Kernel = Routine(XRoutine::VoiceKernelFilterA);
    s.Comb = Routine(XRoutine::CombRender4);
    s.OscStart = Routine(XRoutine::OscBasicStart);
    s.AuxOscStart = Routine(XRoutine::AuxOscBasicStart);
}

} // namespace mv
