/*
 * Starts and releases voices and keeps the process-wide table of module routines that both paths
 * call. The three public note-ons take the voice lock and pass a VoiceStart kind to
 * StartVoiceLocked, which derives the note's values from the part, takes a pending binding and
 * then runs the module routines in a fixed order. Note-off either leaves the release pending for
 * the pedal or runs the release routines under the lock. Table entries start as EmptyVoiceRoutine,
 * so a call is valid before its module is installed, and the members are also listed by name to
 * report such gaps.
 */
#include "engine/dsp/voice/VoiceEngine.h"
#include <atomic>

#include <bit>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

#include "common/CommonUnit.h"
#include "common/InstallNotes.h"
#include "common/RelaxedCells.h"
#include "engine/patch/TuningTables.h"
#include "engine/patch/XPatch.h"

namespace mv {
namespace {

constexpr int32_t kCurveRows = 21;
constexpr float kNote127Frequency = 12543.854f;
constexpr uint32_t kSignBit = 0x80000000u;

// Every member is a routine; the table is filled at compile time, so no code runs for it when
// the library loads (that code may use instructions the processor test has not cleared yet).
constexpr size_t kModuleRoutines = sizeof(VoiceModuleRoutines) / sizeof(XVoiceRoutine);
// The routine count comes from the struct's size, so the struct may hold nothing but routine
// pointers.
static_assert(sizeof(VoiceModuleRoutines) % sizeof(XVoiceRoutine) == 0);

// Expands to one initializer per member: the comma expression drops the index and yields the empty
// routine, so a new member is filled without an edit here.
template <size_t... I>
constexpr VoiceModuleRoutines EmptyModules(std::index_sequence<I...>) {
    return VoiceModuleRoutines{((void)I, &EmptyVoiceRoutine)...};
}
constexpr VoiceModuleRoutines EmptyModules() {
    return EmptyModules(std::make_index_sequence<kModuleRoutines>{});
}

constinit VoiceModuleRoutines modules = EmptyModules();

// Every routine by name, for the notes of routines used before they were installed.
constexpr XVoiceRoutine VoiceModuleRoutines::*kModuleMembers[] = {
    &VoiceModuleRoutines::OscNoteOn,
    &VoiceModuleRoutines::AuxOscNoteOn,
    &VoiceModuleRoutines::OpNoteOn,
    &VoiceModuleRoutines::CombNoteOn,
    &VoiceModuleRoutines::FilterNoteOn,
    &VoiceModuleRoutines::ModMatrixNoteOn,
    &VoiceModuleRoutines::NoteModNoteOn,
    &VoiceModuleRoutines::EnvNoteOn,
    &VoiceModuleRoutines::EnvNoteOnDeclick,
    &VoiceModuleRoutines::LfoNoteOn,
    &VoiceModuleRoutines::LagNoteOn,
    &VoiceModuleRoutines::LagNoteOnTrueMono,
    &VoiceModuleRoutines::OpEnvNoteOn,
    &VoiceModuleRoutines::OpEnvNoteOnDeclick,
    &VoiceModuleRoutines::SampleOscNoteOn,
    &VoiceModuleRoutines::FilterResetNoteOn,
    &VoiceModuleRoutines::FilterResetNoteOnDeclick,
    &VoiceModuleRoutines::EnvNoteOff,
    &VoiceModuleRoutines::LfoNoteOff,
    &VoiceModuleRoutines::OpNoteOff,
    &VoiceModuleRoutines::OffModNoteOff,
    &VoiceModuleRoutines::LfoControl,
    &VoiceModuleRoutines::EnvControl,
    &VoiceModuleRoutines::ModMatrixControl,
    &VoiceModuleRoutines::OffModControl,
    &VoiceModuleRoutines::ModMatrixRender,
    &VoiceModuleRoutines::CombControl,
    &VoiceModuleRoutines::FilterControl,
    &VoiceModuleRoutines::MidiModControl,
    &VoiceModuleRoutines::FilterRetune,
    &VoiceModuleRoutines::CombRetune,
    &VoiceModuleRoutines::AdvanceSlicers,
    &VoiceModuleRoutines::SeedVoice,
    &VoiceModuleRoutines::BindVoiceModulation,
    &VoiceModuleRoutines::SuperSawControl,
    &VoiceModuleRoutines::AuxSuperSawControl,
    &VoiceModuleRoutines::VocoderBankPre,
    &VoiceModuleRoutines::VocoderBankPost,
    &VoiceModuleRoutines::VocoderControl,
    &VoiceModuleRoutines::VocoderReset,
};
// Keep the order of kModuleMembers: index i pairs a member with its name in the notes. The assert
// below compares only the counts, so two swapped names would compile and report the wrong routine.
constexpr const char* kModuleNames[] = {
    "OscNoteOn",
    "AuxOscNoteOn",
    "OpNoteOn",
    "CombNoteOn",
    "FilterNoteOn",
    "ModMatrixNoteOn",
    "NoteModNoteOn",
    "EnvNoteOn",
    "EnvNoteOnDeclick",
    "LfoNoteOn",
    "LagNoteOn",
    "LagNoteOnTrueMono",
    "OpEnvNoteOn",
    "OpEnvNoteOnDeclick",
    "SampleOscNoteOn",
    "FilterResetNoteOn",
    "FilterResetNoteOnDeclick",
    "EnvNoteOff",
    "LfoNoteOff",
    "OpNoteOff",
    "OffModNoteOff",
    "LfoControl",
    "EnvControl",
    "ModMatrixControl",
    "OffModControl",
    "ModMatrixRender",
    "CombControl",
    "FilterControl",
    "MidiModControl",
    "FilterRetune",
    "CombRetune",
    "AdvanceSlicers",
    "SeedVoice",
    "BindVoiceModulation",
    "SuperSawControl",
    "AuxSuperSawControl",
    "VocoderBankPre",
    "VocoderBankPost",
    "VocoderControl",
    "VocoderReset",
};
static_assert(std::size(kModuleMembers) == kModuleRoutines && std::size(kModuleNames) == kModuleRoutines,
              "every routine is listed");
constinit XInstallNotes<kModuleRoutines> moduleNotes = MakeInstallNotes("VoiceModules", kModuleNames);
constinit VoiceStartTables tables;

// A patch may hold any transposition: the sum is taken wide enough not to overflow.
inline int32_t ClampNote(int64_t n) {
    return n < 0 ? 0 : n > 127 ? 127 : int32_t(n);
}

// AltSign: every note-on flips the part's alternating value; every |AltSign| note-ons the part's
// sign vector flips and the voice takes it as its output sign.
void ApplyAltSign(XVoice& v, XPatch& p) {
    XPartVoicing& pv = p.Voicing;
    // Flipping the sign bit keeps the magnitude, and it happens on every start, even while AltSign
    // is 0.
    pv.AltFlip = std::bit_cast<float>(std::bit_cast<uint32_t>(pv.AltFlip) ^ kSignBit);
    v.AltValue = pv.AltFlip;
    v.Sign = 1.0f;
    const int32_t alt = LoadRelaxed(p.AltSign);
    if (alt == 0) {
        // A part without AltSign never inverts, also not a voice that sounded under AltSign before.
        for (int32_t& m : v.OutputSignMask) m = 0;
        return;
    }
    // INT32_MIN has no positive counterpart and negating it would overflow, so it gets the longest
    // period instead.
    const int32_t period = alt == INT32_MIN ? INT32_MAX : (alt < 0 ? -alt : alt);
    // With AltSign 3 a flip reloads the counter to 3; the next two notes leave 2 and 1, and the
    // third reaches 0 and flips again.
    if (--pv.AltCounter <= 0) {
        pv.AltCounter = period;
        for (uint32_t& s : pv.SignVector) s ^= kSignBit;
        v.Sign = (pv.SignVector[0] & kSignBit) ? -1.0f : 1.0f;
    }
    // Every note takes the part's current sign, so a voice never keeps the sign of an older note.
    const uint32_t laneMask = alt >= 0 ? ~0u : 0u;
    // A negative AltSign clears the mask, so the voice's output is not inverted while AltValue and
    // Sign still alternate.
    for (int l = 0; l < 4; ++l) v.OutputSignMask[l] = int32_t(pv.SignVector[l] & laneMask);
}

// The early return for TrueMono skips the envelope, LFO, oscillator start, sample oscillator and
// filter reset routines, so a legato note does not restart them here. The other two kinds run the
// same sequence and differ only in the envelope, operator envelope and filter reset variants.
void RunStartModules(XVoice& v, XPatch& p, VoiceStart kind) {
    const VoiceModuleRoutines& m = modules;
    XVoice* vp = &v;
    XPatch* pp = &p;
    XSynthGlobals* g = p.Globals;
    m.OscNoteOn(vp, pp, g);
    m.AuxOscNoteOn(vp, pp, g);
    m.OpNoteOn(vp, pp, g);
    m.CombNoteOn(vp, pp, g);
    m.FilterNoteOn(vp, pp, g);
    if (kind == VoiceStart::TrueMono) {
        m.NoteModNoteOn(vp, pp, g);
        m.LagNoteOnTrueMono(vp, pp, g);
        return;
    }
    const bool declick = kind == VoiceStart::Declick;
    m.ModMatrixNoteOn(vp, pp, g);
    m.NoteModNoteOn(vp, pp, g);
    (declick ? m.EnvNoteOnDeclick : m.EnvNoteOn)(vp, pp, g);
    m.LfoNoteOn(vp, pp, g);
    m.LagNoteOn(vp, pp, g);
    // These two starts come from the part's own slots, not from the shared module table.
    p.DspSlots.OscStart(vp, pp, g);
    p.DspSlots.AuxOscStart(vp, pp, g);
    (declick ? m.OpEnvNoteOnDeclick : m.OpEnvNoteOn)(vp, pp, g);
    m.SampleOscNoteOn(vp, pp, g);
    (declick ? m.FilterResetNoteOnDeclick : m.FilterResetNoteOn)(vp, pp, g);
}

} // namespace

VoiceModuleRoutines& VoiceModules() {
    return modules;
}

void ResetVoiceModules() {
    modules = EmptyModules();
}

void NoteUninstalledVoiceModules() {
    // The index runs through the member list and the notes together, so each empty entry is
    // reported under its own name.
    for (size_t i = 0; i < kModuleRoutines; ++i)
        if (modules.*kModuleMembers[i] == EmptyVoiceRoutine) NoteUninstalled(moduleNotes[i]);
}

void ListMissingVoiceModules(std::vector<std::string>& missing) {
    for (size_t i = 0; i < kModuleRoutines; ++i)
        ListIfMissing(modules.*kModuleMembers[i] != EmptyVoiceRoutine, moduleNotes[i], missing);
}

VoiceStartTables& VoiceTables() {
    return tables;
}

void InstallVelocityCurves(const uint8_t* rows) {
    static uint8_t copy[kCurveRows * 128];
    static std::once_flag once;
    // A null table returns before the once flag is touched, so it does not use up the single
    // installation.
    if (!rows) return;
    std::call_once(once, [rows] {
        std::memcpy(copy, rows, sizeof copy);
        // The pointer is set after the copy, so it never leads to a half-filled table.
        tables.VelocityCurve = copy;
    });
}

int32_t VelocityCurveByte(int32_t rowOffset, int32_t value) {
    value &= 127;
    // The last row starts at 20 x 128 = 2560, so the highest byte read is 2687, the end of the
    // table.
    if (!tables.VelocityCurve || rowOffset < 0 || rowOffset > (kCurveRows - 1) * 128) return value;
    return tables.VelocityCurve[rowOffset + value];
}

float PitchLookupRatio(const float* lookup, float octaves) {
    // Pitch 0 falls on entry 16384 and an octave spans about 744.7 entries, so +1 octave gives
    // index 17128.73: entry 17128 blended 0.73 of the way to the next.
    float index = (octaves + 22.0f) * (8192.0f / 11.0f);
    // NaN and out-of-range pitches land on the table's ends.
    if (!(index > 0.0f)) index = 0.0f;
    // Stopping at the last entry but one keeps lookup[i + 1] inside the table.
    if (index > float(kPitchLookupSize - 2)) index = float(kPitchLookupSize - 2);
    int32_t i = TruncToInt(index);
    float f = index - float(i);
    return lookup[i] + (lookup[i + 1] - lookup[i]) * f;
}

bool TakePendingBinding(XVoice& v, XPatch& p, XSynthGlobals* g) {
    std::atomic_ref<int32_t> rebind(v.Bind.Rebind);
    if (rebind.load(std::memory_order_acquire) == 0) return false;
    // Cleared before the binding runs: a request raised meanwhile stays set for the next call,
    // where clearing afterwards would lose it.
    rebind.store(0, std::memory_order_relaxed);
    modules.BindVoiceModulation(&v, &p, g);
    return true;
}

// The caller must hold the voice's lock; a voice without an owner is left untouched.
void StartVoiceLocked(XVoice& v, VoiceStart kind, int32_t note, int32_t velocity) {
    XPatch* owner = v.Owner;
    if (!owner) return;
    XPatch& p = *owner;
    // Values outside 0..127 wrap instead of clamping: note 130 becomes 2.
    note &= 127;
    velocity &= 127;

    v.ReleasePending = 0;
    v.RawNote = note;
    v.Note = note;
    v.Velocity = velocity;
    // Key 120 with a transposition of 12 gives 132 and is held at 127. Zones, tuning and key
    // tracking use n, while RawNote and Note keep the untransposed key.
    const int32_t n = ClampNote(int64_t(note) + LoadRelaxed(p.Transpose) + LoadRelaxed(p.PartTranspose));
    const float nf = float(n);
    for (float& x : v.NoteVector) x = nf;

    const int32_t curved = VelocityCurveByte(LoadRelaxed(p.VelocityCurve), velocity);
    v.CurvedVelocity = curved;
    for (int l = 0; l < 4; ++l) {
        // Both ends of a zone are inclusive, and the test takes the transposed note and the curved
        // velocity: key 60 raised by 12 misses a zone ending at 60.
        const bool inZone = LoadRelaxed(p.NoteLow[l]) <= n && n <= LoadRelaxed(p.NoteHigh[l]) &&
                            LoadRelaxed(p.VelocityLow[l]) <= curved &&
                            curved <= LoadRelaxed(p.VelocityHigh[l]);
        // The same result in two forms: all bits set for masking, 1.0 for multiplying.
        v.ZoneMask[l] = inZone ? -1 : 0;
        v.ZoneGate[l] = inZone ? 1.0f : 0.0f;
    }
    // A true mono start leaves the running countdown as it stands.
    if (kind != VoiceStart::TrueMono) v.ControlCountdown = LoadRelaxed(p.ControlRate) != 0 ? 1 : 0;
    ApplyAltSign(v, p);

    // Curved velocity 127 at scale 1 gives exactly 1; each amount below multiplies this factor.
    const float factor = float(curved) / 127.0f * LoadRelaxed(p.VelocityScale);
    for (int l = 0; l < 4; ++l) {
        v.VelocityFactor[l] = factor;
        v.FilterVelocity[l] = LoadRelaxed(p.FilterVelocity[l]) * factor;
        v.AuxFilterVelocity[l] = LoadRelaxed(p.AuxFilterVelocity[l]) * factor;
        v.CombVelocity[l] = LoadRelaxed(p.CombVelocity[l]) * factor;
    }
    v.VelocityVolume = factor * LoadRelaxed(p.VolumeVelocity);

    v.KeyFollow = nf / 128.0f;
    // Centred on note 64: note 0 gives -1, 64 gives 0 and 127 gives about 0.984.
    v.KeyTrack = (nf / 128.0f - 0.5f) * 2.0f;
    // The clamp on n bounds this index to 0..127 and the controller index below to 258..385.
    const float frequency = p.TuningTable[n];
    for (float& x : v.TuningFrequency) x = frequency;
    v.PitchFollow = frequency / kNote127Frequency;
    // An address, not a value, so later changes of that cell can be read through it.
    v.PolyPressureSource = &p.ControllerValues[258 + n];

    // The voice detunes are intervals from the note, equal-tempered: read from the part's table
    // they came from the entries beside its centre, so those entries moved every key.
    const float* lookup = BuiltDefaultPitchLookup();
    // Detunes are in semitones and the lookup takes octaves, hence the division by 12.
    const float ratio = PitchLookupRatio(lookup, (v.UnisonDetune + v.VoiceDetune1) / 12.0f);
    for (int l = 0; l < 4; ++l) {
        v.DetuneRatio[l] = ratio;
        v.PitchFactorRatio[l] = ratio * p.Voicing.LanePitchFactor[l];
    }
    if (kind != VoiceStart::TrueMono) {
        const float ratio2 = PitchLookupRatio(lookup, v.VoiceDetune2 / 12.0f);
        for (float& x : v.DetuneRatio2) x = ratio2;
    }

    // Only a plain start resets the smoothed level to zero; the other kinds set the mask and carry
    // on from the level the voice has.
    for (int32_t& m : v.DeclickMask) m = kind == VoiceStart::Plain ? 0 : -1;
    if (kind == VoiceStart::Plain) {
        v.VoiceDeclick = 0.0f;
        v.SmoothedLevel = 0.0f;
    }
    for (int l = 0; l < 4; ++l) {
        v.LaneEnableMask[l] = p.Voicing.LaneGate[l];
        // The part's renderer moves the noise while notes start on the audio thread.
        v.Random[l] = std::atomic_ref<float>(p.Noise[l]).load(std::memory_order_relaxed);
    }
    // The note-on routines read the routes once: a preparation since the voice last rendered
    // must not leave this note on the old ones.
    TakePendingBinding(v, p, p.Globals);
    // Runs after the fields above are written, so the routines find this note's values and not the
    // last one's.
    RunStartModules(v, p, kind);
    // A part at rest renders again.
    std::atomic_ref<int32_t>(p.Render.QuietFrames).store(0, std::memory_order_relaxed);
}

void VoiceNoteOn(XVoice& v, int32_t note, int32_t velocity) {
    VoiceLockGuard lock(v, VoiceLockNoteOn);
    StartVoiceLocked(v, VoiceStart::Plain, note, velocity);
}

void VoiceNoteOnDeclick(XVoice& v, int32_t note, int32_t velocity) {
    VoiceLockGuard lock(v, VoiceLockNoteOn);
    StartVoiceLocked(v, VoiceStart::Declick, note, velocity);
}

void VoiceNoteOnTrueMono(XVoice& v, int32_t note, int32_t velocity) {
    VoiceLockGuard lock(v, VoiceLockNoteOn);
    StartVoiceLocked(v, VoiceStart::TrueMono, note, velocity);
}

void VoiceNoteOff(XVoice& v, int32_t releaseVelocity) {
    XPatch* owner = v.Owner;
    if (!owner) return;
    XPatch& p = *owner;
    // The pedal holds the key: the release waits for the pedal.
    if (p.Voicing.Sustain) {
        // Nothing is released here, and the given release velocity is not stored.
        v.ReleasePending = p.Voicing.Sustain;
        return;
    }
    VoiceLockGuard lock(v, VoiceLockNoteOff);
    // A release that was pending keeps the ReleaseVelocity already in the voice; a direct one maps
    // 0..127 to 0..1.
    if (!v.ReleasePending) v.ReleaseVelocity = float(releaseVelocity & 127) / 127.0f;
    XSynthGlobals* g = p.Globals;
    modules.EnvNoteOff(&v, &p, g);
    modules.LfoNoteOff(&v, &p, g);
    modules.OpNoteOff(&v, &p, g);
    modules.OffModNoteOff(&v, &p, g);
    // Cleared last, so the release routines still run with the pending state in place.
    v.ReleasePending = 0;
}

} // namespace mv
