// Waves and comb lines built aside for a part's next preparation, and their swap into the part
// before it prepares (PreparedAside.h).
#include "engine/dsp/prepare/PreparedAside.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/CommonUnit.h"
#include "common/RelaxedCells.h"
#include "engine/dsp/prepare/DerivedValues.h"
#include "engine/dsp/prepare/PartWavetables.h"
#include "engine/dsp/voice/XVoice.h"
#include "engine/patch/ContourStore.h"
#include "engine/patch/MemoryOwners.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {
namespace {

// Waveform ids from which contours are counted: an oscillator names contour 0 with 151 and contour
// 99 with 250, while aux oscillators and operators name the same contours with 720 to 819.
constexpr int32_t kOscContourFirst = 151, kSlotContourFirst = 720;

// One FNV-1a pass over n bytes that continues from h, so several pieces can be chained into one
// key. The order of the pieces changes the result.
uint64_t Mix(uint64_t h, const void* data, size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// The contour's settings and points hashed: a wave built from equal ones matches. A contour with
// no point block reads as zeros, as the zeroed block it will take does.
uint64_t ContourKey(const XPatch& p, int c) {
    const XContourShape s = ContourShapeOf(p, c);
    uint64_t h = Mix(1469598103934665603ull, &s, sizeof s);
    const XTable* data = p.Contours.Data[c];
    uint64_t words = 1469598103934665603ull;
    // Hashes 2^Bits points as whole 32-bit words, one multiplication for each point instead of
    // four. The bit pattern counts, not the numeric value, so 0.0 and -0.0 give different keys.
    for (int32_t k = 0, points = 1 << s.Bits; k < points; ++k) {
        uint32_t w = 0;
        if (data) std::memcpy(&w, &data->Points[k], 4);
        words = (words ^ w) * 1099511628211ull;
    }
    h = Mix(h, &words, sizeof words);
    // Setting the low bit keeps a contour key from ever being 0.
    return h | 1;
}

bool ContourBuilt(const XPatch& p, int c) {
    return p.Contours.Waves[c].Data && LoadRelaxed(p.Contours.Built[c]) != 0;
}

// The flag has the opposite sense of the contours' Built: here 0 means current, and a nonzero
// Rebuild asks for a build.
bool PartWavetableBuilt(const XPatch& p, int n) {
    return p.PartWavetables.Waves[n].Data && LoadRelaxed(p.PartWavetables.Rebuild[n]) == 0;
}

// The key alone is not enough: without wave data the generator still has to be built, whatever key
// is stored.
bool GeneratorCurrent(const XPatch& p, int g, uint64_t key) {
    return p.GeneratorWaves[g].Data && p.Derived.GeneratorKey[g] == key;
}

// Releases the point block only while the slot still owns it. InstallPreparedAside nulls
// PointBlock when it gives the block to a contour, so freeing the replaced slot later leaves the
// contour's points alone.
void FreeWave(XPatch& p, XAsideWave& w) {
    FreeWaveTableData(w.Wave);
    if (w.PointBlock) RecordMemory(p).ReleaseBlock(w.PointBlock);
    w = XAsideWave{};
}

// The contours (0..99) the oscillators, aux oscillators and operators name now.
void NamedContours(const XPatch& p, bool (&named)[kContourCount]) {
    auto name = [&named](int32_t id, int32_t first) {
        if (id >= first && id < first + kContourCount) named[id - first] = true;
    };
    for (int l = 0; l < kLanes; ++l) {
        name(LoadRelaxed(p.OscWaveform[l]), kOscContourFirst);
        name(LoadRelaxed(p.AuxOscWaveform[l]), kSlotContourFirst);
        for (int g = 0; g < 2; ++g) name(LoadRelaxed(p.OPWaveform[g][l]), kSlotContourFirst);
    }
}

// The comb line length of a lane, in floats (0: the lane has none).
int32_t CombFloats(const XPatch& p, int l) {
    return TruncToInt(p.Voicing.CombBufferLength[l]);
}

// A longer line than needed counts as good, so shortening the comb buffer length causes no new
// allocation.
bool VoiceHasLine(const XVoice& v, int l, int32_t floats) {
    return v.LaneBuffer[l] && v.LaneBufferFloats[l] >= floats;
}

void ReadyGenerators(XPatch& p) {
    for (int g = 0; g < kGeneratorCount; ++g) {
        XAsideWave& a = p.Aside.Generators[g];
        // The key and the synthesis both use this one copy of the settings. If the cells change
        // during the build, the wave still matches its key, and the install rejects it when the
        // cells no longer give that key.
        const XGeneratorSettings settings = GeneratorSettingsOf(p, g);
        const uint64_t key = GeneratorWaveKey(settings);
        // A ready wave is dropped when the settings moved on or when the part already has the
        // current wave. A dropped slot then falls through to a new build only if the part's own
        // wave is out of date.
        if (a.State == kAsideReady && (a.Key != key || GeneratorCurrent(p, g, key))) FreeWave(p, a);
        if (a.State == kAsideReady || GeneratorCurrent(p, g, key)) continue;
        MemoryOwnerScope owner(MemoryOwner::Waves);
        SynthesizeGenerator(a.Wave, RecordMemory(p), settings);
        a.Key = key;
        a.State = kAsideReady;
    }
}

void ReadyContours(XPatch& p) {
    bool named[kContourCount] = {};
    NamedContours(p, named);
    for (int c = 0; c < kContourCount; ++c) {
        XAsideWave& a = p.Aside.Contours[c];
        // A ready wave stays while it matches, named now or not: automation steps through values.
        if (a.State == kAsideReady && (ContourBuilt(p, c) || a.Key != ContourKey(p, c))) FreeWave(p, a);
        if (!named[c] || ContourBuilt(p, c) || a.State == kAsideReady) continue;
        float* points = nullptr;
        // A contour that has points is built from them where they lie, and the slot owns only the
        // wave. Otherwise the slot also owns a new point block until the install hands it over.
        if (XTable* data = p.Contours.Data[c]) {
            points = data->Points;
        } else {
            // Zeroed, as the contour's first block is: the renderer gives it to the contour.
            MemoryOwnerScope owner(MemoryOwner::Contours);
            const XWaveBlock block = RecordMemory(p).AcquireBlock(sizeof(XTable));
            a.PointBlock = block.Raw;
            a.PointData = block.Data;
            points = block.Data;
        }
        a.Key = ContourKey(p, c);
        if (!BuildContourWaveInto(p, ContourShapeOf(p, c), points, a.Wave)) {
            FreeWave(p, a); // without the builder the preparation reads the points in place
            continue;
        }
        a.State = kAsideReady;
    }
}

void ReadyPartWavetables(XPatch& p) {
    bool named[kPartWavetableCount] = {};
    for (int l = 0; l < kLanes; ++l)
        if (const int32_t n = LoadRelaxed(p.OscWaveform[l]) - kPartWavetableFirstId;
            n >= 0 && n < kPartWavetableCount)
            named[n] = true;
    for (int n = 0; n < kPartWavetableCount; ++n) {
        XAsideWave& a = p.Aside.Wavetables[n];
        if (a.State == kAsideReady && (PartWavetableBuilt(p, n) || a.Key != PartWavetableKey(p, n)))
            FreeWave(p, a);
        // A table built from contours or generators not built yet waits for the part's lock: the
        // build would make them in the part's place.
        if (!named[n] || PartWavetableBuilt(p, n) || a.State == kAsideReady ||
            !PartWavetableReadsOnlyReady(p, n))
            continue;
        a.Key = PartWavetableKey(p, n);
        BuildPartWavetableInto(p, n, a.Wave);
        a.State = kAsideReady;
    }
}

void ReadyCombLines(XPatch& p) {
    const bool on = LoadRelaxed(p.CombMode) != 0;
    const int32_t last = std::min(p.LastVoice, kMaxPartVoices - 1);
    // Runs over every voice slot, not just those up to last, so that lines made ready for voices
    // no longer in use are found not due and freed.
    for (int32_t k = 0; k < kMaxPartVoices; ++k)
        for (int l = 0; l < kLanes; ++l) {
            XAsideLine& a = p.Aside.Comb[k][l];
            const int32_t floats = CombFloats(p, l);
            const XVoice* v = k <= last ? p.BoundVoices[k] : nullptr;
            const bool due = on && v && floats > 0 && !VoiceHasLine(*v, l, floats);
            // A ready line longer than needed is kept. For example, 4000 floats ready and 3000
            // needed stays, while 3000 ready and 4000 needed is freed and allocated again below.
            if (a.State == kAsideReady && (!due || a.Floats < floats)) {
                FreeBlock(a.Block);
                a = XAsideLine{};
            }
            if (!due || a.State == kAsideReady) continue;
            // Zeroed, as the voice's own line would be.
            a.Line = static_cast<float*>(AlignedAlloc(a.Block, size_t(floats) * 4 + 16));
            // After a failed allocation the slot is not marked ready, so CombLinesReady goes on
            // answering false for a voice that needs the line.
            if (!a.Line) continue;
            a.Floats = floats;
            a.State = kAsideReady;
        }
}

} // namespace

// Replaced slots must be emptied first: the builders skip only slots marked ready, and would
// otherwise build over the old waves that replaced slots still hold. Generators and contours come
// before the part wavetables, which can be built from them.
void ReadyWavesAside(XPatch& p) {
    FreeAsideSlots(p, false);
    ReadyGenerators(p);
    ReadyContours(p);
    ReadyPartWavetables(p);
    ReadyCombLines(p);
}

// Checks each ready slot against the cells as they are now, because they may have changed since
// the build. What matches is swapped, so the part's old data ends up in the slot, marked
// kAsideReplaced, for a control thread to free. What doesn't match stays in its slot untouched.
void InstallPreparedAside(XPatch& p) {
    XPreparedAside& aside = p.Aside;
    for (int g = 0; g < kGeneratorCount; ++g) {
        XAsideWave& a = aside.Generators[g];
        if (a.State != kAsideReady) continue;
        const uint64_t key = GeneratorWaveKey(p, g);
        if (a.Key != key || GeneratorCurrent(p, g, key)) continue;
        std::swap(p.GeneratorWaves[g], a.Wave);
        // Storing the key with the wave makes GeneratorCurrent true, so the same wave is not
        // installed or built again.
        p.Derived.GeneratorKey[g] = key;
        a.State = kAsideReplaced;
    }
    XContours& cs = p.Contours;
    for (int c = 0; c < kContourCount; ++c) {
        XAsideWave& a = aside.Contours[c];
        if (a.State != kAsideReady || ContourBuilt(p, c) || a.Key != ContourKey(p, c)) continue;
        // Built on a new point block: the contour still has none.
        if (a.PointBlock && cs.Data[c]) continue;
        if (a.PointBlock) {
            cs.Data[c] = reinterpret_cast<PXTable>(a.PointData);
            // Ownership moves to the contour here. The slot's pointer has to become null, or
            // freeing the replaced slot would release points the contour is using.
            cs.Blocks[c] = std::exchange(a.PointBlock, nullptr);
            a.PointData = nullptr;
        }
        // The keys matched just above, so the shape the cells give now is the one the wave was
        // built with.
        SetContourShape(p, c, ContourShapeOf(p, c));
        std::swap(cs.Waves[c], a.Wave);
        cs.Built[c] = 1;
        a.State = kAsideReplaced;
    }
    for (int n = 0; n < kPartWavetableCount; ++n) {
        XAsideWave& a = aside.Wavetables[n];
        if (a.State != kAsideReady || PartWavetableBuilt(p, n) || a.Key != PartWavetableKey(p, n)) continue;
        std::swap(p.PartWavetables.Waves[n], a.Wave);
        p.PartWavetables.Rebuild[n] = 0;
        a.State = kAsideReplaced;
    }
    // With the comb off, ready lines stay in their slots; ReadyCombLines frees them on its next
    // run if the comb is still off.
    if (LoadRelaxed(p.CombMode) == 0) return;
    const int32_t last = std::min(p.LastVoice, kMaxPartVoices - 1);
    for (int32_t k = 0; k <= last; ++k) {
        XVoice* v = p.BoundVoices[k];
        if (!v) continue;
        for (int l = 0; l < kLanes; ++l) {
            XAsideLine& a = aside.Comb[k][l];
            const int32_t floats = CombFloats(p, l);
            if (a.State != kAsideReady || floats <= 0 || a.Floats < floats || VoiceHasLine(*v, l, floats))
                continue;
            // Pointer, owning block and length must move together: the block is what gets freed,
            // and the length is what VoiceHasLine trusts. The slot then holds the voice's former
            // line, or nothing if it had none.
            std::swap(v->LaneBuffer[l], a.Line);
            std::swap(v->LaneBlock[l], a.Block);
            std::swap(v->LaneBufferFloats[l], a.Floats);
            a.State = kAsideReplaced;
        }
    }
}

// Answers from the slot states alone and frees only when asked to and when something was replaced.
// A caller can therefore poll with release false and leave the slots unchanged.
bool SpentWaves(XPatch& p, bool release) {
    const XPreparedAside& a = p.Aside;
    bool spent = false;
    for (const XAsideWave& w : a.Generators) spent = spent || w.State == kAsideReplaced;
    for (const XAsideWave& w : a.Contours) spent = spent || w.State == kAsideReplaced;
    for (const XAsideWave& w : a.Wavetables) spent = spent || w.State == kAsideReplaced;
    // The slots alone: a patch load may rewrite the cells meanwhile.
    if (!spent)
        for (const auto& voice : a.Comb)
            for (const XAsideLine& l : voice) spent = spent || l.State == kAsideReplaced;
    if (spent && release) FreeAsideSlots(p, false);
    return spent;
}

// Applies the same key test as InstallPreparedAside, so true means that the wave is either in
// place or will be swapped in as long as the cells don't change in between.
bool GeneratorReady(const XPatch& p, int g) {
    const uint64_t key = GeneratorWaveKey(p, g);
    const XAsideWave& a = p.Aside.Generators[g];
    return GeneratorCurrent(p, g, key) || (a.State == kAsideReady && a.Key == key);
}

bool ContourReady(const XPatch& p, int c) {
    // An index outside the range names no contour and leaves nothing to build, so a caller may
    // pass a waveform id less its first id without checking it.
    if (c < 0 || c >= kContourCount || ContourBuilt(p, c)) return true;
    const XAsideWave& a = p.Aside.Contours[c];
    // A wave that came with its own point block is not ready once the contour has points, because
    // the install skips it in that case.
    return a.State == kAsideReady && a.Key == ContourKey(p, c) && !(a.PointBlock && p.Contours.Data[c]);
}

bool PartWavetableReady(const XPatch& p, int n) {
    if (n < 0 || n >= kPartWavetableCount || PartWavetableBuilt(p, n)) return true;
    const XAsideWave& a = p.Aside.Wavetables[n];
    return a.State == kAsideReady && a.Key == PartWavetableKey(p, n);
}

bool CombLinesReady(const XPatch& p) {
    if (LoadRelaxed(p.CombMode) == 0) return true;
    const int32_t last = std::min(p.LastVoice, kMaxPartVoices - 1);
    for (int32_t k = 0; k <= last; ++k) {
        const XVoice* v = p.BoundVoices[k];
        if (!v) continue;
        for (int l = 0; l < kLanes; ++l) {
            const int32_t floats = CombFloats(p, l);
            const XAsideLine& a = p.Aside.Comb[k][l];
            // The counterpart of the install's test: a line is missing only if the lane needs one,
            // the voice's own is too short and no ready line is long enough.
            if (floats > 0 && !VoiceHasLine(*v, l, floats) && !(a.State == kAsideReady && a.Floats >= floats))
                return false;
        }
    }
    return true;
}

} // namespace mv
