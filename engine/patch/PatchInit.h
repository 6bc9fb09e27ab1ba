#pragma once
// Life of a part record: first set-up, built-in defaults, the user's init patch, release; and
// the conversion of envelope steps between their stored form and the form envelopes use.
#include <cstdint>
#include <string_view>

#include "engine/patch/XPatch.h"

namespace mv {

// What the patch model needs of the part that owns a record: its two output-routing values,
// which survive patch changes (a new part holds -1 and 0).
struct XPartRouting {
    int32_t Main;
    int32_t Second;
};

// The source of the random noise seeds a patch gets; returns a value in 0..range-1. Tests
// install their own to make initialisation deterministic; null restores the default.
using XPatchRandom = uint32_t (*)(uint32_t range);
void SetPatchRandom(XPatchRandom random);
XPatchRandom InstalledPatchRandom(); // null: the default
// A value in 0..range-1 from that source (the voice binding seeds voices with it).
uint32_t DrawPatchRandom(uint32_t range);

// First set-up of a part record: links the engine record, its cells and its memory (null: the
// process heap), marks no voices, sets the edit lock to 1 and creates the randomizer and
// section lists.
void SetupPatchRecord(XPatch& patch, XSynthGlobals* globals, const XEngineCells& cells,
                      XWaveMemory* memory = nullptr);
// The memory of the record's own blocks: its engine's, or the process heap for a record of no
// engine.
XWaveMemory& RecordMemory(const XPatch& patch);
// Releases everything the record owns except the contour point blocks (FreeContourBuffers).
void FinalizePatch(XPatch& patch);

// Built-in defaults. With a part (a record that a running part owns) the record's samples,
// wavetable data and contours are released and set up again; without one (the defaults
// record) only the sound parameters and their lists are reset.
void InitPatch(const XPartRouting* part, XPatch& patch, bool resetRandomizer);
// InitPatch, then the user's init patch when there is one (deep copies of its texts), then the
// part's output routing.
void InitPatchFromUser(const XPartRouting* part, XPatch& patch, bool resetRandomizer);
// InitPatchFromUser, then the multi-mode part settings.
void InitPartPatch(const XPartRouting& part, XPatch& patch, bool resetRandomizer);

// Envelope steps in sixteenths: OR 0x2000 into the quantize fields and shift the steps left by
// 4, then prepare the patch. Unscale is the inverse (run before a fragment file is merged).
void ScaleEnvelopeSteps(XPatch& patch);
void UnscaleEnvelopeSteps(XPatch& patch);
// ScaleEnvelopeSteps when the patch has never been prepared (generator 1 has no wave yet).
void PreparePatchOnce(XPatch& patch);

// A zeroed, 16-byte aligned record on the heap, and its release (FinalizePatch and
// FreeContourBuffers included).
XPatch* NewPatchRecord();
void DeletePatchRecord(XPatch* patch);

// The author a patch gets when it names none.
std::string_view DefaultAuthor();

// The process-wide user init patch (null when the user has none) and the defaults record that
// the patch writer compares with. Every engine retains them while it runs; FreeGlobalPatches
// releases them when the last engine lets go, so one engine's shutdown never frees a record
// another engine still copies from.
XPatch* UserInitPatch();
// Takes ownership. An earlier record is kept until FreeGlobalPatches, because another engine may
// be copying from it at this moment.
void SetUserInitPatch(XPatch* patch);
XPatch& DefaultsPatch(); // built on first need: InitPatch without a part
void RetainGlobalPatches();
void FreeGlobalPatches();

} // namespace mv
