#pragma once
// The frame of one part and one engine: control ticks, voices, oversampling and decimation, the
// effect stage, DC filter, undersampling and the routing of the part's output.
#include <cstdint>
#include <string>
#include <vector>

namespace mv {

struct XPatch;
struct XSynthGlobals;
struct XVoiceRun;
class XMulti;

// Part-level routines of modules that join the engine later (the part LFOs, the effect
// modulation matrix); empty until installed.
struct PartModuleRoutines {
    void (*PartLfoControl)(XPatch& patch);
    void (*FxModControl)(XPatch& patch);
};
PartModuleRoutines& PartModules();
// Adds "PartModules.<entry>" for each routine not installed.
void ListMissingPartModules(std::vector<std::string>& missing);

// The limiter's curve (the DSP's tanh table, 8193 points and a guard); null keeps the limiter off.
void SetLimiterCurve(const float* tanhTable);

// Neutral render state for a part: unity gains, no shaper, no limiter, no DC filter, no
// undersampling smoothing, control periods from the patch. The derived-value preparation of
// the patch overrides these.
void InitPartRender(XPatch& patch);

// The stereo pair (2 floats) an internal input source number reads, for a part record whose
// engine's companions are subs[0..subCount-1]; silence reads zero.
const float* ResolvePartInput(XPatch& record, XPatch* const* subs, int subCount, int32_t source,
                              const float* zero);

// Whether the part's internal inputs read a part's output (its own or a companion's): such a
// part renders frame by frame with its engine.
bool ReadsPartOutputs(const XPatch& patch);

// Whether the part rests: its next frame computes nothing and puts out zeros, until a note, an
// input or an edit ends the rest. A part without voices is never rendered, so it rests too. Run by
// the thread that renders the part: it may drop the last residue of an effect tail below hearing.
bool PartRests(XMulti& part);
// Whether a part its engine's worker found resting may go on resting: nothing that lets it sound
// without a note or an input has been turned on since (undersampling, effect modulation, shared
// LFOs, idle voices, a new effect stage). Reads only what edits write; any thread.
bool PartStaysAtRest(const XMulti& part);
// Moves a resting part's time on by `frames` frames as rendering them would (its noise, which a
// note takes at its start, and its control countdowns), in a time independent of their number:
// a part woken from a rest sounds as one that never rested. The part's renderer only.
void SkipRestingFrames(XPatch& patch, int64_t frames);
// Whether the part's input selectors read a pair of the host's inputs.
bool ReadsHostInputs(const XPatch& patch);

// One output frame of a part: `in` holds the host inputs 1..8 of the frame; fxBus is added in
// front of the effect stage (the leader's, else null). The result is in Render.Main/Output4.
void RenderPartFrame(XMulti& part, XSynthGlobals* globals, const float* in, const float* fxBus);

// Whether the part may render its next `frames` frames as a run (RenderPartRun): nothing its
// voices read changes within a frame's course but what the run supplies per frame. The part's
// renderer only (it keeps what it found until the part is touched).
bool PartRendersRuns(XMulti& part, int32_t frames);
// How the engine takes a part's frames: each frame's Render.Main times Gain, lane by lane, masked
// by Routing (0 or all bits a lane).
struct XPartMix {
    alignas(16) float Gain[4];
    alignas(16) int32_t Routing[4];
};
// `frames` output frames of a part, each as RenderPartFrame gives it: the host inputs of frame k
// at in + k * inStride (in null: zero in every frame), the leader's effect bus of frame k in
// fxBus[k] (null for none), the frame's Render.Main as `mix` takes it left in out[k]. Where the
// part allows it (PartRendersRuns) each voice renders the whole run before the next; else frame
// after frame. `run` is the caller's scratch.
void RenderPartRun(XMulti& part, XSynthGlobals* globals, const float* in, int32_t inStride, int32_t frames,
                   const float (*fxBus)[4], const XPartMix& mix, float (*out)[4], XVoiceRun& run);

// The control side (the part locked or the engine halted): clears the part's signal state (DC
// filter, undersampling, decimators, the effect bus) and ends a silence the renderer imposed on a
// non-finite output, building the effects anew and logging the event if it was not yet logged.
void ClearPartSignal(XMulti& part);
// Logs a silence the renderer imposed, once, and an end of one the renderer reached itself
// (RecoverSilencedPartAtNote); the part's silence state before (0 none).
int32_t LogSilencedPart(XMulti& part);
// The part's renderer (or a thread holding the part's lock), at a note-on for a part the last
// guard silenced: its signal state, effect lines and voices are cleared in place, nothing taken,
// freed, locked or logged, and the silence ends so that the note plays. False when the part was
// not silenced or another thread had announced itself on its voices (then the control side's
// RecoverSilencedPart clears it).
bool RecoverSilencedPartAtNote(XMulti& part);
// The silence state of a part whose signal the control side cleared after a silence: it renders
// nothing until one of its voices sounds again (a note), then plays.
inline constexpr int32_t kSilenceCleared = 3;

} // namespace mv
