#pragma once
// XVoice: one sounding note of a part. Every module exists four times, as the four lanes of a
// 16-byte aligned group; modulation routes address the groups by byte position, so the order
// below is part of the engine's contract. Module blocks of the oscillators, operators, filters,
// LFOs and the matrices join this record ahead of the voice globals as the voice engine grows.
//
// Allocated zeroed and 16-byte aligned; binding to a part (InitVoice) zeroes everything up to
// the owner and marks the voice free.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/dsp/voice/XVoiceBindings.h"
#include "engine/dsp/voice/XVoiceControl.h"
#include "engine/dsp/voice/XVoiceKernel.h"
#include "engine/dsp/voice/XVoiceMixer.h"
#include "engine/dsp/voice/XVoiceOperators.h"
#include "engine/dsp/voice/XVoiceOsc.h"
#include "engine/dsp/voice/XVoiceSample.h"

namespace mv {

struct XPatch;

// Values of XVoice::Lock.
enum XVoiceLock : uint8_t {
    VoiceLockFree = 0,
    VoiceLockRender = 1,
    VoiceLockNoteOn = 2,
    VoiceLockNoteOff = 3
};

// Amplifier-envelope stages that mark the voice state.
inline constexpr int32_t kStageReleased = 128; // 128..159: the key is up, the voice still sounds
inline constexpr int32_t kStageFree = 160;     // 160 and above: the voice is free
inline constexpr int32_t kNoHeldNote = 255;
inline constexpr int kVoiceSlots = 32; // the one-hot "~Voice01".."~Voice32" sources
inline constexpr int kSuperVoices = 16;

struct alignas(16) XVoice {
    // ---- Oscillator block (head) ----
    alignas(16) float NoteVector[4];     // note number as float, all lanes equal
    alignas(16) float VelocityFactor[4]; // "~Velocity"
    alignas(16) float FilterVelocity[4]; // per-path velocity terms
    alignas(16) float AuxFilterVelocity[4];
    alignas(16) float CombVelocity[4];
    alignas(16) float PitchOffset[4]; // the Pitch input, handed to the oscillator control slots
    alignas(16) uint32_t OscPhase[4]; // fractions of a cycle that wrap
    alignas(16) int32_t OscIncrement[4];
    alignas(16) float OscSum[4];    // the oscillator render slot adds the four oscillators here
    alignas(16) float OscOutput[4]; // the sum of this generator step
    float OscOutputScalar;          // its lane 1
    XOscBlock Osc;

    // ---- Aux-oscillator block (head) ----
    alignas(16) uint32_t AuxOscPhase[4];
    alignas(16) int32_t AuxOscIncrement[4];
    XAuxOscBlock AuxOsc;

    // ---- Super-oscillator arrays (head): 16 sub-voices of four lanes ----
    alignas(16) uint32_t SuperPhase[kSuperVoices][4];
    alignas(16) int32_t SuperIncrement[kSuperVoices][4];
    alignas(16) uint32_t SuperSyncPhase[kSuperVoices][4];
    alignas(16) int32_t SuperSyncIncrement[kSuperVoices][4];
    alignas(16) float SuperNorm[kSuperVoices][4];    // the saws' correction width: f / the rate, <= 0.5
    alignas(16) float SuperNormRcp[kSuperVoices][4]; // its reciprocal (0 for a width of 0)
    alignas(16) uint32_t AuxSuperPhase[kSuperVoices][4];
    alignas(16) int32_t AuxSuperIncrement[kSuperVoices][4];
    alignas(16) uint32_t AuxSuperSyncPhase[kSuperVoices][4];
    alignas(16) int32_t AuxSuperSyncIncrement[kSuperVoices][4];
    alignas(16) float AuxSuperNorm[kSuperVoices][4];
    alignas(16) float AuxSuperNormRcp[kSuperVoices][4];
    XAuxMorphBlock AuxMorph;

    // ---- FM operator block ----
    XOperatorBlock Op;

    // ---- Filter, vocoder and comb state (the voice kernel) ----
    // The vector the kernel hands to the slot routines it calls (the aux oscillators' extra
    // routine, the comb) and takes back from them.
    alignas(16) float KernelSignal[4];
    XRingModBlock RingMod;
    XMixerBlock Mixer;
    XMorphBankBlock Morph;
    XAuxFilterBlock AuxFilter;
    XMainFilterBlock MainFilter;
    XCombBlock Comb;
    XAmplifierBlock Amp;
    XVocoderBlock Vocoder;
    XFilterDrift FilterDrift;

