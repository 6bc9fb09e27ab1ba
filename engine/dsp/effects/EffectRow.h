#pragma once
// One effect of the part's chain as the chain's set-up sees it: how its object is built, brought
// up to date, cleared and freed, whether it is on and holds its lines, which routines it runs in
// the chain and which it installs under their names. Each effect defines its row at the end of
// its own file; EffectTable lists the rows, and the chain's set-up and the routine table walk that
// list instead of naming effects one by one.
#include <cstdint>
#include <span>

#include "common/RelaxedCells.h"
#include "engine/dsp/voice/DspRoutines.h"
#include "engine/patch/XDspSlots.h"

namespace mv {

struct XPatch;

inline constexpr int kFxStages = 4;

// The chain a set-up would install, composed aside without writing the record, so an editor can
// compare it with the installed one and take the part lock only to install a different one.
struct XFxChainChoice {
    XFxChain Chain;
    float DelayMatrix[4][4];
};

// A stage's block and routines; the default is an inactive stage.
struct XFxStageChoice {
    void* State = nullptr;
    XFxRoutine Control = EmptyFxRoutine;
    XFxRoutine Process = EmptyFxRoutine;
    XFxQuietRoutine Quiet = nullptr;
    XFxRunRoutine Run = nullptr;
};

// An active stage. The run form goes with the effect's own sample routine only: a routine
// installed in its place under the same name runs sample by sample.
inline XFxStageChoice ActiveStage(void* state, XFxRoutineId control, XFxRoutineId process,
                                  XFxQuietRoutine quiet, XFxRoutine own, XFxRunRoutine run) {
    const XFxRoutine p = FxRoutine(process);
    return {state, FxRoutine(control), p, quiet, p == own ? run : nullptr};
}

// A control thread composes a chain while a host's automation may store the cells.
inline bool AnyLaneSet(const float (&lanes)[4]) {
    return LoadRelaxed(lanes[0]) != 0.0f || LoadRelaxed(lanes[1]) != 0.0f || LoadRelaxed(lanes[2]) != 0.0f ||
           LoadRelaxed(lanes[3]) != 0.0f;
}
inline bool AnyLaneSet(const int32_t (&lanes)[4]) {
    return LoadRelaxed(lanes[0]) != 0 || LoadRelaxed(lanes[1]) != 0 || LoadRelaxed(lanes[2]) != 0 ||
           LoadRelaxed(lanes[3]) != 0;
}

// A pair block's first cell of each half copied into its mirror (main, its mirror, aux, its mirror).
template <class T>
void MirrorHalves(T (&pair)[4]) {
    StoreRelaxed(pair[1], LoadRelaxed(pair[0]));
    StoreRelaxed(pair[3], LoadRelaxed(pair[2]));
}

// An edit of the effect's own controls, as the editor runs it: with its window shown, and for host
// automation without one (Mirror before the preparation, Apply after it). The editor names it by
// the effect's stage and its index in the row's list, so the effect's edits need no line of their
// own in the editor's hook list.
inline constexpr int kMaxFxEdits = 12;
struct XFxEdit {
    const char* Name; // as the editor's messages name the hook
    // The cells the control writes copied into their mirrors (relaxed stores).
    void (*Mirror)(XPatch& p) = nullptr;
    // Derived cells and the effect's object brought up to date; each checks that its object exists.
    void (*Apply)(XPatch& p) = nullptr;
    bool Locked = false;        // Mirror and Apply replace what the renderer follows: under the part lock
    bool Chain = false;         // a stage may join or leave the chain
    bool KeepsBindings = false; // the sounding voices' modulation bindings stay as they are
};

// A routine the effect installs under an id of its stage (FxRoutineIdOf), with its name.
struct XFxRoutineEntry {
    XFxRoutineId Id;
    XFxRoutine Routine;
    const char* Name;
};

struct XEffectRow {
    const char* Name;
    uint8_t Stage; // its stage in the chain orders (XFxStage)
    bool (*Exists)(const XPatch& p);
    // Builds the object anew, in place where it keeps lines long enough; one that throws is freed.
    void (*Build)(XPatch& p);
    void (*Drop)(XPatch& p);
    // Brings a built object up to date with the patch (its LFOs restarted).
    void (*Update)(XPatch& p);
    // Empties its lines and signal states in place, the settings kept: nothing taken or freed.
    void (*Clear)(XPatch& p);
    // The editor's reset of the effect (its section's click, the panic reset): may take lines.
    void (*Reset)(XPatch& p);
    // True when it holds no lines it needs (off, or lines long enough); TakeLines takes them.
    bool (*LinesFit)(const XPatch& p);
    void (*TakeLines)(XPatch& p);
    // Sized for this effect rate.
    bool (*BuiltFor)(const XPatch& p, float rate);
    // Switched on: it exists, a wet level is not 0 and it holds its lines.
    bool (*On)(const XPatch& p);
    // Its stage given which stages are on (by XFxStage); may set the chain's shared parts.
    XFxStageChoice (*Choose)(const XPatch& p, const bool (&on)[kFxStages], XFxChainChoice& choice);
    // The routines it installs under their names at start-up.
    std::span<const XFxRoutineEntry> Routines;
    // Its output of the last sample, which its routing feeds back into its input; null: none. The
    // part's signal reset clears it whether the effect exists or not.
    float* (*RoutingMemory)(XPatch& p) = nullptr;
    // MIDI start, continue or measure (SyncEvent): its LFO lanes that do not keep their phase on that
    // event restart. Null: it has no LFO that follows realtime sync. Runs on the rendering thread.
    void (*SyncRestart)(XPatch& p, int32_t event) = nullptr;
    // Its derived cells from the patch (relaxed stores from relaxed reads), whether its object
    // exists or not: the preparation runs it after the lanes, its edits for the cells they feed.
    // Null: it derives nothing.
    void (*Derive)(XPatch& p) = nullptr;
    // Its Wet cells copied into their mirrors when the shared Wet control of the effect pages
    // writes them; null where the effect's wet has a hook of its own.
    void (*MirrorWet)(XPatch& p) = nullptr;
    // Its own edits (at most kMaxFxEdits), in the order a set of them is applied.
    std::span<const XFxEdit> Edits = {};
};

} // namespace mv
