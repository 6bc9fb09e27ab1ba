// Where the control blocks keep the cells that modulation ids name.
#include <cstddef>

#include "engine/dsp/voice/VoiceLayout.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/ModuleIds.h"

// The byte position of a field inside the voice record.
#define MV_AT(field) int32_t(offsetof(XVoice, field))

namespace mv {
namespace {

// The direct-modulation sources, in the order of the editor's lists: the note-off matrix, the
// envelopes, aux envelopes, LFOs and aux LFOs, the modulation matrix's row groups, then the MIDI
// and note matrices' groups, lag, sample-and-hold, the modifiers, the control noise and the two
// second envelope outputs.
void DirectSources(XVoiceLayout& l) {
    // Byte position of the Output of group g in an array of route groups. The step is the size of
    // the whole group, because its other fields lie between one Output and the next; the plain
    // lane rows further down step by 16 bytes instead.
    auto group = [](int32_t routes, int g) {
        return routes + int32_t(sizeof(XRouteGroup)) * g + int32_t(offsetof(XRouteGroup, Output));
    };
    // Numbering starts at 1, and entry 0 is left as the caller had it. The indexes are the
    // positions in the editor's lists, so inserting a source in the middle would shift the meaning
    // of the numbers after it.
    int32_t* d = l.DirectMod;
    d[1] = group(MV_AT(Bind.OffModRoutes), 0);
    d[2] = MV_AT(Env.Output);
    d[3] = MV_AT(AuxEnv.Output);
    d[4] = MV_AT(Lfo.Output);
    d[5] = MV_AT(AuxLfo.Output);
    // The three loops fill 6..13, 14..17 and 18..21 without a gap, so a change to one group count
    // moves the start of whatever follows.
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

// Fills the tables that turn a modulation id into a byte position inside XVoice. Positions are
// stored rather than pointers, so one layout serves every voice: the cell is found by adding the
// position to the address of the voice at hand. Entries that are not assigned here keep the value
// they came with, and the assignments are independent of each other except for the copies from
// ExtraB to SyncDest.
void FillControlLayout(XVoiceLayout& l) {
    int32_t* s = l.ModSource;
    LayoutLanes(s, ids::source::LFO, MV_AT(Lfo.Output));
    LayoutLanes(s, ids::source::AuxLFO, MV_AT(AuxLfo.Output));
    LayoutLanes(s, ids::source::Env, MV_AT(Env.Output));
    LayoutLanes(s, ids::source::AuxEnv, MV_AT(AuxEnv.Output));
    LayoutLanes(s, ids::source::LFOMW, MV_AT(Lfo.MW));
    LayoutLanes(s, ids::source::LFOPressure, MV_AT(Lfo.Pressure));
    LayoutLanes(s, ids::source::EnvMW, MV_AT(Env.MW));
    LayoutLanes(s, ids::source::EnvPressure, MV_AT(Env.Pressure));
    // A single cell, not a row of four lanes, so it is assigned directly.
    s[ids::source::DeltaPitch] = MV_AT(Lag.DeltaPitch);
    LayoutLanes(s, ids::source::Lag, MV_AT(Lag.Output));
    LayoutLanes(s, ids::source::Modifier, MV_AT(Modifier));
    LayoutLanes(s, ids::source::ControlNoise, MV_AT(Matrix.ControlNoise));
    // The trigger sources name the same cells as the trigger destinations below. What a route adds
    // to a trigger is therefore what a route reading that trigger sees.
    LayoutLanes(s, ids::source::LFOTrigger, MV_AT(Lfo.Trigger));
    LayoutLanes(s, ids::source::AuxLFOTrigger, MV_AT(AuxLfo.Trigger));
    // As a source, the phase is the running Position. The destination of the same name is
    // PhaseInput, a separate cell, while the sync destination is Position itself.
    LayoutLanes(s, ids::source::EnvPhase, MV_AT(Env.Position));
    LayoutLanes(s, ids::source::AuxEnvPhase, MV_AT(AuxEnv.Position));
    LayoutLanes(s, ids::source::EnvSync, MV_AT(Env.Sync));
    LayoutLanes(s, ids::source::AuxEnvSync, MV_AT(AuxEnv.Sync));
    LayoutLanes(s, ids::source::EnvTrigger, MV_AT(Env.Trigger));
    LayoutLanes(s, ids::source::AuxEnvTrigger, MV_AT(AuxEnv.Trigger));
    LayoutLanes(s, ids::source::LagPhase, MV_AT(Lag.Position));
    LayoutLanes(s, ids::source::LagSync, MV_AT(Lag.Sync));
    LayoutLanes(s, ids::source::LagTrigger, MV_AT(Lag.Trigger));
    LayoutLanes(s, ids::source::AuxLFOMW, MV_AT(AuxLfo.MW));
    LayoutLanes(s, ids::source::AuxLFOPressure, MV_AT(AuxLfo.Pressure));
    LayoutLanes(s, ids::source::AuxEnvMW, MV_AT(AuxEnv.MW));
    LayoutLanes(s, ids::source::AuxEnvPressure, MV_AT(AuxEnv.Pressure));
    LayoutLanes(s, ids::source::EnvHalf, MV_AT(Env.Half));
    LayoutLanes(s, ids::source::AuxEnvHalf, MV_AT(AuxEnv.Half));
    LayoutLanes(s, ids::source::SampleHold, MV_AT(SampleHold.Output));
    LayoutLanes(s, ids::source::SampleHoldPhase, MV_AT(SampleHold.Phase));
    LayoutLanes(s, ids::source::SampleHoldSync, MV_AT(SampleHold.Sync));
    LayoutLanes(s, ids::source::SampleHoldTrigger, MV_AT(SampleHold.Trigger));

    // The unnamed cells: 8000.. the LFOs' fade progress, 8004.. the aux LFOs', 8056.. the note-off
    // matrix's; the sync destinations 57..64 and 113..116 name the same cells.
    LayoutLanes(l.ExtraB, ids::fader::LFOFader - kExtraBFirst, MV_AT(Lfo.FadeProgress));
    // Fader ids are absolute and ExtraB counts from kExtraBFirst, so 8004 lands at index 4 and
    // 8056 at index 56.
    LayoutLanes(l.ExtraB, ids::fader::AuxLFOFader - kExtraBFirst, MV_AT(AuxLfo.FadeProgress));
    LayoutLanes(l.ExtraB, ids::fader::OffModMatrixFader - kExtraBFirst, MV_AT(Matrix.OffMod.FadeProgress));
    // Copies from ExtraB, so it has to come after the three calls above. Indexes 0..3 are the LFOs
    // and 4..7 the aux LFOs, which gives the sync destinations 57..64.
    for (int k = 0; k < 8; ++k) l.SyncDest[ids::syncdest::LFOFader + k] = l.ExtraB[k];
    for (int k = 0; k < 4; ++k) l.SyncDest[ids::syncdest::OffModMatrixFader + k] = l.ExtraB[56 + k];
    // Sync destinations write the running position directly, unlike the phase destinations in
    // Dest, which go to an input cell.
    LayoutLanes(l.SyncDest, ids::syncdest::EnvPhase, MV_AT(Env.Position));
    LayoutLanes(l.SyncDest, ids::syncdest::AuxEnvPhase, MV_AT(AuxEnv.Position));
    LayoutLanes(l.SyncDest, ids::syncdest::LagPhase, MV_AT(Lag.Position));
    LayoutLanes(l.SyncDest, ids::syncdest::SampleHoldPhase, MV_AT(SampleHold.Phase));

    int32_t* d = l.Dest;
    LayoutLanes(d, ids::dest::LFORate, MV_AT(Lfo.RateInput));
    LayoutLanes(d, ids::dest::AuxLFORate, MV_AT(AuxLfo.RateInput));
    LayoutLanes(d, ids::dest::EnvRate, MV_AT(Env.RateInput));
    LayoutLanes(d, ids::dest::AuxEnvRate, MV_AT(AuxEnv.RateInput));
    // Each stage has one row of four float lanes, so ids advance by 4 where bytes advance by 16:
    // stage 2 starts at id offset 8 and byte offset 32. This holds only while the stage inputs
    // stay tightly packed rows of four 4-byte values.
    for (int s2 = 0; s2 < kEnvModStages; ++s2) {
        LayoutLanes(d, ids::dest::EnvRate0 + 4 * s2, MV_AT(Env.StageRateInput) + 16 * s2);
        LayoutLanes(d, ids::dest::AuxEnvRate0 + 4 * s2, MV_AT(AuxEnv.StageRateInput) + 16 * s2);
        LayoutLanes(d, ids::dest::EnvLevel0 + 4 * s2, MV_AT(Env.StageLevelInput) + 16 * s2);
        LayoutLanes(d, ids::dest::AuxEnvLevel0 + 4 * s2, MV_AT(AuxEnv.StageLevelInput) + 16 * s2);
    }
    // The same 4 to 16 step: the last group, g = 7, starts at id offset 28 and byte offset 112.
    for (int g = 0; g < 8; ++g)
        LayoutLanes(d, ids::dest::ModMatrixAmount + 4 * g, MV_AT(Matrix.Mod.AmountInput) + 16 * g);
    for (int g = 0; g < 4; ++g)
        LayoutLanes(d, ids::dest::NoteModAmount + 4 * g, MV_AT(Matrix.NoteMod.AmountInput) + 16 * g);
    // The note-off matrix has a single group, so no loop is needed.
    LayoutLanes(d, ids::dest::OffModAmount, MV_AT(Matrix.OffMod.AmountInput));
    for (int g = 0; g < 4; ++g)
        LayoutLanes(d, ids::dest::MIDIModAmount + 4 * g, MV_AT(Matrix.MidiMod.AmountInput) + 16 * g);
    LayoutLanes(d, ids::dest::LagRate, MV_AT(Lag.RateInput));
    // Here one id stands for a whole row: consecutive ids are 16 bytes apart, so k = 3 lies at
    // byte offset 48, and the other lanes of each row get no id from this loop.
    for (int k = 0; k < 4; ++k) d[ids::dest::MultiMod + k] = MV_AT(MultiMod) + 16 * k; // lane 1 of each
    LayoutLanes(d, ids::dest::LFOLevel, MV_AT(Lfo.LevelInput));
    LayoutLanes(d, ids::dest::AuxLFOLevel, MV_AT(AuxLfo.LevelInput));
    LayoutLanes(d, ids::dest::LFOPhase, MV_AT(Lfo.PhaseInput));
    LayoutLanes(d, ids::dest::AuxLFOPhase, MV_AT(AuxLfo.PhaseInput));
    LayoutLanes(d, ids::dest::LFOReset, MV_AT(Lfo.ResetInput));
    LayoutLanes(d, ids::dest::AuxLFOReset, MV_AT(AuxLfo.ResetInput));
    // Trigger destinations have no input cell of their own; they share the cell the trigger source
    // reads.
    LayoutLanes(d, ids::dest::LFOTrigger, MV_AT(Lfo.Trigger));
    LayoutLanes(d, ids::dest::AuxLFOTrigger, MV_AT(AuxLfo.Trigger));
    LayoutLanes(d, ids::dest::EnvPhase, MV_AT(Env.PhaseInput));
    LayoutLanes(d, ids::dest::AuxEnvPhase, MV_AT(AuxEnv.PhaseInput));
    LayoutLanes(d, ids::dest::EnvReset, MV_AT(Env.ResetInput));
    LayoutLanes(d, ids::dest::AuxEnvReset, MV_AT(AuxEnv.ResetInput));
    LayoutLanes(d, ids::dest::EnvTrigger, MV_AT(Env.Trigger));
    LayoutLanes(d, ids::dest::AuxEnvTrigger, MV_AT(AuxEnv.Trigger));
    LayoutLanes(d, ids::dest::LagPhase, MV_AT(Lag.PhaseInput));
    LayoutLanes(d, ids::dest::LagReset, MV_AT(Lag.ResetInput));
    LayoutLanes(d, ids::dest::LagTrigger, MV_AT(Lag.Trigger));
    LayoutLanes(d, ids::dest::LFORandom, MV_AT(Lfo.RandomInput));
    LayoutLanes(d, ids::dest::AuxLFORandom, MV_AT(AuxLfo.RandomInput));
    // Direct inputs: the targets are ordered Osc, AuxOsc, Filter (B), AuxFilter (A), Comb, Amplifier.
    LayoutLanes(d, ids::dest::OscMod, MV_AT(Matrix.DirectInput[kDirectOsc]));
    LayoutLanes(d, ids::dest::AuxOscMod, MV_AT(Matrix.DirectInput[kDirectAuxOsc]));
    // The row is picked by its named constant, so the order of these lines need not follow the
    // order of the targets in DirectInput.
    LayoutLanes(d, ids::dest::FilterAMod, MV_AT(Matrix.DirectInput[kDirectFilterA]));
    LayoutLanes(d, ids::dest::FilterBMod, MV_AT(Matrix.DirectInput[kDirectFilterB]));
    LayoutLanes(d, ids::dest::CombMod, MV_AT(Matrix.DirectInput[kDirectComb]));
    LayoutLanes(d, ids::dest::AmplifierMod, MV_AT(Matrix.DirectInput[kDirectAmplifier]));
    LayoutLanes(d, ids::dest::LFODepth, MV_AT(Lfo.DepthInput));
    LayoutLanes(d, ids::dest::AuxLFODepth, MV_AT(AuxLfo.DepthInput));
    LayoutLanes(d, ids::dest::EnvDepth, MV_AT(Env.DepthInput));
    LayoutLanes(d, ids::dest::AuxEnvDepth, MV_AT(AuxEnv.DepthInput));
    LayoutLanes(d, ids::dest::LagDepth, MV_AT(Lag.DepthInput));
    LayoutLanes(d, ids::dest::LagLevel, MV_AT(Lag.LevelInput));
    LayoutLanes(d, ids::dest::LFOStartPhase, MV_AT(Lfo.StartPhaseInput));
    LayoutLanes(d, ids::dest::AuxLFOStartPhase, MV_AT(AuxLfo.StartPhaseInput));
    LayoutLanes(d, ids::dest::SampleHoldRate, MV_AT(SampleHold.RateInput));
    LayoutLanes(d, ids::dest::SampleHoldPhase, MV_AT(SampleHold.PhaseInput));
    LayoutLanes(d, ids::dest::SampleHoldReset, MV_AT(SampleHold.ResetInput));
    LayoutLanes(d, ids::dest::SampleHoldTrigger, MV_AT(SampleHold.Trigger));
    LayoutLanes(d, ids::dest::SampleHoldLevel, MV_AT(SampleHold.LevelInput));
    LayoutLanes(d, ids::dest::LFOSkew, MV_AT(Lfo.SkewInput));
    LayoutLanes(d, ids::dest::AuxLFOSkew, MV_AT(AuxLfo.SkewInput));

    DirectSources(l);

    // The index into Watched is the bit number of the matching kReads flag. The assertion ties the
    // two together, so renumbering a flag stops the build instead of pairing it with the wrong
    // range.
    static_assert(kReadsLfo == 1 << 0 && kReadsAuxLfo == 1 << 1 && kReadsRunState == 1 << 2);
    // Each range is a first byte and an end just past the last one, here the start plus the size
    // of the block. The third range ends where Vocoder starts, so its content depends on the field
    // order of XVoice: a state that the run moves has to be declared between OscPhase and Vocoder
    // to be covered.
    l.Watched[0] = {MV_AT(Lfo), MV_AT(Lfo) + int32_t(sizeof(XLfoBlock))};
    l.Watched[1] = {MV_AT(AuxLfo), MV_AT(AuxLfo) + int32_t(sizeof(XLfoBlock))};
    // From the oscillators' phases to the amplifier: every state the default chain's run moves.
    l.Watched[2] = {MV_AT(OscPhase), MV_AT(Vocoder)};
    // Also a position within the voice, so each voice has its own marks.
    l.ReadMarks = MV_AT(Bind.ReadMarks);
}

} // namespace mv

#undef MV_AT
