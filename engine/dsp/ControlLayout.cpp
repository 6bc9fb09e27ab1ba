// Where the control blocks keep the cells that modulation ids name.
#include <cstddef>

#include "engine/dsp/VoiceLayout.h"
#include "engine/dsp/XVoice.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {
namespace {

// Ids first..first+3 name lanes 1..4 of a four-lane field.
void Lanes(int32_t* table, int first, int32_t at) {
    // Lanes are 4 bytes apart, so Lanes(s, 9, MV_AT(Env.Output)) sets s[9] to s[12] to the field's
    // position plus 0, 4, 8 and 12. Nothing checks the range: the table must reach index first +
    // 3.
    for (int k = 0; k < 4; ++k) table[first + k] = at + 4 * k;
}

// The direct-modulation sources, in the order of the editor's lists: the note-off matrix, the
// envelopes, aux envelopes, LFOs and aux LFOs, the modulation matrix's row groups, then the MIDI
// and note matrices' groups, lag, sample-and-hold, the modifiers, the control noise and the two
// second envelope outputs.
void DirectSources(XVoiceLayout& l) {
    // The position is the start of the array, plus g whole groups, plus the place of Output within
    // a group. This holds only while the route groups lie back to back inside the voice record
    // itself.
    auto group = [](int32_t routes, int g) {
        return routes + int32_t(sizeof(XRouteGroup)) * g + int32_t(offsetof(XRouteGroup, Output));
    };
    int32_t* d = l.DirectMod;
    // Unlike ModSource, this table has one entry per source, giving the position where its output
    // begins, with no separate ids for lanes. Entry 0 is not written here.
    d[1] = group(MV_AT(Bind.OffModRoutes), 0);
    d[2] = MV_AT(Env.Output);
    d[3] = MV_AT(AuxEnv.Output);
    d[4] = MV_AT(Lfo.Output);
    d[5] = MV_AT(AuxLfo.Output);
    // Eight groups take entries 6 to 13, so the MIDI groups start at 14 and the note groups at 18.
    // Changing a group count means moving every later entry.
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

// Writes only the ids listed and leaves the other entries as they were. FillOscillatorLayout fills
// other ids of the same ModSource, ExtraB, Dest and SyncDest tables, so a new id must be free in
// both functions.
void FillControlLayout(XVoiceLayout& l) {
    int32_t* s = l.ModSource;
    Lanes(s, 1, MV_AT(Lfo.Output));
    Lanes(s, 5, MV_AT(AuxLfo.Output));
    Lanes(s, 9, MV_AT(Env.Output));
    Lanes(s, 13, MV_AT(AuxEnv.Output));
    Lanes(s, 17, MV_AT(Lfo.MW));
    Lanes(s, 21, MV_AT(Lfo.Pressure));
    Lanes(s, 25, MV_AT(Env.MW));
    Lanes(s, 29, MV_AT(Env.Pressure));
    // A single cell, not a lane group: ids 38 and 39 are not set here.
    s[37] = MV_AT(Lag.DeltaPitch);
    Lanes(s, 40, MV_AT(Lag.Output));
    Lanes(s, 48, MV_AT(Modifier));
    Lanes(s, 120, MV_AT(Matrix.ControlNoise));
    // The trigger cells are destinations as well: Dest 503 holds the same position as ModSource
    // 160, so a value written through the destination can be read back through the source. The
    // envelope, lag and sample-and-hold triggers are paired in the same way.
    Lanes(s, 160, MV_AT(Lfo.Trigger));
    Lanes(s, 164, MV_AT(AuxLfo.Trigger));
    Lanes(s, 168, MV_AT(Env.Position));
    Lanes(s, 172, MV_AT(AuxEnv.Position));
    Lanes(s, 176, MV_AT(Env.Sync));
    Lanes(s, 180, MV_AT(AuxEnv.Sync));
    Lanes(s, 184, MV_AT(Env.Trigger));
    Lanes(s, 188, MV_AT(AuxEnv.Trigger));
    Lanes(s, 192, MV_AT(Lag.Position));
    Lanes(s, 196, MV_AT(Lag.Sync));
    Lanes(s, 200, MV_AT(Lag.Trigger));
    Lanes(s, 260, MV_AT(AuxLfo.MW));
    Lanes(s, 264, MV_AT(AuxLfo.Pressure));
    Lanes(s, 268, MV_AT(AuxEnv.MW));
    Lanes(s, 272, MV_AT(AuxEnv.Pressure));
    Lanes(s, 276, MV_AT(Env.Half));
    Lanes(s, 280, MV_AT(AuxEnv.Half));
    Lanes(s, 285, MV_AT(SampleHold.Output));
    Lanes(s, 289, MV_AT(SampleHold.Phase));
    Lanes(s, 293, MV_AT(SampleHold.Sync));
    Lanes(s, 297, MV_AT(SampleHold.Trigger));

    // The unnamed cells: 8000.. the LFOs' fade progress, 8004.. the aux LFOs', 8056.. the note-off
    // matrix's; the sync destinations 57..64 and 113..116 name the same cells.
    Lanes(l.ExtraB, 0, MV_AT(Lfo.FadeProgress));
    Lanes(l.ExtraB, 4, MV_AT(AuxLfo.FadeProgress));
    Lanes(l.ExtraB, 56, MV_AT(Matrix.OffMod.FadeProgress));
    // Has to follow the three ExtraB fills, because it copies the positions they have just stored.
    // Sync id 57 takes ExtraB[0], 64 takes ExtraB[7] and 113 takes ExtraB[56].
    for (int k = 0; k < 8; ++k) l.SyncDest[57 + k] = l.ExtraB[k];
    for (int k = 0; k < 4; ++k) l.SyncDest[113 + k] = l.ExtraB[56 + k];
    // These sync ids name the very cells that ModSource 168 to 171 read.
    Lanes(l.SyncDest, 25, MV_AT(Env.Position));
    Lanes(l.SyncDest, 29, MV_AT(AuxEnv.Position));
    Lanes(l.SyncDest, 33, MV_AT(Lag.Position));
    Lanes(l.SyncDest, 53, MV_AT(SampleHold.Phase));

    int32_t* d = l.Dest;
    Lanes(d, 157, MV_AT(Lfo.RateInput));
    Lanes(d, 161, MV_AT(AuxLfo.RateInput));
    Lanes(d, 165, MV_AT(Env.RateInput));
    Lanes(d, 209, MV_AT(AuxEnv.RateInput));
    // Each stage is a block of four lanes, 16 bytes long, and takes four ids: stage index 2 gives
    // d[177] to d[180], starting 32 bytes into StageRateInput. Ten stages fit; an eleventh would
    // overwrite ids 209 to 212, set just above for the aux envelopes' rate.
    for (int s2 = 0; s2 < kEnvModStages; ++s2) {
        Lanes(d, 169 + 4 * s2, MV_AT(Env.StageRateInput) + 16 * s2);
        Lanes(d, 213 + 4 * s2, MV_AT(AuxEnv.StageRateInput) + 16 * s2);
        Lanes(d, 857 + 4 * s2, MV_AT(Env.StageLevelInput) + 16 * s2);
        Lanes(d, 897 + 4 * s2, MV_AT(AuxEnv.StageLevelInput) + 16 * s2);
    }
    // Row groups step by 16 bytes and four ids, so group 7 ends at id 284 and the note matrix
    // follows at 285. The matrices run here as modulation, note, note-off, MIDI, which is not the
    // order in DirectSources.
    for (int g = 0; g < 8; ++g) Lanes(d, 253 + 4 * g, MV_AT(Matrix.Mod.AmountInput) + 16 * g);
    for (int g = 0; g < 4; ++g) Lanes(d, 285 + 4 * g, MV_AT(Matrix.NoteMod.AmountInput) + 16 * g);
    Lanes(d, 301, MV_AT(Matrix.OffMod.AmountInput));
    for (int g = 0; g < 4; ++g) Lanes(d, 305 + 4 * g, MV_AT(Matrix.MidiMod.AmountInput) + 16 * g);
    Lanes(d, 321, MV_AT(Lag.RateInput));
    // Here consecutive ids step over whole 16-byte blocks: id 326 is 16 bytes after 325, not 4.
    // Lanes would name the four lanes of the first block instead.
    for (int k = 0; k < 4; ++k) d[325 + k] = MV_AT(MultiMod) + 16 * k; // lane 1 of each
    Lanes(d, 479, MV_AT(Lfo.LevelInput));
    Lanes(d, 483, MV_AT(AuxLfo.LevelInput));
    Lanes(d, 487, MV_AT(Lfo.PhaseInput));
    Lanes(d, 491, MV_AT(AuxLfo.PhaseInput));
    Lanes(d, 495, MV_AT(Lfo.ResetInput));
    Lanes(d, 499, MV_AT(AuxLfo.ResetInput));
    Lanes(d, 503, MV_AT(Lfo.Trigger));
    Lanes(d, 507, MV_AT(AuxLfo.Trigger));
    Lanes(d, 511, MV_AT(Env.PhaseInput));
    Lanes(d, 515, MV_AT(AuxEnv.PhaseInput));
    Lanes(d, 519, MV_AT(Env.ResetInput));
    Lanes(d, 523, MV_AT(AuxEnv.ResetInput));
    Lanes(d, 527, MV_AT(Env.Trigger));
    Lanes(d, 531, MV_AT(AuxEnv.Trigger));
    Lanes(d, 535, MV_AT(Lag.PhaseInput));
    Lanes(d, 539, MV_AT(Lag.ResetInput));
    Lanes(d, 543, MV_AT(Lag.Trigger));
    Lanes(d, 601, MV_AT(Lfo.RandomInput));
    Lanes(d, 605, MV_AT(AuxLfo.RandomInput));
    // Direct inputs: the targets are ordered Osc, AuxOsc, Filter (B), AuxFilter (A), Comb, Amplifier.
    Lanes(d, 609, MV_AT(Matrix.DirectInput[kDirectOsc]));
    Lanes(d, 613, MV_AT(Matrix.DirectInput[kDirectAuxOsc]));
    Lanes(d, 617, MV_AT(Matrix.DirectInput[kDirectFilterA]));
    Lanes(d, 621, MV_AT(Matrix.DirectInput[kDirectFilterB]));
    Lanes(d, 625, MV_AT(Matrix.DirectInput[kDirectComb]));
    Lanes(d, 629, MV_AT(Matrix.DirectInput[kDirectAmplifier]));
    Lanes(d, 695, MV_AT(Lfo.DepthInput));
    Lanes(d, 699, MV_AT(AuxLfo.DepthInput));
    Lanes(d, 703, MV_AT(Env.DepthInput));
    Lanes(d, 707, MV_AT(AuxEnv.DepthInput));
    Lanes(d, 711, MV_AT(Lag.DepthInput));
    Lanes(d, 715, MV_AT(Lag.LevelInput));
    Lanes(d, 801, MV_AT(Lfo.StartPhaseInput));
    Lanes(d, 805, MV_AT(AuxLfo.StartPhaseInput));
    Lanes(d, 1162, MV_AT(SampleHold.RateInput));
    Lanes(d, 1166, MV_AT(SampleHold.PhaseInput));
    Lanes(d, 1170, MV_AT(SampleHold.ResetInput));
    Lanes(d, 1174, MV_AT(SampleHold.Trigger));
    Lanes(d, 1178, MV_AT(SampleHold.LevelInput));
    Lanes(d, 1250, MV_AT(Lfo.SkewInput));
    Lanes(d, 1254, MV_AT(AuxLfo.SkewInput));

    // Touches only DirectMod, which nothing above uses, so its place in the sequence is free.
    DirectSources(l);
}

} // namespace mv

#undef MV_AT
