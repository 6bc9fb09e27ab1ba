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
inline constexpr int kVoiceSlots = 32; // the one-hot "~Voice1".."~Voice32" sources

struct alignas(16) XVoice {
    // ---- Oscillator block (head) ----
    alignas(16) float NoteVector[4];     // note number as float, all lanes equal
    alignas(16) float VelocityFactor[4]; // "~Velocity"
    alignas(16) float FilterVelocity[4]; // per-path velocity terms
    alignas(16) float AuxFilterVelocity[4];
    alignas(16) float CombVelocity[4];

    // ---- Envelope block (head) ----
    alignas(16) int32_t EnvStage[4]; // lane 4 is the amplifier: the voice state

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
    float UnisonDetune; // semitones
    float UnisonoVoice; // "~UnisonoVoice"
    float VoiceDetune1; // semitones, from the part's per-voice tables
    float VoiceDetune2;
    float VoiceRetrigger; // 1.0 or 0.0
    float VoiceDeclick;
    float VoiceOffset;
    float VoiceSpread[4];    // "~VoiceLinear [+X,-X]" .. "~VoicePrime [+X,-Y]"
    float Slot[kVoiceSlots]; // one-hot voice-slot sources
    int32_t ReleasePending;
    int32_t RawNote;
    int32_t CurvedVelocity;
    // Note routing
    int32_t Note;
    int32_t Velocity;
    int32_t Age;
    int32_t Channel;
    int32_t HeldNote; // kNoHeldNote when none
    int32_t HeldVelocity;
    int32_t LastSlot;
    int32_t UnisonRemaining;
    // Per-voice trimmers (section "Trimmers")
    float TrimOsc, TrimFilter, TrimMod[4];

    // ---- Owner (InitVoice clears everything before it) ----
    XPatch* Owner;
    XPatch* Home;
};

static_assert(std::is_standard_layout_v<XVoice>);
static_assert(alignof(XVoice) == 16);
static_assert(offsetof(XVoice, EnvStage) % 16 == 0);

inline int32_t VoiceState(const XVoice& v) {
    return v.EnvStage[3];
}
inline bool VoiceIsFree(const XVoice& v) {
    return v.EnvStage[3] >= kStageFree;
}
inline bool VoiceIsHeld(const XVoice& v) {
    return v.EnvStage[3] < kStageReleased;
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

// Binds a voice to a part: clears it up to the owner, sets the owner, marks it free.
void InitVoice(XVoice& v, XPatch* owner);

} // namespace mv
