/*
 * Sets an oscillator's pitch and state for a new note and runs the plain control step on four
 * lanes. NotePitch leaves the frequencies that PlainControl turns into increments, so it has to
 * run first.
 */
#include "engine/dsp/stages/OscStages.h"

#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/voice/KernelTables.h"
#include "engine/dsp/voice/VoiceEngine.h"
#include "engine/patch/TuningTables.h"

namespace mv::osc {

void NotePitch(const OscSide& s, const XVoice& v, const XPatch& p) {
    const float* lookup = CurrentPitchLookup(p);
    if (!lookup) lookup = DefaultPitchLookup();
    const float note = v.NoteVector[0];
    for (int l = 0; l < 4; ++l) {
        const float t = note + s.NoteOffset[l];
        float base = PitchLookupRatio(lookup, (t + s.DetuneSum[l]) * s.TrackingScale[l]) * s.TunedRatio[l];
        // A masked lane loses only its note-following part; the fixed frequency still counts.
        if (s.KeyMask[l] == 0) base = 0.0f;
        s.BaseFrequency[l] = base + LoadRelaxed(s.FixedFreq[l]);
        const float track = t * s.TrackingScale[l];
        s.Track[l] = track;
        s.TrackLow[l] = track < 0.0f ? track : 0.0f;
        s.TrackHigh[l] = track > 0.0f ? track : 0.0f;
        // Leaves out detune and fixed frequency; the sync increment is derived from this value.
        s.TrackedFrequency[l] = PitchLookupRatio(lookup, track) * s.TunedRatio[l];
    }
}

F4 PlainControl(const OscSide& s, const XVoice& v, const XPatch& p) {
    // Comes first because StoreIncrements adds the copied master increments to the sync increment.
    CopySyncMasters(s);
    const F4 f = ControlFrequency(s, v, F4::Zero());
    StoreIncrements(s, v, p, f);
    return f;
}

void StartPhaseAndStates(const OscSide& s) {
    const F4 start = Effective(s.StartPhase, s.StartPhaseMod);
    // Converting at half scale keeps starts below 1 within signed range: 0.75 gives 0x60000000,
    // doubled to 0xC0000000.
    const I4 phase = TruncToInt(start * F4(kTwoPow31)) << 1;
    Select(start < F4::Zero(), I4::Load(s.Phase), phase).Store(s.Phase);
    LoadLanesRelaxed(s.WaveStartLevel).Store(s.WaveState);
    LoadLanesRelaxed(s.PulseStartLevel).Store(s.PulseState);
    LoadLanesRelaxed(s.RampStartLevel).Store(s.RampState);
    StoreSignal(*s.FM, F4::Zero());
    I4::Zero().Store(s.FmIncrement);
    I4::Zero().Store(s.PmOffset);
    F4::Zero().Store(s.PrevFMInput2);
    I4::Zero().Store(s.SyncPhase);
}

} // namespace mv::osc
