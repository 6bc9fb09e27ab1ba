/*
 * Keeps each contour's points and the wave made from them. GetContourWave takes the point block on
 * first use, clamps the settings, writes them back and has BuildContourWaveInto either borrow the
 * points or call the installed wave builder. Built and the wave's Data together decide whether a
 * wave can be reused. Because a raw wave points into its point block, waves are released before
 * blocks.
 */
#include "engine/patch/ContourStore.h"

#include <cstring>

#include "common/CommonUnit.h"
#include "common/RelaxedCells.h"
#include "engine/patch/MemoryOwners.h"
#include "engine/patch/PatchInit.h"
#include "engine/patch/PatchServices.h"
#include "engine/patch/XWaveMemory.h"

namespace mv {
namespace {

PXTable PointBlock(XPatch& p, int i) {
    XContours& c = p.Contours;
    if (!c.Data[i]) {
        MemoryOwnerScope owner(MemoryOwner::Contours);
        const XWaveBlock block = RecordMemory(p).AcquireBlock(sizeof(XTable));
        // Blocks keeps the raw pointer that ReleaseBlock needs, while Data is the address the
        // points are used through.
        c.Blocks[i] = block.Raw;
        c.Data[i] = reinterpret_cast<PXTable>(block.Data);
    }
    return c.Data[i];
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The raw form: one wave, one level, reading the points where they are.
void PointAtContour(XWaveTable& w, float* points, int bits) {
    // Data that w still holds must be freed before its pointer is overwritten below.
    FreeWaveTableData(w);
    w.Count = 1;
    w.Log2Size = bits;
    w.Size = 1 << bits;
    w.First = 1;
    w.Last = 1;
    w.LevelSpacing = 0;
    // The points are borrowed: w is readable only as long as their block lives, and later edits to
    // the points show in it at once.
    w.Data = points;
}

} // namespace

void ClearContours(XPatch& p) {
    XContours& c = p.Contours;
    for (int i = 0; i < kContourCount; ++i) {
        // With Built at 0 the next GetContourWave builds again from the zeroed points.
        c.Built[i] = 0;
        if (c.Data[i]) std::memset(c.Data[i], 0, sizeof(XTable));
        if (c.Waves[i].Data) FreeWaveTableData(c.Waves[i]);
    }
}

// Built is left alone, so a wave already built stays in use until a forced build or ClearContours.
void InitContours(XPatch& p) {
    XContours& c = p.Contours;
    for (int i = 0; i < kContourCount; ++i) {
        c.Bits[i] = 1;
        c.Bandlimit[i] = 0;
        c.MinWindow[i] = 1;
        c.MaxWindow[i] = 1;
        ClearText(c.Waveform[i]);
        ClearText(c.Harmonics[i]);
    }
}

float* ContourPoints(XPatch& p, int i) {
    if (i < 0 || i >= kContourCount) return nullptr;
    return PointBlock(p, i)->Points;
}

XContourShape ContourShapeOf(const XPatch& p, int i) {
    const XContours& c = p.Contours;
    XContourShape s;
    // No range check is made on i, so the caller must pass 0..99. Bits of 20 becomes 13, which
    // means 8192 points.
    s.Bits = Clamp(LoadRelaxed(c.Bits[i]), 1, kContourMaxBits);
    s.Bandlimit = Clamp(LoadRelaxed(c.Bandlimit[i]), 0, 255);
    s.MinWindow = IntMax(LoadRelaxed(c.MinWindow[i]), 1);
    // This needs the clamped MinWindow from the line before: windows 4 and 2 become 4 and 4.
    s.MaxWindow = IntMax(LoadRelaxed(c.MaxWindow[i]), s.MinWindow);
    return s;
}

bool BuildContourWaveInto(XPatch& p, const XContourShape& s, float* points, XWaveTable& w) {
    const XPatchServices& services = PatchServices();
    if (s.Bandlimit == 0) {
        PointAtContour(w, points, s.Bits);
        return true;
    }
    if (Installed(services.BuildContourWave, PatchServiceNotes().BuildContourWave)) {
        // MaxWindow is passed before MinWindow, the reverse of their order in the shape.
        services.BuildContourWave(w, RecordMemory(p), points, 1, true, false, s.Bandlimit, s.MaxWindow,
                                  s.MinWindow, s.Bits);
        return true;
    }
    // Without the wave builder the points are played raw until it is there.
    PointAtContour(w, points, s.Bits);
    return false;
}

void SetContourShape(XPatch& p, int i, const XContourShape& s) {
    XContours& c = p.Contours;
    c.Bits[i] = s.Bits;
    c.Bandlimit[i] = s.Bandlimit;
    c.MinWindow[i] = s.MinWindow;
    c.MaxWindow[i] = s.MaxWindow;
}

XWaveTable* GetContourWave(XPatch& p, int i, bool force) {
    if (i < 0 || i >= kContourCount) return nullptr;
    XContours& c = p.Contours;
    XWaveTable& w = c.Waves[i];
    if (w.Data && c.Built[i] && !force) return &w;
    float* points = PointBlock(p, i)->Points;
    const XContourShape shape = ContourShapeOf(p, i);
    SetContourShape(p, i, shape);
    // When no builder is installed Built is not set, so an unbuilt contour tries again on the next
    // call.
    if (BuildContourWaveInto(p, shape, points, w)) c.Built[i] = 1;
    return &w;
}

void FreeAsideSlots(XPatch& p, bool readyToo) {
    XPreparedAside& a = p.Aside;
    auto wave = [&p, readyToo](XAsideWave& w) {
        // Without readyToo a finished slot is kept for its later use, while slots in other
        // non-empty states are freed.
        if (w.State == kAsideEmpty || (w.State == kAsideReady && !readyToo)) return;
        FreeWaveTableData(w.Wave);
        if (w.PointBlock) RecordMemory(p).ReleaseBlock(w.PointBlock);
        // The reset empties the slot, so a second call skips it and frees nothing twice.
        w = XAsideWave{};
    };
    for (XAsideWave& w : a.Generators) wave(w);
    for (XAsideWave& w : a.Contours) wave(w);
    for (XAsideWave& w : a.Wavetables) wave(w);
    for (auto& voice : a.Comb)
        for (XAsideLine& l : voice) {
            if (l.State == kAsideEmpty || (l.State == kAsideReady && !readyToo)) continue;
            FreeBlock(l.Block);
            l = XAsideLine{};
        }
}

void FreeContourBuffers(XPatch& p) {
    FreeAsideSlots(p, true);
    XContours& c = p.Contours;
    for (int i = 0; i < kContourCount; ++i) {
        // The wave goes first, since a raw one still points into the block released below.
        if (c.Waves[i].Data) FreeWaveTableData(c.Waves[i]);
        c.Built[i] = 0;
        // With Data null, a later PointBlock takes a fresh block instead of using the released
        // one.
        c.Data[i] = nullptr;
        if (c.Blocks[i]) RecordMemory(p).ReleaseBlock(c.Blocks[i]);
        c.Blocks[i] = nullptr;
    }
}

} // namespace mv
