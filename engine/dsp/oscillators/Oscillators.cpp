/*
 * Connects the oscillator routines to the rest of the voice engine; no audio is computed here. One
 * function hands them over by three routes: separate installers for the morph stage and the run
 * forms, direct assignments into the VoiceModules() fields, and a table of name and function pairs
 * passed row by row to InstallRoutine. Patch preparation picks a part's render, control and start
 * routines from what was registered, so this has to run before it. The two super saw control
 * routines go by two routes, as a module field and as a table row.
 */
#include "engine/dsp/oscillators/Oscillators.h"

#include "engine/dsp/voice/DspRoutines.h"
#include "engine/dsp/voice/VoiceEngine.h"

namespace mv {

// Takes no arguments and returns nothing, so a caller gets no report of what was registered. A new
// per-voice member needs a declaration in the header and a row in the table below; a new run form
// needs its own installer call here instead.
void InstallOscillators() {
    InstallMorph();
    // The run forms have their own installers because their signature does not fit the table:
    // WavePulseRampRun, for one, takes an output buffer and a step count, and its packed twin an
    // array of voices, where a table routine takes one voice, the patch and the globals.
    InstallSuperRuns();
    InstallWaveRuns();
    InstallAuxSawRuns();
    InstallHyperSawRuns();
    InstallHyperSyncRuns();
    InstallHyperWaveRuns();
    InstallSuperWaveRuns();
    InstallUltrasineRuns();
    // The note-on pitch routines run at every note start whatever the oscillator mode, so they are
    // set as module fields and have no row in the table.
    VoiceModules().OscNoteOn = OscNoteOn;
    VoiceModules().AuxOscNoteOn = AuxOscNoteOn;
    // Free voices keep the super-saw sub-voices running.
    VoiceModules().SuperSawControl = OscSuperSawControl;
    // The same function is also registered under its routine name below, so a change to it affects
    // both the free voices and the parts whose mode selects it.
    VoiceModules().AuxSuperSawControl = AuxOscSuperSawControl;
    // Some members have no row for a stage because they share another's: HyperSync has control and
    // render rows but starts with the hyper saw's start routine.
    const struct {
        // The XRoutine:: qualifier in each row separates the name from the function spelled the
        // same way.
        XRoutine Name;
        // All the functions listed share one signature, so the compiler accepts a row that pairs a
        // name with the wrong function, such as a render name with a control routine. Check both
        // halves when adding or copying a row.
        XVoiceRoutine Routine;
    } members[] = {
        {XRoutine::OscBasicStart, OscBasicStart},
        {XRoutine::OscWaveControl, OscWaveControl},
        {XRoutine::OscWaveRender, OscWaveRender},
        {XRoutine::OscWavePwRender, OscWavePwRender},
        {XRoutine::OscStarWaveControl, OscStarWaveControl},
        {XRoutine::OscStarWaveRender, OscStarWaveRender},
        {XRoutine::OscStarWavePwRender, OscStarWavePwRender},
        {XRoutine::OscBracketWaveControl, OscBracketWaveControl},
        {XRoutine::OscBracketWaveRender, OscBracketWaveRender},
        {XRoutine::OscBracketWavePwRender, OscBracketWavePwRender},
        {XRoutine::OscSineWaveControl, OscSineWaveControl},
        {XRoutine::OscSineWaveRender, OscSineWaveRender},
        {XRoutine::OscStarSineWaveRender, OscStarSineWaveRender},
        {XRoutine::OscTriangleControl, OscTriangleControl},
        {XRoutine::OscTriangleRender, OscTriangleRender},
        {XRoutine::OscUltrasineControl, OscUltrasineControl},
        {XRoutine::OscUltrasineRender, OscUltrasineRender},
        {XRoutine::OscSyncOscControl, OscSyncOscControl},
        {XRoutine::OscSyncOscRender, OscSyncOscRender},
        {XRoutine::OscAuxModulationControl, OscAuxModulationControl},
        {XRoutine::AuxOscBasicStart, AuxOscBasicStart},
        {XRoutine::AuxOscSawWaveControl, AuxOscSawWaveControl},
        {XRoutine::AuxOscSawWaveRender, AuxOscSawWaveRender},
        {XRoutine::AuxOscSawWavePwRender, AuxOscSawWavePwRender},
        {XRoutine::AuxOscSineWaveControl, AuxOscSineWaveControl},
        {XRoutine::AuxOscSineWaveRender, AuxOscSineWaveRender},
        {XRoutine::AuxOscSyncOscRender, AuxOscSyncOscRender},
        {XRoutine::AuxOscTriangleControl, AuxOscTriangleControl},
        {XRoutine::AuxOscTriangleRender, AuxOscTriangleRender},
        {XRoutine::AuxOscUltrasineControl, AuxOscUltrasineControl},
        {XRoutine::AuxOscUltrasineRender, AuxOscUltrasineRender},
        {XRoutine::AuxOscSawLinkControl, AuxOscSawLinkControl},
        {XRoutine::AuxOscSawLinkRender, AuxOscSawLinkRender},
        {XRoutine::AuxOscSawLinkPwRender, AuxOscSawLinkPwRender},
        {XRoutine::AuxOscTriangleLinkControl, AuxOscTriangleLinkControl},
        {XRoutine::AuxOscTriangleLinkRender, AuxOscTriangleLinkRender},
        {XRoutine::OscSuperSawControl, OscSuperSawControl},
        {XRoutine::OscSuperSawRender, OscSuperSawRender},
        {XRoutine::OscSuperSawPwRender, OscSuperSawPwRender},
        {XRoutine::OscSuperSawStart, OscSuperSawStart},
        {XRoutine::OscSuperWaveControl, OscSuperWaveControl},
        {XRoutine::OscSuperWaveRender, OscSuperWaveRender},
        {XRoutine::OscSuperWavePwRender, OscSuperWavePwRender},
        {XRoutine::OscSuperWaveStart, OscSuperWaveStart},
        {XRoutine::OscBracketSuperWaveControl, OscBracketSuperWaveControl},
        {XRoutine::OscBracketSuperWaveRender, OscBracketSuperWaveRender},
        {XRoutine::OscBracketSuperWavePwRender, OscBracketSuperWavePwRender},
        {XRoutine::AuxOscSuperSawControl, AuxOscSuperSawControl},
        {XRoutine::AuxOscSuperSawRender, AuxOscSuperSawRender},
        {XRoutine::AuxOscSuperSawPwRender, AuxOscSuperSawPwRender},
        {XRoutine::AuxOscSuperWaveControl, AuxOscSuperWaveControl},
        {XRoutine::AuxOscSuperWaveRender, AuxOscSuperWaveRender},
        {XRoutine::AuxOscSuperWavePwRender, AuxOscSuperWavePwRender},
        {XRoutine::AuxOscSuperStart, AuxOscSuperStart},
        {XRoutine::AuxOscFormantSawControl, AuxOscFormantSawControl},
        {XRoutine::AuxOscFormantSawRender, AuxOscFormantSawRender},
        {XRoutine::AuxOscFormantSawPwRender, AuxOscFormantSawPwRender},
        {XRoutine::AuxOscMorphControl, AuxOscMorphControl},
        {XRoutine::AuxOscMorphRender, AuxOscMorphRender},
        {XRoutine::AuxOscMorphStart, AuxOscMorphStart},
        {XRoutine::OscHyperSawControl, OscHyperSawControl},
        {XRoutine::OscHyperSawQuantControl, OscHyperSawQuantControl},
        {XRoutine::OscHyperSawRender, OscHyperSawRender},
        {XRoutine::OscHyperSawPwRender, OscHyperSawPwRender},
        {XRoutine::OscHyperSawStart, OscHyperSawStart},
        {XRoutine::AuxOscHyperSawControl, AuxOscHyperSawControl},
        {XRoutine::AuxOscHyperSawQuantControl, AuxOscHyperSawQuantControl},
        {XRoutine::AuxOscHyperSawRender, AuxOscHyperSawRender},
        {XRoutine::AuxOscHyperSawPwRender, AuxOscHyperSawPwRender},
        {XRoutine::AuxOscHyperSawStart, AuxOscHyperSawStart},
        {XRoutine::OscHyperWaveControl, OscHyperWaveControl},
        {XRoutine::OscHyperWaveQuantControl, OscHyperWaveQuantControl},
        {XRoutine::OscBracketHyperWaveControl, OscBracketHyperWaveControl},
        {XRoutine::OscBracketHyperWaveQuantControl, OscBracketHyperWaveQuantControl},
        {XRoutine::OscHyperWaveRender, OscHyperWaveRender},
        {XRoutine::OscHyperWavePwRender, OscHyperWavePwRender},
        {XRoutine::OscStarHyperWaveRender, OscStarHyperWaveRender},
        {XRoutine::OscStarHyperWavePwRender, OscStarHyperWavePwRender},
        {XRoutine::OscBracketHyperWaveRender, OscBracketHyperWaveRender},
        {XRoutine::OscBracketHyperWavePwRender, OscBracketHyperWavePwRender},
        {XRoutine::OscHyperWaveStart, OscHyperWaveStart},
        {XRoutine::OscHyperSyncControl, OscHyperSyncControl},
        {XRoutine::OscHyperSyncRender, OscHyperSyncRender},
        {XRoutine::OscHyperSyncPwRender, OscHyperSyncPwRender},
        {XRoutine::AuxOscHyperSyncControl, AuxOscHyperSyncControl},
        {XRoutine::AuxOscHyperSyncRender, AuxOscHyperSyncRender},
        {XRoutine::AuxOscHyperSyncPwRender, AuxOscHyperSyncPwRender},
        {XRoutine::OscFmRender, OscFmRender},
        {XRoutine::OscFmPitchRender, OscFmPitchRender},
        {XRoutine::AuxOscFmRender, AuxOscFmRender},
        {XRoutine::AuxOscFmPitchRender, AuxOscFmPitchRender},
    };
    // The row {XRoutine::OscWaveRender, OscWaveRender} becomes
    // InstallRoutine(XRoutine::OscWaveRender, OscWaveRender). The loop takes its length from the
    // array, so a new row needs no count changed, and no name occurs twice, so no row competes
    // with another for the same name.
    for (const auto& m : members) InstallRoutine(m.Name, m.Routine);
}

} // namespace mv
