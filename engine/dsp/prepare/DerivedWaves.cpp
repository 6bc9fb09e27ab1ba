// Wave shapes of the oscillators, operators and formants, the generator waves and the super
// oscillators' sub-voice laws.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/CommonUnit.h"
#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PrepareContext.h"
#include "engine/dsp/tables/DspTables.h"
#include "engine/dsp/tables/WaveBuilder.h"
#include "engine/dsp/tables/XDspTables.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/UnisonTable.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {
namespace {

// Resolves wave ids to sample data or voice signal channels and derives the level, frame and
// 32-bit phase constants for playing them. The main oscillator goes through ResolveOscillatorWave,
// the aux oscillator and operators through ResolveSlotWave, and ScalesOf serves them and the
// formants. Resolving does not build generator waves, so BuildGeneratorWaves has to run before ids
// that name them are resolved. The super oscillators and formants read values stored by
// PrepareRates, which must come first.
constexpr int32_t kSineId = 251;
constexpr int32_t kMaxLog2 = 13;
// Also the last valid index, so a curve holds 8,193 entries.
constexpr int32_t kCurvePoints = 8192;

// The shape a lane takes when its wave has no data (no table set, an id without a table): the
// sine's, one level of 8,192 points, so every derived value stays defined.
const XWaveTable& SineShape() {
    // Static, so pointers to it handed out in an XWaveSource stay valid. Its data pointers are
    // null: callers may take sizes from it, not samples.
    static const XWaveTable shape{1, 1, 1, kMaxLog2, 1 << kMaxLog2, 0, 0, 1, 0, 0, nullptr, nullptr, nullptr};
    return shape;
}
// The shape of a voice signal played as a wave without a table set: four points, one level.
const XWaveTable& SignalShape() {
    static const XWaveTable shape{1, 1, 1, 2, 4, 0, 0, 1, 0, 0, nullptr, nullptr, nullptr};
    return shape;
}

bool Playable(const XWaveTable* t) {
    return t && t->Data && t->Size > 0;
}

// Never null: the built-in shape stands in when the table set or its sine is absent.
const XWaveTable* FallbackWave() {
    XDspTables* t = PreparationTables();
    const XWaveTable* sine = t ? t->WaveTable(kSineId) : nullptr;
    return sine ? sine : &SineShape();
}

// Curve n of the wave registry's numbering, read at index 0..8192 without interpolation.
float CurveAt(int32_t n, int32_t index) {
    const XLookupTables* lookup = PreparationLookup();
    if (lookup && n >= 1 && n <= 10 && lookup->LogCurves) return lookup->LogCurve(n)[index];
    if (lookup && n >= 11 && n <= 20 && lookup->ExpCurves) return lookup->ExpCurve(n - 10)[index];
    return float(index) / float(kCurvePoints);
}

// The highest level to play: min(overtone, levels) - 1, and -1 (nothing) for overtones of 0 and below.
int32_t HighLevelOf(int32_t overtone, int32_t levels) {
    return std::max(std::min(overtone, levels), 0) - 1;
}

// Phase mask, index scale and interpolation scale of a table of 2^bits points.
struct PhaseScales {
    // Selects the phase bits below the table index, the fraction between two points.
    uint32_t Mask;
    // Index is relative to an 8,192-point table; Interp turns the masked bits into a fraction,
    // scaled by the interpolation setting.
    float Index, Interp;
};
PhaseScales ScalesOf(int32_t bits, float interpolate) {
    bits = std::clamp(bits, 0, kMaxLog2);
    // The top bits of the phase select the point and the remaining 32 - bits are the fraction. For
    // 11 bits the span is 2^21, the mask 2^21 - 1 and the index scale 0.25. It needs 64 bits
    // because a table of one point has a span of 2^32.
    const uint64_t span = uint64_t(1) << (32 - bits);
    return {uint32_t(span - 1), std::ldexp(1.0f, bits - kMaxLog2), interpolate / float(span)};
}

// One body for the main and aux super oscillators; aux selects the settings read and the arrays
// written. The filter scale at the end needs the lane's RenderRate and GeneratorRate.
void PrepareSuper(XPatch& p, int lane, bool aux) {
    XPatchDerived& d = p.Derived;
    const int32_t type = aux ? p.AuxSuperOscType[lane] : p.SuperOscType[lane];
    const int32_t saws = aux ? p.AuxSuperOscSaws[lane] : p.SuperOscSaws[lane];
    const int32_t shape = aux ? p.AuxSuperOscShape[lane] : p.SuperOscShape[lane];
    const int32_t spread = aux ? p.AuxSuperOscSpread[lane] : p.SuperOscSpread[lane];
    const float level = aux ? p.AuxSuperOscLevel[lane] : p.SuperOscLevel[lane];
    float(&detune)[kSuperVoiceCount][4] = aux ? d.AuxSuperDetune : d.SuperDetune;
    float(&levels)[kSuperVoiceCount][4] = aux ? d.AuxSuperLevel : d.SuperLevel;
    float(&cross)[kSuperVoiceCount][4] = aux ? d.AuxSuperCrossWeight : d.SuperCrossWeight;
    const float* row = UnisonRows()[type & 3];
    const int32_t count = std::clamp(saws, 1, kSuperVoiceCount);
    for (int k = 0; k < kSuperVoiceCount; ++k) {
        // Types above 255 scale the same four detune rows by 10 / k: voices 0 and 1 get 10, voice
        // 2 gets 5, voice 4 gets 2.5. The first two share a factor because k = 0 cannot divide.
        const float c = type <= 255 ? 1.0f : k < 2 ? 10.0f : 10.0f / float(k);
        detune[k][lane] = c * row[k];
        if (k == 0) {
            // Voice 0 is the centre voice, at full level and weight whatever the curves say.
            levels[k][lane] = 1.0f;
            cross[k][lane] = 1.0f;
        } else if (k < count) {
            // Spreads the voices evenly over the curve, the last one at its end: with 7 voices,
            // voice 3 reads 3/6 x 8192 = 4096. This branch needs k of at least 1 and below count,
            // so count - 1 is never zero.
            const int32_t index = int32_t(double(k) / double(count - 1) * kCurvePoints);
            // The curve moves from full level towards the level setting: a setting of 0.5 at a
            // curve value of 0.5 gives 0.75, and a setting of 1 leaves every voice at 1.
            levels[k][lane] = 1.0f - (1.0f - level) * CurveAt(shape, index);
            cross[k][lane] = 1.0f - CurveAt(spread, index);
        } else {
            // Voices past the count are written as zero, so lowering the count leaves no old
            // levels behind.
            levels[k][lane] = 0.0f;
            cross[k][lane] = 0.0f;
        }
    }
    const float c = p.Derived.RenderRate[lane];
    const double rate = std::trunc(double(c));
    // The multiplier doubles with each rate band of the render rate, while the division below uses
    // the generator rate, which Reductor may lower. At a render rate of 96000 the multiplier is 2.
    const float m = rate <= 48000.0 ? 1.0f : rate <= 96000.0 ? 2.0f : rate <= 192000.0 ? 4.0f : 8.0f;
    const float filter = aux ? p.AuxSuperOscFilter[lane] : p.SuperOscFilter[lane];
    (aux ? d.AuxSuperFilterScale : d.SuperFilterScale)[lane] = filter * m / d.GeneratorRate[lane];
}

} // namespace

