/*
 * Gives a voice its random start state and turns the selector ids of its patch into addresses and
 * curve bases that rendering can use without a lookup. Seeding depends on random draws alone and
 * reads nothing from the patch. Binding walks the four lanes, loads the selectors, resolves them
 * and stores the results by lane in the voice's Bind record; the operator inputs are then
 * classified from the addresses just stored. After a patch change nothing is bound on the spot:
 * the part's voices are flagged first and a counter is raised after them, and each flagged voice
 * is bound later.
 */
#include "engine/dsp/prepare/VoiceBinding.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/XorShiftSkip.h"
#include "engine/patch/IdSpaces.h"
#include "engine/patch/PatchInit.h"

namespace mv {
namespace {

constexpr uint32_t kRandomRange = 0x7FFFFFFF; // Random(2^31 - 1)

// One generator: seeded from the float bits of the sum of two random values, run 1024 + up to
// 3071 rounds. Returns the state; the drift offset is the state's float in [1, 2) less 1.5.
uint32_t SeedGenerator(float& offset) {
    float cell = float(DrawPatchRandom(kRandomRange)) + float(DrawPatchRandom(kRandomRange));
    if (std::bit_cast<uint32_t>(cell) == 0) cell = 1.0f; // a zero state would stay zero
    uint32_t state = 0;
    // Both cell and state are passed on to be overwritten: cell goes in as the seed and comes back
    // as the generator's float, which the offset below is taken from.
    XorShiftSkip(1024 + int(DrawPatchRandom(3072)), cell, state);
    // With cell in [1, 2) the offset lies in [-0.5, 0.5): a cell of 1.75 gives 0.25.
    offset = cell - 1.5f;
    return state;
}

float RandomUnit() {
    // A float holds every integer up to 2^24 exactly, so neither the conversion nor the division
    // by a power of two rounds. A draw of 12582912 gives exactly 0.75, and a draw below the range
    // can never round up to 1.
    return float(DrawPatchRandom(1u << 24)) / float(1u << 24);
}

// Binds lane l of one route group. The ids arrive by value, each loaded once by the caller, so an
// editor store during the call cannot change an id halfway through.
void BindRoutes(XVoice& v, XPatch& p, XRouteGroup& g, int l, int32_t source, int32_t dest, int32_t dest2,
                int32_t curve, float curveLimit, int32_t shape) {
    const ParameterOffsetTables& ids = PreparationIds();
    g.Source[l] = ids.ResolveModSource(&v, p, source);
    WithdrawModRoute(g, l);
    g.Dest[l] = ids.ResolveModDest(&v, p, dest);
    g.Dest2[l] = ids.ResolveModDest(&v, p, dest2);
    BindModCurve(&v, p, g, l, curve, curveLimit);
    g.Shape[l] = ids.ResolveOptionalModSource(&v, p, shape);
}

// The lane of a signal a cell names (its lane 1 copy counts as lane 1), or -1.
int SignalLane(const XSignal& signal, const float* cell) {
    // The cell may belong to an unrelated object, and ordering such pointers with < is not
    // defined, so the addresses are compared as integers.
    const auto at = reinterpret_cast<std::uintptr_t>(cell);
    const auto first = reinterpret_cast<std::uintptr_t>(signal.Lanes);
    // The upper bound includes Lane1 itself. The lower bound also keeps the unsigned subtraction
    // below from wrapping.
    if (at < first || at > reinterpret_cast<std::uintptr_t>(&signal.Lane1)) return -1;
    const int lane = int((at - first) / sizeof(float));
    // Lane1 counts as a fifth float after the four lanes: a cell 8 bytes in is lane 2, one 16
    // bytes in is position 4 and folds back to lane 0.
    return lane == 4 ? 0 : lane;
}

// XVoiceBindings::OpInputRoute and OpInputsHeld from the bound inputs. Within a run only the
// operators move their outputs and FM sums; their envelopes move at control ticks, and the zero and
// unit sources never. Any other cell (an oscillator, the filter's last output, a part cell) may
// move from step to step, so its reader keeps the step-by-step path.
void BindOperatorRoutes(XVoice& v, const XPatch& p) {
    XVoiceBindings& b = v.Bind;
    // Every byte has its top bit set, which no byte position from 0 to 15 has, so an unrouted word
    // cannot be mistaken for a lane.
    constexpr int32_t kNoLane = int32_t(0x80808080u);
    const int32_t mode = LoadRelaxed(p.OperatorMode) & 0xF;
    // Outside modes 2 and 4 the second group still gets its routes written, but its inputs have no
    // say in OpInputsHeld.
    const int groups = mode == 2 || mode == 4 ? 2 : 1;
    bool held = true;
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < 2; ++i) {
            // The first index of route is the source block (group 0 output, group 0 FM, group 1
            // output, group 1 FM), the second the lane that reads it. All sixteen words are reset
            // first, because a voice bound before still holds its former routes.
            int32_t(&route)[4][4] = b.OpInputRoute[g][i];
            for (auto& words : route)
                for (int32_t& w : words) w = kNoLane;
            for (int l = 0; l < 4; ++l) {
                const float* cell = (i == 0 ? b.OpFMInput1 : b.OpFMInput2)[g][l];
                bool still = cell == FallbackCell() || cell == UnityCell();
                // Both groups are searched, since an input may name an operator of the other
                // group. The search ends at the first match, so a lane gets at most one routed
                // word.
                for (int h = 0; h < 2 && !still; ++h) {
                    const XOpGroup& o = v.Op.Group[h];
                    const int out = SignalLane(o.Output, cell), fm = SignalLane(o.FM, cell);
                    const int source = out >= 0 ? 2 * h : fm >= 0 ? 2 * h + 1 : -1;
                    // The word lists the four byte positions of the source lane within a 16-byte
                    // block. For lane 2 of group 1's output, out is 2 and fm is -1, so route[2][l]
                    // becomes 0x03020100 + 0x08080808 = 0x0B0A0908, bytes 8 to 11.
                    if (source >= 0) route[source][l] = 0x03020100 + 0x04040404 * std::max(out, fm);
                    // An envelope cell counts as still but gets no route, so its words stay at
                    // kNoLane.
                    still = source >= 0 || SignalLane(o.Env, cell) >= 0;
                }
                // One moving input in any lane of a counted group clears the result for the whole
                // voice; there is no flag per lane.
                if (g < groups) held = held && still;
            }
        }
    b.OpInputsHeld = held ? 1 : 0;
}

} // namespace

