// Where the control blocks keep the cells that modulation ids name.
#include <cstddef>

#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/dsp/voice/XVoice.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {
namespace {

// The direct-modulation sources, in the order of the editor's lists: the note-off matrix, the
// envelopes, aux envelopes, LFOs and aux LFOs, the modulation matrix's row groups, then the MIDI
// and note matrices' groups, lag, sample-and-hold, the modifiers, the control noise and the two
// second envelope outputs.
void DirectSources(XVoiceLayout& l) {
    auto group = [](int32_t routes, int g) {
        return routes + int32_t(sizeof(XRouteGroup)) * g + int32_t(offsetof(XRouteGroup, Output));
    };
    int32_t* d = l.DirectMod;
    d[1] = group(MV_AT(Bind.OffModRoutes), 0);
    d[2] = MV_AT(Env.Output);
    d[3] = MV_AT(AuxEnv.Output);
    d[4] = MV_AT(Lfo.Output);
    d[5] = MV_AT(AuxLfo.Output);
    for (int g = 0; g < 8; ++g) d[6 + g] = group(MV_AT(Bind.ModRoutes), g);
    for (int g = 0; g < 4; ++g) d[14 + g] = group(MV_AT(Bind.MidiModRoutes), g);
    for (int g = 0; g < 4; ++g) d[18 + g] = group(MV_AT(Bind.NoteModRoutes), g);
    d[22] = MV_AT(Lag.Output);
    d[23] = MV_AT(SampleHold.Output);
    d[24] = MV_AT(Modifier);
    d[25] = MV_AT(Matrix.ControlNoise);
    d[26] = MV_AT(Env.Half);
    d[27] = MV_AT(AuxEnv.Half);
}

} // namespace

