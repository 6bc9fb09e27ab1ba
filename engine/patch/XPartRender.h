#pragma once
// The part's render state: what the block renderer keeps from frame to frame and the derived
// values it reads. Four-lane groups hold the Low pair (lanes 1-2) and the High pair (lanes 3-4).
#include <atomic>
#include <cstdint>

namespace mv {

struct XPatch;
struct XVoice;
struct XVoiceRun;

// Room for the voice kernels' packed groups kept from one run to the next (laid out by the kernel
// that keeps them; opaque here).
inline constexpr int kKeptPackGroups = 4;
inline constexpr int kKeptPackBytes = 10496;

// The packed groups the renderer's last voice pass formed, in their order (four voices a group,
// the last may hold fewer): the next pass takes them again without looking at every bound voice
// while nothing touched the part. Its own thread only.
struct XRunGroups {
    XVoice* Voices[4 * kKeptPackGroups];
    int32_t Count; // voices; 0: none kept
    int32_t LastVoice;
    uint32_t Serial; // the pass that formed them (VoiceRunSerial)
    uint32_t Touches;
    // The frames to the first control tick of their voices, counted as the voices' countdowns are
    // (0: none ticks).
    int32_t NextTick;
    // 1 where the pass of Serial left every group in a kept pack that goes on at its next frame
    // (the part's one-frame entry, XPartRender::KeptFrame, may then take them); Rooms: each
    // group's pack, in the groups' order. 2: the groups formed anew in that pass, their packs not
    // looked for yet (the one-frame entry looks).
    int32_t FrameReady;
    int8_t Rooms[kKeptPackGroups];
};

struct alignas(16) XPartRender {
    alignas(16) float ExtInput[4]; // A left, A right, B left, B right of this frame
    alignas(16) float InputGainA[4];
    alignas(16) float InputGainB[4];
    alignas(16) uint32_t NoiseState[4]; // one xorshift state per lane, never 0
    alignas(16) float ScaledNoise[4];
    alignas(16) float StepSums[4][4];
    alignas(16) float ShaperParams[4];
    alignas(16) float ShaperOffset[4];
    alignas(16) float ShaperScale[4];
    alignas(16) float CrossA1[4];
    alignas(16) float CrossB1[4];
    alignas(16) float CrossA2[4];
    alignas(16) float CrossB2[4];
    alignas(16) float LimiterThreshold[4];
    alignas(16) float LimiterSlope[4];
    alignas(16) float DcState[4];
    alignas(16) float DcCoefficient[4];
    alignas(16) float UnderValue[4];
    alignas(16) float UnderStep[4];
    alignas(16) float UnderSmooth[4];
    alignas(16) float UnderCoefficient[4];
    alignas(16) float Output4[4];
    alignas(16) float Main[4]; // Low + High per side, in lanes 1-2 and again in 3-4
    alignas(16) float OutputGain[4];
    alignas(16) float DirectBus[4]; // leaders: the companions' routed outputs
    alignas(16) float FxBus[4];
    alignas(16) float FxSample[4];    // the effect stage's sample, handed to and from each effect routine
    alignas(16) float FxModSmooth[4]; // the effect matrix's smoothing state
    // What the effects publish for the voices and for each other; they live here, not in the effect
    // objects, so that bindings stay valid when the objects are re-created.
#define MV_FX_RENDER
#include "engine/patch/EffectFields.inc"
    alignas(16) float DelayOutput[4];  // the delay's output of the last sample, before DelayMix
    alignas(16) float ReverbOutput[4]; // the reverb's output of the last sample (routing)
    int32_t LimiterOn;
    int32_t FxModOn;
    int32_t UndersampleCountdown;
    int32_t MidiModPeriod;
    int32_t MidiModCountdown;
    int32_t FxControlPeriod;
    int32_t FxControlCountdown;
    float VoiceLevelSum;
    int32_t QuietFrames; // frames in a row without voices, input or output
    // The renderer silences a part whose output turned non-finite (1); the control side logs it
    // once (2) and clears the part's signal state, which ends the silence (0).
    std::atomic<int32_t> Silenced;
    // Set by the part's renderer when it ended such a silence itself at a note (the silence state
    // it ended: 1 not logged yet, 2 logged); the control side logs it and sets it back to 0.
    std::atomic<int32_t> RecoveredAtNote;
    // 1 once the effect chain was found clear with the part quiet; the part then rests without
    // asking the effects again. Any rendered frame, and a new chain, take it back to 0.
    std::atomic<int32_t> FxClear;
    // Work the editor asks of the part's sounding voices (XVoiceRequest bits): only the part's
    // renderer or a holder of the part lock touches its voices, so the renderer takes the bits at
    // its next frame, before the voices' control step, and does it for every voice that sounds
    // then, so a voice started meanwhile is served too.
    std::atomic<uint32_t> VoiceRequests;
    // Counts what may change the part's voices or the cells they read from outside a packed
    // stretch (notes and controllers, cell writes, voice requests, preparations, bindings): a packed
    // group kept from the last run renders on only while the count holds (TouchVoices).
    std::atomic<uint32_t> VoiceTouches;
    // The renderer's count of voice runs and frames, and the groups it kept; its own thread only.
    uint32_t VoiceRunSerial;
    XRunGroups RunGroups;
    // The touch count at which the renderer last found no sounding voice with a binding pending
    // (valid when RunsCheckedValid): until the next touch no voice starts and none is marked, so
    // the runs need not look again. Its own thread only.
    uint32_t RunsCheckedTouches;
    int32_t RunsCheckedValid;
    // 1 while some voice's record lags its kept pack (XVoice::KeptIn); the kernel that keeps the
    // packs writes one voice back with KeptWriteBack (every one without a voice). The renderer sets it, the
    // renderer or a holder of the part lock clears it. Relaxed: the lock's own hand-over orders the voices.
    std::atomic<int32_t> KeptAhead;
    void (*KeptWriteBack)(XPatch& part, XVoice* voice);
    // The kernel that keeps the packs: one frame (frame 0 of `run`, its part cells filled) of every
    // kept group where the last voice pass left them all ready (XRunGroups::FrameReady) and
    // nothing changed since `touches` was read, with the voice pass's bookkeeping; false: it does
    // not apply, and nothing was done. Null until a pack is kept.
    bool (*KeptFrame)(XPatch& part, XVoiceRun& run, uint32_t touches);
    // The touch count at which the part's one-frame call last found the part plain (no
    // oversampling, shaper or effect between the voices and the output, nothing that keeps it
    // frame by frame; valid when PlainValid): until the next touch it need not look again. Its
    // own thread only.
    uint32_t PlainTouches;
    int32_t PlainValid;
    alignas(16) unsigned char KeptPacks[kKeptPackGroups][kKeptPackBytes];
};

inline void TouchVoices(XPartRender& render) {
    render.VoiceTouches.fetch_add(1, std::memory_order_relaxed);
}

enum XVoiceRequest : uint32_t {
    kRetuneOscillators = 1u << 0,    // the oscillators' note pitch from the derived pitch terms
    kRetuneAuxOscillators = 1u << 1, // the same for the aux oscillators
    kRetuneOperators = 1u << 2,      // the operators' pitch, keyboard and velocity set-up
    kApplyVoiceTrims = 1u << 3,      // every bound voice, free ones too, takes its slot's trims
    kRetuneFilters = 1u << 4,        // both filters' key tracking from the derived tracking scales
    kRetuneCombs = 1u << 5,          // the comb lines' key tracking the same way
};

// The editor's side: the derived fields are written first, the request published after them.
inline void RequestVoiceWork(XPartRender& render, uint32_t bits) {
    render.VoiceRequests.fetch_or(bits, std::memory_order_release);
}

} // namespace mv