    // ---- LFO block, aux-LFO block ----
    alignas(16) float LfoPhase[4];     // "LFO1Phase" ..
    alignas(16) float LfoIncrement[4]; // per control tick
    alignas(16) float LfoSync[4];      // "~LFO1Sync" ..: 1.0 after a reset of the phase
    XLfoBlock Lfo;
    alignas(16) float AuxLfoPhase[4];
    alignas(16) float AuxLfoIncrement[4];
    alignas(16) float AuxLfoSync[4];
    XLfoBlock AuxLfo;
    alignas(16) uint32_t NoiseValue[4]; // the float bits of the voice's last noise vector
    // The sync masters' current phase increments, copied at every control tick for the slaves.
    alignas(16) int32_t OscSyncIncrement[4];
    alignas(16) int32_t AuxOscSyncIncrement[4];

    // ---- Envelope block, aux-envelope block ----
    alignas(16) int32_t EnvStage[4]; // stage x 16; lane 4 is the amplifier: the voice state
    alignas(16) int32_t AuxEnvStage[4];
    XEnvBlock Env;
    XEnvBlock AuxEnv;

    // ---- Lag block, sample-and-hold block ----
    XLagBlock Lag;
    XSampleHoldBlock SampleHold;

    // ---- Modulation matrix state (the route bindings are in Bind) ----
    XMatrixBlock Matrix;

    // ---- Modifier outputs (head) ----
    alignas(16) float Modifier[4];    // "Modifier1".."Modifier4"
    alignas(16) float MultiMod[4][4]; // "MultiMod1".."MultiMod4"
    float MultiModScalar[4];          // lane 1 of each, copied at every control tick

    // ---- Sample-oscillator state (head) ----
    alignas(16) float SampleOscOutput[4];
    XSampleOscBlock SampleOsc;

    // ---- Voice random vector ----
    alignas(16) float Random[4];

    // ---- Voice globals ----
    alignas(16) float VocoderMix[4];
    alignas(16) float VocoderThru[4];
    alignas(16) float Output[4]; // LeftOutput, RightOutput pairs: the kernel's last result
    alignas(16) float TuningFrequency[4];
    alignas(16) float DetuneRatio[4];
    alignas(16) float PitchFactorRatio[4];
    alignas(16) float DetuneRatio2[4];
    alignas(16) int32_t DeclickMask[4];
    alignas(16) int32_t UnisonMask[4]; // the voice's lane gate, written by note routing
    alignas(16) int32_t ZoneMask[4];
    alignas(16) int32_t OutputSignMask[4];
    alignas(16) int32_t LaneEnableMask[4];
    alignas(16) float ZoneGate[4];
    float FXBalance1, FXBalance2, OperatorsAmpMod, OperatorsPitchMod;
    float Sign; // "~Sign"
    float VocoderFilter, VocoderMorph;
    float SmoothedLevel;
    const float* VolumeSource;       // the float that scales the level
    const float* PolyPressureSource; // the part's pressure cell of this note
    int32_t ReductionCountdown;
    int32_t ControlCountdown;
    int32_t MorphRingPosition;
    std::atomic<uint8_t> Lock;
    int32_t UnisonVoiceNumber;
    int32_t Legato; // -1 or 0
    float AltValue;
    float KeyFollow, KeyTrack, PitchFollow, ReleaseVelocity;
    float FiltersACutoff, FiltersAResonance, FiltersBCutoff, FiltersBResonance;
    float Pitch, Volume, VelocityVolume, VolumeMod, StereoSpread, MixerVectorX, MixerVectorY;
    float PolyPressure;
    float UnisonDetune;   // semitones
    float UnisonoVoice;   // "~UnisonoVoice"
    float VoiceDetune1;   // semitones: the oscillator trim of the voice's slot
    float VoiceDetune2;   // semitones: the filter trim of the voice's slot
    float VoiceRetrigger; // 1.0 or 0.0
    float VoiceDeclick;
    float VoiceOffset;
    float VoiceSpread[4];    // "~VoiceLinear [+X,-X]" .. "~VoicePrime [+X,-Y]"
    float Slot[kVoiceSlots]; // one-hot voice-slot sources; voice k sets slot k mod 32
    float TrimMod[4];        // the part's per-voice modulation trims of this voice's slot
    float DummyDest[4];      // destinations without a field write here
    int32_t ReleasePending;
    int32_t RawNote;
    int32_t CurvedVelocity;
    // Note routing
    int32_t Note; // as played, before transposition
    int32_t Velocity;
    int32_t Age;
    int32_t Channel;  // port nibble and channel
    int32_t HeldNote; // kNoHeldNote when none
    int32_t HeldVelocity;
    int32_t LastSlot;
    int32_t UnisonRemaining;

