// Where the id tables find the voice kernel's signals, sources and modulation inputs.
#include <cstddef>

#include "engine/dsp/VoiceKernel.h"
#include "engine/dsp/XVoice.h"
#include "engine/patch/IdSpaces.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {
namespace {

// Four consecutive ids naming the four lanes of one group.
void Lanes(int32_t* table, int32_t firstId, int32_t at) {
    // Positions are in bytes and a lane is a 4-byte float, so firstId 29 fills entries 29 to 32
    // with at, at + 4, at + 8 and at + 12. The caller must own all four ids.
    for (int k = 0; k < 4; ++k) table[firstId + k] = at + 4 * k;
}

} // namespace

// Writes the entries named here and leaves the rest of the three tables as they are. The id ranges
// do not overlap, so the calls may stand in any order; a new group has to keep clear of them.
void FillKernelLayout(XVoiceLayout& l) {
    // Signals.
    Lanes(l.Signal, 9, MV_AT(RingMod.Output));
    Lanes(l.Signal, 29, MV_AT(AuxFilter.Output));
    Lanes(l.Signal, 33, MV_AT(MainFilter.Output));
    Lanes(l.Signal, 37, MV_AT(Comb.Output));
    Lanes(l.Signal, 41, MV_AT(Amp.Output));
    // VoiceMixerStage stores this cell before the pre-filter router and MixerMute act, so these
    // ids still carry a lane that MixerMute silences.
    Lanes(l.Signal, 82, MV_AT(Mixer.PreFilter));
    Lanes(l.Signal, 90, MV_AT(Morph.Output));
    Lanes(l.Signal, 94, MV_AT(Amp.SyncMod));
    Lanes(l.Signal, 98, MV_AT(Amp.TransMod));
    Lanes(l.Signal, 102, MV_AT(Amp.Averager));
    Lanes(l.Signal, 106, MV_AT(Amp.AuxAverager));
    Lanes(l.Signal, 110, MV_AT(Amp.EnvMod));
    Lanes(l.Signal, 114, MV_AT(Amp.AuxEnvMod));

    // Modulation sources: key tracking and drift.
    Lanes(l.ModSource, 132, MV_AT(AuxFilter.Track.Value));
    Lanes(l.ModSource, 136, MV_AT(MainFilter.Track.Value));
    Lanes(l.ModSource, 220, MV_AT(AuxFilter.Track.Low));
    Lanes(l.ModSource, 224, MV_AT(AuxFilter.Track.High));
    Lanes(l.ModSource, 228, MV_AT(MainFilter.Track.Low));
    Lanes(l.ModSource, 232, MV_AT(MainFilter.Track.High));
    Lanes(l.ModSource, 309, MV_AT(FilterDrift.Value));

    // Modulation inputs.
    int32_t* d = l.Dest;
    Lanes(d, 25, MV_AT(AuxFilter.CutoffMod));
    Lanes(d, 29, MV_AT(AuxFilter.ResoMod));
    Lanes(d, 33, MV_AT(AuxFilter.GainMod));
    Lanes(d, 37, MV_AT(AuxFilter.Level12Mod));
    Lanes(d, 41, MV_AT(AuxFilter.Level24Mod));
    Lanes(d, 45, MV_AT(MainFilter.CutoffMod));
    Lanes(d, 49, MV_AT(MainFilter.ResoMod));
    Lanes(d, 53, MV_AT(MainFilter.GainMod));
    Lanes(d, 57, MV_AT(MainFilter.QompensateMod));
    Lanes(d, 61, MV_AT(MainFilter.LevelMod));
    Lanes(d, 65, MV_AT(Amp.PanMod));
    Lanes(d, 85, MV_AT(Amp.DriverLevelMod));
    Lanes(d, 89, MV_AT(MainFilter.AuxInputMod));
    Lanes(d, 113, MV_AT(RingMod.Level1Mod));
    Lanes(d, 117, MV_AT(RingMod.Level2Mod));
    Lanes(d, 137, MV_AT(AuxFilter.FMLevelMod));
    Lanes(d, 141, MV_AT(MainFilter.FMLevelMod));
    Lanes(d, 145, MV_AT(AuxFilter.Feedback12Mod));
    // RunAuxFilter reads this only when AuxFilterType selects the second section, and the same
    // goes for Level24Mod, RoutingMod and DistanceMod.
    Lanes(d, 149, MV_AT(AuxFilter.Feedback24Mod));
    Lanes(d, 153, MV_AT(MainFilter.FeedbackMod));
    Lanes(d, 351, MV_AT(Comb.MixMod));
    // Added to the key, 0 feeds the second section the filter's input and 1 the first section's
    // output; 0.25 takes a quarter of that output and three quarters of the input.
    Lanes(d, 547, MV_AT(AuxFilter.RoutingMod));
    // The sum of key and input is used as a magnitude: a key of 1.0 with an input of -1.5 scales
    // the second section's coefficient by 0.5.
    Lanes(d, 551, MV_AT(AuxFilter.DistanceMod));
    Lanes(d, 555, MV_AT(MainFilter.NormalizeMod));
    Lanes(d, 563, MV_AT(Amp.LevelMod));
    Lanes(d, 567, MV_AT(Amp.PreFilterMixMod));
    Lanes(d, 571, MV_AT(Amp.PostFilterInputMixMod));
    d[579] = MV_AT(FXBalance1);
    d[580] = MV_AT(FXBalance2);
    Lanes(d, 585, MV_AT(AuxFilter.Base));
    Lanes(d, 589, MV_AT(MainFilter.Base));
    Lanes(d, 617, MV_AT(AuxFilter.DirectMod));
    Lanes(d, 621, MV_AT(MainFilter.DirectMod));
    // The diode's keys exist in lanes 1 and 2 only.
    for (int k = 0; k < 2; ++k) {
        // Each field has just two ids here, so Lanes does not fit: started at 637 it would also
        // write 639 and 640, which belong to DistanceMod.
        d[637 + k] = MV_AT(MainFilter.RoutingMod) + 4 * k;
        d[639 + k] = MV_AT(MainFilter.DistanceMod) + 4 * k;
        d[641 + k] = MV_AT(MainFilter.CrossMod) + 4 * k;
    }
    Lanes(d, 643, MV_AT(Amp.ThresholdMod));
    Lanes(d, 647, MV_AT(Amp.RatioMod));
    Lanes(d, 651, MV_AT(Amp.ThruMod));
    Lanes(d, 655, MV_AT(Comb.AuxFilterCombMod));
    Lanes(d, 659, MV_AT(Comb.FilterCombMod));
    Lanes(d, 663, MV_AT(MainFilter.SideLevelMod));
    Lanes(d, 667, MV_AT(AuxFilter.SideLevelMod));
    // Five rows of four lanes, 16 bytes a row: row 2, lane 1 has id 675 + 8 + 1 = 684 and lies 36
    // bytes into PoleMod.
    for (int j = 0; j < 5; ++j) Lanes(d, 675 + 4 * j, MV_AT(MainFilter.PoleMod) + 16 * j);
    Lanes(d, 825, MV_AT(AuxFilter.ChainMod));
    Lanes(d, 829, MV_AT(MainFilter.ChainMod));
    Lanes(d, 841, MV_AT(AuxFilter.MixMod));
    Lanes(d, 845, MV_AT(MainFilter.MixMod));
    Lanes(d, 849, MV_AT(Amp.ShaperLevelMod));
    for (int j = 0; j < 9; ++j) Lanes(d, 937 + 4 * j, MV_AT(AuxFilter.MixKeyMod) + 16 * j);
    Lanes(d, 994, MV_AT(AuxFilter.FMExtra));
    Lanes(d, 998, MV_AT(MainFilter.FMExtra));
    Lanes(d, 1014, MV_AT(RingMod.Extra1));
    Lanes(d, 1018, MV_AT(RingMod.Extra2));
    Lanes(d, 1026, MV_AT(Morph.Position));
    // "Morph<lane>Filter<bank>" and its Input, Chain and Output twins: lane-major, eight banks.
    const int32_t morph[4] = {MV_AT(Morph.BankPosition), MV_AT(Morph.InputMod), MV_AT(Morph.ChainMod),
                              MV_AT(Morph.OutputMod)};
    // Ids run through the banks of one lane first, while the record keeps the four lanes of a bank
    // together. Kind 1, lane 2, bank 3 gives id 1030 + 32 + 16 + 3 = 1081, 48 + 8 = 56 bytes into
    // InputMod. The strides 8 and 32 hold only up to eight banks.
    for (int kind = 0; kind < 4; ++kind)
        for (int lane = 0; lane < 4; ++lane)
            for (int bank = 0; bank < kMorphBankCount; ++bank)
                d[1030 + 32 * kind + 8 * lane + bank] = morph[kind] + 16 * bank + 4 * lane;
    d[1214] = MV_AT(FiltersACutoff);
    d[1215] = MV_AT(FiltersAResonance);
    d[1216] = MV_AT(FiltersBCutoff);
    d[1217] = MV_AT(FiltersBResonance);
    Lanes(d, 1242, MV_AT(Amp.DriveMod));
    Lanes(d, 1246, MV_AT(Amp.DistortMod));
    d[1258] = MV_AT(StereoSpread);
}

} // namespace mv

#undef MV_AT
