#include "engine/patch/ContourStore.h"

#include <cstring>

#include "common/CommonUnit.h"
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
    FreeWaveTableData(w);
    w.Count = 1;
    w.Log2Size = bits;
    w.Size = 1 << bits;
    w.First = 1;
    w.Last = 1;
    w.LevelSpacing = 0;
    w.Data = points;
}

} // namespace

void ClearContours(XPatch& p) {
    XContours& c = p.Contours;
    for (int i = 0; i < kContourCount; ++i) {
        c.Built[i] = 0;
        if (c.Data[i]) std::memset(c.Data[i], 0, sizeof(XTable));
        if (c.Waves[i].Data) FreeWaveTableData(c.Waves[i]);
    }
}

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

XWaveTable* GetContourWave(XPatch& p, int i, bool force) {
    if (i < 0 || i >= kContourCount) return nullptr;
    XContours& c = p.Contours;
    XWaveTable& w = c.Waves[i];
    if (w.Data && c.Built[i] && !force) return &w;
    float* points = PointBlock(p, i)->Points;

    c.Bits[i] = Clamp(c.Bits[i], 1, kContourMaxBits);
    c.Bandlimit[i] = Clamp(c.Bandlimit[i], 0, 255);
    c.MinWindow[i] = IntMax(c.MinWindow[i], 1);
    c.MaxWindow[i] = IntMax(c.MaxWindow[i], c.MinWindow[i]);
    int bits = c.Bits[i];

    const XPatchServices& services = PatchServices();
    if (c.Bandlimit[i] == 0) {
        PointAtContour(w, points, bits);
    } else if (Installed(services.BuildContourWave, PatchServiceNotes().BuildContourWave)) {
        services.BuildContourWave(w, RecordMemory(p), points, 1, true, false, c.Bandlimit[i], c.MaxWindow[i],
                                  c.MinWindow[i], bits);
    } else {
        // Without the wave builder the points are played raw until it is there.
        PointAtContour(w, points, bits);
        return &w;
    }
    c.Built[i] = 1;
    return &w;
}

void FreeContourBuffers(XPatch& p) {
    XContours& c = p.Contours;
    for (int i = 0; i < kContourCount; ++i) {
        if (c.Waves[i].Data) FreeWaveTableData(c.Waves[i]);
        c.Built[i] = 0;
        c.Data[i] = nullptr;
        if (c.Blocks[i]) RecordMemory(p).ReleaseBlock(c.Blocks[i]);
        c.Blocks[i] = nullptr;
    }
}

} // namespace mv