    // ---- Terms held across a run's steps ----
    // Within a voice run whose modulation moves only at control ticks, the steps take the
    // control-rate terms once: 0, every step takes them (the frame-by-frame path); 1, the next step
    // takes and holds them; 2, they are held. The run sets 1 after every tick and 0 when it ends.
    int32_t HeldTerms;
    float HeldVolume, HeldVolumeMod; // the level's factors besides its source, with HeldTerms
    XBusTerms Bus;
    XKernelTerms Terms;

    // ---- Bindings of the part's ids ----
    XVoiceBindings Bind;

    // Set while the part's packed group kept across runs holds newer states than this record:
    // whoever takes the voice's lock, or the part's renderer or lock, writes them back first
    // (FlushKeptVoices). Cleared with the voice.
    XPatch* KeptIn;
    int32_t KeptLane; // in KeptIn's packs: the pack's index times 4 plus the voice's lane

    // ---- Owner (InitVoice clears everything before it) ----
    XPatch* Owner;
    XPatch* Home; // the part whose list the voice comes from
    // The comb's lane buffers: kept across bindings, released with the voice.
    float* LaneBuffer[4];
    void* LaneBlock[4];
    int32_t LaneBufferFloats[4];
};

static_assert(std::is_standard_layout_v<XVoice>);
static_assert(alignof(XVoice) == 16);
static_assert(offsetof(XVoice, EnvStage) % 16 == 0);
static_assert(offsetof(XVoice, SampleOsc.OutputLane1) ==
              offsetof(XVoice, SampleOscOutput) + offsetof(XSignal, Lane1));

// The voice state is read without the voice lock (note routing on the audio thread, the renderer
// before it takes the lock), so it is read and written as a relaxed atomic.
inline int32_t VoiceState(const XVoice& v) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(v.EnvStage[3])).load(std::memory_order_relaxed);
}
inline void SetVoiceState(XVoice& v, int32_t stage) {
    std::atomic_ref<int32_t>(v.EnvStage[3]).store(stage, std::memory_order_relaxed);
}
inline bool VoiceIsFree(const XVoice& v) {
    return VoiceState(v) >= kStageFree;
}
inline bool VoiceIsHeld(const XVoice& v) {
    return VoiceState(v) < kStageReleased;
}

// The voice's lock byte: spin while taken (with a pause hint), then compare-and-exchange from
// free to the taker's value; release stores free.
void TakeVoiceLock(XVoice& v, XVoiceLock by);
inline void ReleaseVoiceLock(XVoice& v) {
    v.Lock.store(VoiceLockFree, std::memory_order_release);
}

class VoiceLockGuard {
public:
    VoiceLockGuard(XVoice& v, XVoiceLock by) : v_(v) { TakeVoiceLock(v, by); }
    ~VoiceLockGuard() { ReleaseVoiceLock(v_); }
    VoiceLockGuard(const VoiceLockGuard&) = delete;
    VoiceLockGuard& operator=(const VoiceLockGuard&) = delete;

private:
    XVoice& v_;
};

// Binds a voice to a part: clears it up to the owner, sets the owner, marks it free, gives it the
// comb buffers the part needs, then lets the modules seed and bind it. Not for the audio thread.
void InitVoice(XVoice& v, XPatch* owner);
// InitVoice with the lane buffers the voice holds (zeroed), none taken: the part's renderer may
// call it.
void ClearVoice(XVoice& v, XPatch* owner);
// Gives the voice a comb buffer of the part's length in each lane that has none or a shorter one.
void EnsureVoiceLaneBuffers(XVoice& v, const XPatch& owner);
// Frees the voice's lane buffers (when the voice record itself goes).
void ReleaseVoiceLaneBuffers(XVoice& v);

} // namespace mv
