// The binders that turn wave, shape and curve ids into gather bases, sizes and scales. Each id
// range names a contour of the part, a generator wave of the part, a voice signal, nothing, or an
// entry of the table set's registries; ids outside every range fall to "nothing" (size 0), so no
// id can make a reader leave its table.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>

#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/prepare/VoiceBinding.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/dsp/voice/RelaxedLanes.h"
#include "engine/patch/IdSpaces.h"

namespace mv {
namespace {

constexpr int32_t kSignalFrom = 2048;
constexpr int32_t kNoShapeFrom = 2751;
constexpr uint32_t kSignBits = 0x80000000u;

// The id ranges of one binder: contours and generator waves start at these ids.
struct IdRanges {
    int32_t Contour;   // 100 ids
    int32_t Generator; // 4 ids
};
constexpr IdRanges kTransfer{752, 867};
constexpr IdRanges kLfo{744, 859};
constexpr IdRanges kEnvelope{745, 860};
constexpr IdRanges kModCurve{760, 875};

// The voice's fixed signal blocks 1..58: a signal source id, or (negative) a modulation source id
// whose four-lane family the channel names. Channel 16 is the part's input; 26..42 are the route
// outputs of the matrices' rows (so a wave or curve can play a row's output).
constexpr int32_t kFixedChannels[] = {
    1,    5,    9,   13,  17,  21,  25,  29,  33,  37,  41,  45,  51,  55,  59,  47,  66,  70,   74,   78,
    82,   86,   90,  94,  98,  -52, -56, -60, -64, -68, -72, -76, -80, -84, -88, -92, -96, -100, -104, -108,
    -112, -116, 102, 106, 110, 114, -1,  -5,  -9,  -13, -17, -21, -25, -29, -40, -44, -48, -120};
static_assert(std::size(kFixedChannels) == 58);

bool InRange(int32_t id, int32_t first, int32_t count) {
    return id >= first && id < first + count;
}

// The table a contour is read from as a curve or shape: its points.
XCurveBinding ContourCurve(XPatch& p, int32_t c) {
    int32_t mask = 0;
    const int32_t base = ContourGatherBase(p, c, mask);
    return {base, mask > 0 ? float(mask + 1) : 0.0f, 0.0f};
}

// A generator wave read as a curve: its last band-limited level.
XCurveBinding GeneratorCurve(const XPatch& p, int32_t g) {
    const XWaveTable& w = p.GeneratorWaves[g];
    if (!w.Data) return {};
    return {GatherBaseOf(w.Data + int64_t(kGeneratorLevels - 1) * (w.Size + 1)), float(w.Size), 0.0f};
}

// The size a voice signal played as a table has: the shape of the empty descriptor its id copies.
float SignalSize(int32_t id) {
    const XDspTables* t = PreparationTables();
    if (!t) return 4.0f;
    // Past the signals' descriptors the id would take the sine's size: it reads nothing instead.
    return t->OscWaveSlotFilled(id) ? float(t->OscWaveSlot(id).Size) : 0.0f;
}

// A built-in table not built yet plays as silence of its shape (the preparation builds it).
const float* ReadyData(const float* data) {
    const XDspTables* t = PreparationTables();
    return t && data ? t->ReadyData(data) : data;
}

int32_t SignalBase(XVoice* voice, XPatch& p, int32_t channel) {
    return voice ? GatherBaseOf(VoiceSignalAddress(*voice, p, channel)) : 0;
}

// Resolves the part-owned and signal ranges of a binder; false when the id is a built-in entry.
bool BindOwnRanges(XVoice* voice, XPatch& p, int32_t id, const IdRanges& r, bool signals,
                   XCurveBinding& out) {
    if (InRange(id, r.Contour, kContourCount)) {
        out = ContourCurve(p, id - r.Contour);
        return true;
    }
    if (InRange(id, r.Generator, kGeneratorCount)) {
        out = GeneratorCurve(p, id - r.Generator);
        return true;
    }
    if (id >= kSignalFrom) {
        out = signals && voice
                  ? XCurveBinding{SignalBase(voice, p, id - (kSignalFrom - 1)), SignalSize(id), 0.0f}
                  : XCurveBinding{GatherBaseOf(nullptr), 0.0f, 0.0f};
        return true;
    }
    return false;
}

} // namespace

float ShapeLimitScale(float limit, float size) {
    if (size > 0.0f && limit < 0.0f) return -limit * (size + 1.0f);
    if (size > 0.0f && limit > 1.0f) return size + 1.0f;
    return limit * size;
}

const float* VoiceSignalAddress(XVoice& v, XPatch& p, int32_t channel) {
    const ParameterOffsetTables& ids = PreparationIds();
    if (channel >= 1 && channel <= 58) {
        const int32_t id = kFixedChannels[channel - 1];
        return id > 0 ? ids.ResolveSignalSource(&v, p, id) : ids.ResolveModSource(&v, p, -id);
    }
    if (channel >= 59 && channel <= 64) return p.Cells.ZeroVector ? p.Cells.ZeroVector : FallbackCell();
    if (channel >= 65 && channel <= 192) return ids.ResolveSignalSource(&v, p, channel - 64);
    if (channel >= 193) return ids.ResolveModSource(&v, p, channel - 192);
    return FallbackCell();
}

int32_t ContourGatherBase(XPatch& p, int c, int32_t& mask) {
    // A contour never written has no point block yet (it is taken on first use, never here:
    // binding may run on the audio thread); its points are all zero, as the zero block's are.
    const XDspTables* tables = PreparationTables();
    const float* points = nullptr;
    if (c >= 0 && c < kContourCount)
        points = p.Contours.Data[c] ? p.Contours.Data[c]->Points : (tables ? tables->ZeroBlock() : nullptr);
    if (!points) {
        mask = 0;
        return GatherBaseOf(nullptr);
    }
    mask = (1 << std::clamp(LoadRelaxed(p.Contours.Bits[c]), 1, 13)) - 1;
    return GatherBaseOf(points);
}

void BindOscillatorWave(XVoice& v, XPatch& p, int l) {
    XVoiceBindings& b = v.Bind;
    // The wave the lane was prepared for: its level and frame strides, frame count and levels
    // (Derived) belong to that table alone.
    const XWaveSource src = ResolveOscillatorWave(p, p.Derived.OscWaveId[l], false);
    int32_t base = 0, first = 1, size = 0;
    // A voice signal played as a wave keeps the shape its table gives (four points and a guard),
    // so the level stride the preparation derived from that shape lands on the signal.
    if (src.Table) {
        first = src.Table->First;
        size = src.Table->Size;
    }
    if (src.Channel > 0)
        base = GatherBaseOf(VoiceSignalAddress(v, p, src.Channel));
    else if (src.Table)
        base = GatherBaseOf(ReadyData(src.Table->Data));
    b.OscTableOrigin[l] = base - first * (size + 1);
    b.OscTableBase[l] = base;
    b.OscLatchedBase[l] = base;
    b.OscPreviousBase[l] = base;
    b.OscCrossfadeWeight[l] = 1.0f;
    b.OscPreviousWeight[l] = 0.0f;
    // The bracket members' frame offsets belong to the old table's frames.
    v.Osc.NextFrameOffset[l] = 0;
    v.Osc.PrevNextFrameOffset[l] = 0;
}

void BindAuxOscillatorWave(XVoice& v, XPatch& p, int l) {
    const XSlotSource src =
        ResolveSlotWave(p, p.Derived.AuxOscWaveId[l], LoadRelaxed(p.AuxOscOvertone[l]), false);
    v.Bind.AuxOscTableBase[l] = src.Channel > 0 ? GatherBaseOf(VoiceSignalAddress(v, p, src.Channel))
                                                : GatherBaseOf(ReadyData(src.Data));
    v.Bind.AuxOscHighLevel[l] = src.HighLevel;
}

void BindOperatorWave(XVoice& v, XPatch& p, int g, int l) {
    const XSlotSource src =
        ResolveSlotWave(p, p.Derived.OpWaveId[g][l], LoadRelaxed(p.OPOvertone[g][l]), false);
    v.Bind.OpTableBase[g][l] = src.Channel > 0 ? GatherBaseOf(VoiceSignalAddress(v, p, src.Channel))
                                               : GatherBaseOf(ReadyData(src.Data));
    v.Bind.OpHighLevel[g][l] = src.HighLevel;
}

XCurveBinding BindTransferCurve(XVoice* voice, XPatch& p, int32_t id, float limit) {
    // An id no curve answers to reads the zero curve: the table origin itself is no curve, and
    // whatever lies there went straight into the filters' feedback.
    const XCurveBinding zero{GatherBaseOf(nullptr), 0.0f, 0.0f};
    XCurveBinding c = zero;
    if (BindOwnRanges(voice, p, id, kTransfer, true, c)) {
        c.Scale = c.Size * 0.25f;
    } else if (const XDspTables* t = PreparationTables(); t && t->ShaperWaveRegistry().Has(id)) {
        const XShaperRegistry& r = t->ShaperWaveRegistry();
        c = {t->ReadyBase(r.Base[id]), float(r.Length[id]), r.Scale[id]};
    }
    const float a = std::fabs(limit);
    c.Scale *= a;
    c.Size *= std::min(a, 1.0f);
    if (!std::isfinite(c.Scale) || !std::isfinite(c.Size)) c = zero;
    return c;
}

XCurveBinding BindLfoShape(XVoice* voice, XPatch& p, int32_t id, float limit) {
    XCurveBinding c;
    if (id >= kNoShapeFrom) return c;
    if (!BindOwnRanges(voice, p, id, kLfo, voice != nullptr, c))
        if (const XDspTables* t = PreparationTables(); t && t->LfoWaveRegistry().Has(id))
            c = {t->ReadyBase(t->LfoWaveRegistry().Base[id]), t->LfoWaveRegistry().LengthMinus1[id], 0.0f};
    // The size stays the table's, so a reader can hold its index inside the table whatever the
    // limit makes of the position scale.
    c.Scale = ShapeLimitScale(limit, c.Size);
    if (!std::isfinite(c.Scale)) c = {};
    return c;
}

XCurveBinding BindPartLfoShape(XPatch& p, int32_t id, float limit) {
    return BindLfoShape(nullptr, p, id, limit);
}

XCurveBinding BindEnvelopeCurve(XVoice* voice, XPatch& p, int32_t id, float limit) {
    XCurveBinding c;
    if (id >= kNoShapeFrom) return c;
    if (!BindOwnRanges(voice, p, id, kEnvelope, true, c))
        if (const XDspTables* t = PreparationTables(); t && t->CurveWaveRegistry().Has(id))
            c = {t->ReadyBase(t->CurveWaveRegistry().Base[id]), t->CurveWaveRegistry().LengthMinus1[id],
                 0.0f};
    c.Scale = ShapeLimitScale(limit, c.Size);
    if (!std::isfinite(c.Scale)) c = {};
    return c;
}

void BindModCurve(XVoice* voice, XPatch& p, XRouteGroup& g, int l, int32_t id, float limit) {
    int32_t base = 0;
    float size = 0.0f, scale = 0.0f, offset = 0.0f;
    uint32_t add = 0, sign = 0;
    XCurveBinding own;
    if (BindOwnRanges(voice, p, id, kModCurve, voice != nullptr, own)) {
        base = own.Base;
        size = scale = own.Size;
        if (id >= kSignalFrom) {
            // A modulation-source channel adds its value to the curve's.
            add = (id - (kSignalFrom - 1)) > 64 ? ~0u : 0u;
        } else {
            sign = kSignBits;
        }
    } else if (const XDspTables* t = PreparationTables(); t && t->WaveRegistry().Has(id)) {
        const XWaveRegistry& r = t->WaveRegistry();
        base = t->ReadyBase(r.Base[id]);
        size = float(r.Length[id]);
        scale = r.Scale[id];
        sign = uint32_t(r.Flag[id]);
        offset = r.Offset[id];
    }
    const float a = std::fabs(limit);
    g.CurveBase[l] = base;
    // A limit above 1 reaches the table's end sooner; the highest position stays inside it.
    g.CurveMax[l] = size * (a <= 1.0f ? a : 1.0f);
    g.CurveScale[l] = std::isfinite(scale * a) ? scale * a : 0.0f;
    g.CurveAdd[l] = add;
    g.CurveSign[l] = sign;
    g.CurveOffset[l] = offset;
    g.CurveInterp[l] = limit >= 0.0f ? ~0u : 0u;
}

void BindPartModCurve(XPatch& p, XRouteGroup& g, int l, int32_t id, float limit) {
    BindModCurve(nullptr, p, g, l, id, limit);
}

namespace {

// Every element of a patch field, whatever its rank.
template <class T, class F>
void EachId(T& field, F f) {
    if constexpr (std::is_array_v<T>)
        for (auto& e : field) EachId(e, f);
    else
        f(int32_t(LoadRelaxed(field)));
}

} // namespace

namespace {

// The shared tables the patch's ids name, as the binders resolve them: builtIn(k) for a built-in
// table an oscillator names, data(address) and base(gather base) for the others.
template <class BuiltIn, class Data, class Base>
void EachSharedTable(XPatch& p, const XDspTables& t, BuiltIn builtIn, Data data, Base base) {
    auto osc = [&](int32_t id) {
        if (const int k = XDspTables::BuiltInOfId(id); k >= 0) builtIn(XDspTables::BuiltIn(k));
    };
    auto slot = [&](int32_t id) {
        if (id < kSignalFrom && t.OscWaveSlotFilled(id)) data(t.OscWaveSlot(id).Data);
    };
    auto curve = [&](int32_t id) {
        if (t.CurveWaveRegistry().Has(id)) base(t.CurveWaveRegistry().Base[id]);
    };
    auto lfo = [&](int32_t id) {
        if (t.LfoWaveRegistry().Has(id)) base(t.LfoWaveRegistry().Base[id]);
    };
    auto transfer = [&](int32_t id) {
        if (t.ShaperWaveRegistry().Has(id)) base(t.ShaperWaveRegistry().Base[id]);
    };
    auto mod = [&](int32_t id) {
        if (t.WaveRegistry().Has(id)) base(t.WaveRegistry().Base[id]);
    };
    // The ids the binders resolve, each with the binder's registry.
    EachId(p.OscWaveform, osc);
    EachId(p.AuxOscWaveform, slot);
    EachId(p.OPWaveform, slot);
    EachId(p.OPXCurve, curve);
    EachId(p.OPEnvCurve, curve);
    EachId(p.EnvCurve, curve);
    EachId(p.AuxEnvCurve, curve);
    EachId(p.LagCurve, curve);
    EachId(p.AuxFilterFeedback12Curve, transfer);
    EachId(p.AuxFilterFeedback24Curve, transfer);
    EachId(p.FilterFeedbackCurve, transfer);
    EachId(p.CombFeedbackCurve, transfer);
    EachId(p.DriverCurve, transfer);
    EachId(p.ShaperCurve, transfer);
    EachId(p.CompressorCurve, transfer);
    EachId(p.LfoShape, lfo);
    EachId(p.AuxLfoShape, lfo);
#define MV_FX_SHAPE(field) EachId(p.field, lfo);
#define MV_FX_SHAPES
#include "engine/patch/EffectFields.inc"
#undef MV_FX_SHAPE
    EachId(p.ModCurve, mod);
    EachId(p.MidiModCurve, mod);
    EachId(p.NoteModCurve, mod);
    EachId(p.OffModCurve, mod);
    EachId(p.FXModCurve, mod);
}

} // namespace

bool PrepareSharedTables(XPatch& p) {
    XDspTables* t = PreparationTables();
    if (!t) return false;
    auto readyCount = [t] {
        int n = 0;
        for (int k = 0; k < XDspTables::BuiltInCount; ++k) n += t->BuiltInReady(XDspTables::BuiltIn(k));
        return n;
    };
    const int before = readyCount();
    EachSharedTable(
        p, *t, [t](XDspTables::BuiltIn k) { t->BuildBuiltIn(k); }, [t](const float* d) { t->PrepareData(d); },
        [t](GatherOffset b) { t->PrepareBase(b); });
    return readyCount() != before;
}

bool SharedTablesReady(XPatch& p) {
    const XDspTables* t = PreparationTables();
    if (!t) return true;
    bool ready = true;
    EachSharedTable(
        p, *t, [&](XDspTables::BuiltIn k) { ready = ready && t->BuiltInReady(k); },
        [&](const float* d) { ready = ready && t->ReadyData(d) == d; },
        [&](GatherOffset b) { ready = ready && t->ReadyBase(b) == b; });
    return ready;
}

XPolyphonyPlan PlanPatchPolyphony(int32_t polyphony, int32_t lastVoice) {
    XPolyphonyPlan plan;
    if (polyphony <= 0) return plan;
    plan.Apply = true;
    plan.Previous = lastVoice;
    plan.Last = std::min(polyphony, kMaxPartVoices) - 1;
    plan.Resize = plan.Last > lastVoice || (plan.Last != lastVoice && (plan.Last >= 16 || lastVoice >= 16));
    return plan;
}

} // namespace mv