void FillControlLayout(XVoiceLayout& l) {
    int32_t* s = l.ModSource;
    LayoutLanes(s, 1, MV_AT(Lfo.Output));
    LayoutLanes(s, 5, MV_AT(AuxLfo.Output));
    LayoutLanes(s, 9, MV_AT(Env.Output));
    LayoutLanes(s, 13, MV_AT(AuxEnv.Output));
    LayoutLanes(s, 17, MV_AT(Lfo.MW));
    LayoutLanes(s, 21, MV_AT(Lfo.Pressure));
    LayoutLanes(s, 25, MV_AT(Env.MW));
    LayoutLanes(s, 29, MV_AT(Env.Pressure));
    s[37] = MV_AT(Lag.DeltaPitch);
    LayoutLanes(s, 40, MV_AT(Lag.Output));
    LayoutLanes(s, 48, MV_AT(Modifier));
    LayoutLanes(s, 120, MV_AT(Matrix.ControlNoise));
    LayoutLanes(s, 160, MV_AT(Lfo.Trigger));
    LayoutLanes(s, 164, MV_AT(AuxLfo.Trigger));
    LayoutLanes(s, 168, MV_AT(Env.Position));
    LayoutLanes(s, 172, MV_AT(AuxEnv.Position));
    LayoutLanes(s, 176, MV_AT(Env.Sync));
    LayoutLanes(s, 180, MV_AT(AuxEnv.Sync));
    LayoutLanes(s, 184, MV_AT(Env.Trigger));
    LayoutLanes(s, 188, MV_AT(AuxEnv.Trigger));
    LayoutLanes(s, 192, MV_AT(Lag.Position));
    LayoutLanes(s, 196, MV_AT(Lag.Sync));
    LayoutLanes(s, 200, MV_AT(Lag.Trigger));
    LayoutLanes(s, 260, MV_AT(AuxLfo.MW));
    LayoutLanes(s, 264, MV_AT(AuxLfo.Pressure));
    LayoutLanes(s, 268, MV_AT(AuxEnv.MW));
    LayoutLanes(s, 272, MV_AT(AuxEnv.Pressure));
    LayoutLanes(s, 276, MV_AT(Env.Half));
    LayoutLanes(s, 280, MV_AT(AuxEnv.Half));
    LayoutLanes(s, 285, MV_AT(SampleHold.Output));
    LayoutLanes(s, 289, MV_AT(SampleHold.Phase));
    LayoutLanes(s, 293, MV_AT(SampleHold.Sync));
    LayoutLanes(s, 297, MV_AT(SampleHold.Trigger));

    // The unnamed cells: 8000.. the LFOs' fade progress, 8004.. the aux LFOs', 8056.. the note-off
    // matrix's; the sync destinations 57..64 and 113..116 name the same cells.
    LayoutLanes(l.ExtraB, 0, MV_AT(Lfo.FadeProgress));
    LayoutLanes(l.ExtraB, 4, MV_AT(AuxLfo.FadeProgress));
    LayoutLanes(l.ExtraB, 56, MV_AT(Matrix.OffMod.FadeProgress));
    for (int k = 0; k < 8; ++k) l.SyncDest[57 + k] = l.ExtraB[k];
    for (int k = 0; k < 4; ++k) l.SyncDest[113 + k] = l.ExtraB[56 + k];
    LayoutLanes(l.SyncDest, 25, MV_AT(Env.Position));
    LayoutLanes(l.SyncDest, 29, MV_AT(AuxEnv.Position));
    LayoutLanes(l.SyncDest, 33, MV_AT(Lag.Position));
    LayoutLanes(l.SyncDest, 53, MV_AT(SampleHold.Phase));

    int32_t* d = l.Dest;
    LayoutLanes(d, 157, MV_AT(Lfo.RateInput));
    LayoutLanes(d, 161, MV_AT(AuxLfo.RateInput));
    LayoutLanes(d, 165, MV_AT(Env.RateInput));
    LayoutLanes(d, 209, MV_AT(AuxEnv.RateInput));
    for (int s2 = 0; s2 < kEnvModStages; ++s2) {
        LayoutLanes(d, 169 + 4 * s2, MV_AT(Env.StageRateInput) + 16 * s2);
        LayoutLanes(d, 213 + 4 * s2, MV_AT(AuxEnv.StageRateInput) + 16 * s2);
        LayoutLanes(d, 857 + 4 * s2, MV_AT(Env.StageLevelInput) + 16 * s2);
        LayoutLanes(d, 897 + 4 * s2, MV_AT(AuxEnv.StageLevelInput) + 16 * s2);
    }
    for (int g = 0; g < 8; ++g) LayoutLanes(d, 253 + 4 * g, MV_AT(Matrix.Mod.AmountInput) + 16 * g);
    for (int g = 0; g < 4; ++g) LayoutLanes(d, 285 + 4 * g, MV_AT(Matrix.NoteMod.AmountInput) + 16 * g);
    LayoutLanes(d, 301, MV_AT(Matrix.OffMod.AmountInput));
    for (int g = 0; g < 4; ++g) LayoutLanes(d, 305 + 4 * g, MV_AT(Matrix.MidiMod.AmountInput) + 16 * g);
    LayoutLanes(d, 321, MV_AT(Lag.RateInput));
    for (int k = 0; k < 4; ++k) d[325 + k] = MV_AT(MultiMod) + 16 * k; // lane 1 of each
    LayoutLanes(d, 479, MV_AT(Lfo.LevelInput));
    LayoutLanes(d, 483, MV_AT(AuxLfo.LevelInput));
    LayoutLanes(d, 487, MV_AT(Lfo.PhaseInput));
    LayoutLanes(d, 491, MV_AT(AuxLfo.PhaseInput));
    LayoutLanes(d, 495, MV_AT(Lfo.ResetInput));
    LayoutLanes(d, 499, MV_AT(AuxLfo.ResetInput));
    LayoutLanes(d, 503, MV_AT(Lfo.Trigger));
    LayoutLanes(d, 507, MV_AT(AuxLfo.Trigger));
    LayoutLanes(d, 511, MV_AT(Env.PhaseInput));
    LayoutLanes(d, 515, MV_AT(AuxEnv.PhaseInput));
    LayoutLanes(d, 519, MV_AT(Env.ResetInput));
    LayoutLanes(d, 523, MV_AT(AuxEnv.ResetInput));
    LayoutLanes(d, 527, MV_AT(Env.Trigger));
    LayoutLanes(d, 531, MV_AT(AuxEnv.Trigger));
    LayoutLanes(d, 535, MV_AT(Lag.PhaseInput));
    LayoutLanes(d, 539, MV_AT(Lag.ResetInput));
    LayoutLanes(d, 543, MV_AT(Lag.Trigger));
    LayoutLanes(d, 601, MV_AT(Lfo.RandomInput));
    LayoutLanes(d, 605, MV_AT(AuxLfo.RandomInput));
    // Direct inputs: the targets are ordered Osc, AuxOsc, Filter (B), AuxFilter (A), Comb, Amplifier.
    LayoutLanes(d, 609, MV_AT(Matrix.DirectInput[kDirectOsc]));
    LayoutLanes(d, 613, MV_AT(Matrix.DirectInput[kDirectAuxOsc]));
    LayoutLanes(d, 617, MV_AT(Matrix.DirectInput[kDirectFilterA]));
    LayoutLanes(d, 621, MV_AT(Matrix.DirectInput[kDirectFilterB]));
    LayoutLanes(d, 625, MV_AT(Matrix.DirectInput[kDirectComb]));
    LayoutLanes(d, 629, MV_AT(Matrix.DirectInput[kDirectAmplifier]));
    LayoutLanes(d, 695, MV_AT(Lfo.DepthInput));
    LayoutLanes(d, 699, MV_AT(AuxLfo.DepthInput));
    LayoutLanes(d, 703, MV_AT(Env.DepthInput));
    LayoutLanes(d, 707, MV_AT(AuxEnv.DepthInput));
    LayoutLanes(d, 711, MV_AT(Lag.DepthInput));
    LayoutLanes(d, 715, MV_AT(Lag.LevelInput));
    LayoutLanes(d, 801, MV_AT(Lfo.StartPhaseInput));
    LayoutLanes(d, 805, MV_AT(AuxLfo.StartPhaseInput));
    LayoutLanes(d, 1162, MV_AT(SampleHold.RateInput));
    LayoutLanes(d, 1166, MV_AT(SampleHold.PhaseInput));
    LayoutLanes(d, 1170, MV_AT(SampleHold.ResetInput));
    LayoutLanes(d, 1174, MV_AT(SampleHold.Trigger));
    LayoutLanes(d, 1178, MV_AT(SampleHold.LevelInput));
    LayoutLanes(d, 1250, MV_AT(Lfo.SkewInput));
    LayoutLanes(d, 1254, MV_AT(AuxLfo.SkewInput));

    DirectSources(l);

    static_assert(kReadsLfo == 1 << 0 && kReadsAuxLfo == 1 << 1 && kReadsRunState == 1 << 2);
    l.Watched[0] = {MV_AT(Lfo), MV_AT(Lfo) + int32_t(sizeof(XLfoBlock))};
    l.Watched[1] = {MV_AT(AuxLfo), MV_AT(AuxLfo) + int32_t(sizeof(XLfoBlock))};
    // From the oscillators' phases to the amplifier: every state the default chain's run moves.
    l.Watched[2] = {MV_AT(OscPhase), MV_AT(Vocoder)};
    l.ReadMarks = MV_AT(Bind.ReadMarks);
}

} // namespace mv

#undef MV_AT