XGeneratorSettings GeneratorSettingsOf(const XPatch& p, int g) {
    // Relaxed: a control thread takes them while the audio thread stores automated cells.
    XGeneratorSettings s;
    for (int k = 0; k < XDspTables::kGeneratorHarmonics; ++k)
        s.Harmonics[k] = LoadRelaxed(p.GeneratorHarmonics[g][k]);
    s.Bits = LoadRelaxed(p.GeneratorBits[g]);
    s.Normalize = LoadRelaxed(p.GeneratorNormalize[g]);
    return s;
}

// Hashes the raw bytes of the settings before any clamping. Two settings that build the same wave
// can therefore have different keys, which costs a rebuild but does not leave a stale wave.
uint64_t GeneratorWaveKey(const XGeneratorSettings& s) {
    // FNV-1a over everything the build reads.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(s.Harmonics, sizeof s.Harmonics);
    mix(&s.Bits, sizeof(int32_t));
    mix(&s.Normalize, sizeof(int32_t));
    return h | 1; // never 0, the key of a wave never built
}

uint64_t GeneratorWaveKey(const XPatch& p, int g) {
    return GeneratorWaveKey(GeneratorSettingsOf(p, g));
}

const XWaveTable* SharedGeneratorWave(const XGeneratorSettings& s) {
    XDspTables* t = PreparationTables();
    // Bits is clamped as the build clamps it, so a value above the maximum still matches. The
    // harmonics must be identical byte for byte; one changed harmonic gives the part its own wave.
    if (!t || std::clamp(s.Bits, 1, kMaxGeneratorLog2Size) != kMaxGeneratorLog2Size || s.Normalize == 0 ||
        std::memcmp(s.Harmonics, XDspTables::DefaultGeneratorHarmonics(), sizeof s.Harmonics) != 0)
        return nullptr;
    return &t->DefaultGeneratorWave();
}

