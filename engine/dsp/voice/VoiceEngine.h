#pragma once
// Starting, releasing and rendering voices. The module routines (oscillators, envelopes, LFOs,
// filters, matrices) are reached through VoiceModules(): each module installs its routines there
// when it joins the engine; a routine not installed yet is EmptyVoiceRoutine.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/XDspSlots.h"
#include "engine/patch/XPatchDerived.h"
#include "platform/simd/Lanes.h"

namespace mv {

struct XSynthGlobals;

struct VoiceModuleRoutines {
    // Note-on, in the order the voice starts them.
    XVoiceRoutine OscNoteOn, AuxOscNoteOn, OpNoteOn, CombNoteOn, FilterNoteOn, ModMatrixNoteOn, NoteModNoteOn;
    XVoiceRoutine EnvNoteOn, EnvNoteOnDeclick, LfoNoteOn, LagNoteOn, LagNoteOnTrueMono;
    XVoiceRoutine OpEnvNoteOn, OpEnvNoteOnDeclick, SampleOscNoteOn, FilterResetNoteOn,
        FilterResetNoteOnDeclick;
    // Note-off.
    XVoiceRoutine EnvNoteOff, LfoNoteOff, OpNoteOff, OffModNoteOff;
    // Control stages. EnvControl is followed by the part's OpEnvelopes slot.
    XVoiceRoutine LfoControl, EnvControl, ModMatrixControl, OffModControl, ModMatrixRender, CombControl,
        FilterControl, MidiModControl;
    // A sounding voice's key tracking taken again after an edit of the tracking (the editor's
    // requests, served by the part's renderer).
    XVoiceRoutine FilterRetune, CombRetune;
    // Slicer advance of the sliced control outputs (run per render step when ControlSlice is on).
    XVoiceRoutine AdvanceSlicers;
    // Binding a voice to its part: random start state, then the pointers of every id.
    XVoiceRoutine SeedVoice, BindVoiceModulation;
    // The super-saw control routines, as the oscillator control slots hold them: a free voice
    // advances the sub-voices' phases only when its slot holds one of these.
    XVoiceRoutine SuperSawControl, AuxSuperSawControl;
    // The vocoder bank inside the kernel (before or after the filters; the signal is handed over
    // in XVoice::KernelSignal), its coefficient step in the filter control and its note reset.
    XVoiceRoutine VocoderBankPre, VocoderBankPost, VocoderControl, VocoderReset;
};

// Every routine starts as EmptyVoiceRoutine. Install before any engine renders.
VoiceModuleRoutines& VoiceModules();
// Puts every routine back to EmptyVoiceRoutine.
void ResetVoiceModules();
// Notes every routine still EmptyVoiceRoutine as used before it was installed (the voice plan
// and the voice start call them all); safe on the audio thread.
void NoteUninstalledVoiceModules();
// "VoiceModules.<routine>" for every routine still EmptyVoiceRoutine.
void ListMissingVoiceModules(std::vector<std::string>& missing);

// Tables the voice start reads; until the DSP tables exist the velocity curve is the identity.
struct VoiceStartTables {
    const uint8_t* VelocityCurve = nullptr; // 21 rows of 128 bytes, row = VelocityCurve / 128
};
VoiceStartTables& VoiceTables();
// Copies the 21 velocity-curve rows of the first engine's tables into a process-wide table and
// points VoiceTables() at it. Every engine builds the same rows; later calls change nothing, so
// no engine ever reads a table that another engine's teardown has freed.
void InstallVelocityCurves(const uint8_t* rows);
// A byte of the curve table: row offset (a multiple of 128, 0..2560) plus value 0..127. An offset
// outside the table, or no table yet, leaves the value as it is.
int32_t VelocityCurveByte(int32_t rowOffset, int32_t value);
// The frequency ratio of a pitch in octaves from a lookup laid out like the 2^x table:
// index (x + 22) x 8192 / 11, linear between neighbours, clamped to the table.
float PitchLookupRatio(const float* lookup, float octaves);

// ---- Life cycle (the voice's owner and its engine record are at hand through Owner) ----
void VoiceNoteOn(XVoice& v, int32_t note, int32_t velocity);
void VoiceNoteOnDeclick(XVoice& v, int32_t note, int32_t velocity);
void VoiceNoteOnTrueMono(XVoice& v, int32_t note, int32_t velocity);
void VoiceNoteOff(XVoice& v, int32_t releaseVelocity);

// The three starts for a caller that already holds the voice lock (value note-on): note routing
// writes its per-voice values and starts the voice under one hold of the lock.
enum class VoiceStart : uint8_t { Plain, Declick, TrueMono };
// Takes the voice's new bindings when a preparation flagged it (under the voice's lock): before a
// frame renders and before a note starts, whose note-on routines read the routes once.
bool TakePendingBinding(XVoice& v, XPatch& patch, XSynthGlobals* globals);

void StartVoiceLocked(XVoice& v, VoiceStart kind, int32_t note, int32_t velocity);

// ---- Rendering ----
// Fills the part's voice plan from its routine slots and the module routines: call after either
// changes, before the part renders again (every engine unlock does it for the unlocked parts).
void BuildVoicePlan(XPatch& patch);
// The frame of a sounding voice: the control tick, then one render step per oversampled step,
// each added to stepSums[i], and the voice's volume value added to *levelSum.
void VoiceFrame(XVoice& v, XPatch& patch, XSynthGlobals* globals, F4* stepSums, int steps, float* levelSum);
// The frame of a free voice: the part's idle routine, if it has one.
void VoiceIdle(XVoice& v, XPatch& patch, XSynthGlobals* globals);

// A run of frames of one part, rendered voice after voice: what the part supplies per frame
// (prepared before the voices) and what the voices leave per frame (summed in voice order, so
// every sum is the one the frame-by-frame order gives).
struct XVoiceRun {
    static constexpr int32_t kMaxFrames = 64;
    int32_t Frames;
    int32_t Steps;         // render steps per frame
    XVoiceRoutine MidiMod; // the MIDI-modulation tick's routines
    XVoiceRoutine Vocoder;
    alignas(16) float InputVector[kMaxFrames][4]; // the part's input cells
    alignas(16) float ScaledNoise[kMaxFrames][4]; // the part noise the filters add
    alignas(16) float Noise[kMaxFrames][4];       // the part noise as a signal
    alignas(16) float Sums[kMaxFrames][4][4];     // per frame, the step sums
    float LevelSums[kMaxFrames];                  // per frame, the voices' volume values
    int16_t Sounding[kMaxFrames];                 // per frame, the voices that sounded
    uint8_t MidiTick[kMaxFrames];                 // the MIDI-modulation tick falls on the frame
    // Set while the part's kept groups go on from the run before (no touch, tick, MIDI tick or
    // frame elsewhere since, the same voices): a kept pack need not check that again.
    bool KeptGoOn = false;
    // Where a kept pack's stretch ran to the run's end and stays kept: its room (else -1).
    int32_t KeptRoom = -1;
};
// One voice through the run: per frame the idle routine while it is free, else the MIDI tick
// when one falls there and the frame as VoiceFrame renders it.
void VoiceRun(XVoice& v, XPatch& patch, XSynthGlobals* globals, XVoiceRun& run);
// Every bound voice of the part through the run, the last first, as VoiceRun renders each in turn
// (the same samples); where the chain has a pair run, two sounding voices at a time share its
// stretches.
void VoiceRuns(XPatch& patch, XSynthGlobals* globals, XVoiceRun& run);

// Every voice operation of the engine runs on the thread that renders the voice's part (MIDI
// reaches a part on that thread) or under the part lock, so the renderer's voice loop takes no
// voice locks and the audio thread never waits for another thread's voice work. The editor asks
// the renderer for work on sounding voices (RequestVoiceWork) rather than doing it on its own
// thread.
// A packed group kept from one run to the next leaves its voices' records behind (XVoice::KeptIn);
// the part's renderer writes them back before anything else of its own reads or writes them, and
// a holder of the part lock before its work. With `lock` each voice is written back by taking its
// lock, as a note path's lock on a voice writes it back; without, the part's packs write back
// every voice at once. Nothing to do (one look) where no record lags.
void FlushKeptVoices(XPatch& patch, bool lock);
// The renderer's side of the editor's requests (XPartRender::VoiceRequests): takes the bits and
// serves them for every sounding voice of the part. Before the voices' frames.
void ServeVoiceRequests(XPatch& patch, XSynthGlobals* globals);
// One oversampled sample of the voice: the kernel's sample (left in v.Output by the kernel slot)
// with the output sign, the smoothed level and the lane-enable mask applied.
F4Reg VoiceRenderStep(XVoice& v, XPatch& patch, XSynthGlobals* globals);
// The generators of one step as the step runs them: the oscillators' sum with the sample
// oscillator in its lanes, then the aux oscillators and the operators (a kernel run's share).
void VoiceGenerators(XVoice& v, XPatch& patch, XSynthGlobals* globals);
// Generators whose output nothing hears (UnheardGenerators in the kernel's runs): the oscillator
// slot (with the sum it leaves) and the aux oscillator's.
inline constexpr int32_t kUnheardOscillator = 1;
inline constexpr int32_t kUnheardAuxOscillator = 2;
// VoiceGenerators less the generators `unheard` names: their outputs and states rest.
void VoiceGeneratorsHeard(XVoice& v, XPatch& patch, XSynthGlobals* globals, int32_t unheard);
// The idle routine of a free voice when the patch lets free voices oscillate.
void VoiceIdleOscillate(XVoice* v, XPatch* patch, XSynthGlobals* globals);

// Render steps per output frame for an Oversample value: 1, 2 or 4 (the count every derived rate
// of the part assumes, RenderStepShift).
inline int RenderSteps(int32_t oversample) {
    return 1 << RenderStepShift(oversample);
}

} // namespace mv
