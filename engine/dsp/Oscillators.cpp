/*
 * Hooks the oscillators into the voice engine: the two note-on functions go straight into the
 * shared module table, the start, control and render functions through InstallRoutine under their
 * XRoutine names.
 */
#include "engine/dsp/Oscillators.h"

#include "engine/dsp/DspRoutines.h"
#include "engine/dsp/VoiceEngine.h"

namespace mv {

void InstallOscillators() {
    VoiceModules().OscNoteOn = OscNoteOn;
    VoiceModules().AuxOscNoteOn = AuxOscNoteOn;
    const struct {
        XRoutine Name;
        XVoiceRoutine Routine;
    } members[] = {
        {XRoutine::OscBasicStart, OscBasicStart},
        {XRoutine::OscWaveControl, OscWaveControl},
        {XRoutine::OscWaveRender, OscWaveRender},
        {XRoutine::OscWavePwRender, OscWavePwRender},
        {XRoutine::AuxOscBasicStart, AuxOscBasicStart},
        {XRoutine::AuxOscSawWaveControl, AuxOscSawWaveControl},
        {XRoutine::AuxOscSawWaveRender, AuxOscSawWaveRender},
        {XRoutine::AuxOscSawWavePwRender, AuxOscSawWavePwRender},
    };
    // All rows share one function type, so a name paired with the wrong routine would still
    // compile.
    for (const auto& m : members) InstallRoutine(m.Name, m.Routine);
}

} // namespace mv
