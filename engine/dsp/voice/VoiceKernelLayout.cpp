// Where the id tables find the voice kernel's signals, sources and modulation inputs.
#include <cstddef>

#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/ModuleIds.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {
// Writes only the entries named here and clears nothing, so unused entries must already be 0.
// Positions count from the start of XVoice, so one table serves every voice, and offsetof keeps
// them right when fields move. LayoutLanes expects four 4-byte lanes: a field at byte 320 gives
// ids first to first + 3 the positions 320, 324, 328 and 332. It fills four ids each time, so a
// name with fewer ids is written entry by entry.
void FillKernelLayout(XVoiceLayout& l) {
    // Signals.
    LayoutLanes(l.Signal, ids::signal::RingMod, MV_AT(RingMod.Output));
    // The ids and the record name the filters differently: FilterA is the AuxFilter block and
    // FilterB the MainFilter block, here and in the sources and inputs below. Swapping them would
    // still compile and silently cross the two filters.
    LayoutLanes(l.Signal, ids::signal::FilterA, MV_AT(AuxFilter.Output));
    LayoutLanes(l.Signal, ids::signal::FilterB, MV_AT(MainFilter.Output));
    LayoutLanes(l.Signal, ids::signal::Comb, MV_AT(Comb.Output));
    LayoutLanes(l.Signal, ids::signal::Amplifier, MV_AT(Amp.Output));
    LayoutLanes(l.Signal, ids::signal::PreFilter, MV_AT(Mixer.PreFilter));
    LayoutLanes(l.Signal, ids::signal::MorphBank, MV_AT(Morph.Output));
    LayoutLanes(l.Signal, ids::signal::SyncMod, MV_AT(Amp.SyncMod));
    LayoutLanes(l.Signal, ids::signal::TransMod, MV_AT(Amp.TransMod));
    LayoutLanes(l.Signal, ids::signal::Averager, MV_AT(Amp.Averager));
    LayoutLanes(l.Signal, ids::signal::AuxAverager, MV_AT(Amp.AuxAverager));
    LayoutLanes(l.Signal, ids::signal::EnvMod, MV_AT(Amp.EnvMod));
    LayoutLanes(l.Signal, ids::signal::AuxEnvMod, MV_AT(Amp.AuxEnvMod));

    // Modulation sources: key tracking and drift.
    LayoutLanes(l.ModSource, ids::source::FilterATrack, MV_AT(AuxFilter.Track.Value));
    LayoutLanes(l.ModSource, ids::source::FilterBTrack, MV_AT(MainFilter.Track.Value));
    LayoutLanes(l.ModSource, ids::source::CombTrack, MV_AT(Comb.Track.Value));
    LayoutLanes(l.ModSource, ids::source::FilterATrackLow, MV_AT(AuxFilter.Track.Low));
    LayoutLanes(l.ModSource, ids::source::FilterATrackHigh, MV_AT(AuxFilter.Track.High));
    LayoutLanes(l.ModSource, ids::source::FilterBTrackLow, MV_AT(MainFilter.Track.Low));
    LayoutLanes(l.ModSource, ids::source::FilterBTrackHigh, MV_AT(MainFilter.Track.High));
    LayoutLanes(l.ModSource, ids::source::CombTrackLow, MV_AT(Comb.Track.Low));
    LayoutLanes(l.ModSource, ids::source::CombTrackHigh, MV_AT(Comb.Track.High));
    LayoutLanes(l.ModSource, ids::source::FilterDrift, MV_AT(FilterDrift.Value));

    // Modulation inputs.
    int32_t* d = l.Dest;
    // Signals, sources and inputs have separate tables, so only ids from ids::dest may index d.
    LayoutLanes(d, ids::dest::FilterACutoff, MV_AT(AuxFilter.CutoffMod));
    LayoutLanes(d, ids::dest::FilterAResonance, MV_AT(AuxFilter.ResoMod));
    LayoutLanes(d, ids::dest::FilterAGain, MV_AT(AuxFilter.GainMod));
    LayoutLanes(d, ids::dest::FilterALevel12, MV_AT(AuxFilter.Level12Mod));
    LayoutLanes(d, ids::dest::FilterALevel24, MV_AT(AuxFilter.Level24Mod));
    LayoutLanes(d, ids::dest::FilterBCutoff, MV_AT(MainFilter.CutoffMod));
    LayoutLanes(d, ids::dest::FilterBResonance, MV_AT(MainFilter.ResoMod));
    LayoutLanes(d, ids::dest::FilterBGain, MV_AT(MainFilter.GainMod));
    LayoutLanes(d, ids::dest::FilterBQompensate, MV_AT(MainFilter.QompensateMod));
    LayoutLanes(d, ids::dest::FilterBLevel, MV_AT(MainFilter.LevelMod));
    LayoutLanes(d, ids::dest::AmplifierPan, MV_AT(Amp.PanMod));
    LayoutLanes(d, ids::dest::DriverLevel, MV_AT(Amp.DriverLevelMod));
    LayoutLanes(d, ids::dest::FilterBInputA1, MV_AT(MainFilter.AuxInputMod));
    LayoutLanes(d, ids::dest::RingModLevel1, MV_AT(RingMod.Level1Mod));
    LayoutLanes(d, ids::dest::RingModLevel2, MV_AT(RingMod.Level2Mod));
    LayoutLanes(d, ids::dest::FilterAFMLevel, MV_AT(AuxFilter.FMLevelMod));
    LayoutLanes(d, ids::dest::FilterBFMLevel, MV_AT(MainFilter.FMLevelMod));
    LayoutLanes(d, ids::dest::FilterAFeedback12, MV_AT(AuxFilter.Feedback12Mod));
    LayoutLanes(d, ids::dest::FilterAFeedback24, MV_AT(AuxFilter.Feedback24Mod));
    LayoutLanes(d, ids::dest::FilterBFeedback, MV_AT(MainFilter.FeedbackMod));
    LayoutLanes(d, ids::dest::CombFrequency, MV_AT(Comb.FrequencyMod));
    LayoutLanes(d, ids::dest::CombFeedback, MV_AT(Comb.FeedbackMod));
    LayoutLanes(d, ids::dest::CombGain, MV_AT(Comb.GainMod));
    LayoutLanes(d, ids::dest::CombDamp, MV_AT(Comb.DampMod));
    LayoutLanes(d, ids::dest::CombLevel, MV_AT(Comb.LevelMod));
    LayoutLanes(d, ids::dest::CombMix, MV_AT(Comb.MixMod));
    LayoutLanes(d, ids::dest::CombFilterA1, MV_AT(Comb.AuxFilterMod));
    LayoutLanes(d, ids::dest::CombFilterB1, MV_AT(Comb.FilterMod));
    LayoutLanes(d, ids::dest::FilterARouting, MV_AT(AuxFilter.RoutingMod));
    LayoutLanes(d, ids::dest::FilterADistance, MV_AT(AuxFilter.DistanceMod));
    LayoutLanes(d, ids::dest::FilterBNormalize, MV_AT(MainFilter.NormalizeMod));
    LayoutLanes(d, ids::dest::AmplifierLevel, MV_AT(Amp.LevelMod));
    LayoutLanes(d, ids::dest::PreFilterMix, MV_AT(Amp.PreFilterMixMod));
    LayoutLanes(d, ids::dest::PostFilterInputMix, MV_AT(Amp.PostFilterInputMixMod));
    // Two separate fields instead of two lanes of one, so each id takes its own position and
    // nothing depends on the fields lying side by side.
    d[ids::dest::FXBalance] = MV_AT(FXBalance1);
    d[ids::dest::FXBalance + 1] = MV_AT(FXBalance2);
    LayoutLanes(d, ids::dest::FilterABase, MV_AT(AuxFilter.Base));
    LayoutLanes(d, ids::dest::FilterBBase, MV_AT(MainFilter.Base));
    // The comb's base input is its Delay cell, where the two filters have a field called Base.
    LayoutLanes(d, ids::dest::CombBase, MV_AT(Comb.Delay));
    // The diode's keys exist in lanes 1 and 2 only.
    for (int k = 0; k < 2; ++k) {
        // LayoutLanes would write four entries here and run over the two ids after each pair. With
        // k = 1 the id names lane 2, 4 bytes into the field; these entries give lanes 3 and 4 no
        // id.
        d[ids::dest::DiodeBRouting + k] = MV_AT(MainFilter.RoutingMod) + 4 * k;
        d[ids::dest::DiodeBDistance + k] = MV_AT(MainFilter.DistanceMod) + 4 * k;
        d[ids::dest::FilterBCross + k] = MV_AT(MainFilter.CrossMod) + 4 * k;
    }
    LayoutLanes(d, ids::dest::CompThreshold, MV_AT(Amp.ThresholdMod));
    LayoutLanes(d, ids::dest::CompRatio, MV_AT(Amp.RatioMod));
    LayoutLanes(d, ids::dest::CompThru, MV_AT(Amp.ThruMod));
    // This input and the next are named after a filter but live in the Comb block:
    // AuxFilterCombMod for A, FilterCombMod for B.
    LayoutLanes(d, ids::dest::FilterAComb1, MV_AT(Comb.AuxFilterCombMod));
    LayoutLanes(d, ids::dest::FilterBComb1, MV_AT(Comb.FilterCombMod));
    LayoutLanes(d, ids::dest::FilterBSideLevel, MV_AT(MainFilter.SideLevelMod));
    LayoutLanes(d, ids::dest::FilterASideLevel, MV_AT(AuxFilter.SideLevelMod));
    LayoutLanes(d, ids::dest::CombSideLevel, MV_AT(Comb.SideLevelMod));
    // Five rows of four lanes, 16 bytes a row, with the ids in the same order. Row j = 3, third
    // lane: id FilterBPole0 + 12 + 2 = + 14, position 48 + 8 = 56 bytes into PoleMod, which is 14
    // floats.
    for (int j = 0; j < 5; ++j)
        LayoutLanes(d, ids::dest::FilterBPole0 + 4 * j, MV_AT(MainFilter.PoleMod) + 16 * j);
    LayoutLanes(d, ids::dest::FilterAChain, MV_AT(AuxFilter.ChainMod));
    LayoutLanes(d, ids::dest::FilterBChain, MV_AT(MainFilter.ChainMod));
    LayoutLanes(d, ids::dest::CombChain, MV_AT(Comb.ChainMod));
    LayoutLanes(d, ids::dest::CombFMLevel, MV_AT(Comb.FMLevelMod));
    LayoutLanes(d, ids::dest::FilterAMix, MV_AT(AuxFilter.MixMod));
    LayoutLanes(d, ids::dest::FilterBMix, MV_AT(MainFilter.MixMod));
    LayoutLanes(d, ids::dest::ShaperLevel, MV_AT(Amp.ShaperLevelMod));
    // Nine rows take 36 consecutive ids from FilterALow; the last, j = 8, has ids + 32 to + 35 at
    // bytes 128 to 140. The id list, the rows of MixKeyMod and this bound have to change together.
    for (int j = 0; j < 9; ++j)
        LayoutLanes(d, ids::dest::FilterALow + 4 * j, MV_AT(AuxFilter.MixKeyMod) + 16 * j);
    LayoutLanes(d, ids::dest::FilterAFMExtra, MV_AT(AuxFilter.FMExtra));
    LayoutLanes(d, ids::dest::FilterBFMExtra, MV_AT(MainFilter.FMExtra));
    LayoutLanes(d, ids::dest::CombFMExtra, MV_AT(Comb.FMExtra));
    LayoutLanes(d, ids::dest::RingModExtra1, MV_AT(RingMod.Extra1));
    LayoutLanes(d, ids::dest::RingModExtra2, MV_AT(RingMod.Extra2));
    // MorphBank exists in two id spaces: as a signal it names the bank's Output, as an input its
    // Position.
    LayoutLanes(d, ids::dest::MorphBank, MV_AT(Morph.Position));
    // "Morph<lane>Filter<bank>" and its Input, Chain and Output twins: lane-major, eight banks.
    const int32_t morph[4] = {MV_AT(Morph.BankPosition), MV_AT(Morph.InputMod), MV_AT(Morph.ChainMod),
                              MV_AT(Morph.OutputMod)};
    // The ids run through the banks of one lane first, while the record keeps the four lanes of
    // one bank together, so the strides differ: a lane is 8 ids but 4 bytes, a bank 1 id but 16
    // bytes. For kind 1 (InputMod), lane 2, bank 3, the id is MorphFilter + 32 + 16 + 3 = + 51 and
    // the position InputMod + 48 + 8 = + 56. The 32 ids per kind hold only while kMorphBankCount
    // is 8.
    for (int kind = 0; kind < 4; ++kind)
        for (int lane = 0; lane < 4; ++lane)
            for (int bank = 0; bank < kMorphBankCount; ++bank)
                d[ids::dest::MorphFilter + 32 * kind + 8 * lane + bank] = morph[kind] + 16 * bank + 4 * lane;
    // One id and one cell without lanes; LayoutLanes would also overwrite the three ids that
    // follow.
    d[ids::dest::FiltersACutoff] = MV_AT(FiltersACutoff);
    d[ids::dest::FiltersAResonance] = MV_AT(FiltersAResonance);
    d[ids::dest::FiltersBCutoff] = MV_AT(FiltersBCutoff);
    d[ids::dest::FiltersBResonance] = MV_AT(FiltersBResonance);
    LayoutLanes(d, ids::dest::AmplifierDrive, MV_AT(Amp.DriveMod));
    LayoutLanes(d, ids::dest::AmplifierDistort, MV_AT(Amp.DistortMod));
    d[ids::dest::StereoSpread] = MV_AT(StereoSpread);
    d[ids::dest::VocoderFilter] = MV_AT(VocoderFilter);
    d[ids::dest::VocoderMorph] = MV_AT(VocoderMorph);
    LayoutLanes(d, ids::dest::VocoderMix, MV_AT(VocoderMix));
    LayoutLanes(d, ids::dest::VocoderThru, MV_AT(VocoderThru));
}

} // namespace mv

#undef MV_AT
