// Where the id tables find the voice kernel's signals, sources and modulation inputs.
#include <cstddef>

#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/IdSpaces.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {
void FillKernelLayout(XVoiceLayout& l) {
    // Signals.
    LayoutLanes(l.Signal, 9, MV_AT(RingMod.Output));
    LayoutLanes(l.Signal, 29, MV_AT(AuxFilter.Output));
    LayoutLanes(l.Signal, 33, MV_AT(MainFilter.Output));
    LayoutLanes(l.Signal, 37, MV_AT(Comb.Output));
    LayoutLanes(l.Signal, 41, MV_AT(Amp.Output));
    LayoutLanes(l.Signal, 82, MV_AT(Mixer.PreFilter));
    LayoutLanes(l.Signal, 90, MV_AT(Morph.Output));
    LayoutLanes(l.Signal, 94, MV_AT(Amp.SyncMod));
    LayoutLanes(l.Signal, 98, MV_AT(Amp.TransMod));
    LayoutLanes(l.Signal, 102, MV_AT(Amp.Averager));
    LayoutLanes(l.Signal, 106, MV_AT(Amp.AuxAverager));
    LayoutLanes(l.Signal, 110, MV_AT(Amp.EnvMod));
    LayoutLanes(l.Signal, 114, MV_AT(Amp.AuxEnvMod));

    // Modulation sources: key tracking and drift.
    LayoutLanes(l.ModSource, 132, MV_AT(AuxFilter.Track.Value));
    LayoutLanes(l.ModSource, 136, MV_AT(MainFilter.Track.Value));
    LayoutLanes(l.ModSource, 140, MV_AT(Comb.Track.Value));
    LayoutLanes(l.ModSource, 220, MV_AT(AuxFilter.Track.Low));
    LayoutLanes(l.ModSource, 224, MV_AT(AuxFilter.Track.High));
    LayoutLanes(l.ModSource, 228, MV_AT(MainFilter.Track.Low));
    LayoutLanes(l.ModSource, 232, MV_AT(MainFilter.Track.High));
    LayoutLanes(l.ModSource, 236, MV_AT(Comb.Track.Low));
    LayoutLanes(l.ModSource, 240, MV_AT(Comb.Track.High));
    LayoutLanes(l.ModSource, 309, MV_AT(FilterDrift.Value));

    // Modulation inputs.
    int32_t* d = l.Dest;
    LayoutLanes(d, 25, MV_AT(AuxFilter.CutoffMod));
    LayoutLanes(d, 29, MV_AT(AuxFilter.ResoMod));
    LayoutLanes(d, 33, MV_AT(AuxFilter.GainMod));
    LayoutLanes(d, 37, MV_AT(AuxFilter.Level12Mod));
    LayoutLanes(d, 41, MV_AT(AuxFilter.Level24Mod));
    LayoutLanes(d, 45, MV_AT(MainFilter.CutoffMod));
    LayoutLanes(d, 49, MV_AT(MainFilter.ResoMod));
    LayoutLanes(d, 53, MV_AT(MainFilter.GainMod));
    LayoutLanes(d, 57, MV_AT(MainFilter.QompensateMod));
    LayoutLanes(d, 61, MV_AT(MainFilter.LevelMod));
    LayoutLanes(d, 65, MV_AT(Amp.PanMod));
    LayoutLanes(d, 85, MV_AT(Amp.DriverLevelMod));
    LayoutLanes(d, 89, MV_AT(MainFilter.AuxInputMod));
    LayoutLanes(d, 113, MV_AT(RingMod.Level1Mod));
    LayoutLanes(d, 117, MV_AT(RingMod.Level2Mod));
    LayoutLanes(d, 137, MV_AT(AuxFilter.FMLevelMod));
    LayoutLanes(d, 141, MV_AT(MainFilter.FMLevelMod));
    LayoutLanes(d, 145, MV_AT(AuxFilter.Feedback12Mod));
    LayoutLanes(d, 149, MV_AT(AuxFilter.Feedback24Mod));
    LayoutLanes(d, 153, MV_AT(MainFilter.FeedbackMod));
    LayoutLanes(d, 331, MV_AT(Comb.FrequencyMod));
    LayoutLanes(d, 335, MV_AT(Comb.FeedbackMod));
    LayoutLanes(d, 339, MV_AT(Comb.GainMod));
    LayoutLanes(d, 343, MV_AT(Comb.DampMod));
    LayoutLanes(d, 347, MV_AT(Comb.LevelMod));
    LayoutLanes(d, 351, MV_AT(Comb.MixMod));
    LayoutLanes(d, 355, MV_AT(Comb.AuxFilterMod));
    LayoutLanes(d, 359, MV_AT(Comb.FilterMod));
    LayoutLanes(d, 547, MV_AT(AuxFilter.RoutingMod));
    LayoutLanes(d, 551, MV_AT(AuxFilter.DistanceMod));
    LayoutLanes(d, 555, MV_AT(MainFilter.NormalizeMod));
    LayoutLanes(d, 563, MV_AT(Amp.LevelMod));
    LayoutLanes(d, 567, MV_AT(Amp.PreFilterMixMod));
    LayoutLanes(d, 571, MV_AT(Amp.PostFilterInputMixMod));
    d[579] = MV_AT(FXBalance1);
    d[580] = MV_AT(FXBalance2);
    LayoutLanes(d, 585, MV_AT(AuxFilter.Base));
    LayoutLanes(d, 589, MV_AT(MainFilter.Base));
    LayoutLanes(d, 593, MV_AT(Comb.Delay));
    // The diode's keys exist in lanes 1 and 2 only.
    for (int k = 0; k < 2; ++k) {
        d[637 + k] = MV_AT(MainFilter.RoutingMod) + 4 * k;
        d[639 + k] = MV_AT(MainFilter.DistanceMod) + 4 * k;
        d[641 + k] = MV_AT(MainFilter.CrossMod) + 4 * k;
    }
    LayoutLanes(d, 643, MV_AT(Amp.ThresholdMod));
    LayoutLanes(d, 647, MV_AT(Amp.RatioMod));
    LayoutLanes(d, 651, MV_AT(Amp.ThruMod));
    LayoutLanes(d, 655, MV_AT(Comb.AuxFilterCombMod));
    LayoutLanes(d, 659, MV_AT(Comb.FilterCombMod));
    LayoutLanes(d, 663, MV_AT(MainFilter.SideLevelMod));
    LayoutLanes(d, 667, MV_AT(AuxFilter.SideLevelMod));
    LayoutLanes(d, 671, MV_AT(Comb.SideLevelMod));
    for (int j = 0; j < 5; ++j) LayoutLanes(d, 675 + 4 * j, MV_AT(MainFilter.PoleMod) + 16 * j);
    LayoutLanes(d, 825, MV_AT(AuxFilter.ChainMod));
    LayoutLanes(d, 829, MV_AT(MainFilter.ChainMod));
    LayoutLanes(d, 833, MV_AT(Comb.ChainMod));
    LayoutLanes(d, 837, MV_AT(Comb.FMLevelMod));
    LayoutLanes(d, 841, MV_AT(AuxFilter.MixMod));
    LayoutLanes(d, 845, MV_AT(MainFilter.MixMod));
    LayoutLanes(d, 849, MV_AT(Amp.ShaperLevelMod));
    for (int j = 0; j < 9; ++j) LayoutLanes(d, 937 + 4 * j, MV_AT(AuxFilter.MixKeyMod) + 16 * j);
    LayoutLanes(d, 994, MV_AT(AuxFilter.FMExtra));
    LayoutLanes(d, 998, MV_AT(MainFilter.FMExtra));
    LayoutLanes(d, 1002, MV_AT(Comb.FMExtra));
    LayoutLanes(d, 1014, MV_AT(RingMod.Extra1));
    LayoutLanes(d, 1018, MV_AT(RingMod.Extra2));
    LayoutLanes(d, 1026, MV_AT(Morph.Position));
    // "Morph<lane>Filter<bank>" and its Input, Chain and Output twins: lane-major, eight banks.
    const int32_t morph[4] = {MV_AT(Morph.BankPosition), MV_AT(Morph.InputMod), MV_AT(Morph.ChainMod),
                              MV_AT(Morph.OutputMod)};
    for (int kind = 0; kind < 4; ++kind)
        for (int lane = 0; lane < 4; ++lane)
            for (int bank = 0; bank < kMorphBankCount; ++bank)
                d[1030 + 32 * kind + 8 * lane + bank] = morph[kind] + 16 * bank + 4 * lane;
    d[1214] = MV_AT(FiltersACutoff);
    d[1215] = MV_AT(FiltersAResonance);
    d[1216] = MV_AT(FiltersBCutoff);
    d[1217] = MV_AT(FiltersBResonance);
    LayoutLanes(d, 1242, MV_AT(Amp.DriveMod));
    LayoutLanes(d, 1246, MV_AT(Amp.DistortMod));
    d[1258] = MV_AT(StereoSpread);
    d[1261] = MV_AT(VocoderFilter);
    d[1262] = MV_AT(VocoderMorph);
    LayoutLanes(d, 1263, MV_AT(VocoderMix));
    LayoutLanes(d, 1267, MV_AT(VocoderThru));
}

} // namespace mv

#undef MV_AT
