// Where the id tables find the oscillators' and the mixer's signals, sources, modulation inputs
// and sync destinations.
#include <cstddef>

#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/IdSpaces.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {
void FillOscillatorLayout(XVoiceLayout& l) {
    // Signals.
    LayoutLanes(l.Signal, 1, MV_AT(OscOutput));
    LayoutLanes(l.Signal, 5, MV_AT(AuxOsc.Signal));
    LayoutLanes(l.Signal, 13, MV_AT(Mixer.Noise));
    LayoutLanes(l.Signal, 17, MV_AT(Mixer.ColorNoise));
    LayoutLanes(l.Signal, 21, MV_AT(Mixer.Output));
    LayoutLanes(l.Signal, 25, MV_AT(Mixer.Balancer));
    LayoutLanes(l.Signal, 66, MV_AT(Osc.FM));
    LayoutLanes(l.Signal, 70, MV_AT(AuxOsc.FM));
    LayoutLanes(l.Signal, 86, MV_AT(Osc.Output));

    // Modulation sources.
    LayoutLanes(l.ModSource, 124, MV_AT(Osc.Track));
    LayoutLanes(l.ModSource, 128, MV_AT(AuxOsc.Track));
    LayoutLanes(l.ModSource, 204, MV_AT(Osc.TrackLow));
    LayoutLanes(l.ModSource, 208, MV_AT(Osc.TrackHigh));
    LayoutLanes(l.ModSource, 212, MV_AT(AuxOsc.TrackLow));
    LayoutLanes(l.ModSource, 216, MV_AT(AuxOsc.TrackHigh));
    LayoutLanes(l.ModSource, 301, MV_AT(Osc.Drift));
    LayoutLanes(l.ModSource, 305, MV_AT(AuxOsc.Drift));
    LayoutLanes(l.ModSource, 479, MV_AT(Osc.Sequence));
    // The extra inputs read as sources (8060.., 8064.., 8096..).
    LayoutLanes(l.ExtraB, 60, MV_AT(Osc.FMExtra));
    LayoutLanes(l.ExtraB, 64, MV_AT(AuxOsc.FMExtra));
    LayoutLanes(l.ExtraB, 96, MV_AT(Mixer.ExtraMod));

    // Modulation inputs of the main oscillator.
    int32_t* d = l.Dest;
    LayoutLanes(d, 1, MV_AT(Osc.PitchMod));
    LayoutLanes(d, 5, MV_AT(Osc.WavePosMod));
    LayoutLanes(d, 9, MV_AT(Osc.PWMod));
    LayoutLanes(d, 13, MV_AT(Osc.LevelMod));
    LayoutLanes(d, 69, MV_AT(Osc.SyncMod));
    LayoutLanes(d, 73, MV_AT(Osc.WaveLevelMod));
    LayoutLanes(d, 77, MV_AT(Osc.PulseLevelMod));
    LayoutLanes(d, 81, MV_AT(Osc.RampLevelMod));
    LayoutLanes(d, 121, MV_AT(Osc.FMLevel1Mod));
    LayoutLanes(d, 125, MV_AT(Osc.FMLevel2Mod));
    LayoutLanes(d, 363, MV_AT(Osc.XFadeMod));
    LayoutLanes(d, 371, MV_AT(Osc.WaveShapeMod));
    LayoutLanes(d, 375, MV_AT(Osc.WaveSigma1Mod));
    LayoutLanes(d, 379, MV_AT(Osc.WaveSigma2Mod));
    LayoutLanes(d, 387, MV_AT(Osc.PulseShapeMod));
    LayoutLanes(d, 391, MV_AT(Osc.PulseSigma1Mod));
    LayoutLanes(d, 395, MV_AT(Osc.PulseSigma2Mod));
    LayoutLanes(d, 403, MV_AT(Osc.RampShapeMod));
    LayoutLanes(d, 597, MV_AT(Osc.WaveIndexMod));
    LayoutLanes(d, 793, MV_AT(Osc.StartPhaseMod));
    LayoutLanes(d, 817, MV_AT(Osc.SuperTuneMod));
    LayoutLanes(d, 1287, MV_AT(Osc.SuperCrossMod));
    LayoutLanes(d, 986, MV_AT(Osc.FMExtra));
    LayoutLanes(d, 1279, MV_AT(Osc.SkewMod));

    // Of the aux oscillator.
    LayoutLanes(d, 17, MV_AT(AuxOsc.PitchMod));
    LayoutLanes(d, 21, MV_AT(AuxOsc.LevelMod));
    LayoutLanes(d, 129, MV_AT(AuxOsc.FMLevel1Mod));
    LayoutLanes(d, 133, MV_AT(AuxOsc.FMLevel2Mod));
    LayoutLanes(d, 407, MV_AT(AuxOsc.PWMod));
    LayoutLanes(d, 411, MV_AT(AuxOsc.SyncMod));
    LayoutLanes(d, 415, MV_AT(AuxOsc.MorphMod));
    LayoutLanes(d, 419, MV_AT(AuxOsc.MorphPWMod));
    LayoutLanes(d, 423, MV_AT(AuxOsc.SawLevelMod));
    LayoutLanes(d, 427, MV_AT(AuxOsc.SawShapeMod));
    LayoutLanes(d, 431, MV_AT(AuxOsc.SawSigma1Mod));
    LayoutLanes(d, 435, MV_AT(AuxOsc.SawSigma2Mod));
    LayoutLanes(d, 439, MV_AT(AuxOsc.PulseLevelMod));
    LayoutLanes(d, 443, MV_AT(AuxOsc.PulseShapeMod));
    LayoutLanes(d, 447, MV_AT(AuxOsc.PulseSigma1Mod));
    LayoutLanes(d, 451, MV_AT(AuxOsc.PulseSigma2Mod));
    LayoutLanes(d, 455, MV_AT(AuxOsc.RampLevelMod));
    LayoutLanes(d, 459, MV_AT(AuxOsc.RampShapeMod));
    LayoutLanes(d, 797, MV_AT(AuxOsc.StartPhaseMod));
    LayoutLanes(d, 821, MV_AT(AuxOsc.SuperTuneMod));
    LayoutLanes(d, 1291, MV_AT(AuxOsc.SuperCrossMod));
    LayoutLanes(d, 973, MV_AT(AuxOsc.FormantFeedMod));
    LayoutLanes(d, 977, MV_AT(AuxOsc.FormantPeakMod));
    LayoutLanes(d, 990, MV_AT(AuxOsc.FMExtra));
    LayoutLanes(d, 1283, MV_AT(AuxOsc.SkewMod));

    // Of the mixer stage.
    for (int k = 0; k < 4; ++k) LayoutLanes(d, 93 + 4 * k, MV_AT(Mixer.InputLevelMod) + 16 * k);
    LayoutLanes(d, 109, MV_AT(Mixer.NoiseMixMod));
    LayoutLanes(d, 463, MV_AT(Mixer.VectorXMod));
    LayoutLanes(d, 467, MV_AT(Mixer.VectorYMod));
    LayoutLanes(d, 471, MV_AT(Mixer.BalanceMod));
    LayoutLanes(d, 475, MV_AT(Mixer.ExternalMod));
    LayoutLanes(d, 559, MV_AT(Mixer.LevelMod));
    LayoutLanes(d, 575, MV_AT(Mixer.NoiseColorMod));
    LayoutLanes(d, 853, MV_AT(Mixer.NoiseLevelMod));
    LayoutLanes(d, 1022, MV_AT(Mixer.ExtraMod));
    LayoutLanes(d, 1158, MV_AT(Mixer.ShapeMod));
    LayoutLanes(d, 1234, MV_AT(Mixer.OverdriveMod));
    LayoutLanes(d, 1238, MV_AT(Mixer.DistortionMod));
    d[1259] = MV_AT(MixerVectorX);
    d[1260] = MV_AT(MixerVectorY);

    // Sync destinations: the phases restart.
    LayoutLanes(l.SyncDest, 1, MV_AT(OscPhase));
    LayoutLanes(l.SyncDest, 5, MV_AT(AuxOscPhase));
    LayoutLanes(l.SyncDest, 9, MV_AT(Osc.SyncPhase));
    LayoutLanes(l.SyncDest, 13, MV_AT(AuxOsc.SyncPhase));
}

} // namespace mv

#undef MV_AT