// The voice must not be null; the patch and the globals are not used. Each lane gets draws of its
// own for every phase, and four separately seeded generators: one for noise and three for drift.
void SeedVoice(XVoice* v, XPatch*, XSynthGlobals*) {
    XVoiceBindings& b = v->Bind;
    for (int l = 0; l < 4; ++l) {
        v->OscPhase[l] = DrawPatchRandom(kRandomRange);
        v->AuxOscPhase[l] = DrawPatchRandom(kRandomRange);
        for (int k = 0; k < kSuperVoices; ++k) {
            v->SuperPhase[k][l] = DrawPatchRandom(kRandomRange);
            v->AuxSuperPhase[k][l] = DrawPatchRandom(kRandomRange);
        }
        // SeedGenerator always reports an offset, but noise needs only the state, so this one is
        // dropped.
        float unused = 0.0f;
        b.NoiseState[l] = SeedGenerator(unused);
        for (int k = 0; k < 3; ++k) b.DriftState[k][l] = SeedGenerator(b.DriftOffset[k][l]);
        v->LfoPhase[l] = RandomUnit();
        v->AuxLfoPhase[l] = RandomUnit();
    }
}

// A null voice or patch returns before anything is written. Otherwise the order matters: the read
// marks are cleared before the first id is resolved, since resolving sets them, and the operator
// routes wait until all lanes are bound.
void BindVoiceModulation(XVoice* voice, XPatch* patch, XSynthGlobals*) {
    if (!voice || !patch) return;
    XVoice& v = *voice;
    XPatch& p = *patch;
    XVoiceBindings& b = v.Bind;
    const ParameterOffsetTables& ids = PreparationIds();
    auto signal = [&](int32_t id) { return ids.ResolveSignalSource(&v, p, id); };
    auto source = [&](int32_t id) { return ids.ResolveModSource(&v, p, id); };
    // Marked again by every source resolved below that reads an LFO group.
    b.ReadMarks = 0;

    // Each pass fills index l of the binding arrays, so the four lanes of one input or curve lie
    // side by side.
    for (int l = 0; l < 4; ++l) {
        b.ControlRate = LoadRelaxed(p.ControlRate) != 0 ? 1 : 0; // the editor stores it while notes sound

        BindOscillatorWave(v, p, l);
        // The selectors are stored by the editor while the renderer binds a note.
        b.OscFMInput1[l] = signal(LoadRelaxed(p.OscFMInput1[l]));
        b.OscFMInput2[l] = signal(LoadRelaxed(p.OscFMInput2[l]));
        b.OscSyncMaster[l] = ids.SyncMasterAddress(&v, p, LoadRelaxed(p.OscSyncMaster[l]));

        BindAuxOscillatorWave(v, p, l);
        b.AuxOscFMInput1[l] = signal(LoadRelaxed(p.AuxOscFMInput1[l]));
        b.AuxOscFMInput2[l] = signal(LoadRelaxed(p.AuxOscFMInput2[l]));
        b.AuxOscSyncMaster[l] = ids.SyncMasterAddress(&v, p, LoadRelaxed(p.AuxOscSyncMaster[l]));

        for (int g = 0; g < 2; ++g) {
            BindOperatorWave(v, p, g, l);
            b.OpFMInput1[g][l] = signal(LoadRelaxed(p.OPFMInput1[g][l]));
            b.OpFMInput2[g][l] = signal(LoadRelaxed(p.OPFMInput2[g][l]));
            const XCurveBinding level =
                BindEnvelopeCurve(&v, p, LoadRelaxed(p.OPXCurve[g][l]), LoadRelaxed(p.OPXCurveLimit[g][l]));
            b.OpLevelCurve[g].Base[l] = level.Base;
            b.OpLevelCurve[g].Size[l] = level.Size;
            b.OpLevelCurve[g].Scale[l] = level.Scale;
            for (int s = 0; s < kVoiceStages; ++s) {
                const XCurveBinding c = BindEnvelopeCurve(&v, p, LoadRelaxed(p.OPEnvCurve[g][s][l]),
                                                          LoadRelaxed(p.OPEnvCurveLimit[g][s][l]));
                b.OpEnvCurve[g][s].Base[l] = c.Base;
                b.OpEnvCurve[g][s].Size[l] = c.Size;
                b.OpEnvCurve[g][s].Scale[l] = c.Scale;
            }
        }

        b.RingModInput1[l] = signal(LoadRelaxed(p.RingModInput1[l]));
        b.RingModInput2[l] = signal(LoadRelaxed(p.RingModInput2[l]));
        b.MixerInput[0][l] = signal(LoadRelaxed(p.MixerInput1[l]));
        b.MixerInput[1][l] = signal(LoadRelaxed(p.MixerInput2[l]));
        b.MixerInput[2][l] = signal(LoadRelaxed(p.MixerInput3[l]));
        b.MixerInput[3][l] = signal(LoadRelaxed(p.MixerInput4[l]));

        // Spreads one bound curve over three per-lane arrays. The curve lambda further down does
        // the same for a binding already made, because LFO shapes and envelopes come from other
        // binders.
        auto transfer = [&](XCurveLanes& out, int32_t id, float limit) {
            const XCurveBinding c = BindTransferCurve(&v, p, id, limit);
            out.Base[l] = c.Base;
            out.Size[l] = c.Size;
            out.Scale[l] = c.Scale;
        };
        b.AuxFilterFMInput[l] = signal(LoadRelaxed(p.AuxFilterFMInput[l]));
        transfer(b.AuxFilterFeedback12Curve, LoadRelaxed(p.AuxFilterFeedback12Curve[l]),
                 LoadRelaxed(p.AuxFilterFeedback12CurveLimit[l]));
        transfer(b.AuxFilterFeedback24Curve, LoadRelaxed(p.AuxFilterFeedback24Curve[l]),
                 LoadRelaxed(p.AuxFilterFeedback24CurveLimit[l]));
        b.AuxFilterSideInput[l] = signal(LoadRelaxed(p.AuxFilterSideInput[l]));
        b.FilterFMInput[l] = signal(LoadRelaxed(p.FilterFMInput[l]));
        transfer(b.FilterFeedbackCurve, LoadRelaxed(p.FilterFeedbackCurve[l]),
                 LoadRelaxed(p.FilterFeedbackCurveLimit[l]));
        b.FilterSideInput[l] = signal(LoadRelaxed(p.FilterSideInput[l]));
        transfer(b.CombFeedbackCurve, LoadRelaxed(p.CombFeedbackCurve[l]),
                 LoadRelaxed(p.CombFeedbackCurveLimit[l]));
        b.CombFMInput[l] = signal(LoadRelaxed(p.CombFMInput[l]));
        b.CombSideInput[l] = signal(LoadRelaxed(p.CombSideInput[l]));
        transfer(b.DriverCurve, LoadRelaxed(p.DriverCurve[l]), LoadRelaxed(p.DriverCurveLimit[l]));
        transfer(b.ShaperCurve, LoadRelaxed(p.ShaperCurve[l]), LoadRelaxed(p.ShaperCurveLimit[l]));
        transfer(b.CompressorCurve, LoadRelaxed(p.CompressorCurve[l]),
                 LoadRelaxed(p.CompressorCurveLimit[l]));
        b.PostFilterInput[l] = signal(LoadRelaxed(p.PostFilterInput[l]));

        auto curve = [&](XCurveLanes& out, const XCurveBinding& c) {
            out.Base[l] = c.Base;
            out.Size[l] = c.Size;
            out.Scale[l] = c.Scale;
        };
        curve(b.LfoShape, BindLfoShape(&v, p, LoadRelaxed(p.LfoShape[l]), LoadRelaxed(p.LfoShapeLimit[l])));
        curve(b.AuxLfoShape,
              BindLfoShape(&v, p, LoadRelaxed(p.AuxLfoShape[l]), LoadRelaxed(p.AuxLfoShapeLimit[l])));
        for (int s = 0; s < kVoiceStages; ++s) {
            curve(b.EnvCurve[s], BindEnvelopeCurve(&v, p, LoadRelaxed(p.EnvCurve[s][l]),
                                                   LoadRelaxed(p.EnvCurveLimit[s][l])));
            curve(b.AuxEnvCurve[s], BindEnvelopeCurve(&v, p, LoadRelaxed(p.AuxEnvCurve[s][l]),
                                                      LoadRelaxed(p.AuxEnvCurveLimit[s][l])));
        }
        curve(b.LagCurve,
              BindEnvelopeCurve(&v, p, LoadRelaxed(p.LagCurve[l]), LoadRelaxed(p.LagCurveLimit[l])));
        b.SampleHoldSource[l] = source(LoadRelaxed(p.SampleHoldSource[l]));

        // Together with the MIDI, note and off routes below this makes 8 + 4 + 4 + 1 = 17 groups
        // per voice, or 68 routes over four lanes.
        for (int r = 0; r < 8; ++r)
            BindRoutes(v, p, b.ModRoutes[r], l, LoadRelaxed(p.ModSource[r][l]), LoadRelaxed(p.ModDest[r][l]),
                       LoadRelaxed(p.ModDest2[r][l]), LoadRelaxed(p.ModCurve[r][l]),
                       LoadRelaxed(p.ModCurveLimit[r][l]), LoadRelaxed(p.ModShape[r][l]));
        for (int r = 0; r < 4; ++r)
            BindRoutes(v, p, b.MidiModRoutes[r], l, LoadRelaxed(p.MidiModSource[r][l]),
                       LoadRelaxed(p.MidiModDest[r][l]), LoadRelaxed(p.MidiModDest2[r][l]),
                       LoadRelaxed(p.MidiModCurve[r][l]), LoadRelaxed(p.MidiModCurveLimit[r][l]),
                       LoadRelaxed(p.MidiModShape[r][l]));
        for (int r = 0; r < 4; ++r)
            BindRoutes(v, p, b.NoteModRoutes[r], l, LoadRelaxed(p.NoteModSource[r][l]),
                       LoadRelaxed(p.NoteModDest[r][l]), LoadRelaxed(p.NoteModDest2[r][l]),
                       LoadRelaxed(p.NoteModCurve[r][l]), LoadRelaxed(p.NoteModCurveLimit[r][l]),
                       LoadRelaxed(p.NoteModShape[r][l]));
        BindRoutes(v, p, b.OffModRoutes, l, LoadRelaxed(p.OffModSource[l]), LoadRelaxed(p.OffModDest[l]),
                   LoadRelaxed(p.OffModDest2[l]), LoadRelaxed(p.OffModCurve[l]),
                   LoadRelaxed(p.OffModCurveLimit[l]), LoadRelaxed(p.OffModShape[l]));

        for (int s = 0; s < kVoiceStages; ++s) {
            b.EnvModSource[s][l] = signal(LoadRelaxed(p.EnvModSource[s][l]));
            b.AuxEnvModSource[s][l] = signal(LoadRelaxed(p.AuxEnvModSource[s][l]));
        }

        // Direct modulation adds to Osc1Pitch, AuxOsc1Pitch, FilterB1Cutoff, FilterA1Cutoff,
        // Comb1Frequency and Amplifier1Level (and their lanes 2..4).
        constexpr int32_t kDirectTargetIds[6] = {1, 17, 45, 25, 331, 563};
        // The ids of a target's four lanes are consecutive, so adding l selects the lane: 45 + 2 =
        // 47 is lane 3 of FilterB1Cutoff. The position in the table is also the index into
        // DirectTarget, so reordering the ids moves the targets.
        for (int i = 0; i < 6; ++i) b.DirectTarget[i][l] = ids.ResolveModDest(&v, p, kDirectTargetIds[i] + l);

        b.ModifierSource1[l] = source(LoadRelaxed(p.ModifierSource1[l]));
        b.ModifierSource2[l] = source(LoadRelaxed(p.ModifierSource2[l]));
        b.SyncModSource[l] = signal(LoadRelaxed(p.SyncModSource[l]));
        b.SyncModDest[l] = ids.ResolveSyncModDest(&v, LoadRelaxed(p.SyncModDest[l]));
        b.TransModSource[l] = source(LoadRelaxed(p.TransModSource[l]));
        b.AveragerSource[l] = signal(LoadRelaxed(p.AveragerSource[l]));
        b.AuxAveragerSource[l] = signal(LoadRelaxed(p.AuxAveragerSource[l]));
    }
    // Must follow the lane loop: it reads OpFMInput1 and OpFMInput2 of both groups in all four
    // lanes, and would otherwise classify addresses left by the previous binding.
    BindOperatorRoutes(v, p);
    v.VolumeSource = source(LoadRelaxed(p.VolumeModSource));
    // Direct modulation reads its sources by position, four lanes from each.
    const std::byte* at = reinterpret_cast<const std::byte*>(&v);
    // These are byte offsets from the start of the voice, not ids, so no resolver above has marked
    // what they read. Zero and negative offsets are skipped, and the upper limit keeps all 16
    // bytes inside the voice: in a record of 4096 bytes the last accepted offset would be 4080,
    // ending at byte 4095.
    for (int32_t offset : p.Derived.DirectModOffset)
        if (offset > 0 && offset <= int32_t(sizeof(XVoice) - 16)) {
            ids.NoteVoiceRead(&v, at + offset);
            // The last byte is noted as well as the first, because a block of four lanes may begin
            // in one group and end in the next.
            ids.NoteVoiceRead(&v, at + offset + 15);
        }
}

// FrameCells is cleared before any flag is released, so a voice that sees its flag and binds adds
// its marks after the clear; clearing later could wipe them. The release on each flag also
// publishes the patch changes made before this call to a thread that acquires it. The count rises
// even when no voice is bound.
void MarkPartVoicesForRebind(XPatch& p) {
    // Set again by the routes that still name such cells, as the voices bind.
    std::atomic_ref<int32_t>(p.Voicing.FrameCells).store(0, std::memory_order_relaxed);
    // LastVoice is an index, not a count: 3 visits slots 0 to 3, and -1 visits none. Slots in
    // between may be empty and are skipped.
    const int32_t last = std::min(p.LastVoice, kMaxPartVoices - 1);
    for (int32_t k = 0; k <= last; ++k)
        if (XVoice* v = p.BoundVoices[k])
            std::atomic_ref<int32_t>(v->Bind.Rebind).store(1, std::memory_order_release);
    // Counted after the flags, releasing them: a renderer that sees the count sees them
    // (PartRendersRuns looks at the voices again only when the count moved).
    p.Render.VoiceTouches.fetch_add(1, std::memory_order_release);
}

} // namespace mv
