#pragma once
// The routine slots through which the voice engine dispatches for one part. The patch model
// chooses the routines whenever a patch changes; the renderer never tests modes itself
// (engine/dsp/DspRoutines.h tells how the choice is made).
#include <cstdint>

namespace mv {

struct XVoice;
struct XPatch;
struct XSynthGlobals;
struct XVoiceRun;

// A voice routine works on the voice, the part it plays and the engine record.
using XVoiceRoutine = void (*)(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
// An effect routine works on its stage's state block; process routines take and leave the
// stage sample in the part's Render.FxSample.
using XFxRoutine = void (*)(void* state, XPatch* patch);
// Where an effect stage's tail stands without input: its lines and signal states zero (Clear),
// their last residue below hearing just dropped (Settled), or still sounding (Loud). Run by the
// thread that renders the part, between its frames.
// An effect run works on a run of stage samples in place: frames consecutive samples between two
// control ticks, at most kFxRunSamples.
inline constexpr int32_t kFxRunSamples = 256;
using XFxRunRoutine = void (*)(void* state, XPatch* patch, float (*x)[4], int32_t frames);
enum class XFxQuiet : int32_t { Clear, Settled, Loud };
using XFxQuietRoutine = XFxQuiet (*)(void* state, XPatch* patch);
// A modifier operation combines the two scaled sources of a modifier.
using XModifierOp = float (*)(float a, float b);
// A chain run renders frames `from` .. `from + count - 1` of a run for one voice, frames without a
// control tick, a MIDI tick or a new binding in them; returns how many it rendered (0 where the
// patch uses a stage it leaves out, or the voice stands where it cannot take over).
using XChainRun = int32_t (*)(XVoice* voice, XPatch* patch, XSynthGlobals* globals, XVoiceRun* run,
                              int32_t from, int32_t count);
// The same for two voices of the part over the same frames, the first voice's share of each sum
// added before the second's; 0 where either cannot take the stretch (then neither has rendered).
using XChainPairRun = int32_t (*)(XVoice* first, XVoice* second, XPatch* patch, XSynthGlobals* globals,
                                  XVoiceRun* run, int32_t from, int32_t count);
// The same for 2..4 voices, each sounding its first lane alone, rendered side by side in one vector's
// lanes; 0 where any cannot take the stretch in that form (then none has rendered).
using XChainPackedRun = int32_t (*)(XVoice* const* voices, int32_t count, XPatch* patch,
                                    XSynthGlobals* globals, XVoiceRun* run, int32_t from, int32_t frames);

// A generator's run form: `steps` consecutive render steps of its render routine with its state held
// in locals, each step's output signal into `out` (the main oscillator's share of the oscillators'
// sum, the aux oscillator's signal). Only for stretches in which nothing else moves the generator's
// inputs (no audio-rate FM, sync or modulation: the kernel's run checks that).
using XGeneratorRun = void (*)(XVoice* voice, XPatch* patch, float (*out)[4], int32_t steps);
// The same for 1..4 voices packed one a lane, where nothing hears their later lanes: lane l of each
// step's output is lane 0 of voice l's, as its own run gives it; their later lanes rest. False where
// the form does not cover the voices as they stand (then none has rendered).
using XGeneratorPackedRun = bool (*)(XVoice* const* voices, int32_t count, XPatch* patch, float (*out)[4],
                                     int32_t steps);
// The same for 2..4 voices of a part over the same steps, voice i's output signal into out[i] as its
// own run form gives it; false where the voices' state leaves that form no gain (then none has
// rendered).
using XGeneratorGroupRun = bool (*)(XVoice* const* voices, int32_t count, XPatch* patch,
                                    float (*const* out)[4], int32_t steps);

// A control routine's tick for 1..4 voices of a part that tick in the same frame: the same as the
// routine on each voice, with the voices whose later lanes nothing hears packed one voice a lane.
using XGroupControl = void (*)(XVoice* const* voices, int32_t count, XPatch* patch, XSynthGlobals* globals);

// The routines that do nothing: slots hold these rather than null.
void EmptyVoiceRoutine(XVoice* voice, XPatch* patch, XSynthGlobals* globals);
void EmptyFxRoutine(void* state, XPatch* patch);
float EmptyModifierOp(float a, float b); // None: the result is a

// The four stages of the part's effect chain.
struct XFxChain {
    void* State[4];           // the effect object's block per position; null when inactive
    XFxRoutine Control[4];    // run at the effect control ticks
    XFxRoutine Process[4];    // run per effect sample
    XFxQuietRoutine Quiet[4]; // null: the stage holds no signal (inactive, or an LFO alone)
    // The run form of Process where the effect has one (null: Process sample by sample).
    XFxRunRoutine Run[4];
    // Steps an effect's LFO through a run before the stages, where more stages than its own read
    // its sweep; null when no stage does. It works on SweepState.
    XFxRunRoutine Sweep;
    void* SweepState;
    // No stage processes the samples (no Run, every Process empty, no Sweep): set with the chain,
    // so a frame of the host's shortest blocks asks one cell for it.
    bool Idle;
};

// An effect LFO's sweep that other stages of the chain read too: Sweep[0] as the run starts,
// Sweep[k + 1] after its sample k. A stage reads sample k's sweep at Sweep[k + At]: 0 before the
// sweeping effect's stage has run, 1 after it. The delay stretches its times by it and the reverb
// modulates its lines with it, each on the lanes whose cell the lane pointers name is not 0.
struct XFxSweep {
    alignas(16) float Sweep[kFxRunSamples + 1][4];
    int32_t At;
    const int32_t (*DelayLanes)[4];
    const int32_t (*ReverbLanes)[4];
};

// The sweep a stage reads at sample k of the run, per lane.
inline const float* FxSweepAt(const XFxSweep& s, int32_t k) {
    return s.Sweep[k + s.At];
}

struct XDspSlots {
    XVoiceRoutine OscRender;
    XVoiceRoutine OscFm;
    XVoiceRoutine OscControl;
    XVoiceRoutine AuxOscRender;
    XVoiceRoutine AuxOscFm;
    XVoiceRoutine AuxOscControl;
    XVoiceRoutine AuxOscExtra;
    XVoiceRoutine Kernel;
    XVoiceRoutine Comb;
    XVoiceRoutine Modifiers;
    XVoiceRoutine OpRender;
    XVoiceRoutine OpControl;
    XVoiceRoutine OpEnvelopes;
    XVoiceRoutine SampleOscRender;
    XVoiceRoutine SampleOscControl;
    XVoiceRoutine Idle;
    XVoiceRoutine OscStart;
    XVoiceRoutine AuxOscStart;
    XModifierOp ModifierOps[4]; // one operation per modifier lane
    XFxChain FxChain;
};

// The routines a part's voices run, in their order, with the empty ones left out, so a voice
// frame calls only what the patch uses. Built from the slots above and the voice engine's module
// routines (BuildVoicePlan) whenever either changes; conditions that depend on patch values are
// still tested where the routines run. Null entries are empty routines.
struct XVoicePlan {
    XVoiceRoutine Head[5]; // LfoControl, EnvControl, OpEnvelopes, Modifiers, ModMatrixControl
    int32_t HeadCount;
    XVoiceRoutine OffMod;        // OffModControl
    XVoiceRoutine OscControl[4]; // OscControl, AuxOscControl, OpControl, SampleOscControl
    int32_t OscControlCount;
    XVoiceRoutine Comb, Filter, MatrixRender, Slicers;
    XVoiceRoutine SampleOscRender, OscRender;
    XVoiceRoutine LateGenerators[2]; // AuxOscRender, OpRender
    int32_t LateGeneratorCount;
    XVoiceRoutine Kernel, Idle;
    // The chain step for OscRender, the one late generator and Kernel (ChainStepFor), or null.
    XVoiceRoutine Chain;
    // The chain step's run over many frames with the voice's state in registers, or null.
    XChainRun ChainRun;
    // Its run for two voices at once, or null.
    XChainPairRun ChainPairRun;
    // Its packed run for up to four voices that each sound one lane, or null.
    XChainPackedRun ChainPackedRun;
    // The run forms of OscRender and AuxOscRender (null where a slot is empty or has none), and
    // whether every generator the part runs has one (GeneratorRunFor).
    XGeneratorRun OscRun, AuxOscRun;
    // Their packed forms (GeneratorPackedRunFor), or null.
    XGeneratorPackedRun OscPackedRun, AuxOscPackedRun;
    // The sample oscillator's run form (its output before the mix mask) and packed form, or null.
    XGeneratorRun SampleOscRun;
    XGeneratorPackedRun SampleOscPackedRun;
    // The run form of OpRender: it covers a voice whose operator inputs hold still within a run
    // (XVoiceBindings::OpInputsHeld).
    XGeneratorRun OpRun;
    // Its form for a group of voices (XGeneratorGroupRun), or null.
    XGeneratorGroupRun OpGroupRun;
    int32_t GeneratorRuns;
    // The group form of OscControl[0] (the oscillator's control slot), or null.
    XGroupControl OscControlGroup;
    // The group form of OscControl[1] (the aux oscillator's slot) where the oscillator slot has one
    // and no slot but the operators' control follows it, or null.
    XGroupControl AuxOscControlGroup;
    // Nothing of the part runs without a sounding voice: no idle routine, no effect routine.
    int32_t StillWithoutVoices;
};

// The slots a patch gets when it is initialised. All routines start empty; the voice engine
// installs its defaults here once, when its tables are set up, before any patch is created.
XDspSlots& DspSlotDefaults();

} // namespace mv
