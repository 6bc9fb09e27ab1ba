#include "engine/dsp/prepare/VoiceBinding.h"

#include <atomic>
#include <bit>
#include <cstddef>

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
    XorShiftSkip(1024 + int(DrawPatchRandom(3072)), cell, state);
    offset = cell - 1.5f;
    return state;
}

float RandomUnit() {
    return float(DrawPatchRandom(1u << 24)) / float(1u << 24);
}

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

} // namespace

void SeedVoice(XVoice* v, XPatch*, XSynthGlobals*) {
    XVoiceBindings& b = v->Bind;
    for (int l = 0; l < 4; ++l) {
        v->OscPhase[l] = DrawPatchRandom(kRandomRange);
        v->AuxOscPhase[l] = DrawPatchRandom(kRandomRange);
        for (int k = 0; k < kSuperVoices; ++k) {
            v->SuperPhase[k][l] = DrawPatchRandom(kRandomRange);
            v->AuxSuperPhase[k][l] = DrawPatchRandom(kRandomRange);
        }
        float unused = 0.0f;
        b.NoiseState[l] = SeedGenerator(unused);
        for (int k = 0; k < 3; ++k) b.DriftState[k][l] = SeedGenerator(b.DriftOffset[k][l]);
        v->LfoPhase[l] = RandomUnit();
        v->AuxLfoPhase[l] = RandomUnit();
    }
}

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
        b.AuxOscSyncMaster[l] = ids.SyncMasterAddress(&v, p, p.AuxOscSyncMaster[l]);

        for (int g = 0; g < 2; ++g) {
            BindOperatorWave(v, p, g, l);
            b.OpFMInput1[g][l] = signal(p.OPFMInput1[g][l]);
            b.OpFMInput2[g][l] = signal(p.OPFMInput2[g][l]);
            const XCurveBinding level = BindEnvelopeCurve(&v, p, p.OPXCurve[g][l], p.OPXCurveLimit[g][l]);
            b.OpLevelCurve[g].Base[l] = level.Base;
            b.OpLevelCurve[g].Size[l] = level.Size;
            b.OpLevelCurve[g].Scale[l] = level.Scale;
            for (int s = 0; s < kVoiceStages; ++s) {
                const XCurveBinding c =
                    BindEnvelopeCurve(&v, p, p.OPEnvCurve[g][s][l], p.OPEnvCurveLimit[g][s][l]);
                b.OpEnvCurve[g][s].Base[l] = c.Base;
                b.OpEnvCurve[g][s].Size[l] = c.Size;
                b.OpEnvCurve[g][s].Scale[l] = c.Scale;
            }
        }

        b.RingModInput1[l] = signal(p.RingModInput1[l]);
        b.RingModInput2[l] = signal(p.RingModInput2[l]);
        b.MixerInput[0][l] = signal(p.MixerInput1[l]);
        b.MixerInput[1][l] = signal(p.MixerInput2[l]);
        b.MixerInput[2][l] = signal(p.MixerInput3[l]);
        b.MixerInput[3][l] = signal(p.MixerInput4[l]);

        auto transfer = [&](XCurveLanes& out, int32_t id, float limit) {
            const XCurveBinding c = BindTransferCurve(&v, p, id, limit);
            out.Base[l] = c.Base;
            out.Size[l] = c.Size;
            out.Scale[l] = c.Scale;
        };
        b.AuxFilterFMInput[l] = signal(p.AuxFilterFMInput[l]);
        transfer(b.AuxFilterFeedback12Curve, p.AuxFilterFeedback12Curve[l],
                 p.AuxFilterFeedback12CurveLimit[l]);
        transfer(b.AuxFilterFeedback24Curve, p.AuxFilterFeedback24Curve[l],
                 p.AuxFilterFeedback24CurveLimit[l]);
        b.AuxFilterSideInput[l] = signal(p.AuxFilterSideInput[l]);
        b.FilterFMInput[l] = signal(p.FilterFMInput[l]);
        transfer(b.FilterFeedbackCurve, p.FilterFeedbackCurve[l], p.FilterFeedbackCurveLimit[l]);
        b.FilterSideInput[l] = signal(p.FilterSideInput[l]);
        transfer(b.CombFeedbackCurve, p.CombFeedbackCurve[l], p.CombFeedbackCurveLimit[l]);
        b.CombFMInput[l] = signal(p.CombFMInput[l]);
        b.CombSideInput[l] = signal(p.CombSideInput[l]);
        transfer(b.DriverCurve, p.DriverCurve[l], p.DriverCurveLimit[l]);
        transfer(b.ShaperCurve, p.ShaperCurve[l], p.ShaperCurveLimit[l]);
        transfer(b.CompressorCurve, p.CompressorCurve[l], p.CompressorCurveLimit[l]);
        b.PostFilterInput[l] = signal(p.PostFilterInput[l]);

        auto curve = [&](XCurveLanes& out, const XCurveBinding& c) {
            out.Base[l] = c.Base;
            out.Size[l] = c.Size;
            out.Scale[l] = c.Scale;
        };
        curve(b.LfoShape, BindLfoShape(&v, p, p.LfoShape[l], p.LfoShapeLimit[l]));
        curve(b.AuxLfoShape, BindLfoShape(&v, p, p.AuxLfoShape[l], p.AuxLfoShapeLimit[l]));
        for (int s = 0; s < kVoiceStages; ++s) {
            curve(b.EnvCurve[s], BindEnvelopeCurve(&v, p, p.EnvCurve[s][l], p.EnvCurveLimit[s][l]));
            curve(b.AuxEnvCurve[s], BindEnvelopeCurve(&v, p, p.AuxEnvCurve[s][l], p.AuxEnvCurveLimit[s][l]));
        }
        curve(b.LagCurve, BindEnvelopeCurve(&v, p, p.LagCurve[l], p.LagCurveLimit[l]));
        b.SampleHoldSource[l] = source(p.SampleHoldSource[l]);

        for (int r = 0; r < 8; ++r)
            BindRoutes(v, p, b.ModRoutes[r], l, p.ModSource[r][l], p.ModDest[r][l], p.ModDest2[r][l],
                       p.ModCurve[r][l], p.ModCurveLimit[r][l], p.ModShape[r][l]);
        for (int r = 0; r < 4; ++r)
            BindRoutes(v, p, b.MidiModRoutes[r], l, p.MidiModSource[r][l], p.MidiModDest[r][l],
                       p.MidiModDest2[r][l], p.MidiModCurve[r][l], p.MidiModCurveLimit[r][l],
                       p.MidiModShape[r][l]);
        for (int r = 0; r < 4; ++r)
            BindRoutes(v, p, b.NoteModRoutes[r], l, p.NoteModSource[r][l], p.NoteModDest[r][l],
                       p.NoteModDest2[r][l], p.NoteModCurve[r][l], p.NoteModCurveLimit[r][l],
                       p.NoteModShape[r][l]);
        BindRoutes(v, p, b.OffModRoutes, l, p.OffModSource[l], p.OffModDest[l], p.OffModDest2[l],
                   p.OffModCurve[l], p.OffModCurveLimit[l], p.OffModShape[l]);

        for (int s = 0; s < kVoiceStages; ++s) {
            b.EnvModSource[s][l] = signal(p.EnvModSource[s][l]);
            b.AuxEnvModSource[s][l] = signal(p.AuxEnvModSource[s][l]);
        }

        // Direct modulation adds to Osc1Pitch, AuxOsc1Pitch, FilterB1Cutoff, FilterA1Cutoff,
        // Comb1Frequency and Amplifier1Level (and their lanes 2..4).
        constexpr int32_t kDirectTargetIds[6] = {1, 17, 45, 25, 331, 563};
        for (int i = 0; i < 6; ++i) b.DirectTarget[i][l] = ids.ResolveModDest(&v, p, kDirectTargetIds[i] + l);

        b.ModifierSource1[l] = source(p.ModifierSource1[l]);
        b.ModifierSource2[l] = source(p.ModifierSource2[l]);
        b.SyncModSource[l] = signal(p.SyncModSource[l]);
        b.SyncModDest[l] = ids.ResolveSyncModDest(&v, p.SyncModDest[l]);
        b.TransModSource[l] = source(p.TransModSource[l]);
        b.AveragerSource[l] = signal(p.AveragerSource[l]);
        b.AuxAveragerSource[l] = signal(p.AuxAveragerSource[l]);
    }
    v.VolumeSource = source(p.VolumeModSource);
    // Direct modulation reads its sources by position, four lanes from each.
    const std::byte* at = reinterpret_cast<const std::byte*>(&v);
    for (int32_t offset : p.Derived.DirectModOffset)
        if (offset > 0 && offset <= int32_t(sizeof(XVoice) - 16)) {
            ids.NoteVoiceRead(&v, at + offset);
            ids.NoteVoiceRead(&v, at + offset + 15);
        }
}

void MarkPartVoicesForRebind(XPatch& p) {
    // Set again by the routes that still name such cells, as the voices bind.
    std::atomic_ref<int32_t>(p.Voicing.FrameCells).store(0, std::memory_order_relaxed);
    const int32_t last = std::min(p.LastVoice, kMaxPartVoices - 1);
    for (int32_t k = 0; k <= last; ++k)
        if (XVoice* v = p.BoundVoices[k])
            std::atomic_ref<int32_t>(v->Bind.Rebind).store(1, std::memory_order_release);
}

} // namespace mv