const XWaveTable* SharedGeneratorWave(const XPatch& p, int g) {
    return SharedGeneratorWave(GeneratorSettingsOf(p, g));
}

// Both paths leave wave ready to play, but a borrowed one has no block of its own, while a built
// one takes its data from memory.
void SynthesizeGenerator(XWaveTable& wave, XWaveMemory& memory, const XGeneratorSettings& s) {
    if (const XWaveTable* shared = SharedGeneratorWave(s))
        BorrowGeneratorWave(wave, *shared);
    else
        SynthesizeGeneratorWave(wave, memory, s.Harmonics, std::clamp(s.Bits, 1, kMaxGeneratorLog2Size),
                                s.Normalize != 0);
}

void BorrowGeneratorWave(XWaveTable& wave, const XWaveTable& shared) {
    // Must come before the copy, which overwrites the pointers to the wave's own block.
    ReleaseWaveData(wave);
    wave = shared;
    // Borrowed: never freed, and the next build of the patch's own takes a block of its memory.
    wave.RawBlock = nullptr;
    wave.Owner = nullptr;
    wave.Capacity = 0;
    wave.Static = 1;
}

void BuildGeneratorWaves(XPatch& p) {
    for (int g = 0; g < kGeneratorCount; ++g) {
        // The key and the build use this one snapshot. If a harmonic changes during the build, the
        // stored key still describes the wave that was built, and the next run sees the
        // difference.
        const XGeneratorSettings settings = GeneratorSettingsOf(p, g);
        const uint64_t key = GeneratorWaveKey(settings);
        XWaveTable& wave = p.GeneratorWaves[g];
        // The key alone is not enough: a wave whose data is gone is built again even when its
        // settings match.
        if (wave.Data && p.Derived.GeneratorKey[g] == key) continue;
        SynthesizeGenerator(wave, RecordMemory(p), settings);
        p.Derived.GeneratorKey[g] = key;
    }
}

// Tests the special id ranges first, since the last branch accepts any other id from 0 up. A range
// whose table is not playable falls through to the sine, so Table is never null. Without prepare
// nothing is loaded or built, and whatever already exists is used.
XWaveSource ResolveOscillatorWave(XPatch& p, int32_t id, bool prepare) {
    XDspTables* t = PreparationTables();
    if (id >= 151 && id <= 250) {
        const int32_t c = id - 151;
        // Contour ids 151 to 250 map to contours 0 to 99.
        const XWaveTable* w = prepare ? GetContourWave(p, c, false) : &p.Contours.Waves[c];
        if (Playable(w)) return {w, 0};
    } else if (id >= 253 && id <= 256) {
        const XWaveTable* w = &p.GeneratorWaves[id - 253];
        if (Playable(w)) return {w, 0};
    } else if (id >= kPartWavetableFirstId && id < kPartWavetableFirstId + kPartWavetableCount) {
        const int32_t n = id - kPartWavetableFirstId;
        XPartWavetables& pw = p.PartWavetables;
        // Builds when data is absent or a rebuild is flagged. Without an installed build service
        // the existing wave is used if it is playable.
        if (prepare && (!pw.Waves[n].Data || pw.Rebuild[n]))
            if (auto build =
                    Installed(PatchServices().BuildPartWavetable, PatchServiceNotes().BuildPartWavetable))
                build(p, n);
        if (Playable(&pw.Waves[n])) return {&pw.Waves[n], 0};
    } else if (id >= XDspTables::kUserFirstId && id < XDspTables::kUserFirstId + XDspTables::kUserIds) {
        if (t && prepare && !t->WaveTableLoaded(id)) t->LoadWaveTable(id);
        const XWaveTable* w = t ? t->WaveTable(id) : nullptr;
        if (Playable(w)) return {w, 0};
    } else if (id >= 1024) {
        const XWaveTable* w = t ? t->WaveTable(id) : nullptr;
        // Id 1024 is channel 1. The table is not tested for data here because it supplies the
        // shape alone; the samples come from the channel.
        return {w ? w : &SignalShape(), id - 1023};
    } else if (t && id >= 0) {
        if (prepare && !t->WaveTableLoaded(id)) t->LoadWaveTable(id);
        const XWaveTable* w = t->WaveTable(id);
        if (Playable(w)) return {w, 0};
    }
    return {FallbackWave(), 0};
}

