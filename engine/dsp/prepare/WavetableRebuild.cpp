#include "engine/dsp/prepare/WavetableRebuild.h"

#include <algorithm>
#include <utility>

#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/PatchInit.h"

namespace mv {

namespace {

template <class F>
void ForBoundVoices(XPatch& p, F f) {
    const int32_t last = std::min(p.LastVoice, kMaxPartVoices - 1);
    for (int32_t k = 0; k <= last; ++k)
        if (XVoice* v = p.BoundVoices[k]) f(*v);
}

// A sounding voice reads its aux level's base from its own record until its next control tick,
// and that base points into the wave the install lets go: it moves to the same level of the new
// wave (held to the new wave's levels).
void RebaseAuxLevel(XVoice& v, const XPatch& p, int l, int32_t oldBase, int32_t oldStride) {
    if (PreparationTables() == nullptr) return; // no table set: every base is 0
    int64_t level = oldStride > 0 ? (int64_t(v.AuxOsc.TableBase[l]) - oldBase) / oldStride : 0;
    level = std::clamp<int64_t>(level, 0, std::max(v.Bind.AuxOscHighLevel[l], 0));
    v.AuxOsc.TableBase[l] =
        int32_t(int64_t(v.Bind.AuxOscTableBase[l]) + level * int64_t(p.Derived.AuxOscLevelStride[l]));
}

} // namespace

uint32_t RebuildSelectedPartWavetables(XPatch& p, uint32_t forceMask) {
    XPartWavetables& pw = p.PartWavetables;
    for (int w = 0; w < kPartWavetableCount; ++w)
        if (forceMask & (1u << w)) pw.Rebuild[w] = 1;
    // Which lanes follow a flagged (or never built) table is decided before the first build clears its flag:
    // those whose voices play it (the lane's prepared id) and those whose cell names it now.
    auto due = [&pw](int32_t id) {
        const int32_t w = id - kPartWavetableFirstId;
        return w >= 0 && w < kPartWavetableCount && (pw.Rebuild[w] || !pw.Waves[w].Data);
    };
    uint32_t lanes = 0;
    for (int l = 0; l < kLanes; ++l)
        if (due(p.Derived.OscWaveId[l]) || due(LoadRelaxed(p.OscWaveform[l]))) lanes |= 1u << l;
    if (lanes == 0) return 0;
    for (int l = 0; l < kLanes; ++l)
        if (lanes & (1u << l)) PrepareOscillatorWave(p, l);
    ForBoundVoices(p, [&](XVoice& v) {
        for (int l = 0; l < kLanes; ++l)
            if (lanes & (1u << l)) BindOscillatorWave(v, p, l);
    });
    return lanes;
}

XGeneratorBuild SynthesizeGeneratorAside(const XPatch& p, int g) {
    XGeneratorBuild b;
    if (g < 0 || g >= kGeneratorCount) return b;
    b.Generator = g;
    b.Key = GeneratorWaveKey(p, g);
    if (const XWaveTable* shared = SharedGeneratorWave(p, g)) {
        BorrowGeneratorWave(b.Wave, *shared);
        return b;
    }
    SynthesizeGeneratorWave(b.Wave, RecordMemory(p), p.GeneratorHarmonics[g],
                            std::clamp(p.GeneratorBits[g], 1, kMaxGeneratorLog2Size),
                            p.GeneratorNormalize[g] != 0);
    return b;
}

void InstallGeneratorWave(XPatch& p, XGeneratorBuild& b) {
    const int g = b.Generator;
    if (g < 0 || g >= kGeneratorCount || b.Wave.Data == nullptr) return;
    std::swap(p.GeneratorWaves[g], b.Wave);
    p.Derived.GeneratorKey[g] = b.Key;
    // Oscillators play generator g as id 253 + g; aux oscillators and operators as 835 + g.
    const int32_t oscId = 253 + g, slotId = 835 + g;
    // A lane plays the wave when its prepared id names it (its voices read it) or its cell does.
    const XPatchDerived& d = p.Derived;
    uint32_t osc = 0, aux = 0, op[2] = {0, 0};
    for (int l = 0; l < kLanes; ++l) {
        if (d.OscWaveId[l] == oscId || LoadRelaxed(p.OscWaveform[l]) == oscId) osc |= 1u << l;
        if (d.AuxOscWaveId[l] == slotId || LoadRelaxed(p.AuxOscWaveform[l]) == slotId) aux |= 1u << l;
        for (int group = 0; group < 2; ++group)
            if (d.OpWaveId[group][l] == slotId || LoadRelaxed(p.OPWaveform[group][l]) == slotId)
                op[group] |= 1u << l;
    }
    int32_t auxStride[kLanes];
    for (int l = 0; l < kLanes; ++l) auxStride[l] = d.AuxOscLevelStride[l];
    for (int l = 0; l < kLanes; ++l) {
        if (osc & (1u << l)) PrepareOscillatorWave(p, l);
        if (aux & (1u << l)) PrepareAuxOscillatorWave(p, l);
        for (int group = 0; group < 2; ++group)
            if (op[group] & (1u << l)) PrepareOperatorWave(p, group, l);
    }
    ForBoundVoices(p, [&](XVoice& v) {
        for (int l = 0; l < kLanes; ++l) {
            if (osc & (1u << l)) BindOscillatorWave(v, p, l);
            if (aux & (1u << l)) {
                const int32_t oldBase = v.Bind.AuxOscTableBase[l];
                BindAuxOscillatorWave(v, p, l);
                RebaseAuxLevel(v, p, l, oldBase, auxStride[l]);
            }
            for (int group = 0; group < 2; ++group)
                if (op[group] & (1u << l)) BindOperatorWave(v, p, group, l);
        }
    });
}

void ReleaseGeneratorBuild(XGeneratorBuild& b) {
    ReleaseWaveData(b.Wave);
    b.Wave = XWaveTable{};
}

} // namespace mv
