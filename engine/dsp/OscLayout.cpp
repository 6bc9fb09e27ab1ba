// Where the id tables find the oscillators' and the mixer's signals, sources, modulation inputs
// and sync destinations.
#include <cstddef>

#include "engine/dsp/Oscillators.h"
#include "engine/dsp/XVoice.h"
#include "engine/patch/IdSpaces.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {
namespace {

// Four consecutive ids naming the four lanes of one group.
void Lanes(int32_t* table, int32_t firstId, int32_t at) {
    // The ids step by one and the positions by 4 bytes: Lanes(l.Signal, 1, MV_AT(OscOutput)) puts
    // OscOutput's lanes at ids 1 to 4. The table must hold firstId + 3, as nothing checks it.
    for (int k = 0; k < 4; ++k) table[firstId + k] = at + 4 * k;
}

} // namespace

// Sets only the ids listed; gaps such as Signal 9 to 12 keep what they held. Apart from Signal,
// the tables are shared with FillControlLayout, so check both before taking an id.
void FillOscillatorLayout(XVoiceLayout& l) {
    // Signals.
    Lanes(l.Signal, 1, MV_AT(OscOutput));
    Lanes(l.Signal, 5, MV_AT(AuxOsc.Signal));
    Lanes(l.Signal, 13, MV_AT(Mixer.Noise));
    Lanes(l.Signal, 17, MV_AT(Mixer.ColorNoise));
    Lanes(l.Signal, 21, MV_AT(Mixer.Output));
    Lanes(l.Signal, 25, MV_AT(Mixer.Balancer));
    Lanes(l.Signal, 66, MV_AT(Osc.FM));
    Lanes(l.Signal, 70, MV_AT(AuxOsc.FM));
    // The oscillator renders store Osc.Output before the level is applied, so this signal does not
    // follow OscLevel. OscOutput, at ids 1 to 4, is a different field.
    Lanes(l.Signal, 86, MV_AT(Osc.Output));

    // Modulation sources.
    Lanes(l.ModSource, 124, MV_AT(Osc.Track));
    Lanes(l.ModSource, 128, MV_AT(AuxOsc.Track));
    Lanes(l.ModSource, 204, MV_AT(Osc.TrackLow));
    Lanes(l.ModSource, 208, MV_AT(Osc.TrackHigh));
    Lanes(l.ModSource, 212, MV_AT(AuxOsc.TrackLow));
    Lanes(l.ModSource, 216, MV_AT(AuxOsc.TrackHigh));
    Lanes(l.ModSource, 301, MV_AT(Osc.Drift));
    Lanes(l.ModSource, 305, MV_AT(AuxOsc.Drift));
    // WaveStep adds 1 for each new cycle and OscBasicStart clears it, so this source is a running
    // count, not a value held to 0..1.
    Lanes(l.ModSource, 479, MV_AT(Osc.Sequence));
    // The extra inputs read as sources (8060.., 8064.., 8096..).
    Lanes(l.ExtraB, 60, MV_AT(Osc.FMExtra));
    // Dest 990 names the same cells, so what is routed into the extra input can be read as a
    // source. Osc.FMExtra and Mixer.ExtraMod are shared likewise.
    Lanes(l.ExtraB, 64, MV_AT(AuxOsc.FMExtra));
    Lanes(l.ExtraB, 96, MV_AT(Mixer.ExtraMod));

    // Modulation inputs of the main oscillator.
    int32_t* d = l.Dest;
    // OscAuxModulationControl overwrites these cells with AuxOsc.PitchMod, so under that member
    // the values routed to ids 17 to 20 replace those routed here.
    Lanes(d, 1, MV_AT(Osc.PitchMod));
    // WavePosition multiplies this input by the frame count less one, while WaveIndexMod at 597 is
    // added in frames. With 64 frames, 0.5 here moves 31.5 frames, but there only half a frame,
    // before folding and limits.
    Lanes(d, 5, MV_AT(Osc.WavePosMod));
    Lanes(d, 9, MV_AT(Osc.PWMod));
    Lanes(d, 13, MV_AT(Osc.LevelMod));
    Lanes(d, 69, MV_AT(Osc.SyncMod));
    Lanes(d, 73, MV_AT(Osc.WaveLevelMod));
    Lanes(d, 77, MV_AT(Osc.PulseLevelMod));
    Lanes(d, 81, MV_AT(Osc.RampLevelMod));
    Lanes(d, 121, MV_AT(Osc.FMLevel1Mod));
    Lanes(d, 125, MV_AT(Osc.FMLevel2Mod));
    // WaveStep divides the crossfade step by 1 plus this input: 1 halves the speed, and exactly -1
    // stops the blend where it is.
    Lanes(d, 363, MV_AT(Osc.XFadeMod));
    Lanes(d, 371, MV_AT(Osc.WaveShapeMod));
    Lanes(d, 375, MV_AT(Osc.WaveSigma1Mod));
    Lanes(d, 379, MV_AT(Osc.WaveSigma2Mod));
    Lanes(d, 387, MV_AT(Osc.PulseShapeMod));
    Lanes(d, 391, MV_AT(Osc.PulseSigma1Mod));
    Lanes(d, 395, MV_AT(Osc.PulseSigma2Mod));
    Lanes(d, 403, MV_AT(Osc.RampShapeMod));
    Lanes(d, 597, MV_AT(Osc.WaveIndexMod));
    Lanes(d, 793, MV_AT(Osc.StartPhaseMod));
    Lanes(d, 986, MV_AT(Osc.FMExtra));
    Lanes(d, 1279, MV_AT(Osc.SkewMod));

    // Of the aux oscillator.
    Lanes(d, 17, MV_AT(AuxOsc.PitchMod));
    Lanes(d, 21, MV_AT(AuxOsc.LevelMod));
    Lanes(d, 129, MV_AT(AuxOsc.FMLevel1Mod));
    Lanes(d, 133, MV_AT(AuxOsc.FMLevel2Mod));
    Lanes(d, 407, MV_AT(AuxOsc.PWMod));
    Lanes(d, 411, MV_AT(AuxOsc.SyncMod));
    Lanes(d, 415, MV_AT(AuxOsc.MorphMod));
    Lanes(d, 419, MV_AT(AuxOsc.MorphPWMod));
    Lanes(d, 423, MV_AT(AuxOsc.SawLevelMod));
    Lanes(d, 427, MV_AT(AuxOsc.SawShapeMod));
    Lanes(d, 431, MV_AT(AuxOsc.SawSigma1Mod));
    Lanes(d, 435, MV_AT(AuxOsc.SawSigma2Mod));
    Lanes(d, 439, MV_AT(AuxOsc.PulseLevelMod));
    Lanes(d, 443, MV_AT(AuxOsc.PulseShapeMod));
    Lanes(d, 447, MV_AT(AuxOsc.PulseSigma1Mod));
    Lanes(d, 451, MV_AT(AuxOsc.PulseSigma2Mod));
    Lanes(d, 455, MV_AT(AuxOsc.RampLevelMod));
    Lanes(d, 459, MV_AT(AuxOsc.RampShapeMod));
    Lanes(d, 797, MV_AT(AuxOsc.StartPhaseMod));
    Lanes(d, 973, MV_AT(AuxOsc.FormantFeedMod));
    Lanes(d, 977, MV_AT(AuxOsc.FormantPeakMod));
    Lanes(d, 990, MV_AT(AuxOsc.FMExtra));
    Lanes(d, 1283, MV_AT(AuxOsc.SkewMod));

    // Of the mixer stage.
    for (int k = 0; k < 4; ++k) Lanes(d, 93 + 4 * k, MV_AT(Mixer.InputLevelMod) + 16 * k);
    Lanes(d, 109, MV_AT(Mixer.NoiseMixMod));
    Lanes(d, 463, MV_AT(Mixer.VectorXMod));
    Lanes(d, 467, MV_AT(Mixer.VectorYMod));
    Lanes(d, 471, MV_AT(Mixer.BalanceMod));
    Lanes(d, 475, MV_AT(Mixer.ExternalMod));
    Lanes(d, 559, MV_AT(Mixer.LevelMod));
    Lanes(d, 575, MV_AT(Mixer.NoiseColorMod));
    Lanes(d, 853, MV_AT(Mixer.NoiseLevelMod));
    Lanes(d, 1022, MV_AT(Mixer.ExtraMod));
    Lanes(d, 1158, MV_AT(Mixer.ShapeMod));
    Lanes(d, 1234, MV_AT(Mixer.OverdriveMod));
    Lanes(d, 1238, MV_AT(Mixer.DistortionMod));
    // One cell per id, unlike the four-lane VectorXMod and VectorYMod at 463 and 467.
    d[1259] = MV_AT(MixerVectorX);
    d[1260] = MV_AT(MixerVectorY);

    // Sync destinations: the phases restart.
    Lanes(l.SyncDest, 1, MV_AT(OscPhase));
    Lanes(l.SyncDest, 5, MV_AT(AuxOscPhase));
    // These are the sync counters, not the audible phases: in SawSums the phase returns to 0 when
    // its counter turns negative, so changing a counter moves the next reset.
    Lanes(l.SyncDest, 9, MV_AT(Osc.SyncPhase));
    Lanes(l.SyncDest, 13, MV_AT(AuxOsc.SyncPhase));
}

} // namespace mv

#undef MV_AT