XSlotSource ResolveSlotWave(XPatch& p, int32_t id, int32_t overtone, bool prepare) {
    XDspTables* t = PreparationTables();
    if (id >= 720 && id <= 819) {
        const int32_t c = id - 720;
        const XContours& cs = p.Contours;
        XWaveTable* w = prepare ? GetContourWave(p, c, false) : &p.Contours.Waves[c];
        // The contour editor sets these while voices bind.
        const int32_t bits = std::clamp(LoadRelaxed(cs.Bits[c]), 1, kMaxLog2);
        const float* points = cs.Data[c] ? cs.Data[c]->Points : nullptr;
        // The band-limited levels are used only when they are switched on, built, and distinct
        // from the raw points. Windows 2 to 9 make 8 levels, so an overtone of 20 gives high level
        // 7. Otherwise the raw points play as a single level, or nothing plays if the contour has
        // no data.
        if (LoadRelaxed(cs.Bandlimit[c]) != 0 && cs.Built[c] && Playable(w) && w->Data != points)
            return {w->Data, bits,
                    HighLevelOf(overtone, LoadRelaxed(cs.MaxWindow[c]) - LoadRelaxed(cs.MinWindow[c]) + 1),
                    0};
        return {points, bits, 0, 0};
    }
    if (id >= 835 && id <= 838) {
        const XWaveTable& w = p.GeneratorWaves[id - 835];
        // A generator without data keeps the full size, so the masks and scales derived from it
        // stay defined while the null pointer plays nothing.
        return {w.Data, w.Data ? w.Log2Size : kMaxGeneratorLog2Size, HighLevelOf(overtone, kGeneratorLevels),
                0};
    }
    const XWaveSlot* slot = t ? &t->OscWaveSlot(id) : nullptr;
    if (prepare && slot && id < 2048) t->PrepareData(slot->Data);
    // A voice signal only where the table set has its descriptor: an id past them would take the
    // sine's size and read that far beyond a four-point cell.
    if (id >= 2048 && !t) return {nullptr, 2, 0, id - 2047};
    // The table set exists for ids of 2048 and above by this point. Id 2048 is channel 1; its slot
    // gives the size and the data stays null. An unfilled slot falls through to the ordinary
    // return.
    if (id >= 2048 && t->OscWaveSlotFilled(id)) return {nullptr, slot->Log2Size, 0, id - 2047};
    if (!slot) return {nullptr, kMaxLog2, HighLevelOf(overtone, 1), 0};
    return {slot->Data, slot->Log2Size, HighLevelOf(overtone, slot->Levels), 0};
}

