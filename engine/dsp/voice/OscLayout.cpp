// Where the id tables find the oscillators' and the mixer's signals, sources, modulation inputs
// and sync destinations.
#include <cstddef>

#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/ModuleIds.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {
// Everything stored is a byte position inside XVoice, not a pointer, so one filled layout holds
// for every voice. Each LayoutLanes call ties the first id of a block to the start of a field.
// Blocks step by four ids for every 16 bytes, as the mixer's input levels show: k = 2 starts at id
// Mixer1Level + 8 and at byte 32 of InputLevelMod.
void FillOscillatorLayout(XVoiceLayout& l) {
    // Signals.
    LayoutLanes(l.Signal, ids::signal::Osc, MV_AT(OscOutput));
    LayoutLanes(l.Signal, ids::signal::AuxOsc, MV_AT(AuxOsc.Signal));
    LayoutLanes(l.Signal, ids::signal::Noise, MV_AT(Mixer.Noise));
    LayoutLanes(l.Signal, ids::signal::ColorNoise, MV_AT(Mixer.ColorNoise));
    LayoutLanes(l.Signal, ids::signal::Mixer, MV_AT(Mixer.Output));
    LayoutLanes(l.Signal, ids::signal::Balancer, MV_AT(Mixer.Balancer));
    LayoutLanes(l.Signal, ids::signal::OscFM, MV_AT(Osc.FM));
    LayoutLanes(l.Signal, ids::signal::AuxOscFM, MV_AT(AuxOsc.FM));
    // Not the same cells as the Osc ids at the top: those point at the voice's own OscOutput
    // field, these at Output inside the oscillator block. The names are close enough to swap by
    // mistake, and either choice would compile.
    LayoutLanes(l.Signal, ids::signal::OscOutput, MV_AT(Osc.Output));

    // Modulation sources.
    LayoutLanes(l.ModSource, ids::source::OscTrack, MV_AT(Osc.Track));
    LayoutLanes(l.ModSource, ids::source::AuxOscTrack, MV_AT(AuxOsc.Track));
    LayoutLanes(l.ModSource, ids::source::OscTrackLow, MV_AT(Osc.TrackLow));
    LayoutLanes(l.ModSource, ids::source::OscTrackHigh, MV_AT(Osc.TrackHigh));
    LayoutLanes(l.ModSource, ids::source::AuxOscTrackLow, MV_AT(AuxOsc.TrackLow));
    LayoutLanes(l.ModSource, ids::source::AuxOscTrackHigh, MV_AT(AuxOsc.TrackHigh));
    LayoutLanes(l.ModSource, ids::source::OscDrift, MV_AT(Osc.Drift));
    LayoutLanes(l.ModSource, ids::source::AuxOscDrift, MV_AT(AuxOsc.Drift));
    LayoutLanes(l.ModSource, ids::source::OscSequence, MV_AT(Osc.Sequence));
    // The extra inputs read as sources (8060.., 8064.., 8096..).
    LayoutLanes(l.ExtraB, ids::fader::OscFMExtra - kExtraBFirst, MV_AT(Osc.FMExtra));
    // The id is absolute while ExtraB counts from kExtraBFirst, so the base is subtracted; without
    // that the index would run far past the intended entry. The cells are the same ones that the
    // AuxOscFMExtra destination below names, so what is modulated into them can be read back as a
    // source.
    LayoutLanes(l.ExtraB, ids::fader::AuxOscFMExtra - kExtraBFirst, MV_AT(AuxOsc.FMExtra));
    LayoutLanes(l.ExtraB, ids::fader::MixerExtra - kExtraBFirst, MV_AT(Mixer.ExtraMod));

    // Modulation inputs of the main oscillator.
    int32_t* d = l.Dest;
    // Ids and fields are paired by hand. Both sides are plain integers, so a wrong pair compiles
    // and quietly sends the modulation to another input. When a field is added to the oscillator,
    // its id needs a line here too.
    LayoutLanes(d, ids::dest::OscPitch, MV_AT(Osc.PitchMod));
    LayoutLanes(d, ids::dest::OscWavePos, MV_AT(Osc.WavePosMod));
    LayoutLanes(d, ids::dest::OscPW, MV_AT(Osc.PWMod));
    LayoutLanes(d, ids::dest::OscLevel, MV_AT(Osc.LevelMod));
    LayoutLanes(d, ids::dest::OscSync, MV_AT(Osc.SyncMod));
    LayoutLanes(d, ids::dest::OscWaveLevel, MV_AT(Osc.WaveLevelMod));
    LayoutLanes(d, ids::dest::OscPulseLevel, MV_AT(Osc.PulseLevelMod));
    LayoutLanes(d, ids::dest::OscRampLevel, MV_AT(Osc.RampLevelMod));
    LayoutLanes(d, ids::dest::OscFMLevel1, MV_AT(Osc.FMLevel1Mod));
    LayoutLanes(d, ids::dest::OscFMLevel2, MV_AT(Osc.FMLevel2Mod));
    LayoutLanes(d, ids::dest::OscXFade, MV_AT(Osc.XFadeMod));
    LayoutLanes(d, ids::dest::OscWaveShape, MV_AT(Osc.WaveShapeMod));
    LayoutLanes(d, ids::dest::OscWaveSigma1, MV_AT(Osc.WaveSigma1Mod));
    LayoutLanes(d, ids::dest::OscWaveSigma2, MV_AT(Osc.WaveSigma2Mod));
    LayoutLanes(d, ids::dest::OscPulseShape, MV_AT(Osc.PulseShapeMod));
    LayoutLanes(d, ids::dest::OscPulseSigma1, MV_AT(Osc.PulseSigma1Mod));
    LayoutLanes(d, ids::dest::OscPulseSigma2, MV_AT(Osc.PulseSigma2Mod));
    LayoutLanes(d, ids::dest::OscRampShape, MV_AT(Osc.RampShapeMod));
    LayoutLanes(d, ids::dest::OscWaveIndex, MV_AT(Osc.WaveIndexMod));
    LayoutLanes(d, ids::dest::OscStartPhase, MV_AT(Osc.StartPhaseMod));
    LayoutLanes(d, ids::dest::OscSuperTune, MV_AT(Osc.SuperTuneMod));
    LayoutLanes(d, ids::dest::OscSuperCross, MV_AT(Osc.SuperCrossMod));
    // The same field is entered in ExtraB above. The two entries must keep naming one field, or
    // the source would no longer show what was routed to the destination.
    LayoutLanes(d, ids::dest::OscFMExtra, MV_AT(Osc.FMExtra));
    LayoutLanes(d, ids::dest::OscSkew, MV_AT(Osc.SkewMod));

    // Of the aux oscillator.
    LayoutLanes(d, ids::dest::AuxOscPitch, MV_AT(AuxOsc.PitchMod));
    LayoutLanes(d, ids::dest::AuxOscLevel, MV_AT(AuxOsc.LevelMod));
    LayoutLanes(d, ids::dest::AuxOscFMLevel1, MV_AT(AuxOsc.FMLevel1Mod));
    LayoutLanes(d, ids::dest::AuxOscFMLevel2, MV_AT(AuxOsc.FMLevel2Mod));
    LayoutLanes(d, ids::dest::AuxOscPW, MV_AT(AuxOsc.PWMod));
    LayoutLanes(d, ids::dest::AuxOscSync, MV_AT(AuxOsc.SyncMod));
    LayoutLanes(d, ids::dest::AuxOscMorph, MV_AT(AuxOsc.MorphMod));
    LayoutLanes(d, ids::dest::AuxOscMorphPW, MV_AT(AuxOsc.MorphPWMod));
    LayoutLanes(d, ids::dest::AuxOscSawLevel, MV_AT(AuxOsc.SawLevelMod));
    LayoutLanes(d, ids::dest::AuxOscSawShape, MV_AT(AuxOsc.SawShapeMod));
    LayoutLanes(d, ids::dest::AuxOscSawSigma1, MV_AT(AuxOsc.SawSigma1Mod));
    LayoutLanes(d, ids::dest::AuxOscSawSigma2, MV_AT(AuxOsc.SawSigma2Mod));
    LayoutLanes(d, ids::dest::AuxOscPulseLevel, MV_AT(AuxOsc.PulseLevelMod));
    LayoutLanes(d, ids::dest::AuxOscPulseShape, MV_AT(AuxOsc.PulseShapeMod));
    LayoutLanes(d, ids::dest::AuxOscPulseSigma1, MV_AT(AuxOsc.PulseSigma1Mod));
    LayoutLanes(d, ids::dest::AuxOscPulseSigma2, MV_AT(AuxOsc.PulseSigma2Mod));
    LayoutLanes(d, ids::dest::AuxOscRampLevel, MV_AT(AuxOsc.RampLevelMod));
    LayoutLanes(d, ids::dest::AuxOscRampShape, MV_AT(AuxOsc.RampShapeMod));
    LayoutLanes(d, ids::dest::AuxOscStartPhase, MV_AT(AuxOsc.StartPhaseMod));
    LayoutLanes(d, ids::dest::AuxOscSuperTune, MV_AT(AuxOsc.SuperTuneMod));
    LayoutLanes(d, ids::dest::AuxOscSuperCross, MV_AT(AuxOsc.SuperCrossMod));
    // The formant ids have no block of their own: their feed and peak inputs live in the aux
    // oscillator's block, beside its other modulation inputs.
    LayoutLanes(d, ids::dest::FormantOscFeed, MV_AT(AuxOsc.FormantFeedMod));
    LayoutLanes(d, ids::dest::FormantOscPeak, MV_AT(AuxOsc.FormantPeakMod));
    LayoutLanes(d, ids::dest::AuxOscFMExtra, MV_AT(AuxOsc.FMExtra));
    LayoutLanes(d, ids::dest::AuxOscSkew, MV_AT(AuxOsc.SkewMod));

    // Of the mixer stage.
    for (int k = 0; k < 4; ++k)
        LayoutLanes(d, ids::dest::Mixer1Level + 4 * k, MV_AT(Mixer.InputLevelMod) + 16 * k);
    LayoutLanes(d, ids::dest::NoiseMix, MV_AT(Mixer.NoiseMixMod));
    // Four-lane inputs inside the mixer block, separate from the single MixerVectorX and
    // MixerVectorY cells entered further down.
    LayoutLanes(d, ids::dest::VectorX, MV_AT(Mixer.VectorXMod));
    LayoutLanes(d, ids::dest::VectorY, MV_AT(Mixer.VectorYMod));
    LayoutLanes(d, ids::dest::Balance, MV_AT(Mixer.BalanceMod));
    LayoutLanes(d, ids::dest::ExternalMixer, MV_AT(Mixer.ExternalMod));
    LayoutLanes(d, ids::dest::MixerLevel, MV_AT(Mixer.LevelMod));
    LayoutLanes(d, ids::dest::NoiseColor, MV_AT(Mixer.NoiseColorMod));
    LayoutLanes(d, ids::dest::NoiseLevel, MV_AT(Mixer.NoiseLevelMod));
    LayoutLanes(d, ids::dest::MixerExtra, MV_AT(Mixer.ExtraMod));
    LayoutLanes(d, ids::dest::MixerShape, MV_AT(Mixer.ShapeMod));
    // Id and field names part here: drive goes to OverdriveMod and distort, on the next line, to
    // DistortionMod.
    LayoutLanes(d, ids::dest::MixerDrive, MV_AT(Mixer.OverdriveMod));
    LayoutLanes(d, ids::dest::MixerDistort, MV_AT(Mixer.DistortionMod));
    // One id and one cell for the whole voice, so the entry is assigned directly. LayoutLanes
    // would also claim the ids that follow, the next of which may belong to something else.
    d[ids::dest::MixerVectorX] = MV_AT(MixerVectorX);
    d[ids::dest::MixerVectorY] = MV_AT(MixerVectorY);

    // Sync destinations: the phases restart.
    LayoutLanes(l.SyncDest, ids::syncdest::OscPhase, MV_AT(OscPhase));
    // The running phases are fields of the voice itself, outside the oscillator blocks, unlike the
    // sync phases below.
    LayoutLanes(l.SyncDest, ids::syncdest::AuxOscPhase, MV_AT(AuxOscPhase));
    // The sync phase is a separate cell from the main phase, with its own ids, so a sync routed to
    // one does not name the other.
    LayoutLanes(l.SyncDest, ids::syncdest::OscSyncPhase, MV_AT(Osc.SyncPhase));
    LayoutLanes(l.SyncDest, ids::syncdest::AuxOscSyncPhase, MV_AT(AuxOsc.SyncPhase));
}

} // namespace mv

#undef MV_AT