void PrepareOscillatorWave(XPatch& p, int lane) {
    XPatchDerived& d = p.Derived;
    // Read once, so the stored id and the shape derived from it belong to the same wave even if
    // the cell changes meanwhile.
    const int32_t id = LoadRelaxed(p.OscWaveform[lane]);
    const XWaveSource src = ResolveOscillatorWave(p, id, true);
    d.OscWaveId[lane] = id;
    const XWaveTable& t = src.Table ? *src.Table : SineShape();
    const int32_t first = t.First;
    // Keeps last at or above first, which the clamps below need for valid bounds and which makes
    // the level count at least 1.
    const int32_t last = std::max(t.Last, first);
    const int32_t bits = std::clamp(t.Log2Size, 0, kMaxLog2);
    const PhaseScales s = ScalesOf(bits, p.OscInterpolate[lane]);
    // Adds 1 in 64 bits, because the largest spacing would overflow an int32; the result is at
    // least 1.
    d.OscLevelStep[lane] =
        int32_t(std::min<std::int64_t>(std::int64_t(std::max(t.LevelSpacing, 0)) + 1, INT32_MAX));
    d.OscLowLevel[lane] = std::clamp(TruncToInt(p.OscUndertone[lane]), first, last);
    d.OscHighLevel[lane] = std::clamp(TruncToInt(p.OscOvertone[lane]), first, last);
    d.OscPhaseMask[lane] = s.Mask;
    d.OscIndexScale[lane] = s.Index;
    d.OscInterpScale[lane] = s.Interp;
    d.OscWaveLog2[lane] = bits;

    const int32_t frames = std::max(t.Count, 1);
    // A host reads the index back while the preparation brings it into range.
    float index = LoadRelaxed(p.OscWaveIndex[lane]);
    // NaN and infinity become frame 0 before the range test, since NaN would pass the comparison
    // below unchanged.
    if (!std::isfinite(index)) index = 0.0f;
    if (index >= float(frames)) index = float(frames - 1);
    StoreRelaxed(p.OscWaveIndex[lane], index);
    d.OscFrameCount[lane] = frames;
    d.OscLastFrame[lane] = frames - 1;
    // The patch keeps an index between the last frame and the count, but the frame played is held
    // to the last one: with 4 frames, 3.7 stays 3.7 in the patch and gives 3 here.
    d.OscFrame[lane] = std::min(index, float(frames - 1));
    // Slightly above the true inverse: 4 frames give 0.2500025, so multiplying by 4 lands just
    // above 1, not below.
    d.OscFrameInverse[lane] = 1.00001f / float(frames);
    const bool freeWrap = (p.OscWaveOver[lane] & 1) != 0;
    // Bit 0 of OscWaveOver lifts the frame limits, with bounds far beyond any frame index; bit 1
    // clears the fold mask.
    d.OscFrameMin[lane] = freeWrap ? -1.0e38f : 0.0f;
    d.OscFrameMax[lane] = freeWrap ? 1.0e38f : float(frames - 1);
    d.OscFoldMask[lane] = (p.OscWaveOver[lane] & 2) ? 0 : -1;
    // A level occupies one point more than its size, and a frame holds the levels first to last:
    // levels 0 to 10 of 2,048 points make 11 x 2,049 = 22,539.
    d.OscLevelStride[lane] = t.Size + 1;
    d.OscFrameStride[lane] = (last - first + 1) * (t.Size + 1);
    // Has to follow the OscLevelStep store above, which it divides by.
    PrepareHarmonicLimit(p, lane);
}

void PrepareHarmonicLimit(XPatch& p, int lane) {
    XPatchDerived& d = p.Derived;
    const XEngineRates e = PartEngineRates(p);
    // A lane band limit of 0 means the engine's frequency limit. The lower of the band and half
    // the oversampled rate is then divided by the level step: 24000 with a step of 2 gives 12000.
    const float band = p.OscBandlimit[lane] != 0.0f ? p.OscBandlimit[lane] : e.FrequencyLimit;
    const float nyquist = float(1 << RenderStepShift(p.Oversample)) * e.SampleRate * 0.5f;
    d.OscHarmonicLimit[lane] = std::min(band, nyquist) / float(std::max(d.OscLevelStep[lane], 1));
}

void PrepareAuxOscillatorWave(XPatch& p, int lane) {
    XPatchDerived& d = p.Derived;
    const int32_t id = LoadRelaxed(p.AuxOscWaveform[lane]);
    const XSlotSource src = ResolveSlotWave(p, id, p.AuxOscOvertone[lane], true);
    d.AuxOscWaveId[lane] = id;
    // Clamped before the shifts below, so the size lies between 1 and 8,192 whatever the slot
    // says.
    const int32_t bits = std::clamp(src.Log2Size, 0, kMaxLog2);
    const PhaseScales s = ScalesOf(bits, p.AuxOscInterpolate[lane]);
    d.AuxOscWaveSize[lane] = 1 << bits;
    d.AuxOscWaveLog2[lane] = bits;
    d.AuxOscHighLevel[lane] = src.HighLevel;
    d.AuxOscPhaseMask[lane] = s.Mask;
    d.AuxOscIndexScale[lane] = s.Index;
    d.AuxOscInterpScale[lane] = s.Interp;
    d.AuxOscLevelStride[lane] = (1 << bits) + 1;
}

void PrepareOperatorWave(XPatch& p, int g, int lane) {
    XPatchDerived& d = p.Derived;
    const int32_t id = LoadRelaxed(p.OPWaveform[g][lane]);
    const XSlotSource src = ResolveSlotWave(p, id, p.OPOvertone[g][lane], true);
    d.OpWaveId[g][lane] = id;
    const int32_t bits = std::clamp(src.Log2Size, 0, kMaxLog2);
    const PhaseScales s = ScalesOf(bits, p.OPInterpolate[g][lane]);
    d.OpWaveSize[g][lane] = 1 << bits;
    d.OpWaveLog2[g][lane] = bits;
    // Is -1 when there is nothing to play, as with an overtone of 0.
    d.OpHighLevel[g][lane] = src.HighLevel;
    d.OpFracMask[g][lane] = s.Mask;
    d.OpIndexScale[g][lane] = s.Index;
    d.OpFracScale[g][lane] = s.Interp;
    // Holds points plus one, the same value that the aux oscillator stores as its level stride.
    d.OpMaxFrame[g][lane] = (1 << bits) + 1;
}

void PrepareFormants(XPatch& p, int lane) {
    // The DC constants of the nine formant tables.
    static const float kFormantDC[9] = {0.0f,    -0.5f,   -0.375f, -0.312f, -0.273f,
                                        -0.246f, -0.226f, -0.209f, -0.196f};
    XPatchDerived& d = p.Derived;
    // Held to 0..8 because it indexes the nine-entry DC table and selects a sine power table.
    const int32_t n = std::clamp(p.AuxOscFormants[lane], 0, 8);
    const XLookupTables* lookup = PreparationLookup();
    d.FormantBase[lane] = lookup && lookup->PowerSineTables ? GatherBaseOf(lookup->PowerSine(n)) : 0;
    const PhaseScales s = ScalesOf(kMaxLog2, p.AuxOscInterpolate[lane]);
    d.FormantPhaseMask[lane] = s.Mask;
    d.FormantIndexScale[lane] = s.Index;
    d.FormantInterpScale[lane] = s.Interp;
    d.FormantFeed[lane] = n == 0 ? 0.4f : 0.05f / float(n);
    d.FormantDC[lane] = kFormantDC[n];
    // Zero formants is a separate mode: the slope takes the gain from PrepareRates and the ratio
    // is pinned, with offset 1 and scale 0. From 1 up the slope is 0 and the ratio passes through.
    d.FormantSlope[lane] = n == 0 ? d.AuxFormantGain[lane] : 0.0f;
    d.FormantRatioOffset[lane] = n == 0 ? 1.0f : 0.0f;
    d.FormantRatioScale[lane] = n == 0 ? 0.0f : 1.0f;
    // Rises by 1/64 per formant after the first: 5 formants give 4/64 + 1 = 1.0625.
    d.FormantPitch[lane] = n == 0 ? 1.0f : float(n - 1) / 64.0f + 1.0f;
    d.FormantCorner[lane] = d.NyquistCorner[lane];
    d.FormantCurveStart = 100.0f;
    d.FormantCurveRange = 23900.0f;
    // Maps 100 to 24000 onto curve indices 0 to 8192. These three values are the same for every
    // lane, so each lane's call rewrites them unchanged.
    d.FormantCurveScale = 8192.0f / 23900.0f;
}

void PrepareSuperOscillator(XPatch& p, int lane) {
    PrepareSuper(p, lane, false);
}

void PrepareAuxSuperOscillator(XPatch& p, int lane) {
    PrepareSuper(p, lane, true);
}

void PrepareSuperCounts(XPatch& p) {
    XPatchDerived& d = p.Derived;
    // Starting at 1 keeps at least one voice when the settings are zero or negative. The lanes run
    // together, so the largest count decides.
    int32_t saws = 1, aux = 1;
    for (int l = 0; l < 4; ++l) {
        saws = std::max(saws, p.SuperOscSaws[l]);
        aux = std::max(aux, p.AuxSuperOscSaws[l]);
    }
    d.SuperSaws = std::min(saws, kSuperVoiceCount);
    d.AuxSuperSaws = std::min(aux, kSuperVoiceCount);
    // 16 bytes is one row of four float lanes in the sub-voice arrays, so 3 voices span 48.
    d.SuperSawSpan = d.SuperSaws * 16;
    d.AuxSuperSawSpan = d.AuxSuperSaws * 16;
}

} // namespace mv
